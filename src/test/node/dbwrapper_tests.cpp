#include <dbwrapper.h>

#include <logging.h>
#include <uint256.h>
#include <util/args.h>
#include <util/strencodings.h>

#include <test/lib/paths.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <leveldb/write_batch.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

fs::path DbPath(const test::TempDir& dir, const std::string& name = "db")
{
    return fs::path((dir.path() / name).string());
}

uint256 Uint256From(unsigned char fill)
{
    return uint256(std::vector<unsigned char>(32, fill));
}

template <typename T>
std::string Encoded(const T& obj)
{
    CDataStream s(SER_STORAGE, CLIENT_VERSION);
    s << obj;
    return s.str();
}

std::string XorWith(std::string bytes, const std::vector<unsigned char>& key)
{
    for (size_t i = 0; i < bytes.size() && !key.empty(); ++i) bytes[i] ^= static_cast<char>(key[i % key.size()]);
    return bytes;
}

// Keys and values of an on-disk database as Python's LevelDB binding sees them:
// "<key hex> <value hex>" per record, in key order.
std::vector<std::pair<std::string, std::string>> DumpWithPlyvel(const fs::path& path)
{
    int status = -1;
    const std::string out = test::RunCommand(test::Python3() +
                                                 " -c 'import plyvel, sys\n"
                                                 "db = plyvel.DB(sys.argv[1])\n"
                                                 "for k, v in db: print(k.hex(), v.hex())' '" +
                                                 path.string() + "'",
                                             &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::pair<std::string, std::string>> records;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t nl = out.find('\n', pos);
        const std::string line = out.substr(pos, nl - pos);
        const size_t sp = line.find(' ');
        records.emplace_back(line.substr(0, sp), line.substr(sp + 1));
        pos = nl == std::string::npos ? out.size() : nl + 1;
    }
    return records;
}

// Stored little-endian, a byte-swapped number sorts by its value.
uint32_t BigEndian(uint32_t i)
{
    return (i >> 24) | ((i >> 8) & 0xff00) | ((i << 8) & 0xff0000) | (i << 24);
}

std::string Hex(const std::string& bytes) { return HexStr(MakeUCharSpan(bytes)); }

// LevelDB's own way into a logger: a printf-style format and its argument list.
void LogTo(CZelnoLevelDBLogger& logger, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    logger.Logv(format, ap);
    va_end(ap);
}

class DBWrapperLogTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;
    test::LogInstanceCapture m_log;
    void TearDown() override { LogInstance().DisableCategory(BCLog::ALL); }
};

} // namespace

// Reads, writes, erases and existence tests behave the same on disk and in memory,
// with and without obfuscation; the values come back equal whatever the key.
TEST(DBWrapperTest, ReadWriteEraseExists)
{
    for (const bool memory_only : {false, true}) {
        for (const bool obfuscate : {false, true}) {
            SCOPED_TRACE(testing::Message() << "memory_only=" << memory_only << " obfuscate=" << obfuscate);
            test::TempDir dir;
            CDBWrapper db(DbPath(dir), 1 << 20, memory_only, false, obfuscate);

            const std::vector<unsigned char>& key = dbwrapper_private::GetObfuscateKey(db);
            EXPECT_EQ(key.size(), CDBWrapper::OBFUSCATE_KEY_NUM_BYTES);
            EXPECT_EQ(key != std::vector<unsigned char>(8, 0), obfuscate);

            const uint256 in = Uint256From(0x5a);
            uint256 res;
            EXPECT_FALSE(db.Read('k', res));
            EXPECT_FALSE(db.Exists('k'));
            EXPECT_TRUE(db.Write('k', in));
            EXPECT_TRUE(db.Exists('k'));
            ASSERT_TRUE(db.Read('k', res));
            EXPECT_EQ(res, in);

            // A value shorter than its type is no value; trailing bytes are ignored.
            EXPECT_TRUE(db.Write('s', std::string(2, 'x')));
            EXPECT_FALSE(db.Read('s', res));
            EXPECT_TRUE(db.Exists('s'));
            // The strict read tells the two apart: damage is an error, absence is not.
            EXPECT_THROW(db.ReadStrict('s', res), dbwrapper_error);
            EXPECT_FALSE(db.ReadStrict('n', res));
            EXPECT_TRUE(db.ReadStrict('k', res));
            EXPECT_TRUE(db.Write(std::make_pair('p', 1), std::make_pair(in, uint32_t{7})));
            ASSERT_TRUE(db.Read(std::make_pair('p', 1), res));
            EXPECT_EQ(res, in);

            EXPECT_TRUE(db.Erase('k', true));
            EXPECT_FALSE(db.Exists('k'));
            EXPECT_FALSE(db.Read('k', res));
            EXPECT_TRUE(db.Erase('k')); // erasing an absent key is no error

            EXPECT_GT(db.DynamicMemoryUsage(), 0u);
            EXPECT_EQ(fs::exists(DbPath(dir)), !memory_only);
        }
    }
}

