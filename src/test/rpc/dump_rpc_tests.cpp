// dumptxoutset: the file it writes, the names it refuses, and a snapshot that a
// fresh node activates.

#include <rpc/blockchain.h>

#include <chain.h>
#include <chainparams.h>
#include <core_io.h>
#include <fs.h>
#include <key.h>
#include <node/blockstorage.h>
#include <node/coinstats.h>
#include <node/cs_main.h>
#include <node/utxo_snapshot.h>
#include <pubkey.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <script/standard.h>
#include <streams.h>
#include <sync.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <validation.h>
#include <version.h>

#include <test/lib/python_oracle.h>
#include <test/rpc/chain_rpc_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace {

using test::Spendable;
using test::SpendKind;

// Reads the whole file as raw bytes; binary mode keeps them untranslated, so sizes and hex can be
// compared exactly. A file that can't be opened reads as an empty string.
std::string Contents(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file or replaces its contents. The stream is a temporary that closes at the end of
// the statement, so the text is in the file before the caller goes on.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path.string(), std::ios::binary) << text; }

// Shared ground for the dump tests: commands run against the fixture's own chain, and a relative
// file name given to dumptxoutset is expected to land in NetDir().
class DumpRpcTest : public test::NodeRpcTest
{
protected:
    fs::path NetDir() const { return gArgs.GetDataDir(/*fNetSpecific=*/true); }
    // The one-element JSON parameter array. The path goes in unescaped, so it must hold no quote
    // or backslash.
    std::string Dump(const std::string& path) { return "[\"" + path + "\"]"; }
};

// One coin: a pay-to-key-hash coinbase output of 50 ZLN at height 1.
TEST_F(DumpRpcTest, OneCoinFileByteForByte)
{
    // The block is built by hand so that its coinbase pays a known key hash. That hash is all the
    // file keeps of the script, after a type byte of 00.
    const CKeyID keyid = m_keys.Key().GetPubKey().GetID();
    const CBlock block = test::MakeBlock(Tip(), {}, GetScriptForDestination(PKHash(keyid)), 50 * COIN, ALGO_SHA256D,
                                         Tip()->nTime + 60, ConsensusParams());
    ConnectOrFail(block);

    const UniValue result = Call("dumptxoutset", Dump("utxo.dat"));
    const fs::path path = NetDir() / "utxo.dat";
    EXPECT_EQ(result.write(), "{\"coins_written\":1,\"base_hash\":\"" + block.GetHash().GetHex() +
                                  "\",\"base_height\":1,\"path\":\"" + path.string() + "\"}");
    const uint256 txid = block.vTransactions[0]->GetHash();
    // The base block hash, then the coin count as eight little-endian bytes, then the coin: txid,
    // four-byte output index, height and coinbase flag, amount, script. Height 1 from a coinbase
    // is 1 * 2 + 1 = 03. The amount is compressed: 5,000,000,000 is 5 * 10^9, stored as 1 + (5 -
    // 1) * 10 + 9 = 50, or 32 in hex.
    const std::string expected = HexStr(block.GetHash()) + "0100000000000000" + HexStr(txid) + "00000000" + "03" + "32" +
                                 "00" + HexStr(keyid);
    EXPECT_EQ(HexStr(MakeUCharSpan(Contents(path))), expected);
    EXPECT_FALSE(fs::exists(NetDir() / "utxo.dat.incomplete"));

    // Never over an existing file.
    const std::pair<int, std::string> exists{
        -8, path.string() + " already exists. If you are sure this is what you want, move it out of the way first"};
    // Another block changes the coin set, so a dump that did overwrite the file would leave
    // different bytes and the comparison below would notice.
    ConnectOrFail(BuildBlock({}));
    EXPECT_EQ(Error("dumptxoutset", Dump("utxo.dat")), exists);
    EXPECT_EQ(HexStr(MakeUCharSpan(Contents(path))), expected);
    EXPECT_EQ(Error("dumptxoutset", Dump(path.string())), exists); // absolute: used as it is

    // Something under the temporary name is refused as the destination is, and
    // left as it is: a leftover, or a link planted to redirect the dump (also one
    // pointing nowhere yet).
    const fs::path leftover = NetDir() / "again.dat.incomplete";
    Write(leftover, "leftover");
    const fs::path target = NetDir() / "precious.txt";
    Write(target, "precious");
    // Opening this name for writing would follow the link and truncate precious.txt, which is why
    // the target's text is checked afterwards.
    fs::create_symlink(target, NetDir() / "linked.dat.incomplete");
    const fs::path nowhere = NetDir() / "nowhere.txt";
    // fs::exists follows links and reports false for this one, so the refusal depends on looking
    // at the link itself. Writing through it would create nowhere.txt.
    fs::create_symlink(nowhere, NetDir() / "dangling.dat.incomplete");
    for (const std::string name : {"again.dat", "linked.dat", "dangling.dat"}) {
        const fs::path temp = NetDir() / (name + ".incomplete");
        EXPECT_EQ(Error("dumptxoutset", Dump(name)),
                  std::make_pair(-8, temp.string() +
                                         " already exists. If you are sure this is what you want, move it out of the way first"))
            << name;
        // A refused dump must not leave anything under the final name either.
        EXPECT_FALSE(fs::exists(NetDir() / name)) << name;
    }
    EXPECT_EQ(Contents(leftover), "leftover");
    EXPECT_EQ(Contents(target), "precious");
    EXPECT_FALSE(fs::exists(nowhere));
    // is_symlink looks at the link, not at what it points to, so this holds although the target is
    // absent.
    EXPECT_TRUE(fs::is_symlink(NetDir() / "dangling.dat.incomplete"));
    // Moved out of the way, the dump goes ahead.
    fs::remove(leftover);
    // Blocks 1 and 2 left one coin each. The size checked below is a header of 32 + 8 = 40 bytes,
    // then 59 for the key-hash coin and 40 for the OP_1 coin: 139 in all.
    EXPECT_EQ(Call("dumptxoutset", Dump("again.dat"))["coins_written"].get_int(), 2);
    EXPECT_FALSE(fs::exists(NetDir() / "again.dat.incomplete"));
    // The new coin pays OP_1: a plain script, VARINT(1 + 6) and its byte.
    EXPECT_EQ(Contents(NetDir() / "again.dat").size(), 40u + (32 + 4 + 1 + 1 + 1 + 20) + (32 + 4 + 1 + 1 + 2));
}


// Holds one dump open at the interruption point while a second asks for the same name and another
// file takes the final name. Then an interrupted dump shows what is left behind and that the name
// can be used again.
TEST_F(DumpRpcTest, OverlappingDumpsAndAFileThatAppearsMeanwhile)
{
    Mine(3);
    const fs::path path = NetDir() / "race.dat";
    test::WalkGate gate;
    Lend();
    // The hook goes in before the thread starts, so the first dump is sure to meet it.
    m_node.rpc_interruption_point = gate.Hook();
    std::future<UniValue> first = std::async(std::launch::async, [&] {
        return test::ThrownError([&] { Execute("dumptxoutset", Dump("race.dat")); });
    });
    // Without this wait the second call could run before the first has claimed the name, and the
    // two refusals could change places.
    gate.WaitReached();
    const UniValue second = test::ThrownError([&] { Execute("dumptxoutset", Dump("race.dat")); });
    EXPECT_EQ(find_value(second, "code").get_int(), -8);
    EXPECT_EQ(find_value(second, "message").get_str(), path.string() + " is already being written");
    // The file appears after the first dump has begun its walk, so a check made only at the start
    // would miss it. The dump has to look again before it gives its file the final name.
    Write(path, "someone else's");
    gate.Release();
    // get() waits for the thread, so the gate must have been released by now. The destination is
    // read only after the first dump has ended.
    const UniValue refused = first.get();
    TakeBack();
    EXPECT_EQ(find_value(refused, "code").get_int(), -8);
    EXPECT_EQ(find_value(refused, "message").get_str(),
              path.string() + " already exists. If you are sure this is what you want, move it out of the way first");
    EXPECT_EQ(Contents(path), "someone else's");
    // With the foreign file gone, only a leftover temporary can stand in the way of the next dump.
    fs::remove(path);
    // The refused dump's temporary stays, and is refused in its turn until moved.
    EXPECT_TRUE(fs::exists(NetDir() / "race.dat.incomplete"));
    fs::remove(NetDir() / "race.dat.incomplete");

    // Interrupted: the temporary file stays, nothing gets the final name.
    m_node.rpc_interruption_point = [] { throw JSONRPCError(RPC_CLIENT_NOT_CONNECTED, "Shutting down"); };
    // The error thrown by the hook reaches the caller with its own code and message.
    EXPECT_EQ(Error("dumptxoutset", Dump("race.dat")), std::make_pair(-9, std::string("Shutting down")));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(NetDir() / "race.dat.incomplete"));
    m_node.rpc_interruption_point = [] {};
    // The next dump refuses the leftover until it is moved away.
    EXPECT_EQ(Error("dumptxoutset", Dump("race.dat")).first, -8);
    fs::remove(NetDir() / "race.dat.incomplete");
    // Success also shows that the refused and interrupted dumps gave up their claim on the name;
    // otherwise this would fail as already being written.
    EXPECT_EQ(Call("dumptxoutset", Dump("race.dat"))["coins_written"].get_int(), 3);
}

