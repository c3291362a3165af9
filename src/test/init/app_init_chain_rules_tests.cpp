// The chain load on a data directory whose chain was made with other activation
// heights than the start's: refused with a message naming the option, before
// anything is verified or written, or loaded where the two sets of rules agree.
#include <chain.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <init.h>
#include <pow.h>
#include <primitives/block.h>
#include <script/script.h>
#include <sync.h>
#include <validation.h>

#include <test/init/app_init_fixture.h>
#include <test/lib/scoped_arg.h>
#include <test/lib_node/chain_builder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {
namespace {

/** The blocks a row mines: RandomX ones whose header also meets the double
 *  SHA-256 target (so the start-up verification of the newest blocks passes
 *  under either rule), RandomX ones whose header fails it, or double SHA-256 ones. */
enum class Mined { RANDOMX_MEETING_BOTH, RANDOMX_ONLY, SHA256D };

/** Regrinds a solved RandomX block until its header meets (or fails, with
 *  sha_meets false) the double SHA-256 target as well. */
void RegrindBoth(CBlock& block, const CBlockIndex* prev, const Consensus::Params& params, bool sha_meets)
{
    uint256 seed;
    if (!GetRandomXSeed(prev, prev->nHeight + 1, params, seed)) throw std::runtime_error("no RandomX seed");
    for (block.nNonce = 0;; ++block.nNonce) {
        if (CheckProofOfWork(block.GetHash(), block.nBits, params) != sha_meets) continue;
        uint256 randomx;
        if (!block.GetRandomXPoWHash(seed, randomx)) throw std::runtime_error("no RandomX hasher");
        if (CheckProofOfWork(randomx, block.nBits, params)) return;
    }
}

/** The chain a start ended with, and what it showed. */
struct Outcome {
    bool loaded{false};
    int height{-1};
    uint256 tip;
    std::vector<std::string> messages;
    std::string log;
};

/** One start of the node on dir with -testactivationheight=heights (none when
 *  empty): loads the chain, and when it loaded, activates it and mines blocks. */
Outcome StartOn(const std::filesystem::path& dir, const std::string& heights, const std::vector<Mined>& blocks = {},
                bool forget_heights = false)
{
    Outcome outcome;
    {
        // The chain parameters read the option from the process's arguments.
        const ScopedArg option("-testactivationheight", heights);
        StartupRun run(dir);
        std::vector<std::string> words;
        if (!heights.empty()) words.push_back("-testactivationheight=" + heights);
        EXPECT_TRUE(run.Start(words));
        QuestionAnswerer no_rebuild(false);
        outcome.loaded = AppInitLoadChain(run.m_node);
        EXPECT_TRUE(no_rebuild.asked.empty());
        if (outcome.loaded) {
            EXPECT_TRUE(AppInitImport(run.m_node, nullptr));
            ChainstateManager& chainman = *run.m_node.chainman;
            const Consensus::Params& params = Params().GetConsensus();
            for (const Mined kind : blocks) {
                const CBlockIndex* tip = WITH_LOCK(cs_main, return chainman.ActiveChainstate().m_chain.Tip());
                const int height = tip->nHeight + 1;
                CBlock block = MakeBlock(tip, {}, CScript() << OP_1, GetBlockSubsidy(height, params),
                                         kind == Mined::SHA256D ? ALGO_SHA256D : ALGO_RANDOMX, tip->nTime + 1, params);
                if (kind != Mined::SHA256D) RegrindBoth(block, tip, params, kind == Mined::RANDOMX_MEETING_BOTH);
                bool new_block = false;
                EXPECT_TRUE(chainman.ProcessNewBlock(Params(), std::make_shared<const CBlock>(block), true, &new_block));
                EXPECT_EQ(WITH_LOCK(cs_main, return chainman.ActiveChainstate().m_chain.Tip()->GetBlockHash()),
                          block.GetHash());
            }
            LOCK(cs_main);
            const CBlockIndex* tip = chainman.ActiveChainstate().m_chain.Tip();
            outcome.height = tip->nHeight;
            outcome.tip = tip->GetBlockHash();
            // As an earlier version left it: the record of the heights ('A') is new.
            if (forget_heights) {
                EXPECT_TRUE(pblocktree->Erase(uint8_t{'A'}, /*fSync=*/true));
            }
        }
        outcome.messages = run.Messages();
        outcome.log = run.Log();
    }
    // Later starts choose their parameters afresh; leave the defaults behind.
    SelectParams(CBaseChainParams::REGTEST);
    return outcome;
}

/** A chain made with some heights, then started with others. */
struct Row {
    const char* name;
    std::string made_with;
    std::vector<Mined> blocks;
    std::string started_with;
    std::string made; // what the message says the chain was made with; empty: the chain loads
    std::string this_start;
};

/** Makes the row's chain (with forget_heights, as an earlier version left it),
 *  starts it with the other heights, and checks the outcome: the chain loads, or
 *  it is refused with the message and nothing is lost, whichever start follows. */
void CheckRow(const Row& row, bool forget_heights)
{
    SCOPED_TRACE(row.name);
    const TempDir dir;
    const Outcome made = StartOn(dir.path(), row.made_with, row.blocks, forget_heights);
    ASSERT_TRUE(made.loaded);
    ASSERT_EQ(made.height, static_cast<int>(row.blocks.size()));

    const Outcome other = StartOn(dir.path(), row.started_with);
    if (row.made.empty()) {
        EXPECT_TRUE(other.loaded);
        EXPECT_EQ(other.tip, made.tip);
        EXPECT_TRUE(other.messages.empty());
        // The load under other rules leaves the chain open to its own.
        const Outcome back = StartOn(dir.path(), row.made_with);
        EXPECT_TRUE(back.loaded);
        EXPECT_EQ(back.tip, made.tip);
        EXPECT_TRUE(back.messages.empty());
        return;
    }
    EXPECT_FALSE(other.loaded);
    EXPECT_EQ(other.messages, std::vector<std::string>{"The stored chain was made with other activation heights than "
                                                       "this start's: " +
                                                       row.made + " (this start: " + row.this_start +
                                                       "). Start again with the same options (in zelno.conf they "
                                                       "apply to every start), or use another data directory. "
                                                       "Nothing was changed."});
    const std::string other_log = other.log.substr(made.log.size());
    EXPECT_FALSE(Contains(other_log, "reindex"));
    EXPECT_FALSE(Contains(other_log, "rebuild"));
    EXPECT_FALSE(Contains(other_log, "Corrupted block database"));

    // Refused again, and the chain is whole for a start with its own heights.
    EXPECT_FALSE(StartOn(dir.path(), row.started_with).loaded);
    const Outcome again = StartOn(dir.path(), row.made_with);
    EXPECT_TRUE(again.loaded);
    EXPECT_EQ(again.height, made.height);
    EXPECT_EQ(again.tip, made.tip);
}

TEST(AppInitChainRulesTest, AChainOfOtherActivationHeightsIsRefusedWhereTheRulesDiffer)
{
    const std::vector<Mined> eight_both(8, Mined::RANDOMX_MEETING_BOTH);
    const std::vector<Row> rows{
        // The newest blocks the verification reads pass under double SHA-256 too.
        {"RandomX blocks meeting both targets", "randomx@1", eight_both, "", "-testactivationheight=randomx@1",
         "randomx@2147483647"},
        {"RandomX blocks failing double SHA-256", "randomx@1", std::vector<Mined>(8, Mined::RANDOMX_ONLY), "",
         "-testactivationheight=randomx@1", "randomx@2147483647"},
        {"double SHA-256 blocks above the RandomX height", "randomx@1", std::vector<Mined>(3, Mined::SHA256D), "",
         "-testactivationheight=randomx@1", "randomx@2147483647"},
        {"started with an earlier RandomX height", "", std::vector<Mined>(3, Mined::SHA256D), "randomx@2",
         "randomx@2147483647 (the default: no -testactivationheight for randomx)", "randomx@2"},
        // Below every height where the rules differ they agree.
        {"a chain below the differing height", "", std::vector<Mined>(3, Mined::SHA256D), "randomx@5", "", ""},
        {"the genesis block alone", "", {}, "randomx@1", "", ""},
        {"the same heights", "randomx@1", eight_both, "randomx@1", "", ""},
    };
    for (const Row& row : rows) CheckRow(row, /*forget_heights=*/false);
}

TEST(AppInitChainRulesTest, WithoutAHeightsRecordAProofOfWorkOfTheOtherRuleNamesTheOption)
{
    const std::vector<Mined> eight(8, Mined::RANDOMX_ONLY);
    const std::vector<Row> rows{
        {"RandomX blocks started without the option", "randomx@1", eight, "",
         "-testactivationheight=randomx@<height> with a height of at most 8 (the block at height 8 has a RandomX "
         "proof of work)",
         "randomx@2147483647"},
        // Blocks 5 to 8 pass as RandomX blocks; 4 is the highest that needs RandomX.
        {"RandomX blocks started with a later RandomX height", "randomx@1", eight, "randomx@5",
         "-testactivationheight=randomx@<height> with a height of at most 4 (the block at height 4 has a RandomX "
         "proof of work)",
         "randomx@5"},
        {"the same heights", "randomx@1", eight, "randomx@1", "", ""},
        // The newest blocks pass under double SHA-256 too: the chain loads, and
        // is not taken to be made with this start's heights.
        {"RandomX blocks meeting both targets started without the option", "randomx@1",
         std::vector<Mined>(8, Mined::RANDOMX_MEETING_BOTH), "", "", ""},
    };
    for (const Row& row : rows) CheckRow(row, /*forget_heights=*/true);
}

} // namespace
} // namespace test