// What lies in the files, read back by an independent LevelDB reader: the key record
// in the clear under its 15-byte key, every other value XORed with that key.
TEST(DBWrapperTest, ObfuscatedFilesAsAnotherReaderSeesThem)
{
    test::TempDir dir;
    const fs::path path = DbPath(dir);
    std::vector<unsigned char> key;
    const std::vector<unsigned char> value(40, 0xab);
    {
        CDBWrapper db(path, 1 << 20, false, false, true);
        key = dbwrapper_private::GetObfuscateKey(db);
        db.Write(std::make_pair('v', Uint256From(1)), value);
    }
    const auto records = DumpWithPlyvel(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first, "0e" "00" + Hex("obfuscate_key"));
    EXPECT_EQ(records[0].second, "08" + HexStr(key));
    const std::string plain = Encoded(value);
    EXPECT_EQ(records[1].first, Hex(Encoded(std::make_pair('v', Uint256From(1)))));
    EXPECT_EQ(records[1].second, Hex(XorWith(plain, key)));
    EXPECT_NE(records[1].second, Hex(plain));

    // Reopened without asking for obfuscation, the stored key still decodes it.
    CDBWrapper db(path, 1 << 20, false, false, false);
    EXPECT_EQ(dbwrapper_private::GetObfuscateKey(db), key);
    std::vector<unsigned char> res;
    ASSERT_TRUE(db.Read(std::make_pair('v', Uint256From(1)), res));
    EXPECT_EQ(res, value);
}

TEST_F(DBWrapperLogTest, NewKeyOnlyForAnEmptyDatabase)
{
    const fs::path path = DbPath(m_dir);
    {
        CDBWrapper db(path, 1 << 20, false, false, false);
        db.Write('a', uint32_t{1});
    }
    {
        // Not empty and keyless: it stays unobfuscated.
        CDBWrapper db(path, 1 << 20, false, false, true);
        EXPECT_EQ(dbwrapper_private::GetObfuscateKey(db), std::vector<unsigned char>(8, 0));
        uint32_t v = 0;
        EXPECT_TRUE(db.Read('a', v));
        EXPECT_EQ(v, 1u);
    }
    const std::string log = m_log.Written();
    EXPECT_EQ(log.find("Wrote new obfuscate key"), std::string::npos);
    EXPECT_NE(log.find("Using obfuscation key for " + path.string() + ": 0000000000000000\n"), std::string::npos);

    // A wipe empties it, so it gets a key, announced before the key in force.
    CDBWrapper db(path, 1 << 20, false, true, true);
    const std::string hex = HexStr(dbwrapper_private::GetObfuscateKey(db));
    EXPECT_FALSE(db.Exists('a'));
    const std::string after = m_log.Written().substr(log.size());
    const std::string expected = "Wiping LevelDB in " + path.string() + "\nOpening LevelDB in " + path.string() +
                                 "\nOpened LevelDB successfully\nWrote new obfuscate key for " + path.string() + ": " + hex +
                                 "\nUsing obfuscation key for " + path.string() + ": " + hex + "\n";
    EXPECT_EQ(after, expected);
}

