#ifndef ZELNO_BASE58_H
#define ZELNO_BASE58_H

#include <span.h>

#include <string>
#include <vector>

// Base58 text over "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz", and
// Base58Check, which appends the first 4 bytes of the double SHA-256 of the payload.
// Pure functions of their arguments; they never throw. Decoders skip leading and
// trailing whitespace (space, \t, \n, \v, \f, \r by byte value), refuse a NUL byte
// and stop early once the result would exceed max_ret_len bytes.

/** Whether c is one of the 58 characters. */
bool IsBase58Character(char c);

/** Never fails; each leading zero byte becomes one '1'. */
std::string EncodeBase58(Span<const unsigned char> input);

/** On success vch holds the bytes; on failure vch is left untouched. */
bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vch, int max_ret_len);

/** Base58 of the payload followed by its 4-byte checksum. */
std::string EncodeBase58Check(Span<const unsigned char> input);

/** On success vch holds the payload without checksum (max_ret_len bounds it). On a
 *  bad text, length or checksum vch is cleared; a text holding a NUL leaves it
 *  untouched. */
bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vch, int max_ret_len);

#endif // ZELNO_BASE58_H
