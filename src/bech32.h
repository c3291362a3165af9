#ifndef ZELNO_BECH32_H
#define ZELNO_BECH32_H

#include <cstdint>
#include <string>
#include <vector>

// The bech32 (ZLP173) and bech32m (ZLP350) string codec: a human-readable part,
// the separator '1', 5-bit values over "qpzry9x8gf2tvdw0s3jn54khce6mua7l" and a
// 6-character checksum. Knows nothing of witness versions or program lengths.

namespace bech32 {

enum class Encoding {
    INVALID, //!< decoding failed
    BECH32,  //!< checksum constant 1
    BECH32M, //!< checksum constant 0x2bc830a3
};

/** Text of hrp (no upper-case letters) and values (each 0..31, not checked) with
 *  the checksum of encoding, which must be BECH32 or BECH32M (both asserted).
 *  Always lower case; no length limit. */
std::string Encode(Encoding encoding, const std::string& hrp, const std::vector<uint8_t>& values);

struct DecodeResult {
    Encoding encoding{Encoding::INVALID};
    std::string hrp;           //!< lower case
    std::vector<uint8_t> data; //!< without the checksum values
};

/** Any failure (characters outside 33..126, mixed case, more than 90 characters,
 *  no separator or an empty hrp, fewer than 6 characters after the last '1', a
 *  character outside the alphabet, a checksum matching neither variant) gives
 *  encoding INVALID with empty hrp and data. */
DecodeResult Decode(const std::string& str);

} // namespace bech32

#endif // ZELNO_BECH32_H
