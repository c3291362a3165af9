#ifndef ZELNO_TEST_LIB_NODE_CHAIN_BUILDER_H
#define ZELNO_TEST_LIB_NODE_CHAIN_BUILDER_H

// Blocks and transactions for tests and benchmarks of the chain state: spends of
// anyone-can-spend, P2WPKH and ML-DSA-65 outputs signed with fixed keys, and
// blocks on a parent with a proof of work for either algorithm. Free of the test
// framework, so the benchmarks build it too.

#include <consensus/amount.h>
#include <key.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>

#include <cstdint>
#include <vector>

class CBlockIndex;
namespace Consensus {
struct Params;
}

namespace test {

/** How an output is locked, and so how a spend of it is signed. */
enum class SpendKind {
    ANYONE_CAN_SPEND, //!< OP_1, spent with empty scripts
    P2WPKH,           //!< witness version 0 key hash of the secp256k1 key
    MLDSA65,          //!< witness version 2: SHA-256 of the ML-DSA-65 public key
};

/** An output a test may spend. */
struct Spendable {
    COutPoint outpoint;
    CTxOut txout;
    SpendKind kind{SpendKind::ANYONE_CAN_SPEND};
};

/** Output n of tx, locked as kind says (its script must match). */
Spendable OutputOf(const CTransaction& tx, uint32_t n, SpendKind kind);

/** One fixed secp256k1 key and one ML-DSA-65 key pair from a fixed seed. Making
 *  and signing need the elliptic-curve context (ECC_Start); ML-DSA-65 signatures
 *  draw from the post-quantum random source, so a deterministic source makes them
 *  repeat. */
class TestKeys
{
public:
    TestKeys();

    /** The output script of kind for these keys. */
    CScript ScriptFor(SpendKind kind) const;

    /** Fills every input's scripts and witness: input i spends spent[i] (one per
     *  input, in order). Signatures commit to every output, so sign last. */
    void Sign(CMutableTransaction& tx, const std::vector<Spendable>& spent) const;

    const CKey& Key() const { return m_key; }

private:
    CKey m_key;
    CPubKey m_pubkey;
    std::vector<unsigned char> m_mldsa_pk;
    std::vector<unsigned char> m_mldsa_sk;
};

/** A version 2 transaction spending spent (final sequences, lock time 0) into
 *  outputs; not signed. */
CMutableTransaction MakeSpend(const std::vector<Spendable>& spent, std::vector<CTxOut> outputs);

/** A block on prev (null: none) of algorithm algo (ALGO_SHA256D or ALGO_RANDOMX)
 *  at time: the version a new block on prev carries with algo's selector, a
 *  coinbase pushing the height and paying coinbase_value to coinbase_script, the
 *  transactions, then FinishBlock; its proof-of-work hash into pow_hash if given. */
CBlock MakeBlock(const CBlockIndex* prev, const std::vector<CTransactionRef>& txs, const CScript& coinbase_script,
                 CAmount coinbase_value, int algo, uint32_t time, const Consensus::Params& params,
                 uint256* pow_hash = nullptr);

/** After the transactions changed: a fresh witness commitment, the merkle root,
 *  the nBits the next block of its algorithm needs on prev, and a nonce whose
 *  proof of work meets it (with meets false: fails it). Returns that proof-of-work hash. */
uint256 FinishBlock(CBlock& block, const CBlockIndex* prev, const Consensus::Params& params, bool meets = true);

/** Grinds the nonce until the block's proof of work, under the algorithm that
 *  counts at its height, meets nBits (or, with meets false, does not). RandomX
 *  hashes are keyed by the seed of the block's height on prev. Returns the
 *  proof-of-work hash of the nonce found. */
uint256 SolveBlock(CBlock& block, const CBlockIndex* prev, const Consensus::Params& params, bool meets = true);

} // namespace test

#endif // ZELNO_TEST_LIB_NODE_CHAIN_BUILDER_H
