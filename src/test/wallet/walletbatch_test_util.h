#ifndef ZELNO_TEST_WALLET_WALLETBATCH_TEST_UTIL_H
#define ZELNO_TEST_WALLET_WALLETBATCH_TEST_UTIL_H

// A wallet file opened for record tests, the Python record codec as oracle, and a
// database that passes everything to a real one but can fail chosen operations.

#include <test/lib/paths.h>
#include <test/wallet/wallet_test_setup.h>
#include <util/translation.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace test {

inline std::string RecordCodec()
{
    return Python3() + " " + (SourceDir() / "test" / "functional" / "test_framework" / "wallet_records.py").string();
}

/** Runs the record codec with these arguments and lines on stdin; its output lines. */
inline std::vector<std::string> RunRecordCodec(const std::string& args, const std::vector<std::string>& input = {})
{
    TempDir dir;
    {
        std::ofstream in(dir.path() / "in.txt");
        for (const auto& line : input) in << line << '\n';
    }
    int status = -1;
    const std::string out = RunCommand(RecordCodec() + " " + args + " < '" + (dir.path() / "in.txt").string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    std::istringstream ss(out);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
}

/** A database over a real one whose batches fail chosen operations: every erase
 *  when fail_erase, and the write numbered fail_write (from 1, counted over all
 *  batches) when it is set. Counts flushes. */
class FaultyDatabase : public wallet::WalletDatabase
{
public:
    explicit FaultyDatabase(wallet::WalletDatabase& inner) : m_inner(inner) {}

    bool fail_erase{false};
    int fail_write{0};
    int writes{0};
    int flushes{0};

    void Open() override { m_inner.Open(); }
    void AddRef() override {}
    void RemoveRef() override {}
    bool Rewrite(const char* skip = nullptr) override { return m_inner.Rewrite(skip); }
    bool Backup(const std::string& dest) const override { return m_inner.Backup(dest); }
    void Flush() override { m_inner.Flush(); }
    void Close() override { m_inner.Close(); }
    bool PeriodicFlush() override { return m_inner.PeriodicFlush(); }
    void IncrementUpdateCounter() override { ++m_update_counter; }
    void ReloadDbEnv() override {}
    std::string Filename() override { return m_inner.Filename(); }
    std::string Format() override { return m_inner.Format(); }
    std::unique_ptr<wallet::DatabaseBatch> MakeBatch(bool flush_on_close = true) override
    {
        return std::make_unique<Batch>(*this, m_inner.MakeBatch(flush_on_close));
    }

private:
    class Batch : public wallet::DatabaseBatch
    {
    public:
        Batch(FaultyDatabase& db, std::unique_ptr<wallet::DatabaseBatch> inner) : m_db(db), m_inner(std::move(inner)) {}
        bool ReadKey(CDataStream&& key, CDataStream& value) override { return m_inner->ReadKey(std::move(key), value); }
        bool WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite = true) override
        {
            if (++m_db.writes == m_db.fail_write) return false;
            return m_inner->WriteKey(std::move(key), std::move(value), overwrite);
        }
        bool EraseKey(CDataStream&& key) override { return !m_db.fail_erase && m_inner->EraseKey(std::move(key)); }
        bool HasKey(CDataStream&& key) override { return m_inner->HasKey(std::move(key)); }
        void Flush() override { ++m_db.flushes; }
        void Close() override { m_inner->Close(); }
        bool StartCursor() override { return m_inner->StartCursor(); }
        bool ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete) override { return m_inner->ReadAtCursor(key, value, complete); }
        void CloseCursor() override { m_inner->CloseCursor(); }
        bool TxnBegin() override { return m_inner->TxnBegin(); }
        bool TxnCommit() override { return m_inner->TxnCommit(); }
        bool TxnAbort() override { return m_inner->TxnAbort(); }

    private:
        FaultyDatabase& m_db;
        std::unique_ptr<wallet::DatabaseBatch> m_inner;
    };

    wallet::WalletDatabase& m_inner;
};

/** A fixture with one wallet file under the temporary directory. */
class WalletFileTest : public WalletStorageTest
{
protected:
    fs::path WalletDir() const { return Dir() / "w"; }
    fs::path WalletFile() const { return WalletDir() / "wallet.dat"; }
    std::unique_ptr<wallet::SQLiteDatabase> OpenWallet()
    {
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(WalletDir(), wallet::DatabaseOptions{}, status, error);
        EXPECT_TRUE(db) << error.original;
        return db;
    }
    /** Every record of the file (closed first) as "KEYHEX VALUEHEX" lines, by key. */
    std::vector<std::string> Dump()
    {
        std::vector<std::string> lines;
        std::istringstream ss(Sqlite3(WalletFile(), "SELECT hex(key) || ' ' || hex(value) FROM main ORDER BY key"));
        for (std::string line; std::getline(ss, line);) lines.push_back(line);
        return lines;
    }
};

} // namespace test

#endif // ZELNO_TEST_WALLET_WALLETBATCH_TEST_UTIL_H
