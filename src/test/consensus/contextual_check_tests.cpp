// The header and block rules against the parent: algorithms before and after the
// RandomX height, difficulty, checkpoints, time, version, finality, the height
// in the coinbase, the witness commitment and weight.
#include <consensus/contextual_check.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <consensus/block_check.h>
#include <consensus/consensus.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <pow.h>
#include <primitives/block.h>
#include <script/script.h>
#include <streams.h>
#include <util/args.h>
#include <version.h>

#include <test/consensus/block_fixture.h>
#include <test/lib/block_tree.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using test::Expect;
using test::ExpectState;
using test::MakeBlock;
using test::MakeCoinbaseAt;
using test::MakeSpend;

// The tables place blocks around this boundary by parent: parent 18 gives a block at height 19,
// the last one below, and parent 19 gives height 20, the first one at it.
constexpr int RX_HEIGHT = 20;
// From block 10 on, the median of the last eleven times is that of the block five back, so block h
// has median time past T0 + 10 (h - 5); for block 11 that is T0 + 60.
constexpr uint32_t T0 = 1'700'000'000; // block h has time T0 + 10 h

/** Regtest with RandomX from RX_HEIGHT, the witness from height 10 and the
 *  RandomX limit half the double SHA-256 one, so the two algorithms' targets
 *  differ. */
class TestChainParams : public CChainParams
{
public:
    // The base is copied, so the heights and limit set below change this object and leave the
    // parameters it was built from as they were.
    explicit TestChainParams(const CChainParams& base) : CChainParams(base)
    {
        consensus.nRandomXHeight = RX_HEIGHT;
        consensus.nSegwitHeight = 10;
        // A right shift by one halves the limit, since a target is a number the hash must not
        // exceed. Rows that tell the algorithms apart by their bits depend on this difference.
        consensus.targetLimitRandomX = ArithToUint256(UintToArith256(consensus.targetLimit) >> 1);
    }
    // Replaces the whole map, so a test lists every checkpoint it wants, including the one at
    // height 0.
    void SetCheckpoints(MapCheckpoints map) { checkpoints.mapCheckpoints = std::move(map); }
};

std::unique_ptr<TestChainParams> MakeParams()
{
    ArgsManager args;
    // The object from CreateChainParams is a temporary that dies at the end of this statement; the
    // result stays valid because the constructor copies it.
    return std::make_unique<TestChainParams>(*CreateChainParams(args, CBaseChainParams::REGTEST));
}

/** A chain of count blocks of algorithm 0 with the times above, indexed by hash. */
struct Chain {
    test::BlockTree tree{RX_HEIGHT};
    // The position in this vector is the height, so blocks[19] is the parent of a block at height
    // 20. These are plain pointers to the entries tree.Add returned and own nothing.
    std::vector<CBlockIndex*> blocks;
    std::map<uint256, const CBlockIndex*> by_hash;

    explicit Chain(int count)
    {
        // A null parent makes the first entry the genesis block; each later round passes in the
        // entry added just before.
        CBlockIndex* prev = nullptr;
        for (int h = 0; h < count; ++h) {
            // The version stays that of algorithm 0 even past RX_HEIGHT, so a RandomX header built
            // on this chain has no earlier RandomX block behind it.
            prev = tree.Add(prev, T0 + 10 * h, 0x20000200, 0x207fffff);
            blocks.push_back(prev);
            by_hash[prev->GetBlockHash()] = prev;
        }
    }
    // The returned function keeps a pointer to this Chain and must not be used after it is gone.
    // An unknown hash gives null, which the checkpoint test uses to stand for a block the node
    // does not have.
    BlockIndexLookup Lookup() const
    {
        return [this](const uint256& hash) -> const CBlockIndex* {
            const auto it = by_hash.find(hash);
            return it == by_hash.end() ? nullptr : it->second;
        };
    }
};

// Shorthand for the rejections that count as an invalid header. Blocks too far in the future,
// forks before a checkpoint and the block body rules carry other results and are spelled out where
// they are used.
Expect Header(std::string reason, std::string debug)
{
    return {std::move(reason), BlockValidationResult::BLOCK_INVALID_HEADER, std::move(debug)};
}

