// Block generation and transaction prioritisation through the command table on a
// regtest chain state.

#include <rpc/blockchain.h>
#include <rpc/mining.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/amount.h>
#include <core_io.h>
#include <key_io.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <pow.h>
#include <primitives/block.h>
#include <randomx_hasher.h>
#include <rpc/server.h>
#include <script/script.h>
#include <script/standard.h>
#include <streams.h>
#include <sync.h>
#include <txmempool.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>

#include <test/lib/python_oracle.h>
#include <test/lib_node/validation_fixture.h>
#include <test/rpc/chain_rpc_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Adds chain lookups to the RPC fixture. The inherited constructors let a derived fixture start
// the node with extra arguments.
class GenerateRpcTest : public test::ChainRpcTest
{
protected:
    using ChainRpcTest::ChainRpcTest;

    int Height()
    {
        LOCK(cs_main);
        return Chainstate().m_chain.Height();
    }
    // Reads the block back from disk, so the tests check what the node stored and not what the
    // miner held in memory. The lock covers the index lookup as well as the read.
    CBlock BlockAt(int height)
    {
        CBlock block;
        LOCK(cs_main);
        EXPECT_TRUE(node::ReadBlockFromDisk(block, At(height), ConsensusParams()));
        return block;
    }
};

TEST_F(GenerateRpcTest, TableHoldsTheMiningCommandsInTheirCategories)
{
    const std::vector<std::string> names = m_table.listCommands();
    for (const std::string name : {"getnetworkhashps", "getmininginfo", "prioritisetransaction", "generatetoaddress",
                                   "generatetodescriptor", "generateblock", "generate", "getblockcount",
                                   "getbestblockhash", "getblockhash", "getdifficulty", "getblockreward"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // An empty command name asks for the full listing, grouped by category.
    const std::string help = m_table.help("", JSONRPCRequest{});
    EXPECT_NE(help.find("== Generating =="), std::string::npos) << help;
    // The newline matters: generatetoaddress and the others begin with the same word, but a bare
    // "generate" line would belong to the hidden command alone.
    EXPECT_EQ(help.find("generate\n"), std::string::npos) << "hidden command listed";
}

TEST_F(GenerateRpcTest, GenerateToAddressMinesToTheAddress)
{
    // No blocks wanted, a negative count and a budget of no tries each give an empty list and no
    // error, and the chain stays at height 0.
    EXPECT_EQ(Call("generatetoaddress", "[0, \"" + Address() + "\"]").write(), "[]");
    EXPECT_EQ(Call("generatetoaddress", "[-3, \"" + Address() + "\"]").write(), "[]");
    EXPECT_EQ(Call("generatetoaddress", "[2, \"" + Address() + "\", 0]").write(), "[]");
    EXPECT_EQ(Height(), 0);

    // A budget of -1 does not stop the search as 0 did: all three blocks are found.
    const UniValue hashes = Call("generatetoaddress", "[3, \"" + Address() + "\", -1]");
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_EQ(Height(), 3);
    for (int h = 1; h <= 3; ++h) {
        // The hashes come in chain order, so entry h - 1 belongs to height h.
        EXPECT_EQ(hashes[h - 1].get_str(), Call("getblockhash", "[" + std::to_string(h) + "]").get_str());
        EXPECT_EQ(BlockAt(h).vTransactions[0]->vout[0].scriptPubKey, m_keys.ScriptFor(test::SpendKind::P2WPKH));
    }
    const UniValue info = Call("getmininginfo");
    EXPECT_TRUE(find_value(info, "currentblockweight").isNum());
    // The transaction count leaves out the coinbase, and the last block assembled held nothing
    // else.
    EXPECT_EQ(find_value(info, "currentblocktx").get_int(), 0);
}

TEST_F(GenerateRpcTest, BudgetCountsFailedHashesAcrossBlocks)
{
    // With a budget of one failed hash, a call may end in its first or second
    // block; whatever it returns is exactly what joined the chain.
    bool ended_in_second = false;
    // How far a call gets depends on the hashes it happens to meet, so it is repeated until the
    // interesting case is all but certain to turn up.
    for (int i = 0; i < 40; ++i) {
        // A new time for each round gives its headers fresh hashes.
        SetMockTime(Now() + 60 * (i + 1));
        const int before = Height();
        const UniValue hashes = Call("generatetoaddress", "[2, \"" + Address() + "\", 1]");
        ASSERT_EQ(Height(), before + static_cast<int>(hashes.size()));
        for (size_t k = 0; k < hashes.size(); ++k) {
            EXPECT_EQ(hashes[k].get_str(), At(before + 1 + k)->GetBlockHash().GetHex());
        }
        // One hash returned means the first block was found and the budget ran out during the
        // second.
        ended_in_second |= hashes.size() == 1;
    }
    EXPECT_TRUE(ended_in_second);
}

TEST_F(GenerateRpcTest, DescriptorsAndTheirErrors)
{
    const std::string pubkey = HexStr(m_keys.Key().GetPubKey());
    const UniValue hashes = Call("generatetodescriptor", "[1, \"combo(" + pubkey + ")\"]");
    ASSERT_EQ(hashes.size(), 1u);
    // combo of a compressed key pays to its witness key hash.
    EXPECT_EQ(BlockAt(1).vTransactions[0]->vout[0].scriptPubKey, m_keys.ScriptFor(test::SpendKind::P2WPKH));

    // Only the code and a non-empty message are checked, because the wording comes from the
    // descriptor parser.
    const auto not_descriptor = Error("generatetodescriptor", "[1, \"nonsense\"]");
    EXPECT_EQ(not_descriptor.first, -5);
    EXPECT_FALSE(not_descriptor.second.empty());
    // The descriptor is valid here, so the refusal can only concern the algorithm.
    EXPECT_EQ(Error("generatetodescriptor", "[1, \"raw(51)\", 10, \"randomx\"]"),
              std::make_pair(-8, std::string("RandomX is not active yet")));
}

// Several calls carry more than one bad argument, and the error that comes back shows which check
// runs first: the output, then the transactions, then the algorithm.
TEST_F(GenerateRpcTest, GenerateBlockErrorsInOrder)
{
    const std::string missing = uint256::ONE.GetHex();
    EXPECT_EQ(Error("generateblock", "[\"garbage\", []]"),
              std::make_pair(-5, std::string("Error: Invalid address or descriptor")));
    // A 64-digit hex string is taken as a txid and looked up in the mempool. The "zz" in the next
    // call is not one, so it is decoded as a raw transaction and fails there.
    EXPECT_EQ(Error("generateblock", "[\"" + Address() + "\", [\"" + missing + "\"], \"randomx\"]"),
              std::make_pair(-5, "Transaction " + missing + " not in mempool."));
    EXPECT_EQ(Error("generateblock", "[\"" + Address() + "\", [\"zz\"], \"randomx\"]"),
              std::make_pair(-22, std::string("Transaction decode failed for zz. Make sure the tx has at least one input.")));
    EXPECT_EQ(Error("generateblock", "[\"" + Address() + "\", [], \"randomx\"]"),
              std::make_pair(-8, std::string("RandomX is not active yet")));

    const std::vector<test::Spendable> coinbase = Mine(1);
    const CMutableTransaction spend = Spend(coinbase);
    // The coinbase of block 1 would be spent in block 2, long before it matures. The block is
    // assembled but fails validation, and the height stays at 1.
    const auto immature = Error("generateblock", "[\"" + Address() + "\", [\"" + EncodeHexTx(CTransaction(spend)) + "\"]]");
    EXPECT_EQ(immature.first, -25);
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // detailed reason open.
    EXPECT_EQ(immature.second.rfind("TestBlockValidity failed: ", 0), 0u) << immature.second;
    EXPECT_EQ(Height(), 1);

    // An empty transaction list is valid and gives a block with only its coinbase; raw(51) pays to
    // OP_1.
    const std::string empty_block = find_value(Call("generateblock", "[\"raw(51)\", []]"), "hash").get_str();
    EXPECT_EQ(empty_block, Call("getbestblockhash").get_str());
    EXPECT_EQ(BlockAt(2).vTransactions.size(), 1u);

    // These blocks bring the chain to height 102, so the coin from height 1 is mature. The very
    // transaction refused before is now accepted at height 103.
    Mine(100);
    const UniValue mined = Call("generateblock", "[\"" + Address() + "\", [\"" + EncodeHexTx(CTransaction(spend)) + "\"]]");
    const CBlock block = BlockAt(Height());
    EXPECT_EQ(find_value(mined, "hash").get_str(), block.GetHash().GetHex());
    ASSERT_EQ(block.vTransactions.size(), 2u);
    EXPECT_EQ(block.vTransactions[1]->GetHash(), CTransaction(spend).GetHash());
}

TEST_F(GenerateRpcTest, GenerateIsReplacedByTheCliOption)
{
    const auto error = Error("generate", "[]");
    EXPECT_EQ(error.first, -32601);
    // Only the start is compared, as further text may follow the message.
    EXPECT_EQ(error.second.rfind("generate\nhas been replaced by the -generate cli option. Refer to -help for more information.", 0), 0u)
        << error.second;
}

// No transaction has this txid, so the delta must be remembered by the mempool on its own, apart
// from any entry.
TEST_F(GenerateRpcTest, PrioritisationAccumulatesBeforeTheTransactionArrives)
{
    const std::string txid = "\"" + uint256::ONE.GetHex() + "\"";
    // The deltas add up: 1000 - 400 + 0 = 600. The middle argument is a leftover that may be 0,
    // 0.0 or null; anything else is refused below.
    EXPECT_TRUE(Call("prioritisetransaction", "[" + txid + ", 0, 1000]").get_bool());
    EXPECT_TRUE(Call("prioritisetransaction", "[" + txid + ", null, -400]").get_bool());
    EXPECT_TRUE(Call("prioritisetransaction", "[" + txid + ", 0.0, 0]").get_bool());
    CAmount delta = 0;
    // ApplyDelta adds to the variable it is given, so it has to start at 0, and is set back to 0
    // before the second reading.
    WITH_LOCK(m_mempool->cs_pool, m_mempool->ApplyDelta(uint256::ONE, delta));
    EXPECT_EQ(delta, 600);
    const std::pair<int, std::string> dummy{-8, "Priority is no longer supported, dummy argument to prioritisetransaction must be 0."};
    EXPECT_EQ(Error("prioritisetransaction", "[" + txid + ", 1, 5]"), dummy);
    EXPECT_EQ(Error("prioritisetransaction", "[" + txid + ", -0.5, 5]"), dummy);
    // Two hex digits are too short for a txid, so the call fails before any delta is touched.
    EXPECT_EQ(Error("prioritisetransaction", "[\"00\", 0, 5]").first, -8);
    delta = 0;
    WITH_LOCK(m_mempool->cs_pool, m_mempool->ApplyDelta(uint256::ONE, delta));
    EXPECT_EQ(delta, 600) << "a failed call changed the delta";
}

// The first height at which RandomX blocks are allowed. The tests mine up to the height before it,
// so the next block generated is the first that may use the algorithm.
constexpr int RANDOMX_HEIGHT = 4;

// Starts the node with the activation height lowered by argument, here "randomx@4". Without it the
// same requests are refused as not active yet.
class RandomXGenerateRpcTest : public GenerateRpcTest
{
protected:
    RandomXGenerateRpcTest() : GenerateRpcTest({{"-testactivationheight", "randomx@" + std::to_string(RANDOMX_HEIGHT)}}) {}
};

// Mining and checking the blocks of one seed share the process's one cache of it.
TEST_F(RandomXGenerateRpcTest, BlocksOfOneSeedFillItsCacheAtMostOnce)
{
    Mine(RANDOMX_HEIGHT - 1);
    // The counter belongs to the whole process and may already have moved in earlier tests, so
    // only the difference is judged.
    const uint64_t fills = ZelnoRandomXCache::Fills();
    ASSERT_EQ(Call("generatetoaddress", "[3, \"" + Address() + "\", 1000000, \"randomx\"]").size(), 3u);
    ASSERT_EQ(Call("generatetodescriptor", "[1, \"raw(51)\", 1000000, \"randomx\"]").size(), 1u);
    // Blocks 4 to 7 come from two different commands yet need one fill between them. It may also
    // be none, if the cache already held this seed.
    EXPECT_LE(ZelnoRandomXCache::Fills() - fills, 1u);
}

// Has the RandomX library hash the stored headers directly from Python, so the result does not
// rest on the node's own hashing and target check.
TEST_F(RandomXGenerateRpcTest, RandomXBlocksMeetTheirTargetByLibrandomx)
{
    Mine(RANDOMX_HEIGHT - 1);
    const UniValue hashes = Call("generatetoaddress", "[2, \"" + Address() + "\", 1000000, \"randomx\"]");
    ASSERT_EQ(hashes.size(), 2u);
    std::vector<std::string> lines;
    for (int h = RANDOMX_HEIGHT; h <= RANDOMX_HEIGHT + 1; ++h) {
        const CBlock block = BlockAt(h);
        EXPECT_EQ(block.GetAlgo(), ALGO_RANDOMX);
        EXPECT_EQ(block.GetHash().GetHex(), hashes[h - RANDOMX_HEIGHT].get_str());
        uint256 seed;
        {
            LOCK(cs_main);
            // The seed for height h is looked up from the block before it, as it is when that
            // block is being mined.
            ASSERT_TRUE(GetRandomXSeed(At(h - 1), h, ConsensusParams(), seed));
        }
        CDataStream header(SER_NETWORK, PROTOCOL_VERSION);
        // The cast limits the output to the header; the whole block would add its transactions,
        // and the script insists on 80 bytes. The seed is written in memory order, not in the
        // reversed order of GetHex.
        header << static_cast<const CBlockHeader&>(block);
        lines.push_back(HexStr(MakeUCharSpan(header)) + " " + HexStr(seed) + " " + std::to_string(block.nBits));
    }
    // Each input line holds header, seed and bits. The pointer types are declared because ctypes
    // otherwise takes results as C ints and would cut 64-bit addresses. The hash is read as a
    // little-endian number and compared with the expanded target: for bits 0x207fffff the exponent
    // is 32, so 0x7fffff is shifted left by 8 * 29 = 232 bits.
    const std::vector<std::string> out = test::RunPython(
        "import ctypes, ctypes.util, sys\n"
        "rx = ctypes.CDLL('librandomx.so.0')\n"
        "rx.randomx_get_flags.restype = ctypes.c_int\n"
        "rx.randomx_alloc_cache.restype = ctypes.c_void_p\n"
        "rx.randomx_init_cache.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]\n"
        "rx.randomx_create_vm.restype = ctypes.c_void_p\n"
        "rx.randomx_create_vm.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]\n"
        "rx.randomx_calculate_hash.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p]\n"
        "rx.randomx_destroy_vm.argtypes = [ctypes.c_void_p]\n"
        "rx.randomx_release_cache.argtypes = [ctypes.c_void_p]\n"
        "flags = rx.randomx_get_flags()\n"
        "for line in sys.stdin:\n"
        "    header, seed, bits = line.split()\n"
        "    header = bytes.fromhex(header); seed = bytes.fromhex(seed); bits = int(bits)\n"
        "    assert len(header) == 80\n"
        "    cache = rx.randomx_alloc_cache(flags)\n"
        "    rx.randomx_init_cache(cache, seed, len(seed))\n"
        "    vm = rx.randomx_create_vm(flags, cache, None)\n"
        "    out = ctypes.create_string_buffer(32)\n"
        "    rx.randomx_calculate_hash(vm, header, len(header), out)\n"
        "    rx.randomx_destroy_vm(vm); rx.randomx_release_cache(cache)\n"
        "    value = int.from_bytes(out.raw, 'little')\n"
        "    e, m = bits >> 24, bits & 0x7fffff\n"
        "    target = m << (8 * (e - 3)) if e >= 3 else m >> (8 * (3 - e))\n"
        "    print('meets' if value <= target else 'fails')\n",
        lines);
    // One verdict for each header sent, so a missing line fails the test just as a missed target
    // does.
    EXPECT_EQ(out, (std::vector<std::string>{"meets", "meets"}));
}

} // namespace
