#ifndef ZELNO_KEY_IO_H
#define ZELNO_KEY_IO_H

#include <chainparams.h>
#include <extkey.h>
#include <key.h>
#include <pubkey.h>
#include <script/standard.h>

#include <string>

// The text forms of destinations (Base58Check for key and script hashes, bech32
// for witness version 0, bech32m for versions 1..16), of private keys (wallet
// import format) and of extended keys, for the selected network unless a network
// is given. Decoders never throw: they return CNoDestination or an invalid key.
// Witness versions 0, 2 and 3 decode only at the lengths they can be spent with
// (20 or 32 bytes for version 0, 32 for versions 2 and 3); the encoder still
// writes any WitnessUnknown, so an output already paying another length can be
// shown.
// Buffers that held secret bytes are wiped before they are freed.

/** The empty string for CNoDestination and for a WitnessUnknown outside version
 *  1..16 or length 2..40. */
std::string EncodeDestination(const CTxDestination& dest);

/** CNoDestination on failure, with one of the fixed reasons in error_msg (which
 *  is emptied on success). */
CTxDestination DecodeDestination(const std::string& str, std::string& error_msg);
CTxDestination DecodeDestination(const std::string& str);
/** For text the wallet itself stored (address-book and descriptor records, its
 *  own lists): as DecodeDestination, but a witness version 2 or 3 program of
 *  another length than 32 bytes, which an earlier version wrote, is the
 *  WitnessUnknown it names (watch-only: nothing can spend it), so that its entry
 *  keeps its text. Never for what a user types. */
CTxDestination DecodeStoredDestination(const std::string& str);

bool IsValidDestinationString(const std::string& str, const CChainParams& params);
bool IsValidDestinationString(const std::string& str);

/** key must be valid (asserted). */
std::string EncodeSecret(const CKey& key);
/** An invalid key on any failure. */
CKey DecodeSecret(const std::string& str);

/** Which extended keys the decoders take. STANDARD refuses, besides what cannot
 *  decode, the keys that decode but that the standard lists as invalid: private
 *  key data not starting with 0x00, and depth 0 with a non-zero parent fingerprint
 *  or child number. STORED takes those as written, as earlier versions did, for
 *  keys read back from a file they wrote. */
enum class ExtKeyRules { STANDARD, STORED };

std::string EncodeExtKey(const CExtKey& extkey);
/** Its key is invalid on any failure. When the text decodes but the rules refuse
 *  it, the reason (naming no key material) goes to *refusal when given. */
CExtKey DecodeExtKey(const std::string& str, std::string* refusal = nullptr,
                     ExtKeyRules rules = ExtKeyRules::STANDARD);

std::string EncodeExtPubKey(const CExtPubKey& extpubkey);
/** Its public key is invalid on any failure, also when the key bytes are not a
 *  point of the curve (derivation from such a key could not succeed). Refusals by
 *  the rules as DecodeExtKey. */
CExtPubKey DecodeExtPubKey(const std::string& str, std::string* refusal = nullptr,
                           ExtKeyRules rules = ExtKeyRules::STANDARD);

#endif // ZELNO_KEY_IO_H