TEST(ContextualCheckBlockHeader, AlgorithmsDifficultyTimeAndVersion)
{
    const auto params = MakeParams();
    const Consensus::Params& consensus = params->GetConsensus();
    const Chain chain(30);
    const uint32_t sha_bits = InitialDifficulty(consensus);
    const uint32_t rx_bits = RandomXInitialDifficulty(consensus);
    // If the two starting difficulties were equal, a row with the wrong algorithm's bits would
    // pass and the table would prove nothing, so the test stops here.
    ASSERT_NE(sha_bits, rx_bits);

    const Expect pass{};
    const Expect diff = Header("bad-diffbits", "incorrect proof of work");
    const Expect rx_diff = Header("bad-diffbits", "incorrect RandomX proof of work difficulty");
    const Expect unknown = Header("unknown-pow-algo", "unknown proof of work algorithm");
    const Expect historical = Header("high-hash", "historical SHA256D proof of work failed");
    const Expect too_old = Header("time-too-old", "block's timestamp is too early");
    const Expect too_new{"time-too-new", BlockValidationResult::BLOCK_TIME_FUTURE,
                         "block timestamp too far in the future"};

    // The defaults describe a header that breaks no time rule, so a row names just what it varies.
    // The block's height is parent + 1, and bits of sha_bits - 1 are a readable target that is
    // simply not the required one.
    const struct {
        std::string name;
        int parent = 0;
        int32_t version = 0;
        uint32_t bits = 0;
        bool check_pow = false;
        // Applied to each row, even with check_pow off. Rows with a failing hash that still pass
        // show that the hash was not judged.
        bool sha_meets = true; // whether the header's double SHA-256 hash meets its bits
        // Counted from the parent's median time past, not its own time. On parent 12 the median is
        // T0 + 70, so the default gives T0 + 71, which is accepted although the parent itself is
        // at T0 + 120.
        int64_t time_after_mtp = 1;
        // Header time minus the node's adjusted time: the default puts the header 10,000 s behind
        // the clock, while 7201 puts it one second past the two hours allowed.
        int64_t time_after_adjusted = -10'000;
        Expect expect;
    } cases[] = {
        // Below the RandomX height every header counts as algorithm 0.
        {.name = "sha256d", .parent = RX_HEIGHT - 2, .version = 0x20000200, .bits = sha_bits, .expect = pass},
        {.name = "sha256d, wrong bits", .parent = RX_HEIGHT - 2, .version = 0x20000200, .bits = sha_bits - 1,
         .expect = diff},
        {.name = "randomx version, algorithm 0 bits", .parent = RX_HEIGHT - 2, .version = 0x20000400,
         .bits = sha_bits, .expect = pass},
        {.name = "randomx version, randomx bits", .parent = RX_HEIGHT - 2, .version = 0x20000400, .bits = rx_bits,
         .expect = diff},
        {.name = "unknown version", .parent = RX_HEIGHT - 2, .version = 0x20000600, .bits = sha_bits, .expect = pass},
        {.name = "randomx version, double SHA-256 proof", .parent = RX_HEIGHT - 2, .version = 0x20000400,
         .bits = sha_bits, .check_pow = true, .expect = pass},
        {.name = "randomx version, double SHA-256 fails", .parent = RX_HEIGHT - 2, .version = 0x20000400,
         .bits = sha_bits, .check_pow = true, .sha_meets = false, .expect = historical},
        {.name = "unknown version, double SHA-256 fails", .parent = RX_HEIGHT - 2, .version = 0x20000600,
         .bits = sha_bits, .check_pow = true, .sha_meets = false, .expect = historical},
        // Algorithm 0's hash is CheckBlockHeader's to judge.
        {.name = "sha256d, hash not checked here", .parent = RX_HEIGHT - 2, .version = 0x20000200, .bits = sha_bits,
         .check_pow = true, .sha_meets = false, .expect = pass},
        // From the RandomX height on.
        {.name = "sha256d at the height", .parent = RX_HEIGHT - 1, .version = 0x20000200, .bits = sha_bits,
         .expect = pass},
        {.name = "sha256d with randomx bits", .parent = RX_HEIGHT - 1, .version = 0x20000200, .bits = rx_bits,
         .expect = diff},
        {.name = "randomx at the height", .parent = RX_HEIGHT - 1, .version = 0x20000400, .bits = rx_bits,
         .expect = pass},
        {.name = "randomx with algorithm 0 bits", .parent = RX_HEIGHT - 1, .version = 0x20000400, .bits = sha_bits,
         .expect = rx_diff},
        {.name = "unknown version at the height", .parent = RX_HEIGHT - 1, .version = 0x20000600, .bits = sha_bits,
         .expect = unknown},
        {.name = "version without algorithm bits", .parent = RX_HEIGHT + 5, .version = 0x20000000, .bits = sha_bits,
         .expect = unknown},
        // Time: above the median time past, at most two hours ahead.
        {.name = "time at the median", .parent = 12, .version = 0x20000200, .bits = sha_bits, .time_after_mtp = 0,
         .expect = too_old},
        {.name = "time just two hours ahead", .parent = 12, .version = 0x20000200, .bits = sha_bits,
         .time_after_adjusted = 7200, .expect = pass},
        {.name = "time too far ahead", .parent = 12, .version = 0x20000200, .bits = sha_bits,
         .time_after_adjusted = 7201, .expect = too_new},
        // Version floor from the witness height (10) on.
        {.name = "version 1 below the witness height", .parent = 8, .version = 0x00000001, .bits = sha_bits,
         .expect = pass},
        {.name = "version 1 at the witness height", .parent = 9, .version = 0x00000001, .bits = sha_bits,
         .expect = Header("bad-version(0x00000001)", "rejected nVersion=0x00000001 block")},
        {.name = "version just below the floor", .parent = 12, .version = 0x1fffffff, .bits = sha_bits,
         .expect = Header("bad-version(0x1fffffff)", "rejected nVersion=0x1fffffff block")},
        {.name = "negative version", .parent = 12, .version = static_cast<int32_t>(0x80000200), .bits = sha_bits,
         .expect = Header("bad-version(0x80000200)", "rejected nVersion=0x80000200 block")},
        {.name = "version at the floor", .parent = 12, .version = 0x20000000, .bits = sha_bits, .expect = pass},
        // The first broken rule decides.
        {.name = "bits before time", .parent = 12, .version = 0x20000200, .bits = sha_bits - 1, .time_after_mtp = 0,
         .expect = diff},
        {.name = "too old before too new", .parent = 12, .version = 0x20000200, .bits = sha_bits,
         .time_after_mtp = 0, .time_after_adjusted = 7201, .expect = too_old},
        {.name = "time before version", .parent = 12, .version = 0x00000001, .bits = sha_bits,
         .time_after_adjusted = 7201, .expect = too_new},
    };
    for (const auto& c : cases) {
        const CBlockIndex* prev = chain.blocks[c.parent];
        CBlockHeader header;
        header.nVersion = c.version;
        header.hashPrevBlock = prev->GetBlockHash();
        header.nBits = c.bits;
        header.nTime = static_cast<uint32_t>(prev->GetMedianTimePast() + c.time_after_mtp);
        // The clock is worked back from the header's time, so the two time offsets are independent
        // and one row can be both too old and too new, which is how the order of those checks is
        // tested.
        const int64_t adjusted = header.GetBlockTime() - c.time_after_adjusted;
        arith_uint256 target;
        target.SetCompact(c.bits);
        // This has to come after version, parent, bits and time are set, because the hash covers
        // them all and a later change would undo the wanted outcome.
        test::GrindSha256d(header, ArithToUint256(target), c.sha_meets);

        // A state keeps its first failure, so each row needs a new one.
        BlockValidationState state;
        const bool ok = ContextualCheckBlockHeader(header, state, chain.Lookup(), *params, prev, adjusted, c.check_pow);
        ExpectState(ok, state, c.expect, c.name);
    }
}