TEST_F(DBWrapperLogTest, MemoryOnlyTouchesNoDisk)
{
    const fs::path path = DbPath(m_dir);
    {
        CDBWrapper db(path, 1 << 20, true, true, true);
        db.Write('x', uint32_t{9});
        uint32_t v = 0;
        EXPECT_TRUE(db.Read('x', v));
        EXPECT_EQ(v, 9u);
    }
    EXPECT_FALSE(fs::exists(path));
    const std::string log = m_log.Written();
    EXPECT_EQ(log.find("Wiping"), std::string::npos);
    EXPECT_EQ(log.find("Opening"), std::string::npos);
    EXPECT_NE(log.find("Opened LevelDB successfully\nWrote new obfuscate key for "), std::string::npos);

    // Nothing survives the wrapper.
    CDBWrapper db(path, 1 << 20, true, false, true);
    EXPECT_FALSE(db.Exists('x'));
}

// The estimate follows LevelDB's own encoding of the batch: its size minus the
// 12-byte batch header, for lengths on both sides of the one-byte varint limit.
TEST(DBWrapperTest, BatchSizeEstimateMatchesLevelDBEncoding)
{
    CDBWrapper db(fs::path("unused"), 1 << 20, true);
    for (const size_t klen : {1, 30, 126, 127, 128, 1000}) {
        for (const size_t vlen : {0, 126, 127, 128, 200, 5000}) {
            SCOPED_TRACE(testing::Message() << "klen=" << klen << " vlen=" << vlen);
            // A string of n bytes encodes as its CompactSize length and the bytes.
            const std::string key(klen - 1 - (klen > 253 ? 2 : 0), 'k');
            const std::string value(vlen > 0 ? vlen - 1 - (vlen > 253 ? 2 : 0) : 0, 'v');
            const std::string ekey = Encoded(key);
            ASSERT_EQ(ekey.size(), klen);

            CDBBatch batch(db);
            leveldb::WriteBatch reference;
            if (vlen == 0) {
                batch.Erase(key);
                reference.Delete(ekey);
            } else {
                ASSERT_EQ(Encoded(value).size(), vlen);
                batch.Write(key, value);
                reference.Put(ekey, Encoded(value));
            }
            EXPECT_EQ(batch.SizeEstimate(), reference.ApproximateSize() - 12);
        }
    }

    // The worked figures: a put of 100 + 200 bytes adds 304, a delete of 33 adds 35.
    CDBBatch batch(db);
    batch.Write(std::string(99, 'k'), std::vector<unsigned char>(199, 1)); // encoded: 1 + 99 and 1 + 199 bytes
    EXPECT_EQ(batch.SizeEstimate(), 304u);
    batch.Erase(std::make_pair('c', Uint256From(3)));
    EXPECT_EQ(batch.SizeEstimate(), 304u + 35u);
    batch.Clear();
    EXPECT_EQ(batch.SizeEstimate(), 0u);
}

TEST(DBWrapperTest, BatchIsAtomicAndReusable)
{
    test::TempDir dir;
    CDBWrapper db(DbPath(dir), 1 << 20, false, false, true);
    db.Write('c', uint32_t{3});

    CDBBatch batch(db);
    batch.Write('a', uint32_t{1});
    batch.Write('b', uint32_t{2});
    batch.Erase('c');
    EXPECT_FALSE(db.Exists('a')); // nothing before the write
    EXPECT_TRUE(db.WriteBatch(batch, true));
    uint32_t v = 0;
    EXPECT_TRUE(db.Read('a', v) && v == 1);
    EXPECT_TRUE(db.Read('b', v) && v == 2);
    EXPECT_FALSE(db.Exists('c'));

    // Cleared, the batch is filled and written again; the later put of a key wins.
    batch.Clear();
    batch.Write('a', uint32_t{10});
    batch.Write('a', uint32_t{11});
    db.WriteBatch(batch);
    EXPECT_TRUE(db.Read('a', v) && v == 11);
    EXPECT_TRUE(db.Read('b', v) && v == 2);
}

