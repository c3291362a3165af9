// The context-free header and block rules, the subsidy schedule and the witness
// commitment of block templates.
#include <consensus/block_check.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparamsbase.h>
#include <consensus/amount.h>
#include <consensus/consensus.h>
#include <consensus/contextual_check.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <primitives/block.h>
#include <script/script.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <test/consensus/block_fixture.h>
#include <test/lib/block_tree.h>
#include <test/lib/network_params.h>
#include <test/lib/python_oracle.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using test::Expect;
using test::ExpectState;
using test::MakeBlock;
using test::MakeCoinbase;
using test::MakeSpend;

// Compact form: the high byte is a byte length, the rest the leading digits. 0x207fffff is
// 0x7fffff followed by 29 zero bytes, a little under half of all 256-bit values, so grinding a
// header to meet or to miss it takes only a few tries.
constexpr uint32_t EASY_BITS = 0x207fffff; // the regtest limit
constexpr uint32_t HARD_BITS = 0x03000001; // target 1: no header hash meets it

// Returns a new copy on each call, so a test can change heights or signet settings without
// affecting other tests.
Consensus::Params Regtest() { return test::NetworkConsensus(CBaseChainParams::REGTEST); }

// The algorithm is read from the version bits under 0x0f00: 0x200 is sha256d and 0x400 is randomx.
// Each row picks a version, a target and a hash that meets or misses the regtest limit, so the
// verdict shows which rule was applied to that version.
TEST(CheckBlockHeader, ProofOfWorkByAlgorithm)
{
    const Consensus::Params params = Regtest();
    // A default Expect stands for success with an untouched state.
    const Expect pass{};
    const Expect high_hash{"high-hash", BlockValidationResult::BLOCK_INVALID_HEADER, "proof of work failed"};

    /** A header of version whose double SHA-256 hash meets (or misses) the
     *  regtest limit, carrying bits. */
    const auto header = [&](int32_t version, uint32_t bits, bool meets_limit) {
        CBlockHeader h;
        h.nVersion = version;
        h.nTime = 1'700'000'000;
        h.nBits = bits;
        // Grinding has to come last: version, time and bits are all part of the hashed header, so
        // setting one of them afterwards would give a different hash. The limit used here is the
        // regtest one, whatever bits says, which is how a header can meet the limit and still fail
        // its own HARD_BITS target.
        test::GrindSha256d(h, params.targetLimit, meets_limit);
        return h;
    };

    Consensus::Params randomx_genesis = params;
    // With this version the proof of work would normally be left to the contextual check, and the
    // row would pass. Making the header's own hash the genesis hash is what brings the sha256d
    // check back, and HARD_BITS then makes it fail visibly.
    const CBlockHeader rx_genesis = header(0x20000400, HARD_BITS, true);
    randomx_genesis.hashGenesisBlock = rx_genesis.GetHash();

    const struct {
        std::string name;
        CBlockHeader header;
        // A reference, so the parameter sets must outlive the table; both are locals declared
        // before it.
        const Consensus::Params& params;
        bool check_pow;
        Expect expect;
    } cases[] = {
        {"sha256d, hash meets the target", header(0x20000200, EASY_BITS, true), params, true, pass},
        {"sha256d, hash above the target", header(0x20000200, EASY_BITS, false), params, true, high_hash},
        {"sha256d, unreachable target", header(0x20000200, HARD_BITS, true), params, true, high_hash},
        {"sha256d, not asked to check", header(0x20000200, HARD_BITS, true), params, false, pass},
        {"randomx is left to the contextual check", header(0x20000400, HARD_BITS, false), params, true, pass},
        {"unknown algorithm 0x000", header(0x20000000, HARD_BITS, true), params, true, high_hash},
        {"unknown algorithm 0x600", header(0x20000600, HARD_BITS, true), params, true, high_hash},
        {"unknown algorithm 0xf00", header(0x20000f00, HARD_BITS, true), params, true, high_hash},
        {"unknown algorithm, hash meets the target", header(0x20000600, EASY_BITS, true), params, true, pass},
        {"genesis block is hashed whatever its version", rx_genesis, randomx_genesis, true, high_hash},
    };
    // The two rows for version 0x20000600 belong together: the hash fails against HARD_BITS and
    // passes against EASY_BITS, so an unknown algorithm is judged by its double SHA-256 hash and
    // is neither skipped nor refused outright.
    for (const auto& c : cases) {
        BlockValidationState state;
        const bool ok = CheckBlockHeader(c.header, state, c.params, c.check_pow);
        ExpectState(ok, state, c.expect, c.name);
    }
}

