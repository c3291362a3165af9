// UTXO snapshots: the file the writer makes from a chain state, and activating it
// in a node that has only the headers, against an assumed-UTXO row made for the
// test chain; tampered and malformed files refused without a trace.

#include <chain.h>
#include <chainparams.h>
#include <compressor.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <fs.h>
#include <node/coinstats.h>
#include <node/utxo_snapshot.h>
#include <random.h>
#include <shutdown.h>
#include <crypto/common.h>
#include <streams.h>
#include <txdb.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <validation.h>
#include <version.h>

#include <test/lib/scoped_arg.h>
#include <test/lib_node/validation_fixture.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using test::MakeSpend;
using test::OutputOf;
using test::Spendable;
using test::SpendKind;

/** The regtest parameters with one assumed-UTXO row. */
class AssumeutxoParams final : public CChainParams
{
public:
    AssumeutxoParams(const CChainParams& base, int height, const AssumeutxoData& row) : CChainParams(base)
    {
        assumeutxoByHeight.clear();
        assumeutxoByHeight.emplace(height, row);
    }
};

/** A snapshot file taken apart, to change before it is put together again. */
struct SnapshotParts {
    node::SnapshotMetadata metadata;
    std::vector<std::pair<COutPoint, Coin>> coins;
    /** Record index and the amount code to write for it instead of its value's. */
    std::optional<std::pair<size_t, uint64_t>> raw_amount;
};

std::vector<unsigned char> Join(const SnapshotParts& parts)
{
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << parts.metadata;
    for (size_t i = 0; i < parts.coins.size(); ++i) {
        const auto& [outpoint, coin] = parts.coins[i];
        if (parts.raw_amount && parts.raw_amount->first == i) {
            ss << outpoint;
            WriteVarInt<VarIntMode::UNSIGNED>(ss, coin.nHeight * uint32_t{2} + coin.fCoinBase);
            WriteVarInt<VarIntMode::UNSIGNED>(ss, parts.raw_amount->second);
            ss << Using<ScriptCompression>(coin.out.scriptPubKey);
        } else {
            ss << outpoint << coin;
        }
    }
    return {ss.begin(), ss.end()};
}

SnapshotParts Split(const std::vector<unsigned char>& bytes)
{
    CDataStream ss(bytes, SER_STORAGE, CLIENT_VERSION);
    SnapshotParts parts;
    ss >> parts.metadata;
    while (!ss.empty()) {
        COutPoint outpoint;
        Coin coin;
        ss >> outpoint >> coin;
        parts.coins.emplace_back(outpoint, coin);
    }
    return parts;
}

std::vector<unsigned char> ReadBytes(const fs::path& path)
{
    const std::string text = test::ReadFileToString(path.string());
    return {text.begin(), text.end()};
}

void WriteBytes(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool HasDirectoryStartingWith(const fs::path& dir, const std::string& prefix)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(prefix)) return true;
    }
    return false;
}

class SnapshotTest : public test::ValidationTest
{
protected:
    void TearDown() override
    {
        ValidationTest::TearDown();
        m_regtest_params.reset();
    }

    fs::path FilePath(const std::string& name) const { return fs::path((m_files.path() / name).string()); }

    /** The snapshot of the fixture's chain state, by the writer. */
    std::vector<unsigned char> WriteSnapshot()
    {
        const fs::path path = FilePath("utxo.dat");
        CAutoFile file(fsbridge::fopen(path, "wb"), SER_STORAGE, CLIENT_VERSION);
        const std::optional<node::UTXOSnapshotInfo> info = node::WriteUTXOSnapshot(Chainstate(), file, [] {});
        EXPECT_TRUE(info.has_value());
        EXPECT_TRUE(file.IsNull()); // closed
        if (info) {
            EXPECT_EQ(info->base_hash, Tip()->GetBlockHash());
            EXPECT_EQ(info->base_height, Tip()->nHeight);
        }
        return ReadBytes(path);
    }