TEST(DBWrapperTest, IteratorsSeekAndScanByPrefix)
{
    test::TempDir dir;
    CDBWrapper db(DbPath(dir), 1 << 20, false, false, true);
    // Keys (prefix, number); 'b' records are the range scanned below.
    std::map<uint32_t, uint256> expected;
    for (uint32_t i = 0; i < 50; ++i) {
        db.Write(std::make_pair('b', BigEndian(i)), Uint256From(static_cast<unsigned char>(i)));
        expected[i] = Uint256From(static_cast<unsigned char>(i));
    }
    db.Write('a', uint32_t{1});
    db.Write(std::make_pair('c', uint32_t{0}), uint32_t{2});

    std::unique_ptr<CDBIterator> it(db.NewIterator());
    it->Seek(std::make_pair('b', uint32_t{0}));
    uint32_t n = 0;
    for (; it->Valid(); it->Next()) {
        std::pair<char, uint32_t> key;
        if (!it->GetKey(key) || key.first != 'b') break;
        uint256 value;
        ASSERT_TRUE(it->GetValue(value));
        EXPECT_EQ(value, expected[n]);
        EXPECT_EQ(it->GetValueSize(), 32u);
        ++n;
    }
    EXPECT_EQ(n, 50u);
    ASSERT_TRUE(it->Valid());
    std::pair<char, uint32_t> key;
    ASSERT_TRUE(it->GetKey(key));
    EXPECT_EQ(key.first, 'c');

    // Seeking between two keys lands on the later one; a shorter key before them all.
    it->Seek(std::make_pair(std::make_pair('b', BigEndian(10)), '\x01'));
    ASSERT_TRUE(it->Valid() && it->GetKey(key));
    EXPECT_EQ(key, std::make_pair('b', BigEndian(11)));
    it->Seek(std::make_pair('b', uint16_t{0}));
    ASSERT_TRUE(it->Valid() && it->GetKey(key));
    EXPECT_EQ(key, std::make_pair('b', BigEndian(0)));

    // The whole scan starts at the key record; a key type longer than it fails.
    it->SeekToFirst();
    ASSERT_TRUE(it->Valid());
    std::pair<uint256, uint256> too_long;
    EXPECT_FALSE(it->GetKey(too_long));
    std::string first_key;
    ASSERT_TRUE(it->GetKey(first_key));
    EXPECT_EQ(first_key, CDBWrapper::OBFUSCATE_KEY_KEY);
    it->Seek('d');
    EXPECT_FALSE(it->Valid());

    // Size estimates and compaction over the scanned range.
    db.CompactRange('a', 'd');
    EXPECT_GT(db.EstimateSize('a', 'd'), 0u);
    EXPECT_EQ(db.EstimateSize('x', 'z'), 0u);
    EXPECT_FALSE(db.IsEmpty());
}

// Any failed status becomes a thrown dbwrapper_error after the two log lines.
TEST_F(DBWrapperLogTest, ErrorStatusesAreThrown)
{
    dbwrapper_private::HandleError(leveldb::Status::OK());
    const struct {
        leveldb::Status status;
        const char* message;
    } cases[] = {
        {leveldb::Status::Corruption("bad block", "x.ldb"), "Fatal LevelDB error: Corruption: bad block: x.ldb"},
        {leveldb::Status::IOError("disk"), "Fatal LevelDB error: IO error: disk"},
        {leveldb::Status::NotSupported("op"), "Fatal LevelDB error: Not implemented: op"},
        {leveldb::Status::InvalidArgument("arg"), "Fatal LevelDB error: Invalid argument: arg"},
        {leveldb::Status::NotFound("key"), "Fatal LevelDB error: NotFound: key"},
    };
    std::string expected_log;
    for (const auto& c : cases) {
        try {
            dbwrapper_private::HandleError(c.status);
            ADD_FAILURE() << "no throw for " << c.message;
        } catch (const dbwrapper_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        expected_log += std::string(c.message) + "\nYou can use -debug=leveldb to get more complete diagnostic messages\n";
    }
    EXPECT_EQ(m_log.Written(), expected_log);

    // A real failure: a second open of a database whose lock the first one holds.
    const fs::path path = DbPath(m_dir);
    CDBWrapper first(path, 1 << 20);
    try {
        CDBWrapper second(path, 1 << 20);
        ADD_FAILURE() << "second open succeeded";
    } catch (const dbwrapper_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Fatal LevelDB error: IO error: lock ", 0), 0u) << e.what();
    }
}

TEST_F(DBWrapperLogTest, ReadOfACorruptTableThrows)
{
    const fs::path path = DbPath(m_dir);
    {
        CDBWrapper db(path, 1 << 20);
        for (int i = 0; i < 100; ++i) db.Write(std::make_pair('r', i), std::string(100, 'z'));
        db.CompactRange('r', 's'); // into a table file
    }
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(path)) {
        if (entry.path().extension() != ".ldb") continue;
        ++tables;
        // Flip bytes in the middle of the data blocks; checksums are verified on read.
        FILE* f = fsbridge::fopen(entry.path(), "rb+");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 200, SEEK_SET);
        std::fputs("garbage!garbage!", f);
        std::fclose(f);
    }
    ASSERT_GT(tables, 0);
    CDBWrapper db(path, 1 << 20);
    std::string value;
    EXPECT_THROW(db.Read(std::make_pair('r', 1), value), dbwrapper_error);
    EXPECT_NE(m_log.Written().find("LevelDB read failure: Corruption: block checksum mismatch"), std::string::npos);
}