/** The assumed-UTXO table of regtest with one row. */
class AssumeutxoParams final : public CChainParams
{
public:
    // Copies the base parameters and swaps the table. It is cleared first because emplace keeps an
    // existing row of the same height and would drop the new one.
    AssumeutxoParams(const CChainParams& base, int height, const AssumeutxoData& row) : CChainParams(base)
    {
        assumeutxoByHeight.clear();
        assumeutxoByHeight.emplace(height, row);
    }
};

class SnapshotDumpTest : public DumpRpcTest
{
protected:
    // The base class goes first, while the replacement parameters still exist. Putting the regtest
    // ones back discards the replacement that is returned. The pointer is null if the test ended
    // before the swap, and then there is nothing to restore.
    void TearDown() override
    {
        DumpRpcTest::TearDown();
        // The chain states made before the replacement used these until now.
        if (m_regtest) ReplaceParamsForTesting(std::move(m_regtest));
    }
    // Owns the parameters that were replaced, from the swap until TearDown; null before it.
    std::unique_ptr<const CChainParams> m_regtest;
};

// Checks one dump twice: a separate Python reader must find the same totals as gettxoutsetinfo,
// and a rebuilt chain state manager must accept the file and end up with the same coins.
TEST_F(SnapshotDumpTest, PythonReaderAgreesAndAFreshNodeActivatesTheDump)
{
    std::vector<Spendable> coinbases = Mine(101, SpendKind::P2WPKH);
    // Gives the set scripts of several lengths, among them an empty one on a zero-value output.
    // The outputs fall short of the input by 50,000 - 7 = 49,993, which is the fee.
    CMutableTransaction split = test::MakeSpend(
        {coinbases[0]}, {CTxOut(COIN, m_keys.ScriptFor(SpendKind::MLDSA65)), CTxOut(0, CScript()),
                         CTxOut(7, m_keys.ScriptFor(SpendKind::ANYONE_CAN_SPEND)),
                         CTxOut(coinbases[0].txout.nValue - COIN - 50000, GetScriptForDestination(PKHash(m_keys.Key().GetPubKey())))});
    m_keys.Sign(split, {coinbases[0]});
    ConnectOrFail(BuildBlock({split}));

    const UniValue result = Call("dumptxoutset", Dump("utxo.dat"));
    const UniValue stats = Call("gettxoutsetinfo", "[\"none\"]");
    // The script takes two input lines in this order: the directory to import from, then the
    // snapshot path. It prints the base hash, the count in the header, the number of coins read,
    // their total value and the distinct script lengths.
    const std::vector<std::string> parsed = test::RunPython(
        "import sys\n"
        "sys.path.insert(0, sys.stdin.readline().strip())\n"
        "from utxo_snapshot import read_snapshot\n"
        "base, count, coins = read_snapshot(open(sys.stdin.readline().strip(), 'rb').read())\n"
        "print(base, count, len(coins), sum(c[4] for c in coins), sorted(set(len(c[5]) for c in coins)))\n",
        {(test::SourceDir() / "test" / "functional" / "test_framework").string(), (NetDir() / "utxo.dat").string()});
    ASSERT_EQ(parsed.size(), 1u);
    const int64_t coins = result["coins_written"].get_int64();
    EXPECT_EQ(coins, stats["txouts"].get_int64());
    // The count appears twice because the header's number and the coins actually read must both
    // match. The lengths are 0 for the empty script, 1 for OP_1, 22 for P2WPKH, 25 for the key
    // hash and 34 for MLDSA65.
    EXPECT_EQ(parsed[0], result["base_hash"].get_str() + " " + std::to_string(coins) + " " + std::to_string(coins) + " " +
                             std::to_string(AmountFromValue(stats["total_amount"])) + " [0, 1, 22, 25, 34]");

    // A node of the same headers takes the file as the set at its base block.
    const std::map<COutPoint, Coin> set = AllCoins();
    // The hash of the serialised set goes into the assumed-UTXO row below, so the row describes
    // exactly the coins that were dumped.
    CCoinsStats serialized{CoinStatsHashKind::KIND_SERIALIZED};
    std::vector<CBlockHeader> headers;
    {
        LOCK(cs_main);
        ASSERT_TRUE(GetUTXOStats(Chainstate().m_coins_views->m_dbview, {}, serialized, [] {}, Tip()));
        // Collected while the old block index still exists, parents first. Height 0 is left out,
        // as the new manager has its own genesis block.
        for (int h = 1; h <= Tip()->nHeight; ++h) headers.push_back(At(h)->GetBlockHeader());
    }
    const int base_height = Tip()->nHeight;
    const AssumeutxoData row{serialized.set_hash, static_cast<unsigned int>(Tip()->nChainTx)};
    fCheckBlockIndex = false; // the consistency check knows no snapshot chain state
    // The swap comes before the restart so that the new manager works with the added row. The old
    // parameters are kept, not destroyed.
    m_regtest = ReplaceParamsForTesting(std::make_unique<AssumeutxoParams>(Params(), base_height, row));
    RestartChainstateManager();
    BlockValidationState state;
    // The snapshot's base block must be known by its header before activation; no block bodies are
    // handed over.
    ASSERT_TRUE(m_chainman->ProcessNewBlockHeaders(headers, state, Params())) << state.ToString();
    {
        CAutoFile file(fsbridge::fopen(NetDir() / "utxo.dat", "rb"), SER_STORAGE, CLIENT_VERSION);
        node::SnapshotMetadata metadata;
        // Reading the metadata leaves the file positioned at the first coin, where
        // ActivateSnapshot carries on with the same handle.
        file >> metadata;
        EXPECT_TRUE(m_chainman->ActivateSnapshot(file, metadata, /*in_memory=*/true));
    }
    EXPECT_TRUE(m_chainman->IsSnapshotActive());
    // Compares every outpoint and coin with the map taken before the restart, not just the totals.
    EXPECT_EQ(CoinsInDatabase(m_chainman->ActiveChainstate()), set);
}

} // namespace