    /** A chain of 104 blocks whose coins vary: coinbase and not, three script kinds,
     *  several outputs of one transaction, a spent output. Keeps the blocks, the
     *  coins, the assumed-UTXO row of the tip and the snapshot the writer makes. */
    void BuildChainAndSnapshot()
    {
        std::vector<Spendable> coinbases;
        for (int i = 0; i < 101; ++i) {
            const SpendKind kind = i % 3 == 0 ? SpendKind::P2WPKH : SpendKind::ANYONE_CAN_SPEND;
            m_blocks.push_back(BuildBlock({}, ALGO_SHA256D, 0, kind));
            ConnectOrFail(m_blocks.back());
            coinbases.push_back(OutputOf(*m_blocks.back().vTransactions[0], 0, kind));
        }
        // Mature now: split the first coinbase three ways, then spend one part.
        const CAmount third = coinbases[0].txout.nValue / 3;
        CMutableTransaction split = MakeSpend({coinbases[0]}, {CTxOut(third, m_keys.ScriptFor(SpendKind::P2WPKH)),
                                                               CTxOut(third, m_keys.ScriptFor(SpendKind::ANYONE_CAN_SPEND)),
                                                               CTxOut(third - 1000, CScript() << OP_RETURN)});
        m_keys.Sign(split, {coinbases[0]});
        m_blocks.push_back(BuildBlock({split}));
        ConnectOrFail(m_blocks.back());
        const Spendable part = OutputOf(CTransaction(split), 1, SpendKind::ANYONE_CAN_SPEND);
        m_blocks.push_back(BuildBlock({Spend({part}, 1000, SpendKind::P2WPKH), Spend({coinbases[1]})}));
        ConnectOrFail(m_blocks.back());
        m_blocks.push_back(BuildBlock({}));
        ConnectOrFail(m_blocks.back());

        m_coins = AllCoins();
        ASSERT_EQ(Tip()->nHeight, 104);
        m_base = Tip()->GetBlockHash();
        m_base_height = Tip()->nHeight;
        CCoinsStats stats{CoinStatsHashKind::KIND_SERIALIZED};
        {
            LOCK(cs_main);
            ASSERT_TRUE(GetUTXOStats(Chainstate().m_coins_views->m_dbview, {}, stats, [] {}, Tip()));
            m_row = AssumeutxoData{stats.set_hash, static_cast<unsigned int>(Tip()->nChainTx)};
        }
        m_snapshot = WriteSnapshot();
    }

    /** A freshly started node on parameters with row at the base height: every
     *  header of the chain, the first ten blocks connected, cache budgets set. */
    void StartNode(const AssumeutxoData& row)
    {
        std::unique_ptr<const CChainParams> previous =
            ReplaceParamsForTesting(std::make_unique<AssumeutxoParams>(Params(), m_base_height, row));
        // The first replacement takes out the plain regtest set, which chain states
        // made before still use.
        if (!m_regtest_params) m_regtest_params = std::move(previous);
        RestartChainstateManager();

        std::vector<CBlockHeader> headers;
        for (const CBlock& block : m_blocks) headers.push_back(block.GetBlockHeader());
        BlockValidationState state;
        ASSERT_TRUE(m_chainman->ProcessNewBlockHeaders(headers, state, Params())) << state.ToString();
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(m_blocks[i]), true, nullptr));
        }
        ASSERT_EQ(Tip()->nHeight, 10);

        m_chainman->m_total_coinstip_bytes = TIP_BUDGET;
        m_chainman->m_total_coinsdb_bytes = DB_BUDGET;
        LOCK(cs_main);
        ASSERT_TRUE(Chainstate().ResizeCoinsCaches(TIP_BUDGET, DB_BUDGET));
    }

    /** ActivateSnapshot on bytes, read from a file as a caller would. */
    bool Activate(const std::vector<unsigned char>& bytes, bool in_memory = false)
    {
        const fs::path path = FilePath("activate.dat");
        WriteBytes(path, bytes);
        CAutoFile file(fsbridge::fopen(path, "rb"), SER_STORAGE, CLIENT_VERSION);
        node::SnapshotMetadata metadata;
        file >> metadata;
        return m_chainman->ActivateSnapshot(file, metadata, in_memory);
    }

    static constexpr uint64_t TIP_BUDGET = 8 << 20;
    static constexpr uint64_t DB_BUDGET = 2 << 20;

    test::LogInstanceCapture m_log;
    test::TempDir m_files;
    /** Kept for the chain states of the first manager, which refer to it. */
    std::unique_ptr<const CChainParams> m_regtest_params;
    std::vector<CBlock> m_blocks; // after the genesis block
    std::map<COutPoint, Coin> m_coins;
    uint256 m_base;
    int m_base_height{0};
    AssumeutxoData m_row;
    std::vector<unsigned char> m_snapshot;
};