TEST_F(DBWrapperLogTest, LevelDBLogForwardedOnlyUnderItsCategory)
{
    CZelnoLevelDBLogger logger;
    LogTo(logger, "hidden %d", 1);
    const std::string long_text(700, 'L');
    const std::string huge_text(40000, 'H');
    LogInstance().EnableCategory(BCLog::LEVELDB);
    LogTo(logger, "short %s", "line");
    LogTo(logger, "ends\n");
    LogTo(logger, "%s", "");
    LogTo(logger, "%s", long_text.c_str());
    LogTo(logger, "%s", huge_text.c_str());
    const std::string log = m_log.Written();
    EXPECT_EQ(log.find("hidden"), std::string::npos);
    EXPECT_EQ(log.substr(0, 54), "leveldb: short line\nleveldb: ends\nleveldb: \nleveldb: L");
    EXPECT_NE(log.find("leveldb: " + long_text + "\n"), std::string::npos);
    EXPECT_NE(log.find("leveldb: " + std::string(29999, 'H') + "\n"), std::string::npos);
    EXPECT_EQ(log.find(std::string(30000, 'H')), std::string::npos);
}

TEST_F(DBWrapperLogTest, WriteBatchMemoryLineUnderLevelDBCategory)
{
    const fs::path path = DbPath(m_dir, "chainstate");
    CDBWrapper db(path, 1 << 20);
    db.Write('a', uint32_t{1});
    EXPECT_EQ(m_log.Written().find("WriteBatch memory usage"), std::string::npos);

    LogInstance().EnableCategory(BCLog::LEVELDB);
    db.Write('b', uint32_t{2});
    const std::string log = m_log.Written();
    EXPECT_NE(log.find("WriteBatch memory usage: db=chainstate, before="), std::string::npos);
    EXPECT_NE(log.find("MiB, after="), std::string::npos);
    // Opening under the category also reports the open-file limit.
    CDBWrapper other(DbPath(m_dir, "index"), 1 << 20);
    EXPECT_NE(m_log.Written().find("LevelDB using max_open_files=1000 (default=1000)\n"), std::string::npos);
}

TEST_F(DBWrapperLogTest, ForceCompactDBCompactsAtEveryOpen)
{
    const fs::path path = DbPath(m_dir);
    {
        CDBWrapper db(path, 1 << 20);
        for (int i = 0; i < 1000; ++i) db.Write(std::make_pair('r', i), std::string(100, 'z'));
    }
    auto tables = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(path)) n += entry.path().extension() == ".ldb";
        return n;
    };
    EXPECT_EQ(tables(), 0); // everything still in the write-ahead log
    EXPECT_EQ(m_log.Written().find("compaction"), std::string::npos);

    gArgs.ForceSetArg("-forcecompactdb", "1");
    {
        CDBWrapper db(path, 1 << 20);
        EXPECT_GT(tables(), 0);
    }
    gArgs.ForceSetArg("-forcecompactdb", "0");
    const std::string log = m_log.Written();
    EXPECT_NE(log.find("Opened LevelDB successfully\nStarting database compaction of " + path.string() +
                       "\nFinished database compaction of " + path.string() + "\n"),
              std::string::npos);
}
