/*
 * Gives the record tests an outside reading of the stored bytes and a way to make storage fail.
 * The codec functions run a Python script as a separate process, and Dump reads the closed wallet
 * file with the sqlite3 tool, so the results of both can be compared line by line. FaultyDatabase
 * wraps a database opened elsewhere; its batches consult and count in fields of the wrapper, so
 * one wrapper's batches share their counts, and the wrapper and the real database must outlive
 * them.
 */
#include <test/wallet/walletbatch_test_util.h>

namespace test {

std::string RecordCodec()
{
    return Python3() + " " + (SourceDir() / "test" / "functional" / "test_framework" / "wallet_records.py").string();
}

std::vector<std::string> RunRecordCodec(const std::string& args, const std::vector<std::string>& input)
{
    TempDir dir;
    {
        // The inner block closes the stream, so the lines are in the file before the command reads
        // them.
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

class FaultyDatabase::Batch : public wallet::DatabaseBatch
{
public:
    Batch(FaultyDatabase& db, std::unique_ptr<wallet::DatabaseBatch> inner) : m_db(db), m_inner(std::move(inner)) {}
    bool ReadKey(CDataStream&& key, CDataStream& value) override { return m_inner->ReadKey(std::move(key), value); }
    bool WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite = true) override
    {
        // The count goes up before the comparison and includes the write that fails: with
        // fail_write 2 the first write passes, the second returns false without reaching the file,
        // and a third passes again.
        if (++m_db.writes == m_db.fail_write) return false;
        return m_inner->WriteKey(std::move(key), std::move(value), overwrite);
    }
    bool EraseKey(CDataStream&& key) override { return !m_db.fail_erase && m_inner->EraseKey(std::move(key)); }
    bool HasKey(CDataStream&& key) override { return m_inner->HasKey(std::move(key)); }
    // A flush is counted but does not reach the real batch.
    void Flush() override { ++m_db.flushes; }
    void Close() override { m_inner->Close(); }
    bool StartCursor() override { return m_inner->StartCursor(); }
    bool ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete) override { return m_inner->ReadAtCursor(key, value, complete); }
    void CloseCursor() override { m_inner->CloseCursor(); }
    bool TxnBegin() override { return m_inner->TxnBegin(); }
    bool TxnCommit() override { return m_inner->TxnCommit(); }
    bool TxnAbort() override { return m_inner->TxnAbort(); }
    bool MarkSecretsReplaced() override { return m_inner->MarkSecretsReplaced(); }

private:
    FaultyDatabase& m_db;
    std::unique_ptr<wallet::DatabaseBatch> m_inner;
};

void FaultyDatabase::Open() { m_inner.Open(); }
void FaultyDatabase::AddRef() {}
void FaultyDatabase::RemoveRef() {}
bool FaultyDatabase::Rewrite(const char* skip) { return m_inner.Rewrite(skip); }
bool FaultyDatabase::Backup(const std::string& dest) const { return m_inner.Backup(dest); }
void FaultyDatabase::Flush() { m_inner.Flush(); }
void FaultyDatabase::Close() { m_inner.Close(); }
bool FaultyDatabase::PeriodicFlush() { return m_inner.PeriodicFlush(); }
void FaultyDatabase::IncrementUpdateCounter() { ++m_update_counter; }
void FaultyDatabase::ReloadDbEnv() {}
std::string FaultyDatabase::Filename() { return m_inner.Filename(); }
std::string FaultyDatabase::Format() { return m_inner.Format(); }
std::unique_ptr<wallet::DatabaseBatch> FaultyDatabase::MakeBatch(bool flush_on_close)
{
    return std::make_unique<Batch>(*this, m_inner.MakeBatch(flush_on_close));
}

std::unique_ptr<wallet::SQLiteDatabase> WalletFileTest::OpenWallet()
{
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeSQLiteDatabase(WalletDir(), wallet::DatabaseOptions{}, status, error);
    EXPECT_TRUE(db) << error.original;
    return db;
}

std::vector<std::string> WalletFileTest::Dump()
{
    std::vector<std::string> lines;
    // SQLite orders blobs by their bytes, and hex() gives upper-case digits, so the lines also
    // stand in the order of a plain string sort.
    std::istringstream ss(Sqlite3(WalletFile(), "SELECT hex(key) || ' ' || hex(value) FROM main ORDER BY key"));
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
}

} // namespace test