TEST(ContextualCheckBlockHeader, Checkpoints)
{
    auto params = MakeParams();
    const Chain chain(30);
    // The checkpoint at 25 is of a block this tree does not have.
    params->SetCheckpoints({{0, chain.blocks[0]->GetBlockHash()},
                            {15, chain.blocks[15]->GetBlockHash()},
                            {25, uint256::ONE}});
    // The search falls back from 25, whose hash the lookup cannot find, to 15. The chain does have
    // a block at height 25, but with another hash, so checkpoints are matched by hash and not by
    // height.
    const CBlockIndex* found = GetLastCheckpoint(params->Checkpoints(), chain.Lookup());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->nHeight, 15);

    // Builds a header that satisfies the bits, time and version rules on the given parent, so that
    // a refusal can only come from the checkpoint. The header's own time serves as the clock, and
    // proof of work is not checked.
    const auto check = [&](int parent, const BlockIndexLookup& lookup, BlockValidationState& state) {
        const CBlockIndex* prev = chain.blocks[parent];
        CBlockHeader header;
        header.nVersion = 0x20000200;
        header.hashPrevBlock = prev->GetBlockHash();
        header.nBits = InitialDifficulty(params->GetConsensus());
        header.nTime = static_cast<uint32_t>(prev->GetMedianTimePast() + 1);
        return ContextualCheckBlockHeader(header, state, lookup, *params, prev, header.GetBlockTime(), false);
    };

    {
        // The capture lives in its own scope, so it has ended before the calls further down.
        test::LogInstanceCapture log;
        BlockValidationState state;
        // Parent 13 makes a block at height 14, below the checkpoint at 15. The debug message
        // stays empty because the detail goes to the log.
        ExpectState(check(13, chain.Lookup(), state), state,
                    {"bad-fork-prior-to-checkpoint", BlockValidationResult::BLOCK_CHECKPOINT, ""}, "below");
        // The height in the message is that of the refused block, not that of the checkpoint.
        EXPECT_EQ(log.Written(), "ERROR: ContextualCheckBlockHeader: forked chain older than last checkpoint (height 14)\n");
    }
    BlockValidationState state;
    // Height 15 is not below the checkpoint and passes. This header's hash is not the
    // checkpoint's, so the rule tested here compares heights alone.
    EXPECT_TRUE(check(14, chain.Lookup(), state)) << "at the checkpoint's height: " << state.ToString();
    // The same parent was refused above; with an empty lookup the checkpoint rule is skipped.
    EXPECT_TRUE(check(13, BlockIndexLookup{}, state)) << "checkpoints off: " << state.ToString();
    // When no checkpoint block is known the result is null, which callers have to handle.
    EXPECT_EQ(GetLastCheckpoint(params->Checkpoints(), [](const uint256&) { return nullptr; }), nullptr);
}

