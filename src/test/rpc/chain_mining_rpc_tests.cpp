// The tip queries, difficulty and reward, and the mining commands, called through
// a command table on a regtest chain state.

#include <rpc/blockchain.h>
#include <rpc/mining.h>
#include <rpc/mining/commands.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <consensus/block_check.h>
#include <key_io.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <pow.h>
#include <primitives/block.h>
#include <rpc/server.h>
#include <script/script.h>
#include <script/standard.h>
#include <sync.h>
#include <txmempool.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <validation.h>

#include <test/lib/network_params.h>
#include <test/lib/python_oracle.h>
#include <test/lib_node/validation_fixture.h>
#include <test/rpc/chain_rpc_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using test::ChainRpcTest;

// The tests count from this height. A tip at 5 means the next block is the first that may be mined
// with RandomX, and a tip at 4 is one block too early.
constexpr int RANDOMX_HEIGHT = 6;

class RandomXChainRpcTest : public ChainRpcTest
{
protected:
    // The argument reads "randomx@6" and goes through ChainRpcTest to the base fixture's
    // constructor, so it is in place before SetUp builds on the chain state.
    RandomXChainRpcTest() : ChainRpcTest({{"-testactivationheight", "randomx@" + std::to_string(RANDOMX_HEIGHT)}}) {}
};

TEST_F(ChainRpcTest, TipQueriesFollowTheActiveChain)
{
    const std::string genesis = Tip()->GetBlockHash().GetHex();
    EXPECT_EQ(Call("getblockcount").get_int(), 0);
    EXPECT_EQ(Call("getbestblockhash").get_str(), genesis);
    EXPECT_EQ(Call("getblockhash", "[0]").get_str(), genesis);
    EXPECT_EQ(Error("getblockhash", "[1]"), std::make_pair(-8, std::string("Block height out of range")));
    EXPECT_EQ(Error("getblockhash", "[-1]"), std::make_pair(-8, std::string("Block height out of range")));
    // A numeric string is refused for its type and not converted to a height.
    EXPECT_EQ(Error("getblockhash", "[\"1\"]"), std::make_pair(-1, std::string("JSON value is not an integer as expected")));
    // 4294967296 is 2^32. It is a valid JSON integer but does not fit the height's type, so it
    // fails as a parameter (-1) before the chain range check (-8) is reached.
    EXPECT_EQ(Error("getblockhash", "[4294967296]"), std::make_pair(-1, std::string("JSON integer out of range")));

    Mine(3);
    EXPECT_EQ(Call("getblockcount").get_int(), 3);
    EXPECT_EQ(Call("getblockhash", "[3]").get_str(), Call("getbestblockhash").get_str());
    EXPECT_EQ(Call("getblockhash", "[1]").get_str(), At(1)->GetBlockHash().GetHex());
    // Extra arguments are refused before the handler runs.
    EXPECT_ANY_THROW(Call("getblockcount", "[1]"));
}

// Passes each context straight to CallWith without Lend, so the handler sees exactly the std::any
// in the row. The expected code shows which lookup fails first in each command.
TEST_F(ChainRpcTest, AccessorsReportWhatIsMissing)
{
    // This context has neither a chain-state manager nor a mempool. Commands that answer -33 for
    // it, such as getmininginfo, therefore ask for the mempool before the manager.
    node::NodeContext empty;
    // A pointer of the wrong type inside the std::any must be reported like an empty one, and so
    // must a null NodeContext pointer of the right type.
    const int other = 5;
    const struct {
        std::any context;
        std::string method;
        std::pair<int, std::string> error;
    } cases[] = {
        {std::any{}, "getblockcount", {-32603, "Node context not found"}},
        {std::any{&other}, "getbestblockhash", {-32603, "Node context not found"}},
        {std::any{static_cast<node::NodeContext*>(nullptr)}, "getdifficulty", {-32603, "Node context not found"}},
        {std::any{}, "getmininginfo", {-32603, "Node context not found"}},
        {std::any{}, "prioritisetransaction", {-32603, "Node context not found"}},
        {std::any{&empty}, "getblockcount", {-32603, "Node chainman not found"}},
        {std::any{&empty}, "getnetworkhashps", {-32603, "Node chainman not found"}},
        {std::any{&empty}, "getmininginfo", {-33, "Mempool disabled or instance not found"}},
        {std::any{&empty}, "prioritisetransaction", {-33, "Mempool disabled or instance not found"}},
        {std::any{&empty}, "generatetodescriptor", {-33, "Mempool disabled or instance not found"}},
    };
    for (const auto& c : cases) {
        // Two of the commands have required arguments. They get well-formed ones, so that the call
        // reaches the context lookup and does not stop at the argument check.
        std::string params = "[]";
        if (c.method == "prioritisetransaction") params = "[\"" + uint256::ONE.GetHex() + "\", 0, 1]";
        if (c.method == "generatetodescriptor") params = "[1, \"raw(51)\"]";
        EXPECT_EQ(ErrorOf(test::ThrownError([&] { CallWith(c.context, c.method, params); })), c.error) << c.method;
    }
}