// Each block breaks one rule, apart from the last rows, which break two to fix the order of the
// checks. Most rows leave proof of work off, so their blocks need no grinding.
TEST(CheckBlock, RuleTable)
{
    const Consensus::Params params = Regtest();
    const Expect pass{};
    const auto consensus = [](std::string reason, std::string debug) {
        return Expect{std::move(reason), BlockValidationResult::BLOCK_CONSENSUS, std::move(debug)};
    };
    // Shared by three rows: an empty list, too many transactions and too many bytes all give the
    // same reason.
    const Expect length = consensus("bad-blk-length", "size limits failed");
    const Expect sigops = consensus("bad-blk-sigops", "out-of-bounds SigOpCount");

    const CMutableTransaction cb = MakeCoinbase();
    const CMutableTransaction a = MakeSpend(1), b = MakeSpend(2);

    CBlock wrong_root = MakeBlock({cb, a, b});
    // Overwritten after MakeBlock has filled in the right root, so the root is the only fault and
    // the block passes once the merkle check is off.
    wrong_root.hashMerkleRoot = uint256::ONE;

    CBlock too_many = MakeBlock({cb});
    // One more than the number of transactions that, times WITNESS_SCALE_FACTOR, fits in
    // MAX_BLOCK_WEIGHT, so the count alone breaks the limit. The added entries are pointers to the
    // same transaction, which keeps the list cheap. The root still belongs to the single coinbase,
    // hence no merkle check in that row.
    too_many.vTransactions.resize(MAX_BLOCK_WEIGHT / WITNESS_SCALE_FACTOR + 1, too_many.vTransactions[0]);

    CMutableTransaction big_output = MakeSpend(3);
    // OP_NOP is one byte and counts as no signature operation, so a million of them break the size
    // rule without touching the sigop rule.
    const std::vector<unsigned char> nops(1'000'000, OP_NOP);
    big_output.vout[0].scriptPubKey = CScript(nops.cbegin(), nops.cend());
    // Three times the bytes of big_output, but all in the witness, which the size rule leaves out.
    const CMutableTransaction big_witness = MakeSpend(4, {std::vector<unsigned char>(3'000'000, 0x01)});

    // Two one-byte opcodes make a coinbase script of acceptable length, so cb2 is at fault only
    // for being the second coinbase. The one-byte script of short_cb below is under the minimum
    // length.
    CMutableTransaction cb2 = MakeCoinbase(CScript() << OP_1 << OP_1);
    CMutableTransaction negative = MakeSpend(5);
    negative.vout[0].nValue = -1;
    const CMutableTransaction short_cb = MakeCoinbase(CScript() << OP_1);

    // 1,000 OP_CHECKMULTISIG count 20 each: 20,000 operations, 80,000 cost.
    CMutableTransaction at_limit = MakeSpend(6);
    // Emptied first because << appends, and the count must come to exactly 1,000 opcodes.
    at_limit.vout[0].scriptPubKey = CScript();
    for (int i = 0; i < 1000; ++i) at_limit.vout[0].scriptPubKey << OP_CHECKMULTISIG;
    CMutableTransaction one_more = MakeSpend(7);
    // One OP_CHECKSIG adds one operation: 20,001 in all, or a cost of 80,004 against the 80,000
    // allowed. It sits in an input script of another transaction, so the sum has to cover inputs
    // as well as outputs and run over the whole block.
    one_more.vin[0].scriptSig = CScript() << OP_CHECKSIG;

    CBlock bad_header = MakeBlock({cb, a});
    // No grinding is needed to make this fail, since no hash reaches target 1.
    bad_header.nBits = HARD_BITS;

    const struct {
        std::string name;
        CBlock block;
        bool check_pow;
        bool check_merkle;
        Expect expect;
    } cases[] = {
        {"valid", MakeBlock({cb, a, b}), false, true, pass},
        {"header proof of work", bad_header, true, true,
         {"high-hash", BlockValidationResult::BLOCK_INVALID_HEADER, "proof of work failed"}},
        {"merkle root mismatch", wrong_root, false, true,
         {"bad-txnmrklroot", BlockValidationResult::BLOCK_MUTATED, "hashMerkleRoot mismatch"}},
        {"merkle root not checked", wrong_root, false, false, pass},
        {"no transactions", MakeBlock({}), false, true, length},
        {"too many transactions", too_many, false, false, length},
        {"too large without witness", MakeBlock({cb, big_output}), false, true, length},
        {"witness bytes do not count", MakeBlock({cb, big_witness}), false, true, pass},
        {"no coinbase first", MakeBlock({a, b}), false, true, consensus("bad-cb-missing", "first tx is not coinbase")},
        {"second coinbase", MakeBlock({cb, cb2, a}), false, true, consensus("bad-cb-multiple", "more than one coinbase")},
        {"transaction rule", MakeBlock({cb, a, negative}), false, true,
         consensus("bad-txns-vout-negative",
                   "Transaction check failed (tx hash " + negative.GetHash().ToString() + ") ")},
        {"coinbase rule", MakeBlock({short_cb, a}), false, true,
         consensus("bad-cb-length", "Transaction check failed (tx hash " + short_cb.GetHash().ToString() + ") ")},
        {"legacy operations at the limit", MakeBlock({cb, at_limit}), false, true, pass},
        {"one operation more, in another input script", MakeBlock({cb, at_limit, one_more}), false, true, sigops},
        // The first broken rule decides.
        {"root before coinbase", [&] { CBlock x = MakeBlock({a, b}); x.hashMerkleRoot.SetNull(); return x; }(),
         false, true, {"bad-txnmrklroot", BlockValidationResult::BLOCK_MUTATED, "hashMerkleRoot mismatch"}},
        {"coinbase before transaction rules", MakeBlock({negative, cb}), false, true,
         consensus("bad-cb-missing", "first tx is not coinbase")},
    };
    for (const auto& c : cases) {
        BlockValidationState state;
        const bool ok = CheckBlock(c.block, state, params, c.check_pow, c.check_merkle);
        ExpectState(ok, state, c.expect, c.name);
        // No row both passes and has the two checks on; the only row with both on fails at the
        // header. The flag must therefore stay unset throughout.
        EXPECT_FALSE(c.block.fChecked) << c.name;
    }
}

