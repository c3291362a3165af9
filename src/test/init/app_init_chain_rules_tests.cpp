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
#include <sstream>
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
    std::string record;
};

/** One start of the node on dir with the options ("-name=value" words, one of a
 *  name at most): loads the chain, and when it loaded, activates it and mines
 *  blocks. With a record given, the chain's heights record is written so after. */
Outcome StartOn(const std::filesystem::path& dir, const std::string& options, const std::vector<Mined>& blocks = {},
                bool forget_heights = false, const std::optional<std::string>& record = std::nullopt)
{
    Outcome outcome;
    {
        // The chain parameters read the options from the process's arguments.
        std::vector<std::string> words;
        std::istringstream in(options);
        for (std::string word; in >> word;) words.push_back(word);
        std::vector<std::unique_ptr<ScopedArg>> scoped;
        for (const std::string& word : words) {
            const size_t is = word.find('=');
            scoped.push_back(std::make_unique<ScopedArg>(word.substr(0, is), word.substr(is + 1)));
        }
        StartupRun run(dir);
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
            if (record) {
                EXPECT_TRUE(pblocktree->WriteActivationHeights(*record));
            }
            pblocktree->ReadActivationHeights(outcome.record);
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
    const std::vector<Mined> three(3, Mined::SHA256D);
    const std::string default_randomx = "randomx@2147483647 (the default: no -testactivationheight for randomx)";
    const std::string default_pqr = "pqr@0 (the default: no -vbparams for pqr)";
    const std::vector<Row> rows{
        // The newest blocks the verification reads pass under double SHA-256 too.
        {"RandomX blocks meeting both targets", "-testactivationheight=randomx@1", eight_both, "",
         "-testactivationheight=randomx@1", default_randomx},
        {"RandomX blocks failing double SHA-256", "-testactivationheight=randomx@1",
         std::vector<Mined>(8, Mined::RANDOMX_ONLY), "", "-testactivationheight=randomx@1", default_randomx},
        {"double SHA-256 blocks above the RandomX height", "-testactivationheight=randomx@1", three, "",
         "-testactivationheight=randomx@1", default_randomx},
        {"started with an earlier RandomX height", "", three, "-testactivationheight=randomx@2", default_randomx,
         "-testactivationheight=randomx@2"},
        // Deployments decide validity too: a chain made with pqr later (where a
        // witness version 2 output spends as anyone can) is refused without it.
        {"pqr later than the default", "-vbparams=pqr:0:0:300", three, "", "-vbparams=pqr:0:0:300", default_pqr},
        {"pqr later than the chain's", "", three, "-vbparams=pqr:0:0:300", default_pqr, "-vbparams=pqr:0:0:300"},
        {"taproot signalling", "-vbparams=taproot:0:9999999999:0", three, "",
         "-vbparams=taproot:0:9999999999:0",
         "taproot=-1:9223372036854775807:0 (the default: no -vbparams for taproot)"},
        // Below every height where the rules differ they agree.
        {"a chain below the differing height", "", three, "-testactivationheight=randomx@5", "", ""},
        {"a chain below both pqr heights", "-vbparams=pqr:0:0:300", three, "-vbparams=pqr:0:0:400", "", ""},
        {"taproot never active either way", "-vbparams=taproot:-2:0:0", three, "-vbparams=taproot:5:5:0", "", ""},
        {"the genesis block alone", "", {}, "-testactivationheight=randomx@1", "", ""},
        {"the same heights", "-testactivationheight=randomx@1", eight_both, "-testactivationheight=randomx@1", "", ""},
    };
    for (const Row& row : rows) CheckRow(row, /*forget_heights=*/false);
}

TEST(AppInitChainRulesTest, ARecordOfAnEarlierVersionLoadsAndGainsTheDeployments)
{
    // An earlier version recorded the six heights only.
    const std::string earlier = "segwit@0 zlp34@500 dersig@1251 cltv@1351 csv@432 randomx@1";
    const TempDir dir;
    const Outcome made = StartOn(dir.path(), "-testactivationheight=randomx@1", std::vector<Mined>(3, Mined::SHA256D),
                                 /*forget_heights=*/false, earlier);
    ASSERT_TRUE(made.loaded);
    EXPECT_EQ(made.record, earlier);
    const Outcome again = StartOn(dir.path(), "-testactivationheight=randomx@1");
    EXPECT_TRUE(again.loaded);
    EXPECT_TRUE(again.messages.empty());
    EXPECT_EQ(again.tip, made.tip);
    EXPECT_EQ(again.record, earlier + " taproot=-1:9223372036854775807:0 pqr@0");
    // From then on a start with other deployments is refused.
    const Outcome other = StartOn(dir.path(), "-testactivationheight=randomx@1 -vbparams=pqr:0:0:300");
    EXPECT_FALSE(other.loaded);
    ASSERT_EQ(other.messages.size(), 1u);
    EXPECT_TRUE(Contains(other.messages[0], "pqr@0 (the default: no -vbparams for pqr) (this start: -vbparams=pqr:0:0:300)"))
        << other.messages[0];
}

TEST(AppInitChainRulesTest, WithoutAHeightsRecordAProofOfWorkOfTheOtherRuleNamesTheOption)
{
    const std::vector<Mined> eight(8, Mined::RANDOMX_ONLY);
    const std::vector<Row> rows{
        {"RandomX blocks started without the option", "-testactivationheight=randomx@1", eight, "",
         "-testactivationheight=randomx@<height> with a height of at most 8 (the block at height 8 has a RandomX "
         "proof of work)",
         "randomx@2147483647 (the default: no -testactivationheight for randomx)"},
        // Blocks 5 to 8 pass as RandomX blocks; 4 is the highest that needs RandomX.
        {"RandomX blocks started with a later RandomX height", "-testactivationheight=randomx@1", eight,
         "-testactivationheight=randomx@5",
         "-testactivationheight=randomx@<height> with a height of at most 4 (the block at height 4 has a RandomX "
         "proof of work)",
         "-testactivationheight=randomx@5"},
        {"the same heights", "-testactivationheight=randomx@1", eight, "-testactivationheight=randomx@1", "", ""},
        // The newest blocks pass under double SHA-256 too: the chain loads, and
        // is not taken to be made with this start's heights.
        {"RandomX blocks meeting both targets started without the option", "-testactivationheight=randomx@1",
         std::vector<Mined>(8, Mined::RANDOMX_MEETING_BOTH), "", "", ""},
    };
    for (const Row& row : rows) CheckRow(row, /*forget_heights=*/true);
}

} // namespace
} // namespace test
