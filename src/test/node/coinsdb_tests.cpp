#include <txdb.h>

#include <coins.h>
#include <compressor.h>
#include <dbwrapper.h>
#include <logging.h>
#include <shutdown.h>
#include <util/args.h>
#include <validation.h>

#include <test/node/storage_setup.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

uint256 Hash(unsigned char first, unsigned char second = 0)
{
    std::vector<unsigned char> bytes(32, 0x11);
    bytes[0] = first;
    bytes[1] = second;
    return uint256(bytes);
}

CScript Script(const std::vector<unsigned char>& bytes)
{
    return CScript(bytes.begin(), bytes.end());
}

Coin MakeCoin(CAmount value, int height, bool coinbase)
{
    return Coin(CTxOut(value, Script({0x51})), height, coinbase);
}

void AddEntry(CCoinsMap& map, const COutPoint& outpoint, Coin coin, unsigned char flags)
{
    CCoinsCacheEntry& entry = map[outpoint];
    entry.coin = std::move(coin);
    entry.flags = flags;
}

/** Bytes written as they are, for records of old formats. */
struct RawBytes {
    std::vector<unsigned char> bytes;
    template <typename Stream>
    void Serialize(Stream& s) const { s.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }
};

/** The key of a coin record with an output index below 128 (a one-byte VARINT). */
std::pair<std::pair<uint8_t, uint256>, uint8_t> CoinKey(const uint256& txid, uint8_t n)
{
    return {{uint8_t{'C'}, txid}, n};
}

class CoinsDBTest : public test::StorageTest
{
protected:
    test::LogInstanceCapture m_log;
    fs::path Path() const { return fs::path(m_dir.path().string()) / "chainstate"; }

    void TearDown() override
    {
        gArgs.ForceSetArg("-dbbatchsize", std::to_string(nDefaultDbBatchSize));
        gArgs.ForceSetArg("-dbcrashratio", "0");
        LogInstance().DisableCategory(BCLog::ALL);
        test::StorageTest::TearDown();
    }
};

} // namespace

TEST_F(CoinsDBTest, FlushWritesDirtyEntriesAndTheBestBlock)
{
    LogInstance().EnableCategory(BCLog::COINDB);
    CCoinsViewDB db(Path(), 1 << 20, false, false);
    EXPECT_TRUE(db.GetBestBlock().IsNull());
    EXPECT_TRUE(db.GetHeadBlocks().empty());
    EXPECT_FALSE(db.Cursor()->Valid());
    COutPoint none;
    EXPECT_FALSE(db.Cursor()->GetKey(none));

    const COutPoint a(Hash(1), 0), b(Hash(1), 7), c(Hash(2), 300), d(Hash(3), 1);
    CCoinsMap map;
    AddEntry(map, a, MakeCoin(50, 10, true), CCoinsCacheEntry::DIRTY);
    AddEntry(map, b, MakeCoin(60, 11, false), CCoinsCacheEntry::DIRTY | CCoinsCacheEntry::FRESH);
    AddEntry(map, c, MakeCoin(70, 12, false), CCoinsCacheEntry::DIRTY);
    AddEntry(map, d, MakeCoin(80, 13, false), 0); // not dirty: not written
    EXPECT_TRUE(db.BatchWrite(map, Hash(0xb1)));
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(db.GetBestBlock(), Hash(0xb1));
    EXPECT_TRUE(db.GetHeadBlocks().empty());
    Coin coin;
    ASSERT_TRUE(db.GetCoin(c, coin));
    EXPECT_EQ(coin, MakeCoin(70, 12, false));
    EXPECT_FALSE(db.GetCoin(d, coin));

    // A spent dirty entry erases its record; one never stored still counts.
    AddEntry(map, a, Coin(), CCoinsCacheEntry::DIRTY);
    AddEntry(map, d, Coin(), CCoinsCacheEntry::DIRTY);
    db.BatchWrite(map, Hash(0xb2));
    EXPECT_FALSE(db.HaveCoin(a));
    EXPECT_TRUE(db.HaveCoin(b));
    const std::string log = m_log.Written();
    EXPECT_NE(log.find("Committed 3 changed transaction outputs (out of 4) to coin database...\n"), std::string::npos);
    EXPECT_NE(log.find("Committed 2 changed transaction outputs (out of 2) to coin database...\n"), std::string::npos);
    EXPECT_NE(log.find("Writing final batch of 0.00 MiB\n"), std::string::npos);

    // The cursor walks the coins in key order and stops at the first other record.
    {
        std::unique_ptr<CCoinsViewCursor> cursor = db.Cursor();
        EXPECT_EQ(cursor->GetBestBlock(), Hash(0xb2));
        std::vector<COutPoint> seen;
        for (; cursor->Valid(); cursor->Next()) {
            COutPoint key;
            ASSERT_TRUE(cursor->GetKey(key));
            ASSERT_TRUE(cursor->GetValue(coin));
            EXPECT_GT(cursor->GetValueSize(), 0u);
            seen.push_back(key);
        }
        EXPECT_EQ(seen, (std::vector<COutPoint>{b, c}));
        EXPECT_FALSE(cursor->GetKey(none));
    }

    // A new cache budget keeps the records (no cursor may outlive the old wrapper).
    db.ResizeCache(2 << 20);
    EXPECT_TRUE(db.GetCoin(b, coin));
    EXPECT_EQ(db.GetBestBlock(), Hash(0xb2));
    CCoinsViewDB memory(Path(), 1 << 20, true, false);
    AddEntry(map, a, MakeCoin(1, 1, false), CCoinsCacheEntry::DIRTY);
    memory.BatchWrite(map, Hash(0xb3));
    memory.ResizeCache(2 << 20);
    EXPECT_TRUE(memory.HaveCoin(a));
}