// An altered list with an unchanged root passes the root comparison, so the repetition itself has
// to be detected. The result is BLOCK_MUTATED because the same header also fits the valid original
// list.
TEST(CheckBlock, MerkleMutationIsRejected)
{
    // Repeating the tail of a list whose level has an odd count keeps the root:
    // [c a b] and [c a b b]; [c a b d e f] and [c a b d e f e f].
    const Consensus::Params params = Regtest();
    std::vector<CMutableTransaction> txs = {MakeCoinbase()};
    for (uint32_t tag = 1; tag <= 5; ++tag) txs.push_back(MakeSpend(tag));
    // Three leaves are odd at the lowest level, so the last leaf is paired with itself. Six leaves
    // are even there but give three nodes one level up, where the last node is paired with itself;
    // repeating the final two transactions produces that same node.
    const std::vector<CMutableTransaction> three(txs.begin(), txs.begin() + 3);

    const struct {
        std::vector<CMutableTransaction> original, mutated;
    } cases[] = {
        {three, {txs[0], txs[1], txs[2], txs[2]}},
        {txs, {txs[0], txs[1], txs[2], txs[3], txs[4], txs[5], txs[4], txs[5]}},
    };
    for (const auto& c : cases) {
        const CBlock original = MakeBlock(c.original);
        CBlock mutated = MakeBlock(c.mutated);
        // Without equal roots the rejection below would only be an ordinary root mismatch and
        // prove nothing about repeated entries.
        ASSERT_EQ(mutated.hashMerkleRoot, original.hashMerkleRoot) << c.mutated.size();

        BlockValidationState state;
        EXPECT_TRUE(CheckBlock(original, state, params, false, true)) << state.ToString();
        ExpectState(CheckBlock(mutated, state, params, false, true), state,
                    {"bad-txns-duplicate", BlockValidationResult::BLOCK_MUTATED, "duplicate transaction"},
                    "mutated list of " + std::to_string(c.mutated.size()));
    }
}