/** A RandomX header on prev with the RandomX bits, whose RandomX hash under
 *  each seed given meets (true) or misses (false) the target as asked. */
CBlockHeader RandomXHeader(const CBlockIndex* prev, const Consensus::Params& params,
                           const std::vector<std::pair<uint256, bool>>& wants)
{
    CBlockHeader header;
    header.nVersion = 0x20000400;
    header.hashPrevBlock = prev->GetBlockHash();
    // The bits are taken from the difficulty rule itself, so the header is valid in that respect
    // for whatever parent is passed.
    header.nBits = GetNextWorkRequired(prev, &header, params, ALGO_RANDOMX);
    header.nTime = static_cast<uint32_t>(prev->GetMedianTimePast() + 1);
    arith_uint256 target;
    target.SetCompact(header.nBits);
    // The search has no upper bound and relies on the easy regtest target. With an empty list of
    // wants nothing is hashed and nonce 0 is returned at once, which the test without a lag makes
    // use of.
    for (header.nNonce = 0;; ++header.nNonce) {
        bool all = true;
        for (const auto& [seed, meets] : wants) {
            uint256 hash;
            EXPECT_TRUE(header.GetRandomXPoWHash(seed, hash));
            // A hash equal to the target still meets it. The comparison with meets rejects the
            // nonce on either kind of disagreement, and one seed that disagrees is enough to move
            // on to the next nonce.
            if ((UintToArith256(hash) <= target) != meets) {
                all = false;
                break;
            }
        }
        if (all) return header;
    }
}