// Calls the parser directly, not through the command table, so the manager stays in the fixture
// and At and Tip remain usable beside it.
TEST_F(ChainRpcTest, ParseHashOrHeightReadsNumbersAsHeightsOnly)
{
    Mine(4);
    LOCK(cs_main);
    EXPECT_EQ(ParseHashOrHeight(UniValue(0), *m_chainman), At(0));
    EXPECT_EQ(ParseHashOrHeight(UniValue(4), *m_chainman), Tip());
    EXPECT_EQ(ParseHashOrHeight(UniValue(At(2)->GetBlockHash().GetHex()), *m_chainman), At(2));
    const auto error = [&](const UniValue& v) { return ErrorOf(test::ThrownError([&] { ParseHashOrHeight(v, *m_chainman); })); };
    EXPECT_EQ(error(UniValue(5)), std::make_pair(-8, std::string("Target block height 5 after current tip 4")));
    EXPECT_EQ(error(UniValue(-1)), std::make_pair(-8, std::string("Target block height -1 is negative")));
    // This hash has the full 64 digits but names no stored block, hence -5. The short string below
    // fails earlier, on its length, with -8.
    EXPECT_EQ(error(UniValue(uint256::ONE.GetHex())), std::make_pair(-5, std::string("Block not found")));
    // A numeric string is a (too short) hash, never a height.
    const auto as_string = error(UniValue("4"));
    EXPECT_EQ(as_string.first, -8);
    // The message must name the argument, so the caller can tell which one was malformed.
    EXPECT_NE(as_string.second.find("hash_or_height"), std::string::npos) << as_string.second;
}

// Checks the floating-point difficulties against exact rational arithmetic done in Python. Each
// input line carries the compact bits in decimal and the RandomX limit in hex; each output line
// carries the SHA256d and the RandomX difficulty.
TEST(DifficultyTest, MatchesExactFractions)
{
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    // All of these have a nonzero mantissa without the sign bit 0x800000, so the script's division
    // is defined. With 0x03123456 the exponent is 3 and the target is the mantissa itself,
    // 0x123456.
    const uint32_t bits[] = {0x1d00ffff, 0x1b0404cb, 0x1e0fffff, 0x207fffff, 0x1d359bc1, 0x1a05db8b,
                             0x1c7fffff, 0x1d00ffff - 1, 0x03123456, 0x170e0ff0};
    std::vector<std::string> lines;
    std::vector<std::pair<double, double>> ours;
    for (uint32_t b : bits) {
        CBlockIndex entry;
        entry.nBits = b;
        lines.push_back(std::to_string(b) + " " + UintToArith256(main.targetLimitRandomX).GetHex());
        ours.emplace_back(GetAlgoDifficulty(&entry, main, ALGO_SHA256D), GetAlgoDifficulty(&entry, main, ALGO_RANDOMX));
        // An algorithm number that is neither of the two known ones yields 0 and does not throw,
        // unlike the hash rate function.
        EXPECT_EQ(GetAlgoDifficulty(&entry, main, 2), 0.0);
        EXPECT_EQ(GetAlgoDifficulty(&entry, main, -1), 0.0);
    }
    // Fractions stay exact until the single conversion to float, and repr prints enough digits to
    // restore the same double. For 0x1b0404cb the exponent is 27, so the first value is 65535 /
    // 263371 * 256^2, about 16307.42.
    const std::vector<std::string> out = test::RunPython(
        "import sys\n"
        "from fractions import Fraction\n"
        "for line in sys.stdin:\n"
        "    b, limit = line.split()\n"
        "    b = int(b); limit = int(limit, 16)\n"
        "    e, m = b >> 24, b & 0xffffff\n"
        "    classic = Fraction(65535, m) * Fraction(256) ** (29 - e)\n"
        "    target = m << (8 * (e - 3)) if e >= 3 else m >> (8 * (3 - e))\n"
        "    rx = float(Fraction(limit, target)) if target and not m & 0x800000 else 0.0\n"
        "    print(repr(float(classic)), repr(rx))\n",
        lines);
    // Stops the test here on a count mismatch, since the loop uses one index for the output, the
    // results and the bits.
    ASSERT_EQ(out.size(), ours.size());
    for (size_t i = 0; i < out.size(); ++i) {
        double classic = std::stod(out[i].substr(0, out[i].find(' ')));
        double rx = std::stod(out[i].substr(out[i].find(' ') + 1));
        // The comparison is exact, with no tolerance: a reordered multiplication or division that
        // changes only the last bit of the result fails here.
        EXPECT_EQ(ours[i].first, classic) << bits[i];
        EXPECT_EQ(ours[i].second, rx) << bits[i];
    }
    // The main network's RandomX limit is difficulty 1 of its own algorithm.
    CBlockIndex limit;
    limit.nBits = 0x1d359bc1;
    EXPECT_EQ(GetAlgoDifficulty(&limit, main, ALGO_RANDOMX), 1.0);
    // The classic scale has its own unit: the exponent is 29 and the mantissa 65535, so 65535 /
    // 65535 * 256^0 = 1.
    limit.nBits = 0x1d00ffff;
    EXPECT_EQ(GetDifficulty(&limit), 1.0);
    // Negative, overflowing and zero targets have no RandomX difficulty.
    for (uint32_t b : {0x04923456u, 0xff123456u, 0x1d000000u}) EXPECT_EQ(GetRandomXDifficulty(b, main), 0.0) << b;
}