// fChecked may be set only after a pass with both proof of work and merkle root checked. Had a
// partial check set it, a later full check would skip the part left out.
TEST(CheckBlock, SuccessIsRememberedOnlyWhenFullyChecked)
{
    const Consensus::Params params = Regtest();
    CBlock block = MakeBlock({MakeCoinbase(), MakeSpend(1)});
    // Needed for the calls that check proof of work; the transactions and the root are already
    // valid.
    test::GrindSha256d(block, params.targetLimit);

    BlockValidationState state;
    ASSERT_TRUE(CheckBlock(block, state, params, false, true));
    EXPECT_FALSE(block.fChecked);
    ASSERT_TRUE(CheckBlock(block, state, params, true, false));
    EXPECT_FALSE(block.fChecked);
    ASSERT_TRUE(CheckBlock(block, state, params, true, true));
    EXPECT_TRUE(block.fChecked);

    // Once remembered, the block is not examined again.
    block.hashMerkleRoot = uint256::ONE;
    // The root is now wrong, so success can come only from fChecked. Code that changes a block
    // after a full check therefore gets the old answer for as long as the flag is set.
    EXPECT_TRUE(CheckBlock(block, state, params, true, true));

    // A failure is not remembered.
    CBlock broken = MakeBlock({MakeSpend(1)});
    // Ground so that the header passes and the missing coinbase is what fails.
    test::GrindSha256d(broken, params.targetLimit);
    EXPECT_FALSE(CheckBlock(broken, state, params, true, true));
    EXPECT_FALSE(broken.fChecked);
}

// Each block here has several faults at once, and the reported reason shows which check ran first.
TEST(CheckBlock, SignetSolutionComesAfterTheHeaderAndBeforeTheMerkleRoot)
{
    // A signet whose challenge nothing satisfies: every block but the genesis
    // block lacks a valid solution.
    Consensus::Params params = Regtest();
    params.fSignet = true;
    params.signet_challenge = {OP_RETURN};
    CBlock block = MakeBlock({MakeCoinbase(), MakeSpend(1)});
    // The signet solution is carried in the witness commitment output, so the block is given one.
    // The order of these steps matters: a new output changes the coinbase's txid and so the merkle
    // root, and the root is part of the header that is ground last.
    GenerateCoinbaseCommitment(block, nullptr, params);
    block.hashMerkleRoot = BlockMerkleRoot(block);
    test::GrindSha256d(block, params.targetLimit);

    BlockValidationState state;
    ExpectState(CheckBlock(block, state, params, true, true), state,
                {"bad-signet-blksig", BlockValidationResult::BLOCK_CONSENSUS, "signet block signature validation failure"},
                "unsolved signet block");
    // Without the proof-of-work check the solution is not looked at either.
    BlockValidationState unchecked;
    EXPECT_TRUE(CheckBlock(block, unchecked, params, false, true)) << unchecked.ToString();

    // The header is judged first, the merkle root only after the solution.
    CBlock bad_root = block;
    bad_root.hashMerkleRoot = uint256::ONE;
    // The new root changed the header's hash, so it is ground again; otherwise the header check
    // might fail first and hide the order being tested.
    test::GrindSha256d(bad_root, params.targetLimit);
    BlockValidationState root_state;
    EXPECT_FALSE(CheckBlock(bad_root, root_state, params, true, true));
    EXPECT_EQ(root_state.GetRejectReason(), "bad-signet-blksig");
    // Now the hash, the solution and the root are all wrong, and the header's reason must win.
    test::GrindSha256d(bad_root, params.targetLimit, /*meets=*/false);
    BlockValidationState header_state;
    EXPECT_FALSE(CheckBlock(bad_root, header_state, params, true, true));
    EXPECT_EQ(header_state.GetRejectReason(), "high-hash");
}