TEST(ContextualRandomXProofOfWork, SeedHashAndErrors)
{
    const auto params = MakeParams();
    // A copy, because the lag is changed near the end of the test; params keeps the original
    // values for the calls to ContextualCheckBlockHeader.
    Consensus::Params consensus = params->GetConsensus();
    // Heights 0 to 63, so that a header on the last block is at height 64, the first one keyed by
    // block 56.
    const Chain chain(64);
    // Regtest keys RandomX by block 0 below height 64 and by block 56 at 64.
    const uint256 genesis = chain.blocks[0]->GetBlockHash();
    const uint256 block56 = chain.blocks[56]->GetBlockHash();
    const Expect high_hash = Header("high-hash", "RandomX proof of work failed");

    const CBlockIndex* at_height = chain.blocks[RX_HEIGHT - 1];
    const CBlockHeader meets = RandomXHeader(at_height, consensus, {{genesis, true}});
    const CBlockHeader misses = RandomXHeader(at_height, consensus, {{genesis, false}});
    const CBlockIndex* tip = chain.blocks[63];
    // The two headers are opposites under the two seeds. A check still keyed by block 0 would
    // refuse this one and accept the next, so using the wrong seed cannot go unnoticed.
    const CBlockHeader meets_56 = RandomXHeader(tip, consensus, {{block56, true}, {genesis, false}});
    const CBlockHeader misses_56 = RandomXHeader(tip, consensus, {{block56, false}, {genesis, true}});

    const struct {
        std::string name;
        // A reference to one of the headers built above, which outlive the table.
        const CBlockHeader& header;
        const CBlockIndex* prev;
        bool check_pow;
        Expect expect;
        bool whole_header = false; // also through ContextualCheckBlockHeader
    } cases[] = {
        {"hash meets the target", meets, at_height, true, {}, true},
        {"hash misses the target", misses, at_height, true, high_hash, true},
        {"not hashed without the flag", misses, at_height, false, {}, true},
        {"keyed by the seed of its height", meets_56, tip, true, {}},
        {"not by an older seed", misses_56, tip, true, high_hash},
    };
    for (const auto& c : cases) {
        BlockValidationState state;
        ExpectState(CheckContextualRandomXProofOfWork(c.header, state, consensus, c.prev, c.check_pow), state, c.expect,
                    c.name);
        if (!c.whole_header) continue;
        BlockValidationState header_state;
        // The empty lookup leaves checkpoints out, and the header's own time as the clock keeps it
        // from being too far ahead. What remains to differ between the rows is the RandomX proof.
        ExpectState(ContextualCheckBlockHeader(c.header, header_state, {}, *params, c.prev, c.header.GetBlockTime(),
                                               c.check_pow),
                    header_state, c.expect, "whole header: " + c.name);
    }

    // Below the height the RandomX check refuses the algorithm outright.
    BlockValidationState state;
    CBlockHeader early = meets;
    // The height is taken from the parent passed in, block 18, giving 19, even though the header
    // still names block 19. Its hash meets the target under block 0, so the refusal is due to the
    // height and not to the proof.
    EXPECT_FALSE(CheckContextualRandomXProofOfWork(early, state, consensus, chain.blocks[RX_HEIGHT - 2], true));
    ExpectState(false, state, Header("algo-inactive", "RandomX proof of work is not active"), "algo-inactive");

    // Without a lag the first block of an epoch would be keyed by itself: the
    // seed cannot be resolved, which is the node's failure, not the block's.
    consensus.nRandomXLag = 0;
    // No seed is asked for, since none can be resolved; the header just needs correct fields and
    // any nonce.
    const CBlockHeader unseeded = RandomXHeader(tip, consensus, {});
    // The state still holds the algo-inactive failure and has to be cleared before it can record
    // another outcome.
    state = BlockValidationState();
    EXPECT_FALSE(CheckContextualRandomXProofOfWork(unseeded, state, consensus, tip, true));
    // An error is distinct from an invalid block: a caller must not mark the header as bad for it.
    EXPECT_TRUE(state.IsError());
    EXPECT_EQ(state.GetRejectReason(), "failed to resolve RandomX seed");
    state = BlockValidationState();
    // Without the flag the seed is not needed, so the same header passes under the same
    // parameters.
    EXPECT_TRUE(CheckContextualRandomXProofOfWork(unseeded, state, consensus, tip, false)) << state.ToString();
}

/** Regtest with ZLP34 from 5, CSV from 10 and the witness from 15. */
Consensus::Params BlockRuleParams()
{
    // The three heights differ so that each rule can be tried with the later ones still off:
    // height 7 has the coinbase height rule alone, height 12 adds the median time cutoff, and
    // height 16 adds the witness rules.
    auto params = MakeParams();
    Consensus::Params consensus = params->GetConsensus();
    consensus.nZLP34Height = 5;
    consensus.nCSVHeight = 10;
    consensus.nSegwitHeight = 15;
    return consensus;
}

/** A block on prev (its time 100 s after prev's) whose coinbase pushes the
 *  height, with the commitment GenerateCoinbaseCommitment gives it. */
CBlock BlockOn(const CBlockIndex* prev, std::vector<CMutableTransaction> spends, const Consensus::Params& params,
               bool commit = true)
{
    std::vector<CMutableTransaction> txs = {MakeCoinbaseAt(prev->nHeight + 1)};
    txs.insert(txs.end(), spends.begin(), spends.end());
    CBlock block = MakeBlock(txs, 0x20000200, prev->nTime + 100);
    // The commitment is an output of the coinbase and so changes its txid; the merkle root can be
    // computed only after it is in place.
    if (commit) GenerateCoinbaseCommitment(block, prev, params);
    block.hashMerkleRoot = BlockMerkleRoot(block);
    return block;
}