// A flush split into batches first swaps the best block for the head blocks
// (target, origin); a crash between batches leaves them, and the next flush to the
// same target keeps the origin and ends with the best block.
TEST_F(CoinsDBTest, InterruptedFlushLeavesTheHeadBlocks)
{
    const uint256 origin = Hash(0xa0), target = Hash(0xa1);
    {
        CCoinsViewDB db(Path(), 1 << 20, false, false);
        CCoinsMap map;
        AddEntry(map, COutPoint(Hash(5), 0), MakeCoin(5, 1, false), CCoinsCacheEntry::DIRTY);
        db.BatchWrite(map, origin);
    }
    gArgs.ForceSetArg("-dbbatchsize", "1");
    gArgs.ForceSetArg("-dbcrashratio", "1");
    auto crashing_flush = [&] {
        CCoinsViewDB db(Path(), 1 << 20, false, false);
        CCoinsMap map;
        for (uint32_t i = 0; i < 3; ++i) AddEntry(map, COutPoint(Hash(6), i), MakeCoin(6, 2, false), CCoinsCacheEntry::DIRTY);
        db.BatchWrite(map, target);
    };
    // The child process forked here writes into this test's directory.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(crashing_flush(), testing::ExitedWithCode(0), "");
    gArgs.ForceSetArg("-dbcrashratio", "0");
    {
        CCoinsViewDB db(Path(), 1 << 20, false, false);
        EXPECT_TRUE(db.GetBestBlock().IsNull());
        EXPECT_EQ(db.GetHeadBlocks(), (std::vector<uint256>{target, origin}));
    }
    // Crashing again on the replay keeps the first origin.
    gArgs.ForceSetArg("-dbcrashratio", "1");
    EXPECT_EXIT(crashing_flush(), testing::ExitedWithCode(0), "");
    gArgs.ForceSetArg("-dbcrashratio", "0");
    CCoinsViewDB db(Path(), 1 << 20, false, false);
    EXPECT_EQ(db.GetHeadBlocks(), (std::vector<uint256>{target, origin}));

    LogInstance().EnableCategory(BCLog::COINDB);
    CCoinsMap map;
    AddEntry(map, COutPoint(Hash(6), 0), MakeCoin(6, 2, false), CCoinsCacheEntry::DIRTY);
    AddEntry(map, COutPoint(Hash(6), 1), MakeCoin(6, 2, false), 0);
    db.BatchWrite(map, target);
    EXPECT_EQ(db.GetBestBlock(), target);
    EXPECT_TRUE(db.GetHeadBlocks().empty());
    // The first entry, and every dirty one after it, ends a partial batch.
    const std::string log = m_log.Written();
    size_t partial = 0;
    for (size_t at = log.find("Writing partial batch of "); at != std::string::npos; at = log.find("Writing partial batch of ", at + 1)) ++partial;
    EXPECT_EQ(partial, 2u);
}