TEST(DifficultyTest, BlockAlgoBelowActivationIsAlwaysSha256d)
{
    // A local copy, so the activation height set below does not reach other tests.
    Consensus::Params params = test::NetworkConsensus(CBaseChainParams::REGTEST);
    params.nRandomXHeight = 10;
    CBlockIndex entry;
    entry.nVersion = 0x20000400;
    // 9 is the last height at which the version is ignored; 10, the activation height itself,
    // already reads it.
    entry.nHeight = 9;
    EXPECT_EQ(GetRPCBlockAlgo(&entry, params), ALGO_SHA256D);
    entry.nHeight = 10;
    EXPECT_EQ(GetRPCBlockAlgo(&entry, params), ALGO_RANDOMX);
    entry.nVersion = 0x20000200;
    EXPECT_EQ(GetRPCBlockAlgo(&entry, params), ALGO_SHA256D);
    // 0x600 sets both the 0x400 bit that selected RandomX and the 0x200 bit that selected SHA256d.
    // The combination names no algorithm, so the result is -1.
    entry.nVersion = 0x20000600;
    EXPECT_EQ(GetRPCBlockAlgo(&entry, params), -1);
}

// The commands go by the height of the next block, not of the tip. With the tip at 4 the next
// block is 5 and RandomX is absent; with the tip at 5 the next is 6 and it appears.
TEST_F(RandomXChainRpcTest, RandomXAppearsForTheActivationBlock)
{
    const auto keys = [](const UniValue& obj) { return obj.getKeys(); };
    Mine(RANDOMX_HEIGHT - 2);
    EXPECT_EQ(keys(find_value(Call("getdifficulty"), "difficulties")), std::vector<std::string>{"sha256d"});
    UniValue info = Call("getmininginfo");
    EXPECT_EQ(keys(find_value(info, "difficulties")), std::vector<std::string>{"sha256d"});
    EXPECT_EQ(keys(find_value(info, "networkhashesps")), std::vector<std::string>{"sha256d"});
    // Generate places the extra text after the address, giving [1, "<address>", 10, "randomx"].
    // The name is recognised, but the block would have height 5, so the refusal concerns
    // activation.
    EXPECT_EQ(Error("generatetoaddress", Generate(1, ", 10, \"randomx\"")),
              std::make_pair(-8, std::string("RandomX is not active yet")));
    // Before activation the hash rate of RandomX is simply 0.
    EXPECT_EQ(Call("getnetworkhashps", "[120, -1, \"randomx\"]").write(), "0");

    Mine(1); // tip = activation height - 1
    const UniValue difficulties = find_value(Call("getdifficulty"), "difficulties");
    EXPECT_EQ(keys(difficulties), (std::vector<std::string>{"sha256d", "randomx"}));
    info = Call("getmininginfo");
    EXPECT_EQ(keys(find_value(info, "difficulties")), (std::vector<std::string>{"sha256d", "randomx"}));
    EXPECT_EQ(find_value(find_value(info, "difficulties"), "randomx").get_real(), difficulties["randomx"].get_real());
    // The single-valued fields keep reporting SHA256d even when both algorithms are listed.
    EXPECT_EQ(find_value(info, "difficulty").get_real(), difficulties["sha256d"].get_real());
    EXPECT_EQ(find_value(info, "networkhashps").write(), find_value(find_value(info, "networkhashesps"), "sha256d").write());
    EXPECT_EQ(find_value(info, "chain").get_str(), "regtest");
    EXPECT_EQ(find_value(info, "blocks").get_int(), RANDOMX_HEIGHT - 1);
}

