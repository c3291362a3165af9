#ifndef ZELNO_TEST_CONSENSUS_BLOCK_FIXTURE_H
#define ZELNO_TEST_CONSENSUS_BLOCK_FIXTURE_H

// Small synthetic blocks for the block-rule tests, and the comparison of a
// check's outcome with what it should give.

#include <arith_uint256.h>
#include <consensus/amount.h>
#include <consensus/merkle.h>
#include <consensus/validation.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <uint256.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test {

/** A coinbase with the given input script, paying 50 ZLN to OP_1. */
inline CMutableTransaction MakeCoinbase(const CScript& script_sig = CScript() << OP_0 << OP_0)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(), script_sig);
    tx.vout.emplace_back(50 * COIN, CScript() << OP_1);
    return tx;
}

/** A coinbase whose script starts with the push of height, as from ZLP34 on. */
inline CMutableTransaction MakeCoinbaseAt(int height)
{
    return MakeCoinbase(CScript() << static_cast<int64_t>(height) << OP_0);
}

/** A transaction spending output 0 of a made-up txid; tags give distinct txids. */
inline CMutableTransaction MakeSpend(uint32_t tag, std::vector<std::vector<unsigned char>> witness = {})
{
    uint256 prev;
    for (int i = 0; i < 4; ++i) prev.begin()[i] = static_cast<unsigned char>(tag >> (8 * i));
    prev.begin()[31] = 0x01;
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(prev, 0));
    tx.vin[0].scriptWitness.stack = std::move(witness);
    tx.vout.emplace_back(COIN, CScript() << OP_1);
    return tx;
}

/** A block of txs under the header fields given, with the merkle root of its
 *  txids. */
inline CBlock MakeBlock(const std::vector<CMutableTransaction>& txs, int32_t version = 0x20000200,
                        uint32_t time = 1'700'000'000, uint32_t bits = 0x207fffff)
{
    CBlock block;
    block.nVersion = version;
    block.nTime = time;
    block.nBits = bits;
    for (const auto& tx : txs) block.vTransactions.push_back(MakeTransactionRef(tx));
    block.hashMerkleRoot = BlockMerkleRoot(block);
    return block;
}

/** Sets the nonce so that the header's double SHA-256 hash is at most (or, with
 *  meets false, above) target; the hash decides, with no proof-of-work code. */
inline void GrindSha256d(CBlockHeader& header, const uint256& target, bool meets = true)
{
    for (header.nNonce = 0; (UintToArith256(header.GetHash()) <= UintToArith256(target)) != meets; ++header.nNonce) {
    }
}

/** What a check should give: a pass, or its reject reason, result and debug
 *  message. */
struct Expect {
    std::string reason; // empty: the check passes
    BlockValidationResult result{BlockValidationResult::BLOCK_RESULT_UNSET};
    std::string debug;
};

/** Compares a check's outcome and state with want; name labels failures. */
inline void ExpectState(bool ok, const BlockValidationState& state, const Expect& want, const std::string& name)
{
    if (want.reason.empty()) {
        EXPECT_TRUE(ok) << name << ": " << state.ToString();
        EXPECT_TRUE(state.IsValid()) << name;
        return;
    }
    EXPECT_FALSE(ok) << name;
    EXPECT_TRUE(state.IsInvalid()) << name;
    EXPECT_EQ(state.GetRejectReason(), want.reason) << name;
    EXPECT_EQ(state.GetResult(), want.result) << name;
    EXPECT_EQ(state.GetDebugMessage(), want.debug) << name;
}

} // namespace test

#endif // ZELNO_TEST_CONSENSUS_BLOCK_FIXTURE_H