/** The same block with the coinbase changed by edit. */
CBlock WithCoinbase(CBlock block, const std::function<void(CMutableTransaction&)>& edit)
{
    // Transactions in a block are immutable and shared, so the edit works on a mutable copy that
    // is then wrapped anew, leaving the block passed in by the caller untouched. The merkle root
    // is not recomputed: edited blocks go to ContextualCheckBlock, and the edited rows that pass
    // show that it does not compare the root.
    CMutableTransaction cb(*block.vTransactions[0]);
    edit(cb);
    block.vTransactions[0] = MakeTransactionRef(std::move(cb));
    return block;
}

TEST(ContextualCheckBlock, RuleTable)
{
    const Consensus::Params params = BlockRuleParams();
    const Chain chain(30);
    // Gives the parent; the block built on it is one higher, so on(3) is used for height 4.
    const auto on = [&](int parent) { return chain.blocks[parent]; };
    const Expect pass{};
    const Expect nonfinal{"bad-txns-nonfinal", BlockValidationResult::BLOCK_CONSENSUS, "non-final transaction"};
    const Expect cb_height{"bad-cb-height", BlockValidationResult::BLOCK_CONSENSUS, "block height mismatch in coinbase"};
    const Expect nonce_size{"bad-witness-nonce-size", BlockValidationResult::BLOCK_MUTATED,
                            "ContextualCheckBlock : invalid witness reserved value size"};
    const Expect merkle_match{"bad-witness-merkle-match", BlockValidationResult::BLOCK_MUTATED,
                              "ContextualCheckBlock : witness merkle commitment mismatch"};
    const Expect unexpected{"unexpected-witness", BlockValidationResult::BLOCK_MUTATED,
                            "ContextualCheckBlock : unexpected witness data found"};

    /** A spend locked until lock_time, with a sequence that leaves the lock on
     *  (or, with final, all sequences final). */
    const auto locked = [](uint32_t lock_time, bool final = false) {
        CMutableTransaction tx = MakeSpend(9);
        tx.nLockTime = lock_time;
        // A lock time counts only while some input is not final. A height lock must be below the
        // block's height: at height 4, 4 is refused and 3 passes, while the variant with final
        // sequences passes even with 4.
        if (!final) tx.vin[0].nSequence = 0;
        return tx;
    };
    const CMutableTransaction witness_spend = MakeSpend(1, {{0x01, 0x02}, std::vector<unsigned char>(33, 0x03)});

    // At height 12 (from CSV on) the median time past of block 11, T0 + 60,
    // is the cutoff; at height 9 the block's own time, T0 + 180.
    ASSERT_EQ(on(11)->GetMedianTimePast(), T0 + 60);
    // Large enough to be read as a time and not a height. On block 11 the cutoff is T0 + 60, so
    // the lock still holds; on block 8 it is the block's time, T0 + 80 + 100 = T0 + 180, so the
    // lock has expired.
    const uint32_t between = T0 + 100;

    // Height 16, past the witness height. The witness spend is at index 1, after the coinbase.
    const CBlock committed = BlockOn(on(15), {witness_spend, MakeSpend(2)}, params);
    ASSERT_NE(GetWitnessCommitmentIndex(committed), -1);
    const int commitpos = GetWitnessCommitmentIndex(committed);
    CBlock second_commitment_wrong = WithCoinbase(committed, [&](CMutableTransaction& cb) {
        CScript wrong = cb.vout[commitpos].scriptPubKey;
        // The commitment script is OP_RETURN, a push of 36 bytes, a 4-byte tag and a 32-byte hash,
        // so index 37 is the last byte of the hash. Flipping a bit there leaves the output
        // recognizable as a commitment but makes it wrong.
        wrong[37] ^= 1;
        cb.vout.emplace_back(0, wrong);
    });
    CBlock first_commitment_wrong = WithCoinbase(committed, [&](CMutableTransaction& cb) {
        cb.vout[commitpos].scriptPubKey[37] ^= 1;
        // The good script now has the highest output index. It still matches after the coinbase
        // has been edited, because the witness merkle root counts the coinbase as zero.
        cb.vout.emplace_back(0, committed.vTransactions[0]->vout[commitpos].scriptPubKey);
    });
    CBlock changed_witness = committed;
    {
        CMutableTransaction tx(*changed_witness.vTransactions[1]);
        // A txid does not cover the witness, so the ordinary merkle root stays correct and the
        // commitment alone can reveal this change.
        tx.vin[0].scriptWitness.stack[0][0] ^= 1;
        changed_witness.vTransactions[1] = MakeTransactionRef(std::move(tx));
    }

    const struct {
        std::string name;
        CBlock block;
        // Has to be the same parent that was given to BlockOn, since the expected height and the
        // lock time cutoff are derived from it.
        const CBlockIndex* prev;
        Expect expect;
    } cases[] = {
        {"plain block", BlockOn(on(3), {MakeSpend(1)}, params), on(3), pass},
        // Lock times: by height, and by time against the cutoff.
        {"locked until its own height", BlockOn(on(3), {locked(4)}, params), on(3), nonfinal},
        {"locked until the height before", BlockOn(on(3), {locked(3)}, params), on(3), pass},
        {"lock void with final sequences", BlockOn(on(3), {locked(4, true)}, params), on(3), pass},
        {"time lock before CSV: block time", BlockOn(on(8), {locked(between)}, params), on(8), pass},
        {"time lock from CSV on: median time", BlockOn(on(11), {locked(between)}, params), on(11), nonfinal},
        // Height in the coinbase from ZLP34 (5) on.
        {"no height push below ZLP34", WithCoinbase(BlockOn(on(3), {}, params), [](CMutableTransaction& cb) {
             // Height 4 is below ZLP34 at 5, so a script that pushes no height is accepted.
             cb.vin[0].scriptSig = CScript() << OP_0 << OP_0;
         }), on(3), pass},
        {"height push at ZLP34", BlockOn(on(4), {}, params), on(4), pass},
        {"wrong height", WithCoinbase(BlockOn(on(6), {}, params), [](CMutableTransaction& cb) {
             // The block is at height 7 but pushes 8.
             cb.vin[0].scriptSig = CScript() << int64_t{8} << OP_0;
         }), on(6), cb_height},
        {"height as a data push, not as OP_7", WithCoinbase(BlockOn(on(6), {}, params), [](CMutableTransaction& cb) {
             // This encodes as the bytes 01 07, while the number 7 is the single opcode 57. Both
             // push the same value, so the row shows that the script's bytes are compared, not the
             // number.
             cb.vin[0].scriptSig = CScript() << std::vector<unsigned char>{7} << OP_0;
         }), on(6), cb_height},
        {"script shorter than the push", WithCoinbase(BlockOn(on(28), {}, params), [](CMutableTransaction& cb) {
             // Height 29 is pushed as the two bytes 01 1d and this script has just one byte, so
             // the comparison must not read past its end.
             cb.vin[0].scriptSig = CScript() << OP_0;
         }), on(28), cb_height},
        // Witness data needs a checked commitment.
        {"committed witness", committed, on(15), pass},
        {"reserved value of 31 bytes", WithCoinbase(committed, [](CMutableTransaction& cb) {
             cb.vin[0].scriptWitness.stack[0].pop_back();
         }), on(15), nonce_size},
        {"two reserved values", WithCoinbase(committed, [](CMutableTransaction& cb) {
             // The coinbase witness must hold exactly one item of 32 bytes; an extra item is
             // refused even though the first one is right.
             cb.vin[0].scriptWitness.stack.push_back({});
         }), on(15), nonce_size},
        {"no reserved value", WithCoinbase(committed, [](CMutableTransaction& cb) {
             cb.vin[0].scriptWitness.stack.clear();
         }), on(15), nonce_size},
        {"witness changed after committing", changed_witness, on(15), merkle_match},
        {"a different reserved value", WithCoinbase(committed, [](CMutableTransaction& cb) {
             // The reserved value is hashed together with the witness root. Its size is still
             // right, so the block gets past the size rule and fails at the match.
             cb.vin[0].scriptWitness.stack[0][0] = 1;
         }), on(15), merkle_match},
        {"the last commitment counts: wrong", second_commitment_wrong, on(15), merkle_match},
        {"the last commitment counts: right", first_commitment_wrong, on(15), pass},
        {"witness without commitment", BlockOn(on(15), {witness_spend}, params, false), on(15), unexpected},
        {"coinbase witness without commitment", WithCoinbase(BlockOn(on(15), {}, params, false),
             [](CMutableTransaction& cb) { cb.vin[0].scriptWitness.stack = {std::vector<unsigned char>(32, 0)}; }),
         on(15), unexpected},
        {"witness before the witness height", WithCoinbase(BlockOn(on(13), {witness_spend}, params, false),
             [&](CMutableTransaction& cb) {
                 // Height 14 is below the witness height, so a commitment output and a reserved
                 // value of the right size do not excuse the witness data. The commitment belongs
                 // to another block, which does not matter as it is not checked here.
                 cb.vout.push_back(committed.vTransactions[0]->vout[commitpos]);
                 cb.vin[0].scriptWitness.stack = {std::vector<unsigned char>(32, 0)};
             }),
         on(13), unexpected},
        {"commitment without witness data before the height",
         WithCoinbase(BlockOn(on(13), {}, params, false),
                      [&](CMutableTransaction& cb) { cb.vout.push_back(committed.vTransactions[0]->vout[commitpos]); }),
         on(13), pass},
    };
    for (const auto& c : cases) {
        BlockValidationState state;
        const bool ok = ContextualCheckBlock(c.block, state, params, c.prev);
        ExpectState(ok, state, c.expect, c.name);
    }

    // The genesis block: no parent, so height 0 and its own time.
    Consensus::Params from_genesis = params;
    // Brings the coinbase height rule down to height 0; at 5 the genesis block would not be
    // subject to it.
    from_genesis.nZLP34Height = 0;
    BlockValidationState state;
    EXPECT_TRUE(ContextualCheckBlock(MakeBlock({MakeCoinbaseAt(0)}), state, from_genesis, nullptr)) << state.ToString();
    // The state can be used again because the call before it passed.
    EXPECT_FALSE(ContextualCheckBlock(MakeBlock({MakeCoinbaseAt(1)}), state, from_genesis, nullptr));
    EXPECT_EQ(state.GetRejectReason(), "bad-cb-height");
}