// The file layout byte by byte, for a set of one coin: the 40-byte head (base
// hash in internal order, count little-endian), then the outpoint, VARINT(height
// * 2 + coinbase), VARINT of the compressed amount and the script, which is no
// special kind and so goes as VARINT(size + 6) and its bytes.
TEST_F(SnapshotTest, WriterLaysOutHeadAndRecords)
{
    const CBlock block = BuildBlock({}, ALGO_SHA256D, 0, SpendKind::P2WPKH);
    ConnectOrFail(block);
    ASSERT_EQ(AllCoins().size(), 1u); // the genesis output is not in the set
    const CTransaction& coinbase = *block.vTransactions[0];
    ASSERT_EQ(coinbase.vout[0].nValue, 50 * COIN);
    const CScript& script = coinbase.vout[0].scriptPubKey;
    ASSERT_EQ(script.size(), 22u);

    const uint256 block_hash = block.GetHash();
    std::vector<unsigned char> expected(block_hash.begin(), block_hash.end());
    for (const unsigned char b : {1, 0, 0, 0, 0, 0, 0, 0}) expected.push_back(b);
    expected.insert(expected.end(), coinbase.GetHash().begin(), coinbase.GetHash().end());
    for (const unsigned char b : {0, 0, 0, 0}) expected.push_back(b);
    expected.push_back(0x03); // height 1, coinbase
    expected.push_back(0x32); // 50 ZLN compresses to 50
    expected.push_back(22 + 6);
    expected.insert(expected.end(), script.begin(), script.end());

    EXPECT_EQ(HexStr(WriteSnapshot()), HexStr(expected));
}