TEST_F(ChainRpcTest, BlockRewardIsTheTipsSubsidy)
{
    // getValStr compares the number as written, so the eight decimals are checked too and not only
    // the value.
    EXPECT_EQ(find_value(Call("getblockreward"), "blockreward").getValStr(), "50.00000000");
    EXPECT_ANY_THROW(Call("getblockreward", "[0]"));
}

TEST_F(ChainRpcTest, AlgorithmArgumentIsMatchedExactly)
{
    // Letter case and surrounding spaces count, and the message repeats the name unchanged. Both
    // commands must refuse with the same code and text.
    for (const std::string name : {"SHA256D", "RandomX", " sha256d", "sha256d ", "", "scrypt"}) {
        EXPECT_EQ(Error("getnetworkhashps", "[120, -1, \"" + name + "\"]"),
                  std::make_pair(-8, "Unknown mining algorithm: " + name));
        EXPECT_EQ(Error("generatetoaddress", Generate(1, ", 10, \"" + name + "\"")),
                  std::make_pair(-8, "Unknown mining algorithm: " + name));
    }
    // An explicit null is accepted like an omitted argument. The chain still stands at genesis,
    // which has no earlier block to measure from, so the rate is 0.
    EXPECT_EQ(Call("getnetworkhashps", "[120, -1, null]").write(), "0");
    // The address is checked before the algorithm.
    EXPECT_EQ(Error("generatetoaddress", "[1, \"nope\", 10, \"bad\"]"), std::make_pair(-5, std::string("Error: Invalid address")));
}

// With the tip at 2, height 3 is the first one out of range. For both arguments -1 is the only
// negative value with a meaning, so -2 is refused in each.
TEST_F(ChainRpcTest, NetworkHashRateArgumentErrors)
{
    Mine(2);
    const std::pair<int, std::string> bad_nblocks{-8, "Invalid nblocks. Must be a positive number or -1."};
    const std::pair<int, std::string> bad_height{-8, "Block does not exist at specified height"};
    EXPECT_EQ(Error("getnetworkhashps", "[0]"), bad_nblocks);
    EXPECT_EQ(Error("getnetworkhashps", "[-2]"), bad_nblocks);
    EXPECT_EQ(Error("getnetworkhashps", "[1, 3]"), bad_height);
    EXPECT_EQ(Error("getnetworkhashps", "[1, -2]"), bad_height);
    EXPECT_EQ(Call("getnetworkhashps", "[1, 0]").write(), "0");
    EXPECT_EQ(Call("getnetworkhashps", "[1, 2]").write(), Call("getnetworkhashps", "[1, -1]").write());
    LOCK(cs_main);
    // The command takes a name, so unknown algorithm numbers are tried by calling the function
    // directly.
    EXPECT_EQ(ErrorOf(test::ThrownError([&] { GetNetworkHashPS(1, -1, Chainstate().m_chain, 2); })),
              std::make_pair(-8, std::string("Unknown mining algorithm")));
    EXPECT_EQ(ErrorOf(test::ThrownError([&] { GetNetworkHashPS(1, -1, Chainstate().m_chain, -1); })),
              std::make_pair(-8, std::string("Unknown mining algorithm")));
}

/** The estimate by brute force: every block of the chain up to start, classified
 *  by its height and version, without the back-pointers. */