TEST(BlockSubsidy, ScheduleMatchesPython)
{
    const Consensus::Params params = test::NetworkConsensus(CBaseChainParams::MAIN);
    // The interval is written out as 210000 in the loops and in the Python script, so a different
    // value would make the comparisons meaningless.
    ASSERT_EQ(params.nHalvingInterval, 210000);

    // Each halving's first and last height, the heights around the end of the
    // schedule, and the supply.
    std::vector<std::string> heights;
    std::vector<int> hs;
    // Runs past 64 halvings to cover the heights where the subsidy must be zero and a 64-bit
    // amount could no longer be shifted by the halving count.
    for (int i = 0; i <= 66; ++i) {
        for (int h : {i * 210000, i * 210000 + 209999}) {
            hs.push_back(h);
            heights.push_back(std::to_string(h));
        }
    }
    const std::vector<std::string> out = test::RunPython(R"(
import sys
def subsidy(h):
    halvings = h // 210000
    return 0 if halvings >= 64 else (50 * 10**8) // (2 ** halvings)
for line in sys.stdin:
    print(subsidy(int(line)))
last = max(h for h in range(0, 64 * 210000, 210000) if subsidy(h) > 0) + 209999
print(last, subsidy(last), subsidy(last + 1))
print(sum(subsidy(h) * 210000 for h in range(0, 64 * 210000, 210000)))
)",
                                                         heights);
    // One line per height, 134 in all, then two summary lines: the last paying height with the
    // subsidies around it, and the supply.
    ASSERT_EQ(out.size(), hs.size() + 2);
    for (size_t i = 0; i < hs.size(); ++i) {
        EXPECT_EQ(std::to_string(GetBlockSubsidy(hs[i], params)), out[i]) << "height " << hs[i];
    }

    CAmount supply = 0;
    int last_paying = -1;
    for (int i = 0; i < 64; ++i) {
        const CAmount s = GetBlockSubsidy(i * 210000, params);
        supply += s * 210000;
        // The subsidy never rises, so the last halving that pays gives the end of the schedule.
        // 5,000,000,000 divided by 2^32 rounds down to 1 and by 2^33 to 0, so that is halving 32,
        // ending at height 32 * 210000 + 209999 = 6,929,999.
        if (s > 0) last_paying = i * 210000 + 209999;
    }
    EXPECT_EQ(strprintf("%d %d %d", last_paying, GetBlockSubsidy(last_paying, params),
                        GetBlockSubsidy(last_paying + 1, params)),
              out[hs.size()]);
    EXPECT_EQ(std::to_string(supply), out[hs.size() + 1]);
    // Rounding down at each halving leaves the supply at 2,099,999,997,690,000, slightly under the
    // 210,000 * 10,000,000,000 that exact halves would approach.
    EXPECT_TRUE(MoneyRange(supply));

    EXPECT_EQ(GetBlockSubsidy(0, params), 5'000'000'000);
    EXPECT_EQ(GetBlockSubsidy(209'999, params), 5'000'000'000);
    EXPECT_EQ(GetBlockSubsidy(210'000, params), 2'500'000'000);
    EXPECT_EQ(GetBlockSubsidy(64 * 210'000, params), 0);
    // 2,147,483,647 / 210,000 is 10,226 halvings, a count far beyond the width of the amount.
    EXPECT_EQ(GetBlockSubsidy(std::numeric_limits<int>::max(), params), 0);
}

/** A commitment output script: the 6-byte prefix, then the given bytes. */
CScript CommitmentScript(const std::vector<unsigned char>& tail)
{
    // OP_RETURN, then a push of 0x24 = 36 bytes: four marker bytes and a 32-byte hash. The push
    // length stays 36 whatever the tail's size, so a tail of another length gives a script that
    // does not match its own push.
    std::vector<unsigned char> bytes = {0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return CScript(bytes.cbegin(), bytes.cend());
}

// An output counts when it has at least 6 + 32 = 38 bytes and starts with the full prefix. The
// scripts here have 38, 46 and 37 bytes, so longer counts and too_short does not, and an output
// that does not count must not hide an earlier one that does.
TEST(WitnessCommitment, IndexIsTheLastCommitmentOutput)
{
    const CScript full = CommitmentScript(std::vector<unsigned char>(32, 0x11));
    const CScript longer = CommitmentScript(std::vector<unsigned char>(40, 0x22));
    const CScript too_short = CommitmentScript(std::vector<unsigned char>(31, 0x33));
    CScript wrong_header = full;
    // Index 5 is the last prefix byte, so a comparison that stopped one byte early would accept
    // this script.
    wrong_header[5] = 0xee;
    const CScript other = CScript() << OP_1;

    const struct {
        std::vector<CScript> outputs;
        int index;
    } cases[] = {
        {{}, -1},
        {{other}, -1},
        {{full}, 0},
        {{other, full, other}, 1},
        {{full, other, longer}, 2},
        {{full, too_short}, 0},
        {{wrong_header, too_short}, -1},
    };
    for (const auto& c : cases) {
        CMutableTransaction cb = MakeCoinbase();
        // The outputs from MakeCoinbase are dropped so that an index in the row is also the index
        // in the transaction.
        cb.vout.clear();
        for (const auto& script : c.outputs) cb.vout.emplace_back(0, script);
        EXPECT_EQ(GetWitnessCommitmentIndex(MakeBlock({cb})), c.index) << c.outputs.size();
    }
    // A block with no transactions has no coinbase to look at and must give -1 too.
    EXPECT_EQ(GetWitnessCommitmentIndex(CBlock()), -1);
}

TEST(WitnessCommitment, GeneratedCommitmentMatchesPython)
{
    Consensus::Params params = Regtest();
    params.nSegwitHeight = 0;
    test::BlockTree tree;
    // Three blocks have heights 0 to 2, so the new block is at height 3, which is the height its
    // coinbase is made for.
    const CBlockIndex* tip = tree.Extend(nullptr, 3);

    CBlock block = MakeBlock({test::MakeCoinbaseAt(3), MakeSpend(1, {{0x01, 0x02}, {0x03}}), MakeSpend(2),
                              MakeSpend(3, {std::vector<unsigned char>(72, 0x30)})});
    std::vector<std::string> wtxids;
    // Starts at 1 because the coinbase's leaf is zero: its witness and outputs are still to be
    // filled in, so its own hash could not be committed to. HexStr keeps the stored byte order,
    // which is the order that gets hashed.
    for (size_t i = 1; i < block.vTransactions.size(); ++i) {
        wtxids.push_back(HexStr(block.vTransactions[i]->GetWitnessHash()));
    }
    const std::vector<unsigned char> script = GenerateCoinbaseCommitment(block, tip, params);

    // The witness merkle root with a zero coinbase leaf, then the commitment to it
    // and 32 zero bytes, from the wtxids' bytes.
    const std::vector<std::string> out = test::RunPython(R"(
import hashlib, sys
def h(b): return hashlib.sha256(hashlib.sha256(b).digest()).digest()
level = [bytes(32)] + [bytes.fromhex(line.strip()) for line in sys.stdin]
while len(level) > 1:
    if len(level) % 2: level.append(level[-1])
    level = [h(level[i] + level[i + 1]) for i in range(0, len(level), 2)]
print((bytes.fromhex("6a24aa21a9ed") + h(level[0] + bytes(32))).hex())
)",
                                                         wtxids);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(HexStr(script), out[0]);

    // Taken only after the commitment is generated, since that changes the coinbase held by the
    // block.
    const CTransaction& cb = *block.vTransactions[0];
    ASSERT_EQ(cb.vout.size(), 2u);
    EXPECT_EQ(cb.vout[1].nValue, 0);
    EXPECT_EQ(HexStr(cb.vout[1].scriptPubKey), out[0]);
    EXPECT_EQ(GetWitnessCommitmentIndex(block), 1);
    ASSERT_EQ(cb.vin[0].scriptWitness.stack.size(), 1u);
    // The reserved value in the coinbase witness is the same 32 zero bytes that were hashed with
    // the witness root; a checker reads it from here to recompute the commitment.
    EXPECT_EQ(cb.vin[0].scriptWitness.stack[0], std::vector<unsigned char>(32, 0));

    // The finished template meets the witness rules.
    block.hashMerkleRoot = BlockMerkleRoot(block);
    BlockValidationState state;
    EXPECT_TRUE(CheckBlock(block, state, params, false, true)) << state.ToString();
    EXPECT_TRUE(ContextualCheckBlock(block, state, params, tip)) << state.ToString();

    // A second call finds the commitment and adds nothing.
    const CBlock before = block;
    EXPECT_TRUE(GenerateCoinbaseCommitment(block, tip, params).empty());
    // The witness hash covers the witness as well as the outputs, so equality means the reserved
    // value was left alone too.
    EXPECT_EQ(block.vTransactions[0]->GetWitnessHash(), before.vTransactions[0]->GetWitnessHash());
}

// Two decisions are separated here. The commitment output is added unless one exists or witness is
// never enabled, even before activation; the reserved value is set only when the next block has
// witness active, a commitment is present and the coinbase has no witness yet.
TEST(WitnessCommitment, ExistingCommitmentAndInactiveWitness)
{
    test::BlockTree tree;
    const CBlockIndex* tip = tree.Extend(nullptr, 10); // the next block has height 10
    Consensus::Params active = Regtest();
    // Equal to the next block's height, the first height at which witness is active; 11 below
    // misses it by one block.
    active.nSegwitHeight = 10;
    Consensus::Params later = active;
    later.nSegwitHeight = 11;
    Consensus::Params never = active;
    never.nSegwitHeight = std::numeric_limits<int>::max();

    CMutableTransaction committed = test::MakeCoinbaseAt(10);
    committed.vout.emplace_back(0, CommitmentScript(std::vector<unsigned char>(32, 0x44)));
    CMutableTransaction committed_with_witness = committed;
    committed_with_witness.vin[0].scriptWitness.stack = {{0x01}, {0x02}};
    const CMutableTransaction plain = test::MakeCoinbaseAt(10);
    const std::vector<unsigned char> zeros(32, 0);

    const struct {
        std::string name;
        CMutableTransaction coinbase;
        const Consensus::Params& params;
        bool adds_output;
        std::vector<std::vector<unsigned char>> witness_after;
    } cases[] = {
        {"existing commitment gets the reserved value", committed, active, false, {zeros}},
        {"an existing coinbase witness stays", committed_with_witness, active, false, {{0x01}, {0x02}}},
        {"commitment added, witness not yet active", plain, later, true, {}},
        {"witness never enabled", plain, never, false, {}},
        {"commitment added and reserved value set", plain, active, true, {zeros}},
    };
    for (const auto& c : cases) {
        CBlock block = MakeBlock({c.coinbase, MakeSpend(1)});
        const std::vector<unsigned char> script = GenerateCoinbaseCommitment(block, tip, c.params);
        const CTransaction& cb = *block.vTransactions[0];
        // The returned script is empty when nothing was added, so a caller can tell from it
        // whether the coinbase gained an output.
        EXPECT_EQ(script.size(), c.adds_output ? MINIMUM_WITNESS_COMMITMENT : 0u) << c.name;
        EXPECT_EQ(cb.vout.size(), c.coinbase.vout.size() + (c.adds_output ? 1 : 0)) << c.name;
        EXPECT_EQ(cb.vin[0].scriptWitness.stack, c.witness_after) << c.name;
        // The reserved value is witness data: only a new output changes the txid.
        EXPECT_EQ(cb.GetHash() == c.coinbase.GetHash(), !c.adds_output) << c.name;
        EXPECT_EQ(*block.vTransactions[1], CTransaction(MakeSpend(1))) << c.name;
    }

    // Without a commitment nothing is completed.
    CBlock block = MakeBlock({plain});
    // Witness is active at this height, so only the missing commitment can be the reason that no
    // reserved value is set.
    UpdateUncommittedBlockStructures(block, tip, active);
    EXPECT_FALSE(block.vTransactions[0]->HasWitness());
}

} // namespace