TEST_F(SnapshotTest, ActivatesWrittenSnapshotInFreshNode)
{
    // The consistency check knows no snapshot chain state: the base block's
    // ancestors get transaction counts without their data.
    fCheckBlockIndex = false;
    BuildChainAndSnapshot();
    ASSERT_EQ(Split(m_snapshot).metadata.m_coin_count, m_coins.size());
    StartNode(m_row);
    CChainState& ibd = Chainstate();
    const std::map<COutPoint, Coin> ibd_coins = CoinsInDatabase(ibd);

    ASSERT_TRUE(Activate(m_snapshot));
    EXPECT_NE(m_log.Written().find("[snapshot] successfully activated snapshot " + m_base.ToString()),
              std::string::npos);

    ASSERT_TRUE(m_chainman->IsSnapshotActive());
    CChainState& snapshot = m_chainman->ActiveChainstate();
    ASSERT_NE(&snapshot, &ibd);
    EXPECT_EQ(m_chainman->SnapshotBlockhash(), m_base);
    EXPECT_EQ(m_chainman->GetAll(), (std::vector<CChainState*>{&ibd, &snapshot}));
    EXPECT_EQ(&m_chainman->ValidatedChainstate(), &ibd);
    EXPECT_TRUE(m_chainman->IsBackgroundIBD(&ibd));
    EXPECT_FALSE(m_chainman->IsBackgroundIBD(&snapshot));
    EXPECT_TRUE(HasDirectoryStartingWith(gArgs.GetDataDir(/*fNetSpecific=*/true), "chainstate_" + m_base.ToString()));

    // The snapshot chain state stands at the base block with the chain's coins;
    // the block-file chain state goes on where it was.
    EXPECT_EQ(CoinsInDatabase(snapshot), m_coins);
    EXPECT_EQ(WITH_LOCK(cs_main, return snapshot.CoinsTip().GetBestBlock()), m_base);
    EXPECT_EQ(CoinsInDatabase(ibd), ibd_coins);
    {
        LOCK(cs_main);
        ASSERT_NE(snapshot.m_chain.Tip(), nullptr);
        EXPECT_EQ(snapshot.m_chain.Tip()->GetBlockHash(), m_base);
        EXPECT_EQ(ibd.m_chain.Height(), 10);
        const CBlockIndex* base = snapshot.m_chain.Tip();
        EXPECT_EQ(base->nChainTx, m_row.nChainTx);
        EXPECT_TRUE(snapshot.setBlockIndexCandidates.count(const_cast<CBlockIndex*>(base)));
        // Below the base: counts as if each block without data held one transaction.
        const CBlockIndex* below = base->pprev;
        EXPECT_EQ(below->nTx, 1u);
        EXPECT_EQ(below->nChainTx, below->pprev->nChainTx + 1);
        EXPECT_TRUE(below->nStatus & BLOCK_OPT_WITNESS);
        EXPECT_EQ(snapshot.m_chain[10]->nChainTx, 11u);
        // The flag given without the blocks' data satisfies the start-up check.
        EXPECT_FALSE(snapshot.NeedsRedownload());
    }
    // Both chain states share the budgets; the snapshot one, still catching up
    // (its tip is old), gets most.
    EXPECT_EQ(snapshot.m_coinstip_cache_bytes, static_cast<size_t>(TIP_BUDGET * 0.95));
    EXPECT_EQ(ibd.m_coinstip_cache_bytes, static_cast<size_t>(TIP_BUDGET * 0.05));
    EXPECT_EQ(snapshot.m_coinsdb_cache_bytes, static_cast<size_t>(DB_BUDGET * 0.95));
    EXPECT_EQ(ibd.m_coinsdb_cache_bytes, static_cast<size_t>(DB_BUDGET * 0.05));

    // The active chain state grows from the snapshot: a block spending one of its
    // coins connects on the base block.
    const auto spent = m_coins.find(COutPoint(m_blocks[2].vTransactions[0]->GetHash(), 0));
    ASSERT_NE(spent, m_coins.end());
    const Spendable spendable{spent->first, spent->second.out, SpendKind::ANYONE_CAN_SPEND};
    const CBlockIndex* base = WITH_LOCK(cs_main, return snapshot.m_chain.Tip());
    CBlock next = test::MakeBlock(base, {MakeTransactionRef(Spend({spendable}))}, CScript() << OP_1,
                                  GetBlockSubsidy(base->nHeight + 1, ConsensusParams()) + 1000, ALGO_SHA256D,
                                  base->nTime + 60, ConsensusParams());
    ASSERT_TRUE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(next), true, nullptr));
    EXPECT_EQ(WITH_LOCK(cs_main, return snapshot.m_chain.Tip()->GetBlockHash()), next.GetHash());
    EXPECT_FALSE(WITH_LOCK(cs_main, return snapshot.CoinsTip().HaveCoin(spendable.outpoint)));

    // Once is all.
    EXPECT_FALSE(Activate(m_snapshot));
    EXPECT_NE(m_log.Written().find("[snapshot] can't activate a snapshot-based chainstate more than once"),
              std::string::npos);
    EXPECT_EQ(&m_chainman->ActiveChainstate(), &snapshot);
}

