#ifndef ZELNO_OUTPUTTYPE_H
#define ZELNO_OUTPUTTYPE_H

#include <pubkey.h>
#include <script/script.h>
#include <script/signingprovider.h>
#include <script/standard.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

// The kinds of address a wallet hands out, by the names RPC arguments, options
// and the GUI use, and what ties them to keys, scripts and destinations. The two
// post-quantum types have their keys and destinations from the post-quantum key
// managers; the functions here serve only the classic types.

enum class OutputType {
    LEGACY,
    P2SH_SEGWIT,
    BECH32,
    BECH32M,
    MLDSA,
    SLHDSA,
};

extern const std::string OUTPUT_TYPE_STRING_LEGACY;
extern const std::string OUTPUT_TYPE_STRING_P2SH_SEGWIT;
extern const std::string OUTPUT_TYPE_STRING_BECH32;
extern const std::string OUTPUT_TYPE_STRING_BECH32M;
extern const std::string OUTPUT_TYPE_STRING_MLDSA;
extern const std::string OUTPUT_TYPE_STRING_SLHDSA;

/** All six, in value order. */
static constexpr std::array<OutputType, 6> OUTPUT_TYPES{OutputType::LEGACY, OutputType::P2SH_SEGWIT,
                                                        OutputType::BECH32, OutputType::BECH32M,
                                                        OutputType::MLDSA, OutputType::SLHDSA};
/** The types a legacy wallet sets key managers up for (no bech32m). */
static constexpr std::array<OutputType, 5> LEGACY_OUTPUT_TYPES{OutputType::LEGACY, OutputType::P2SH_SEGWIT,
                                                               OutputType::BECH32, OutputType::MLDSA,
                                                               OutputType::SLHDSA};

/** True, with type set, when text is exactly one of the six names (case-sensitive,
 *  no trimming); false with type untouched otherwise. */
bool ParseOutputType(const std::string& text, OutputType& type);

/** The name of type. A value outside the enumeration is a programming error. */
const std::string& FormatOutputType(OutputType type);

/** The destination of key for legacy, p2sh-segwit or bech32; an uncompressed key
 *  gets its PKHash whatever was asked, since witness scripts refuse such keys.
 *  Other types are a programming error: callers refuse them first. */
CTxDestination GetDestinationForKey(const CPubKey& key, OutputType type);

/** PKHash, P2SH-wrapped witness key hash and witness key hash of a compressed key,
 *  in that order; only PKHash for an uncompressed one. */
std::vector<CTxDestination> GetAllDestinationsForKey(const CPubKey& key);

/** Adds script to provider and returns its destination for legacy, p2sh-segwit or
 *  bech32. A witness type whose witness output the provider cannot solve (say, the
 *  script holds an uncompressed key) falls back to the script's P2SH destination;
 *  otherwise the witness output script is added as well. Other types are a
 *  programming error: callers refuse them first. */
CTxDestination AddAndGetDestinationForScript(FillableSigningProvider& provider, const CScript& script,
                                             OutputType type);

/** The output type a destination belongs to; none for CNoDestination and for the
 *  two post-quantum destinations. */
std::optional<OutputType> OutputTypeFromDestination(const CTxDestination& dest);

#endif // ZELNO_OUTPUTTYPE_H