UniValue BruteForceHashPS(const CChain& chain, int start_height, int lookup, int algo, const Consensus::Params& params)
{
    // Filled from the newest block down: same[0] is the latest counted block at or below the
    // start, and higher indexes are older.
    std::vector<const CBlockIndex*> same;
    for (int h = start_height; h >= 0; --h) {
        const CBlockIndex* b = chain[h];
        // Below activation each block counts as SHA256d whatever its version says; the version
        // decides only from the activation height on.
        const int counted = b->nHeight < params.nRandomXHeight ? ALGO_SHA256D : b->GetAlgo();
        if (counted == algo) same.push_back(b);
    }
    // Must be replaced before the conversion to size_t below, where -1 would turn into the largest
    // value and select the whole chain.
    if (lookup == -1) lookup = static_cast<int>(params.nAveragingWindow);
    if (start_height == 0 || same.size() < 2) return 0;
    // The genesis block starts no interval of its own.
    const size_t intervals = std::min<size_t>(lookup, same.size() - 1);
    arith_uint256 work = 0;
    // Each interval adds the work of its newer block. The oldest block, same[intervals],
    // contributes only its time: with three intervals the work comes from indexes 0 to 2 and the
    // span starts at index 3.
    for (size_t i = 0; i < intervals; ++i) work += GetBlockProof(*same[i]);
    // Widened before subtracting because block times are unsigned and need not increase; an older
    // block with a later time must give a negative span, not a huge one.
    const int64_t span = int64_t{same[0]->nTime} - int64_t{same[intervals]->nTime};
    // Also keeps a zero span out of the division.
    if (span <= 0) return 0;
    return work.getdouble() / static_cast<double>(span);
}

TEST_F(RandomXChainRpcTest, NetworkHashRateMatchesABruteForceSum)
{
    Mine(RANDOMX_HEIGHT - 1);
    // These take heights 6 and 7, and the later one takes 10 in a chain that ends at 11. The
    // interval from 7 to 10 therefore runs across other blocks, which the walk has to skip.
    Mine(2, test::SpendKind::ANYONE_CAN_SPEND, ALGO_RANDOMX);
    Mine(2);
    Mine(1, test::SpendKind::ANYONE_CAN_SPEND, ALGO_RANDOMX);
    Mine(1);
    LOCK(cs_main);
    const CChain& chain = Chainstate().m_chain;
    for (int algo : {ALGO_SHA256D, ALGO_RANDOMX}) {
        // Covers the tip, genesis, heights below activation, the activation block and the block
        // before the tip. At height 6 there is a single RandomX block, which makes no interval, so
        // its rate is still 0.
        for (int height : {-1, 0, 1, 3, RANDOMX_HEIGHT, chain.Height() - 1}) {
            for (int lookup : {-1, 1, 2, 3, 120}) {
                // The brute-force sum takes a real height, so -1 is resolved to the tip here.
                const int start = height == -1 ? chain.Height() : height;
                EXPECT_EQ(GetNetworkHashPS(lookup, height, chain, algo).write(),
                          BruteForceHashPS(chain, start, lookup, algo, ConsensusParams()).write())
                    << "algo " << algo << " height " << height << " lookup " << lookup;
            }
        }
    }
    // Agreement alone would also hold if both sides returned 0 throughout; this makes sure a real
    // RandomX rate was compared.
    EXPECT_NE(GetNetworkHashPS(-1, -1, chain, ALGO_RANDOMX).write(), "0");
}

TEST_F(RandomXChainRpcTest, HashRateWalkEndsOverARandomXVersionBelowActivation)
{
    // Consensus refuses such a block on the active chain, but peers' headers can
    // carry it; the walk over the back-pointers must still end.
    Mine(2);
    // The tip is at 2, so this block has height 3, below the activation height 6, yet its version
    // says RandomX.
    const CBlock odd = test::MakeBlock(Tip(), {}, CScript() << OP_1, 0, ALGO_RANDOMX, Tip()->nTime + 60, ConsensusParams());
    CBlockIndex* entry = Store(odd);
    LOCK(cs_main);
    // A separate chain object: SetTip fills it from the entry back to genesis through the parent
    // pointers, so the block can be a tip here without being connected to the active chain.
    CChain chain;
    chain.SetTip(entry);
    ASSERT_EQ(chain.Height(), 3);
    // The odd block counts as SHA256d because of its height. All four blocks then belong to that
    // algorithm, and RandomX has none and must give 0.
    for (int algo : {ALGO_SHA256D, ALGO_RANDOMX}) {
        for (int lookup : {-1, 1, 2, 3, 120}) {
            EXPECT_EQ(GetNetworkHashPS(lookup, -1, chain, algo).write(),
                      BruteForceHashPS(chain, 3, lookup, algo, ConsensusParams()).write())
                << "algo " << algo << " lookup " << lookup;
        }
    }
}

} // namespace