struct BadSnapshotCase {
    std::string name;
    std::function<void(SnapshotParts&)> tamper;
    std::string log; // what the refusal says
    bool in_memory{false};
    std::function<void(std::vector<unsigned char>&)> tamper_bytes{}; // after joining
};

// Every refusal leaves the node as it was: the IBD chain state active with its
// tip and coins, its full cache budget back, one chain state, the block index
// untouched, no database directory for the snapshot.
TEST_F(SnapshotTest, RefusesTamperedSnapshotsWithoutTrace)
{
    BuildChainAndSnapshot();
    const uint64_t n = m_coins.size();
    ASSERT_GT(n, 6u);
    const auto truncated = [](uint64_t read) {
        return "[snapshot] bad snapshot format or truncated snapshot after deserializing " + std::to_string(read) + " coins\n";
    };
    const std::string content_hash = "[snapshot] bad snapshot content hash: expected " + m_row.hash_serialized.ToString();
    const Coin extra_coin(CTxOut(COIN, CScript() << OP_1), 3, false);
    // 10^10 * 10^9 zelnits: no encoder writes it, and as a CAmount it is negative.
    const uint64_t negative_amount_code = 1 + (10'000'000'000ULL - 1) * 10 + 9;
    const std::vector<BadSnapshotCase> cases = {
        {"one coin's value changed", [](SnapshotParts& p) { p.coins[3].second.out.nValue -= 1; }, content_hash},
        {"one coin's script changed", [](SnapshotParts& p) { p.coins[2].second.out.scriptPubKey = CScript() << OP_2; },
         content_hash, /*in_memory=*/true},
        {"a coin missing", [](SnapshotParts& p) { p.coins.erase(p.coins.begin() + 4); --p.metadata.m_coin_count; },
         content_hash},
        {"a coin added",
         [&](SnapshotParts& p) {
             p.coins.emplace_back(COutPoint(uint256::ONE, 0), extra_coin);
             ++p.metadata.m_coin_count;
         },
         content_hash},
        {"unknown base block", [](SnapshotParts& p) { p.metadata.m_base_blockhash = uint256::ONE; },
         "[snapshot] Did not find snapshot start blockheader " + uint256::ONE.ToString()},
        {"base block without a row", [&](SnapshotParts& p) { p.metadata.m_base_blockhash = m_blocks[50].GetHash(); },
         "[snapshot] assumeutxo height in snapshot metadata not recognized (51) - refusing to load snapshot"},
        {"count one above the records", [](SnapshotParts& p) { ++p.metadata.m_coin_count; }, truncated(n)},
        {"count one below the records", [](SnapshotParts& p) { --p.metadata.m_coin_count; },
         "[snapshot] bad snapshot - coins left over after deserializing " + std::to_string(n - 1) + " coins"},
        {"count of 2^64 - 1", [](SnapshotParts& p) { p.metadata.m_coin_count = std::numeric_limits<uint64_t>::max(); },
         truncated(n)},
        {"cut inside the last record", [](SnapshotParts&) {}, truncated(n - 1), false,
         [](std::vector<unsigned char>& b) { b.resize(b.size() - 3); }},
        {"nothing after the head", [](SnapshotParts& p) { p.coins.clear(); }, truncated(0)},
        {"a coin above the base height", [&](SnapshotParts& p) { p.coins[5].second.nHeight = m_base_height + 1; },
         "[snapshot] bad snapshot data after deserializing 5 coins\n"},
        {"the null output index", [](SnapshotParts& p) { p.coins[5].first.n = COutPoint::NULL_INDEX; },
         "[snapshot] bad snapshot data after deserializing 5 coins\n"},
        {"a value above the money range", [](SnapshotParts& p) { p.coins[1].second.out.nValue = MAX_MONEY + 10; },
         "[snapshot] bad snapshot data after deserializing 1 coins: coin value 2100000000000000010 is outside the money range"},
        {"a value that reads back negative", [&](SnapshotParts& p) { p.raw_amount = {{1, negative_amount_code}}; },
         "[snapshot] bad snapshot data after deserializing 1 coins: coin value -8446744073709551616 is outside the money range"},
        {"values whose sum overflows",
         [](SnapshotParts& p) {
             for (int i = 0; i < 5; ++i) p.coins[i].second.out.nValue = MAX_MONEY;
         },
         "[snapshot] bad snapshot data after deserializing 4 coins: the total value of the coins overflows"},
    };

    for (const BadSnapshotCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartNode(m_row);
        CChainState& ibd = Chainstate();
        const std::map<COutPoint, Coin> ibd_coins = CoinsInDatabase(ibd);
        const CBlockIndex* ibd_tip = Tip();

        SnapshotParts parts = Split(m_snapshot);
        c.tamper(parts);
        std::vector<unsigned char> bytes = Join(parts);
        if (c.tamper_bytes) c.tamper_bytes(bytes);

        const size_t logged = m_log.Written().size();
        EXPECT_FALSE(Activate(bytes, c.in_memory));
        const std::string log = m_log.Written().substr(logged);
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_EQ(log.find("successfully activated"), std::string::npos);

        EXPECT_FALSE(m_chainman->IsSnapshotActive());
        EXPECT_FALSE(m_chainman->SnapshotBlockhash().has_value());
        EXPECT_EQ(&m_chainman->ActiveChainstate(), &ibd);
        EXPECT_EQ(m_chainman->GetAll(), (std::vector<CChainState*>{&ibd}));
        EXPECT_FALSE(m_chainman->IsBackgroundIBD(&ibd));
        EXPECT_EQ(Tip(), ibd_tip);
        EXPECT_EQ(CoinsInDatabase(ibd), ibd_coins);
        EXPECT_EQ(ibd.m_coinstip_cache_bytes, TIP_BUDGET);
        EXPECT_EQ(ibd.m_coinsdb_cache_bytes, DB_BUDGET);
        {
            LOCK(cs_main);
            const CBlockIndex* base = m_chainman->m_blockman.LookupBlockIndex(m_base);
            ASSERT_NE(base, nullptr);
            EXPECT_EQ(base->nChainTx, 0u);
            EXPECT_EQ(base->nTx, 0u);
            EXPECT_FALSE(base->nStatus & BLOCK_OPT_WITNESS);
        }
        EXPECT_FALSE(HasDirectoryStartingWith(gArgs.GetDataDir(/*fNetSpecific=*/true), "chainstate_"));
    }
}

// A database left at the snapshot's place (by an attempt a crash cut short) holds
// a coin the snapshot does not: the load starts from an empty database, so the
// coin does not join the checked set.
TEST_F(SnapshotTest, LeftoverDatabaseDoesNotJoinTheSet)
{
    BuildChainAndSnapshot();
    StartNode(m_row);
    {
        CCoinsViewDB leftover(gArgs.GetDataDir(/*fNetSpecific=*/true) / ("chainstate_" + m_base.ToString()), 1 << 20,
                              /*fMemory=*/false, /*fWipe=*/false);
        CCoinsMap map;
        CCoinsCacheEntry& entry = map[COutPoint(uint256::ONE, 0)];
        entry.coin = Coin(CTxOut(COIN, CScript() << OP_1), 3, false);
        entry.flags = CCoinsCacheEntry::DIRTY;
        ASSERT_TRUE(leftover.BatchWrite(map, GetRandHash()));
    }
    ASSERT_TRUE(Activate(m_snapshot));
    EXPECT_EQ(CoinsInDatabase(m_chainman->ActiveChainstate()), m_coins);
}

// Fewer than an outpoint's 36 bytes after the last record are not a coin.
TEST_F(SnapshotTest, IgnoresTrailingBytesShorterThanAnOutpoint)
{
    BuildChainAndSnapshot();
    StartNode(m_row);
    std::vector<unsigned char> bytes = m_snapshot;
    bytes.resize(bytes.size() + 35, 0xab);
    ASSERT_TRUE(Activate(bytes, /*in_memory=*/true));
    EXPECT_EQ(CoinsInDatabase(m_chainman->ActiveChainstate()), m_coins);
}

// A set too large for the cache: the loader checks the cache every 120,000 coins
// and, when it is over its budget, writes it out under a random best block; the
// finished set is still the checked one, at the base block. A shutdown request
// seen at that check ends the load like any refusal.
TEST_F(SnapshotTest, LargeSetFlushesWhileLoadingAndStopsForShutdown)
{
    BuildChainAndSnapshot();
    constexpr uint32_t COINS = 120'000 + 7;
    SnapshotParts parts;
    parts.metadata = node::SnapshotMetadata(m_base, COINS);
    for (uint32_t i = 0; i < COINS; ++i) {
        uint256 txid;
        WriteLE32(txid.begin(), i / 3 + 1);
        parts.coins.emplace_back(COutPoint(txid, i % 3),
                                 Coin(CTxOut(1000 + i, CScript() << OP_1), static_cast<int>(i % (m_base_height + 1)), i % 2 == 0));
    }
    // The digest of the same set in a database of its own.
    AssumeutxoData row;
    {
        CCoinsViewDB db(FilePath("expected"), 8 << 20, /*fMemory=*/true, /*fWipe=*/false);
        CCoinsMap map;
        for (const auto& [outpoint, coin] : parts.coins) {
            CCoinsCacheEntry& entry = map[outpoint];
            entry.coin = coin;
            entry.flags = CCoinsCacheEntry::DIRTY;
        }
        ASSERT_TRUE(db.BatchWrite(map, m_base));
        CCoinsStats stats{CoinStatsHashKind::KIND_SERIALIZED};
        LOCK(cs_main);
        ASSERT_TRUE(GetUTXOStats(db, {}, stats, [] {}, Tip()));
        row = AssumeutxoData{stats.set_hash, 1'000'000};
    }
    const std::vector<unsigned char> bytes = Join(parts);
    // The coins may not borrow the mempool's share, so a 1 MiB budget is soon full.
    const test::ScopedArg no_mempool("-maxmempool", "0");

    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "shutdown requested" : "flushed while loading");
        StartNode(row);
        {
            LOCK(cs_main);
            ASSERT_TRUE(Chainstate().ResizeCoinsCaches(1 << 20, DB_BUDGET));
        }
        if (shutdown) StartShutdown();
        const size_t logged = m_log.Written().size();
        const bool activated = Activate(bytes, /*in_memory=*/shutdown);
        AbortShutdown();
        const std::string log = m_log.Written().substr(logged);
        EXPECT_EQ(activated, !shutdown) << log;
        if (shutdown) {
            EXPECT_NE(log.find("[snapshot] loading coins from snapshot"), std::string::npos) << log;
            EXPECT_EQ(log.find("[snapshot] bad snapshot"), std::string::npos) << log;
            EXPECT_EQ(log.find("[snapshot] flushing coins cache"), std::string::npos) << log;
            EXPECT_FALSE(m_chainman->IsSnapshotActive());
            EXPECT_EQ(m_chainman->GetAll().size(), 1u);
            continue;
        }
        EXPECT_NE(log.find("[snapshot] flushing coins cache ("), std::string::npos) << log;
        EXPECT_NE(log.find("done ("), std::string::npos) << log;
        CChainState& snapshot = m_chainman->ActiveChainstate();
        const std::map<COutPoint, Coin> loaded = CoinsInDatabase(snapshot);
        EXPECT_EQ(loaded.size(), COINS);
        EXPECT_EQ(loaded, (std::map<COutPoint, Coin>(parts.coins.begin(), parts.coins.end())));
        EXPECT_EQ(WITH_LOCK(cs_main, return snapshot.m_coins_views->m_dbview.GetBestBlock()), m_base);
    }
}

} // namespace
