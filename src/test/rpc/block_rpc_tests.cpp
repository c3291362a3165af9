// Block and header queries, the chain's status object and its tips, called
// through the command table on a regtest chain state.

#include <arith_uint256.h>
#include <chain.h>
#include <chainparams.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <core_io.h>
#include <node/blockstorage.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <randomx_hasher.h>
#include <serialize.h>
#include <streams.h>
#include <sync.h>
#include <util/strencodings.h>
#include <validation.h>
#include <validation/randomx_work.h>
#include <version.h>

#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/lib/secret_texts.h>
#include <test/rpc/chain_rpc_fixture.h>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// UniValue keeps members in insertion order, so comparing these lists checks the order of a reply
// as well as its contents.
std::vector<std::string> Keys(const UniValue& obj) { return obj.getKeys(); }

// The members that header and block replies share. The links to neighbours are left out because
// they depend on position: the genesis block has no predecessor and the tip no successor.
const std::vector<std::string> HEADER_KEYS{
    "hash", "confirmations", "height", "version", "versionHex", "merkleroot", "time", "mediantime", "nonce", "bits",
    "chainwork", "nTx", "difficulty", "pow_algo_id", "pow_algo", "pow_hash"};

// The list is taken by value, so HEADER_KEYS is not changed by the append. Order counts, and calls
// can be nested to place optional members between two fixed groups.
std::vector<std::string> With(std::vector<std::string> keys, const std::vector<std::string>& more)
{
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

// The quotes are part of the result, which makes it a JSON string ready to be joined into a
// parameter array, as in "[" + Hex(Tip()) + ", 2]".
std::string Hex(const CBlockIndex* entry) { return "\"" + entry->GetBlockHash().GetHex() + "\""; }

class BlockRpcTest : public test::ChainRpcTest
{
protected:
    using ChainRpcTest::ChainRpcTest;
};

// The first height at which a RandomX selector counts. A tip at 7 is therefore the last one whose
// successor is the first block under the new rule.
constexpr int RANDOMX_HEIGHT = 8;

class RandomXBlockRpcTest : public test::ChainRpcTest
{
protected:
    // The base fixture receives the option as "randomx@8", built from the constant so that the
    // heights mined in the tests stay in step with it.
    RandomXBlockRpcTest() : ChainRpcTest({{"-testactivationheight", "randomx@" + std::to_string(RANDOMX_HEIGHT)}}) {}
};

TEST_F(BlockRpcTest, HeaderAndBlockMembersInOrder)
{
    Mine(3);
    const CBlockIndex* genesis = At(0);
    const UniValue first = Call("getblockheader", "[" + Hex(genesis) + "]");
    EXPECT_EQ(Keys(first), With(HEADER_KEYS, {"nextblockhash"}));
    // Confirmations are tip height minus block height plus one: 3 - 0 + 1 = 4 here, 2 for block 2
    // and 1 for the tip.
    EXPECT_EQ(first["confirmations"].get_int(), 4);
    EXPECT_EQ(first["pow_algo_id"].get_int(), 0);
    EXPECT_EQ(first["pow_algo"].get_str(), "sha256d");
    // Under sha256d the hash that names the block is also the hash that proves its work.
    EXPECT_EQ(first["pow_hash"].get_str(), first["hash"].get_str());
    EXPECT_EQ(first["nextblockhash"].get_str(), At(1)->GetBlockHash().GetHex());
    EXPECT_EQ(first["chainwork"].get_str(), genesis->nChainWork.GetHex());
    EXPECT_EQ(first["versionHex"].get_str(), strprintf("%08x", genesis->nVersion));

    const UniValue middle = Call("getblockheader", "[" + Hex(At(2)) + "]");
    EXPECT_EQ(Keys(middle), With(HEADER_KEYS, {"previousblockhash", "nextblockhash"}));
    EXPECT_EQ(middle["confirmations"].get_int(), 2);
    // Three times known: the median of the block's and its two predecessors'.
    EXPECT_EQ(middle["mediantime"].get_int64(), At(1)->GetBlockTime());

    const UniValue tip = Call("getblock", "[" + Hex(Tip()) + "]");
    EXPECT_EQ(Keys(tip), With(HEADER_KEYS, {"previousblockhash", "strippedsize", "size", "weight", "tx"}));
    EXPECT_EQ(tip["confirmations"].get_int(), 1);
    // Witness data only in the coinbase's witness nonce.
    EXPECT_EQ(tip["weight"].get_int(), 3 * tip["strippedsize"].get_int() + tip["size"].get_int());
    // A strict inequality proves that the block really carries witness bytes. Without them both
    // sizes would be equal, and the weight check above would hold for any formula that adds up to
    // four times the size.
    EXPECT_LT(tip["strippedsize"].get_int(), tip["size"].get_int());
    EXPECT_EQ(tip["tx"].size(), 1u);
}

TEST_F(BlockRpcTest, SideBranchIsUnconfirmed)
{
    Mine(3);
    // The new block has height 2 beside an active chain of height 3, so it has less work and stays
    // off that chain.
    const CBlockIndex* side = Store(BlockOn(At(1), /*extra=*/0, /*time_offset=*/90));
    const UniValue header = Call("getblockheader", "[" + Hex(side) + "]");
    // -1 stands for "not on the active chain"; the height plays no part in it.
    EXPECT_EQ(header["confirmations"].get_int(), -1);
    EXPECT_FALSE(header.exists("nextblockhash"));
    EXPECT_EQ(header["previousblockhash"].get_str(), At(1)->GetBlockHash().GetHex());
    EXPECT_EQ(Call("getblock", "[" + Hex(side) + "]")["confirmations"].get_int(), -1);
    // The active block at the same height has its successor.
    EXPECT_EQ(Call("getblockheader", "[" + Hex(At(2)) + "]")["nextblockhash"].get_str(), At(3)->GetBlockHash().GetHex());
}

TEST_F(RandomXBlockRpcTest, ProofOfWorkFieldsPerAlgorithm)
{
    // Below the activation height a RandomX selector still reads as sha256d.
    CBlock early = BlockOn(Tip());
    // Bits 8 to 11 of the version hold the algorithm selector. They are cleared before the new
    // value goes in, since bits left over from the old one would mix with it.
    early.nVersion = (early.nVersion & ~0xF00) | 0x400;
    const CBlockIndex* early_entry = Store(early);
    const UniValue below = Call("getblockheader", "[" + Hex(early_entry) + "]");
    EXPECT_EQ(below["pow_algo_id"].get_int(), 0);
    EXPECT_EQ(below["pow_hash"].get_str(), below["hash"].get_str());

    // Store saves a block without making it the tip, so mining still starts from genesis. Seven
    // blocks bring the tip to 7, and the next one, at height 8, is the first that can be RandomX.
    Mine(RANDOMX_HEIGHT - 1);
    Mine(1, test::SpendKind::ANYONE_CAN_SPEND, ALGO_RANDOMX);
    const CBlockIndex* rx = Tip();
    const UniValue randomx = Call("getblockheader", "[" + Hex(rx) + "]");
    EXPECT_EQ(randomx["pow_algo_id"].get_int(), 1);
    EXPECT_EQ(randomx["pow_algo"].get_str(), "randomx");
    ASSERT_TRUE(randomx["pow_hash"].isStr());
    // A RandomX block is still named by its header hash, so the two values have to differ.
    EXPECT_NE(randomx["pow_hash"].get_str(), randomx["hash"].get_str());
    // It meets the block's own target: RandomX hashes are what counts.
    arith_uint256 target;
    target.SetCompact(rx->nBits);
    EXPECT_LE(UintToArith256(uint256S(randomx["pow_hash"].get_str())), target);
    // Difficulty is measured against RandomX's own limit: a target equal to that limit gives 1.0,
    // half of it gives 2.0.
    EXPECT_DOUBLE_EQ(randomx["difficulty"].get_real(),
                     UintToArith256(ConsensusParams().targetLimitRandomX).getdouble() / target.getdouble());

    CBlock odd = BlockOn(Tip());
    odd.nVersion = (odd.nVersion & ~0xF00) | 0x600;
    const UniValue unknown = Call("getblockheader", "[" + Hex(Store(odd)) + "]");
    // A selector that matches no algorithm does not make the call fail. The reply carries -1,
    // "unknown", a null hash and a difficulty of zero.
    EXPECT_EQ(unknown["pow_algo_id"].get_int(), -1);
    EXPECT_EQ(unknown["pow_algo"].get_str(), "unknown");
    EXPECT_TRUE(unknown["pow_hash"].isNull());
    EXPECT_EQ(unknown["difficulty"].get_real(), 0.0);
}

// The hash of checked work comes from its record; a header without one is hashed
// only over a seed cache already kept, and an RPC never fills one.
TEST_F(RandomXBlockRpcTest, PowHashIsTheRecordedOneAndNeverFillsACache)
{
    // Blocks no other run made, past the first seed change: the seed of the next
    // block is a block of this chain, whose cache nobody filled.
    static int made = 0;
    while (Tip()->nHeight < 64) ConnectOrFail(BuildBlock({}, ALGO_SHA256D, /*extra=*/-1000 - ++made));
    CBlock block = BlockOn(Tip());
    block.nVersion = (block.nVersion & ~0xF00) | 0x400;
    const CBlockIndex* entry = Store(block);
    // This guards the premise of the test: were the selector read as sha256d, pow_hash would be
    // the header hash and the null checks below would fail for the wrong reason.
    ASSERT_EQ(entry->GetAlgo(), ALGO_RANDOMX);

    // Read before the first query and compared after the last, so a cache filled by any of the
    // four calls would show.
    const uint64_t fills = ZelnoRandomXCache::Fills();
    EXPECT_TRUE(Call("getblockheader", "[" + Hex(entry) + "]")["pow_hash"].isNull());
    EXPECT_TRUE(Call("getblock", "[" + Hex(entry) + "]")["pow_hash"].isNull());
    // The replies must repeat this value exactly, which shows that it is read from the record and
    // not computed from the header.
    const uint256 recorded = uint256S("00000000000000000000000000000000000000000000000000000000c0ffee01");
    WriteRandomXWork(entry->GetBlockHash(), entry->pprev, ConsensusParams(), recorded);
    EXPECT_EQ(Call("getblockheader", "[" + Hex(entry) + "]")["pow_hash"].get_str(), recorded.GetHex());
    EXPECT_EQ(Call("getblock", "[" + Hex(entry) + "]")["pow_hash"].get_str(), recorded.GetHex());
    EXPECT_EQ(ZelnoRandomXCache::Fills(), fills);
}

TEST_F(BlockRpcTest, VerbosityTableAndHexForms)
{
    // 101 blocks make the first coinbase old enough to be spent in the block that follows.
    const std::vector<test::Spendable> coins = Mine(101, test::SpendKind::P2WPKH);
    ConnectOrFail(BuildBlock({Spend({coins[0]}, 5000, test::SpendKind::P2WPKH)}));
    const std::string hash = Hex(Tip());
    CBlock block;
    // The block is read back from disk so the expected hex rests on the stored data, serialised
    // here without going through the RPC.
    ASSERT_TRUE(node::ReadBlockFromDisk(block, Tip(), ConsensusParams()));
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    stream << block;
    const std::string hex = HexStr(MakeUCharSpan(stream));

    const UniValue one = Call("getblock", "[" + hash + "]");
    const UniValue two = Call("getblock", "[" + hash + ", 2]");
    // Zero and anything below it give hex, and anything above 2 acts as 2. The booleans stand for
    // 0 and 1. The keys are JSON text that is pasted into the parameter array.
    const std::map<std::string, UniValue> table{
        {"0", UniValue(hex)}, {"-1", UniValue(hex)}, {"false", UniValue(hex)}, {"1", one},
        {"true", one},        {"2", two},            {"5", two}};
    for (const auto& [verbosity, expected] : table) {
        // Comparing the written text also catches a change in member order or number format.
        EXPECT_EQ(Call("getblock", "[" + hash + ", " + verbosity + "]").write(), expected.write()) << verbosity;
    }
    ASSERT_EQ(two["tx"].size(), 2u);
    // A coinbase spends no earlier output, so it has no fee to report. The second transaction pays
    // 5000 of the smallest units, printed with eight decimals as 0.00005000.
    EXPECT_FALSE(two["tx"][0].exists("fee"));
    EXPECT_EQ(two["tx"][1]["fee"].getValStr(), "0.00005000");
    EXPECT_FALSE(two["tx"][1].exists("blockhash"));
    EXPECT_EQ(one["tx"][1].get_str(), block.vTransactions[1]->GetHash().GetHex());
    // A number in quotes is a string and is refused, not converted.
    EXPECT_EQ(Error("getblock", "[" + hash + ", \"1\"]").first, -1);

    // -rpcserialversion=0 leaves the witness data out of the hex forms.
    {
        // The guard's scope ends with this block, so the header checks further down run without
        // the option.
        test::ScopedArg no_witness("-rpcserialversion", "0");
        CDataStream stripped(SER_NETWORK, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
        stripped << block;
        EXPECT_EQ(Call("getblock", "[" + hash + ", 0]").get_str(), HexStr(MakeUCharSpan(stripped)));
        // The option also reaches the hex of the single transactions inside a detailed reply, not
        // just that of the whole block.
        EXPECT_EQ(Call("getblock", "[" + hash + ", 2]")["tx"][1]["hex"].get_str(),
                  EncodeHexTx(*block.vTransactions[1], SERIALIZE_TRANSACTION_NO_WITNESS));
    }

    // The genesis header: 80 bytes from the index, no predecessor.
    const std::string genesis_hex = Call("getblockheader", "[" + Hex(At(0)) + ", false]").get_str();
    CDataStream genesis(SER_NETWORK, PROTOCOL_VERSION);
    genesis << Params().GenesisBlock().GetBlockHeader();
    EXPECT_EQ(genesis_hex, HexStr(MakeUCharSpan(genesis)));
    // The version takes the first 4 bytes, or 8 hex digits; the next 32 bytes, or 64 digits, are
    // the previous block's hash, which is all zeros for genesis.
    EXPECT_EQ(genesis_hex.substr(8, 64), std::string(64, '0'));

    const std::string short_hash = "\"" + std::string(63, 'a') + "\"";
    EXPECT_EQ(Error("getblock", "[" + short_hash + "]"),
              std::make_pair(-8, "blockhash must be of length 64 (not 63, for '" + std::string(63, 'a') + "')"));
    EXPECT_EQ(Error("getblockheader", "[" + short_hash + "]"),
              std::make_pair(-8, "hash must be of length 64 (not 63, for '" + std::string(63, 'a') + "')"));
    // This one has the right length, so it passes the format check and fails only at the lookup,
    // with -5 instead of -8.
    const std::string unknown = "[\"" + std::string(64, '1') + "\"]";
    EXPECT_EQ(Error("getblock", unknown), std::make_pair(-5, std::string("Block not found")));
    EXPECT_EQ(Error("getblockheader", unknown), std::make_pair(-5, std::string("Block not found")));
    // The second parameter of getblockheader is a plain boolean, so the number that getblock
    // accepts is a type error here.
    EXPECT_EQ(Error("getblockheader", "[" + hash + ", 1]").first, -1);
}

// A key pasted as a block hash is named, never repeated; any other text of the
// wrong length is quoted as before.
TEST_F(BlockRpcTest, KeyTextsAsBlockHashesAreNotRepeated)
{
    for (const test::SampleText& s : test::SampleTexts()) {
        if (s.text.size() == 64) continue; // a hash's length: looked up
        // Building the array with UniValue escapes quotes and backslashes in a sample, which
        // joining strings by hand would not do.
        UniValue params(UniValue::VARR);
        params.push_back(s.text);
        const std::string length = std::to_string(s.text.size());
        // The parameter name decides which method is called: "hash" goes to getblockheader and
        // "blockhash" to getblock. An empty kind marks a text that may be quoted.
        for (const std::string name : {"blockhash", "hash"}) {
            const std::string expected =
                name + " must be of length 64 (not " + length +
                (s.kind.empty() ? ", for '" + s.text + "')" : "; " + test::WithheldWords(s.kind, "a hash") + ")");
            const auto error = Error(name == "hash" ? "getblockheader" : "getblock", params.write());
            EXPECT_EQ(error, std::make_pair(-8, expected)) << s.label;
            if (!s.kind.empty()) {
                // This check does not rely on the expected wording, so it still catches a fragment
                // of the key if that wording is changed later.
                EXPECT_FALSE(test::QuotesPartOf(error.second, s.text)) << s.label;
            }
        }
    }
}

TEST_F(BlockRpcTest, ShortUndoDataEndsTheCallInsteadOfReadingPastIt)
{
    // One block more than a single spend needs, so that the coins of the first three blocks can
    // all be used in the blocks built below.
    const std::vector<test::Spendable> coins = Mine(102, test::SpendKind::P2WPKH);
    ConnectOrFail(BuildBlock({Spend({coins[0]}, 5000, test::SpendKind::P2WPKH)}));
    // The tip's undo data covers one spending transaction; this block has two.
    const CBlock longer = BuildBlock(
        {Spend({coins[1]}, 5000, test::SpendKind::P2WPKH), Spend({coins[2]}, 5000, test::SpendKind::P2WPKH)});
    // The block is paired on purpose with the index entry of another one. Its second spend asks
    // for a second undo record where only one exists, and the bounds check has to throw.
    EXPECT_THROW(blockToJSON(longer, Tip(), Tip(), /*details=*/true), std::out_of_range);
    // Without details no fees are worked out, so the undo data does not matter and the same
    // mismatch is harmless.
    EXPECT_NO_THROW(blockToJSON(longer, Tip(), Tip(), /*details=*/false));
}

TEST_F(BlockRpcTest, BlocksWithoutUndoDataAreDetailedWithoutAnErrorLine)
{
    const std::vector<test::Spendable> coins = Mine(101, test::SpendKind::P2WPKH);
    ConnectOrFail(BuildBlock({Spend({coins[0]}, 5000, test::SpendKind::P2WPKH)}));
    // Stored on a side branch and never connected.
    const CBlockIndex* side = Store(BlockOn(At(99), 0, 61));
    test::TempDir dir;
    // Capture starts after the setup, so lines written while mining and storing cannot affect the
    // checks on the log.
    const test::LogCapture log(dir.path());
    // Neither block has undo data: genesis spends nothing, and the side block was not connected.
    // Each holds just a coinbase.
    for (const CBlockIndex* entry : std::vector<const CBlockIndex*>{At(0), side}) {
        const UniValue block = Call("getblock", "[" + Hex(entry) + ", 2]");
        ASSERT_EQ(block["tx"].size(), 1u);
        EXPECT_FALSE(block["tx"][0].exists("fee"));
    }
    // A connected block still reads its undo data.
    EXPECT_EQ(Call("getblock", "[" + Hex(Tip()) + ", 2]")["tx"][1]["fee"].getValStr(), "0.00005000");
    // The log is examined after all three calls, so the successful read for the connected block
    // has to be free of error lines too.
    EXPECT_FALSE(log.Has("UndoReadFromDisk")) << log.Text();
    EXPECT_FALSE(log.Has("ERROR")) << log.Text();
}

TEST_F(BlockRpcTest, PrunedAndNeverStoredBlocks)
{
    Mine(2);
    // A header whose block never arrived.
    const CBlock next = BlockOn(Tip());
    CDataStream header(SER_NETWORK, PROTOCOL_VERSION);
    header << next.GetBlockHeader();
    // A null reply means that the header was accepted. The index now has an entry for the block,
    // with no transactions counted and no data on disk.
    EXPECT_TRUE(Call("submitheader", "[\"" + HexStr(MakeUCharSpan(header)) + "\"]").isNull());
    const std::string header_only = "[\"" + next.GetHash().GetHex() + "\"]";
    EXPECT_EQ(Error("getblock", header_only), std::make_pair(-1, std::string("Block not found on disk")));
    EXPECT_EQ(Call("getblockheader", header_only)["nTx"].get_int(), 0);

    // A stored block whose data pruning removed.
    CBlockIndex* pruned = At(1);
    {
        // The block index is guarded by cs_main, so the status is changed under the lock. Clearing
        // the flag is enough to make the block look pruned; its file is not touched.
        LOCK(cs_main);
        node::fHavePruned = true;
        pruned->nStatus &= ~BLOCK_HAVE_DATA;
    }
    EXPECT_EQ(Error("getblock", "[" + Hex(pruned) + "]"), std::make_pair(-1, std::string("Block not available (pruned data)")));
    // A block that was not received keeps its own message even after pruning has happened, so the
    // global flag alone does not decide the wording.
    EXPECT_EQ(Error("getblock", header_only), std::make_pair(-1, std::string("Block not found on disk")));
    // A header reply is made from the index entry, so it still works when the block's data is
    // gone.
    EXPECT_EQ(Call("getblockheader", "[" + Hex(pruned) + "]")["height"].get_int(), 1);
    {
        // The global flag and the status bit are put back together, so that later code does not
        // see a chain that claims to be pruned.
        LOCK(cs_main);
        pruned->nStatus |= BLOCK_HAVE_DATA;
        node::fHavePruned = false;
    }
}

TEST_F(BlockRpcTest, ChainInfoMembersAndPruning)
{
    Mine(2);
    // The list is split in two because the pruning members appear between "pruned" and
    // "difficulties".
    const std::vector<std::string> head{"chain", "blocks", "headers", "bestblockhash", "mediantime",
                                        "verificationprogress", "initialblockdownload", "chainwork", "size_on_disk",
                                        "pruned"};
    const std::vector<std::string> tail{"difficulties", "softforks", "warnings"};
    const UniValue info = Call("getblockchaininfo");
    EXPECT_EQ(Keys(info), With(head, tail));
    EXPECT_EQ(info["chain"].get_str(), "regtest");
    EXPECT_EQ(info["blocks"].get_int(), 2);
    EXPECT_EQ(info["bestblockhash"].get_str(), Tip()->GetBlockHash().GetHex());
    EXPECT_EQ(info["mediantime"].get_int64(), Tip()->GetMedianTimePast());
    EXPECT_EQ(Keys(info["difficulties"]), std::vector<std::string>{"sha256d"});
    EXPECT_EQ(Error("getblockchaininfo", "[1]").first, -1);

    struct PruneCase {
        std::string prune;
        std::vector<std::string> keys;
    };
    // The value 1 means pruning on request only, so there is no target size to report; 550 is a
    // target in MiB and turns automatic pruning on.
    const std::vector<PruneCase> cases{
        {"1", {"pruneheight", "automatic_pruning"}},
        {"550", {"pruneheight", "automatic_pruning", "prune_target_size"}},
    };
    for (const PruneCase& c : cases) {
        test::ScopedArg prune("-prune", c.prune);
        // The option alone does not switch the mode here. The global is set by hand for this one
        // call and cleared again before the checks.
        node::fPruneMode = true;
        const UniValue pruned = Call("getblockchaininfo");
        node::fPruneMode = false;
        EXPECT_EQ(Keys(pruned), With(With(head, c.keys), tail)) << c.prune;
        EXPECT_EQ(pruned["pruneheight"].get_int(), 0);
        EXPECT_EQ(pruned["automatic_pruning"].get_bool(), c.prune != "1");
    }
    // A gap in the stored blocks: the unbroken run down from the tip.
    {
        LOCK(cs_main);
        At(1)->nStatus &= ~BLOCK_HAVE_DATA;
    }
    node::fPruneMode = true;
    const UniValue gap = Call("getblockchaininfo");
    node::fPruneMode = false;
    {
        LOCK(cs_main);
        At(1)->nStatus |= BLOCK_HAVE_DATA;
    }
    // With the tip at 2 and no data for block 1, the walk down stops at 2. Genesis is still stored
    // but does not count, as it lies below the gap.
    EXPECT_EQ(gap["pruneheight"].get_int(), 2);
}

TEST_F(BlockRpcTest, SoftforksListTheBuriedRulesAndTaproot)
{
    const UniValue softforks = Call("getblockchaininfo")["softforks"];
    EXPECT_EQ(Keys(softforks), (std::vector<std::string>{"zlp34", "zlp66", "zlp65", "csv", "segwit", "taproot"}));
    EXPECT_EQ(Keys(softforks["csv"]), (std::vector<std::string>{"type", "active", "height"}));
    EXPECT_EQ(softforks["csv"]["type"].get_str(), "buried");
    EXPECT_EQ(softforks["csv"]["height"].get_int(), ConsensusParams().nCSVHeight);
    const UniValue taproot = softforks["taproot"];
    EXPECT_EQ(taproot["type"].get_str(), "zlp9");
    EXPECT_EQ(Keys(taproot["zlp9"]), (std::vector<std::string>{"status", "start_time", "timeout", "since",
                                                               "min_activation_height"}));
    // The summary flag has to agree with the detailed status, and a height is given only once the
    // rule is active.
    EXPECT_EQ(taproot["active"].get_bool(), taproot["zlp9"]["status"].get_str() == "active");
    EXPECT_EQ(taproot.exists("height"), taproot["active"].get_bool());

    // The cast gives write access to the parameters that the node code itself reads, so every
    // value changed below has to be restored.
    Consensus::Params& params = const_cast<Consensus::Params&>(ConsensusParams());
    const int csv = params.nCSVHeight;
    // Active as soon as the next block must follow it: tip 0, height 1.
    for (const auto& [height, active] : std::vector<std::pair<int, bool>>{{1, true}, {2, false}}) {
        // The changed height is in force for a single call. With the tip at genesis the next block
        // is 1, so height 1 counts as active and height 2 does not.
        params.nCSVHeight = height;
        const UniValue rule = Call("getblockchaininfo")["softforks"]["csv"];
        params.nCSVHeight = csv;
        EXPECT_EQ(rule["active"].get_bool(), active) << height;
        EXPECT_EQ(rule["height"].get_int(), height);
    }
    // A rule that never activates, and taproot never started, are left out.
    const int64_t start = params.deployments[Consensus::DEPLOYMENT_TAPROOT].nStartTime;
    // The largest int serves as the height of a rule that does not activate. Both start values are
    // saved above so they can be restored after the call.
    params.nCSVHeight = std::numeric_limits<int>::max();
    params.deployments[Consensus::DEPLOYMENT_TAPROOT].nStartTime = Consensus::VersionBitsDeployment::START_NEVER;
    const UniValue fewer = Call("getblockchaininfo")["softforks"];
    params.nCSVHeight = csv;
    params.deployments[Consensus::DEPLOYMENT_TAPROOT].nStartTime = start;
    EXPECT_EQ(Keys(fewer), (std::vector<std::string>{"zlp34", "zlp66", "zlp65", "segwit"}));
}

TEST_F(RandomXBlockRpcTest, DifficultiesNameRandomXFromTheBlockBeforeActivation)
{
    // The tip is now at 6 and the next block, 7, is still below the activation height. One more
    // block moves the next height to 8, and "randomx" appears although no such block exists yet.
    Mine(RANDOMX_HEIGHT - 2);
    EXPECT_EQ(Keys(Call("getblockchaininfo")["difficulties"]), std::vector<std::string>{"sha256d"});
    Mine(1);
    const UniValue difficulties = Call("getblockchaininfo")["difficulties"];
    EXPECT_EQ(Keys(difficulties), (std::vector<std::string>{"sha256d", "randomx"}));
    // Both methods must report the same RandomX difficulty, since they describe the same tip.
    EXPECT_EQ(difficulties["randomx"].get_real(),
              Call("getdifficulty")["difficulties"]["randomx"].get_real());
}

TEST_F(BlockRpcTest, ChainTipsInEveryStatus)
{
    m_check_block_index = false; // one entry's validity is set by hand below
    Mine(4);
    CBlockIndex* a4 = At(4);
    // valid-fork: a branch that was active and lost a reorganisation.
    CBlockIndex* fork_point = At(1);
    // The branch leaves the chain at height 1 and gains four blocks, at heights 2 to 5. That
    // outweighs the first chain's tip at 4, so activation switches over to it.
    std::vector<CBlockIndex*> branch{Store(BlockOn(fork_point, 0, 30))};
    for (int i = 0; i < 3; ++i) branch.push_back(Store(BlockOn(branch.back(), 0, 30)));
    BlockValidationState state;
    // Storing blocks does not move the tip; this call is what compares the branches and
    // reorganises.
    ASSERT_TRUE(Chainstate().ActivateBestChain(state));
    ASSERT_EQ(Tip(), branch.back());
    CBlockIndex* old_tip = branch.back();
    // Two more on the first chain outweigh the branch.
    CBlockIndex* a5 = Store(BlockOn(a4, 0, 60));
    // Heights 5 and 6 are both needed: a chain that is only level with the branch's 5 would not
    // have more work.
    CBlockIndex* a6 = Store(BlockOn(a5, 0, 60));
    ASSERT_TRUE(Chainstate().ActivateBestChain(state));
    ASSERT_EQ(Tip(), a6);

    // invalid: a branch flagged failed.
    CBlockIndex* bad = Store(BlockOn(At(2), 0, 45));
    // The failed block is not on the active chain, so the tip stays where it is and only the
    // branch's status changes.
    ASSERT_TRUE(Chainstate().InvalidateBlock(state, bad));
    // valid-headers: stored but never connected.
    CBlockIndex* stored = Store(BlockOn(At(3), 0, 45));
    // headers-only: a header whose block never came.
    const CBlock unseen = BlockOn(At(4), 0, 45);
    CDataStream header(SER_NETWORK, PROTOCOL_VERSION);
    header << unseen.GetBlockHeader();
    ASSERT_TRUE(Call("submitheader", "[\"" + HexStr(MakeUCharSpan(header)) + "\"]").isNull());
    // unknown: block data known but not even its header checked.
    CBlockIndex* odd = Store(BlockOn(At(0), 0, 45));
    // The whole status is saved because overwriting the validity level loses the old one. It is
    // put back right after the query, before the results are looked at.
    const uint32_t odd_status = odd->nStatus;
    {
        LOCK(cs_main);
        odd->nStatus = (odd->nStatus & ~BLOCK_VALID_MASK) | BLOCK_VALID_RESERVED;
    }
    const UniValue tips = Call("getchaintips");
    {
        LOCK(cs_main);
        odd->nStatus = odd_status;
    }

    struct Expected {
        int height;
        std::string hash;
        int branchlen;
        std::string status;
    };
    // The branch length is the tip's height minus that of the block where it leaves the active
    // chain: 5 - 1 = 4 for the old tip, 4 - 3 = 1 for the stored block.
    std::vector<Expected> expected{
        {6, a6->GetBlockHash().GetHex(), 0, "active"},
        {5, unseen.GetHash().GetHex(), 1, "headers-only"},
        {5, old_tip->GetBlockHash().GetHex(), 4, "valid-fork"},
        {4, stored->GetBlockHash().GetHex(), 1, "valid-headers"},
        {3, bad->GetBlockHash().GetHex(), 1, "invalid"},
        {1, odd->GetBlockHash().GetHex(), 1, "unknown"},
    };
    ASSERT_EQ(tips.size(), expected.size()) << tips.write();
    // Two tips share height 5, and nothing here fixes their order. Entries are therefore matched
    // by hash, and the loop only asks that heights do not rise.
    std::map<std::string, Expected> by_hash;
    for (const Expected& e : expected) by_hash.emplace(e.hash, e);
    int last_height = std::numeric_limits<int>::max();
    for (size_t i = 0; i < tips.size(); ++i) {
        const UniValue& tip = tips[i];
        EXPECT_EQ(Keys(tip), (std::vector<std::string>{"height", "hash", "branchlen", "status"}));
        // Stopping here on an unlisted hash keeps the at() below from throwing and prints the
        // offending entry.
        ASSERT_TRUE(by_hash.count(tip["hash"].get_str())) << tip.write();
        const Expected& e = by_hash.at(tip["hash"].get_str());
        EXPECT_EQ(tip["height"].get_int(), e.height);
        EXPECT_EQ(tip["branchlen"].get_int(), e.branchlen) << e.status;
        EXPECT_EQ(tip["status"].get_str(), e.status);
        EXPECT_LE(e.height, last_height);
        last_height = e.height;
    }
}

TEST_F(BlockRpcTest, ChainTipsOfAnEmptyActiveChain)
{
    Mine(1);
    CBlockIndex* const tip = Tip();
    // This empties the active chain but leaves the block index with its two entries, genesis and
    // block 1. The tip is put back right after the call, before any check runs.
    WITH_LOCK(cs_main, Chainstate().m_chain.SetTip(nullptr));
    const UniValue tips = Call("getchaintips");
    WITH_LOCK(cs_main, Chainstate().m_chain.SetTip(tip));
    // Every entry is off the chain; only the last block is a tip, and none is active.
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0]["hash"].get_str(), tip->GetBlockHash().GetHex());
    // With no block in common with the active chain, the count runs through genesis: block 1 and
    // block 0 make 2.
    EXPECT_EQ(tips[0]["branchlen"].get_int(), 2);
    EXPECT_NE(tips[0]["status"].get_str(), "active");
}

} // namespace