TEST(ContextualCheckBlock, WeightLimit)
{
    const Consensus::Params params = BlockRuleParams();
    const Chain chain(20);
    const CBlockIndex* prev = chain.blocks[19];

    /** A committed block whose witness item has n bytes. */
    const auto block_of = [&](size_t n) {
        return BlockOn(prev, {MakeSpend(1, {std::vector<unsigned char>(n, 0x55)})}, params);
    };
    /** Weight from the two encodings' lengths. */
    const auto weight = [](const CBlock& block) {
        // The flag leaves the witness out of the encoding. Bytes outside the witness are in both
        // encodings and count 3 + 1 = 4 times, witness bytes once.
        CDataStream stripped(SER_NETWORK, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
        stripped << block;
        CDataStream full(SER_NETWORK, PROTOCOL_VERSION);
        full << block;
        return static_cast<int64_t>(stripped.size() * 3 + full.size());
    };
    const size_t n = 3'990'000;
    // The first guess is measured and the units still missing are added as bytes. This is exact
    // because the length prefix of the item has the same size, five bytes, for any length from
    // 65,536 up to the 32-bit limit.
    const size_t exact = n + static_cast<size_t>(MAX_BLOCK_WEIGHT - weight(block_of(n)));
    const CBlock at_limit = block_of(exact);
    // Guards the step above: if the size were not hit exactly, the rows for the limit and one over
    // it would mean nothing.
    ASSERT_EQ(weight(at_limit), MAX_BLOCK_WEIGHT);
    EXPECT_EQ(GetBlockWeight(at_limit), MAX_BLOCK_WEIGHT);

    BlockValidationState state;
    // CheckBlock accepts this block and also the heavier one below, so the limit on the full
    // weight is shown to be enforced by ContextualCheckBlock.
    EXPECT_TRUE(CheckBlock(at_limit, state, params, false, true)) << state.ToString();
    EXPECT_TRUE(ContextualCheckBlock(at_limit, state, params, prev)) << state.ToString();
    // One more witness byte is one more unit, the smallest possible excess.
    const CBlock over = block_of(exact + 1);
    EXPECT_TRUE(CheckBlock(over, state, params, false, true)) << state.ToString();
    ExpectState(ContextualCheckBlock(over, state, params, prev), state,
                {"bad-blk-weight", BlockValidationResult::BLOCK_CONSENSUS, "ContextualCheckBlock : weight limit failed"},
                "one weight unit over");
}

} // namespace