// A coin record that does not decode is damage: the read fails loudly and the error
// catcher of the chain state's coins views stops the node through the storage's
// fatal-error path, rather than the coin passing for spent.
TEST_F(CoinsDBTest, UndecodableCoinIsAnErrorNotAbsence)
{
    const fs::path path = gArgs.GetDataDir(/*fNetSpecific=*/true) / "chainstate";
    const COutPoint outpoint(Hash(7), 3);
    {
        CCoinsViewDB db(path, 1 << 20, false, false);
        CCoinsMap map;
        AddEntry(map, outpoint, MakeCoin(9, 9, false), CCoinsCacheEntry::DIRTY);
        db.BatchWrite(map, Hash(0xc0));
    }
    {
        CDBWrapper raw(path, 1 << 20, false, false, true);
        raw.Write(CoinKey(outpoint.hash, 3), uint8_t{0x80}); // a VARINT cut short
    }
    CoinsViews views("chainstate", 1 << 20, /*in_memory=*/false, /*should_wipe=*/false);
    EXPECT_TRUE(views.m_dbview.HaveCoin(outpoint));
    Coin coin;
    EXPECT_THROW(views.m_dbview.GetCoin(outpoint, coin), dbwrapper_error);
    EXPECT_TRUE(m_hooks.aborts.empty());

    bool called = false;
    views.m_catcherview.AddReadErrCallback([&] { called = true; });
    const std::string what = "Database corrupted: a value in chainstate does not decode";
    try {
        views.m_catcherview.GetCoin(outpoint, coin);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), what);
    }
    EXPECT_TRUE(called);
    ASSERT_EQ(m_hooks.aborts.size(), 1u);
    EXPECT_EQ(m_hooks.aborts[0].first, "Error reading from database: " + what);
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_FALSE(views.m_catcherview.GetCoin(COutPoint(Hash(8), 0), coin)); // absence stays absence
    EXPECT_EQ(m_hooks.aborts.size(), 1u);
}

TEST_F(CoinsDBTest, UpgradeConvertsLegacyRecords)
{
    // Legacy records: version, header code, unspent bitmask bytes, the unspent outputs
    // compressed, height.
    CTxOut out2(1234, Script({0x52, 0x52, 0x52}));
    CTxOut null_data(0, Script({0x6a, 0x01, 0x00}));
    auto record = [](std::vector<unsigned char> head, CTxOut& out, unsigned char height) {
        CDataStream ss(SER_STORAGE, CLIENT_VERSION);
        ss << Using<TxOutCompression>(out);
        head.insert(head.end(), ss.begin(), ss.end());
        head.push_back(height);
        return RawBytes{head};
    };
    const uint256 a = Hash(0x00, 0x01), b = Hash(0x00, 0x02), c = Hash(0x00, 0x03);
    {
        CDBWrapper raw(Path(), 1 << 20, false, false, true);
        raw.Write(std::make_pair(uint8_t{'c'}, a), record({0x01, 0x01, 0x01}, out2, 100));       // coinbase; output 2
        raw.Write(std::make_pair(uint8_t{'c'}, b), record({0x01, 0x01, 0x00, 0x01}, out2, 101)); // coinbase; output 10
        raw.Write(std::make_pair(uint8_t{'c'}, c), record({0x01, 0x02}, null_data, 102));         // output 0, unspendable
    }
    CCoinsViewDB db(Path(), 1 << 20, false, false);
    EXPECT_TRUE(db.Upgrade());
    Coin coin;
    ASSERT_TRUE(db.GetCoin(COutPoint(a, 2), coin));
    EXPECT_EQ(coin, Coin(out2, 100, true));
    ASSERT_TRUE(db.GetCoin(COutPoint(b, 10), coin));
    EXPECT_EQ(coin, Coin(out2, 101, true));
    std::vector<COutPoint> all;
    for (auto cursor = db.Cursor(); cursor->Valid(); cursor->Next()) {
        all.emplace_back();
        cursor->GetKey(all.back());
    }
    EXPECT_EQ(all, (std::vector<COutPoint>{COutPoint(a, 2), COutPoint(b, 10)}));
    EXPECT_NE(m_log.Written().find("Upgrading utxo-set database...\n[0%]...[DONE].\n"), std::string::npos);
    ASSERT_FALSE(m_hooks.progress.empty());
    EXPECT_EQ(m_hooks.progress.front(), "Upgrading UTXO database 0 resumable");
    EXPECT_EQ(m_hooks.progress.back(), " 100");

    // Nothing left to convert: nothing happens.
    m_hooks.progress.clear();
    EXPECT_TRUE(db.Upgrade());
    EXPECT_TRUE(m_hooks.progress.empty());
}

TEST_F(CoinsDBTest, UpgradeStopsOnBadRecordsAndShutdown)
{
    {
        CDBWrapper raw(Path(), 1 << 20, false, false, true);
        raw.Write(std::make_pair(uint8_t{'c'}, Hash(1)), RawBytes{{0x01}});
    }
    {
        CCoinsViewDB db(Path(), 1 << 20, false, false);
        EXPECT_FALSE(db.Upgrade());
    }
    EXPECT_NE(m_log.Written().find("ERROR: Upgrade: cannot parse CCoins record\n"), std::string::npos);

    StartShutdown();
    CCoinsViewDB db(Path(), 1 << 20, false, false);
    EXPECT_FALSE(db.Upgrade());
    EXPECT_NE(m_log.Written().find("[CANCELLED].\n"), std::string::npos);
}
