#ifndef ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_SIGN_H
#define ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_SIGN_H

// The post-quantum signing pass over a transaction: every input that spends a
// witness version 2 (ML-DSA-65) or 3 (SPHINCS+) output of a key the wallet can
// give gets the two-item witness [signature, public key] over the post-quantum
// signature hash, verified with POST_QUANTUM_VERIFY_FLAGS (legacy.h) before it is
// kept. The ordinary signer leaves these inputs alone; this pass runs after it
// and shares its error map.

#include <coins.h>
#include <outputtype.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <support/allocators/secure.h>
#include <uint256.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace wallet {

struct PQTypeInfo;

/** How an output script stands toward the post-quantum signer. */
enum class PQProgramMatch {
    NOT_PQ,  //!< not witness version 2 or 3: left to the ordinary signer
    INVALID, //!< classified as version 2 or 3, but not one 32-byte program
    PQ,      //!< info and program are set
};
PQProgramMatch MatchPQProgram(const CScript& script, const PQTypeInfo*& info, uint256& program);

/** The key behind a program: true with its type, public key and secret, false
 *  when the key is not held or cannot be read now (a locked wallet). */
using PQKeyLookup = std::function<bool(const uint256& id, OutputType& type, std::vector<unsigned char>& pubkey,
                                       SecureBytes& secret)>;

/** The error texts of the pass. */
inline constexpr const char* PQ_ERROR_INVALID_PROGRAM = "Invalid post-quantum witness program";
inline constexpr const char* PQ_ERROR_KEY_NOT_AVAILABLE = "Post-quantum private key not available";
inline constexpr const char* PQ_ERROR_SIGNING_FAILED = "Post-quantum signing failed";
inline constexpr const char* PQ_ERROR_MISSING_AMOUNT = "Missing amount";

/** Signs every post-quantum input of mtx whose coin is present and unspent. An
 *  input of a coin with the placeholder amount MAX_MONEY (the caller did not
 *  know it) is not signed and gets "Missing amount". A signed and verified input
 *  loses its entry in errors; every other post-quantum input gets one. Inputs of
 *  other kinds are not touched. */
void SignPQInputs(CMutableTransaction& mtx, const std::map<COutPoint, Coin>& coins, const PQKeyLookup& lookup,
                  std::map<int, std::string>& errors);

} // namespace wallet

#endif // ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_SIGN_H
