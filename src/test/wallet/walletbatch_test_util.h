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

std::string RecordCodec();

/** Runs the record codec with these arguments and lines on stdin; its output lines. */
std::vector<std::string> RunRecordCodec(const std::string& args, const std::vector<std::string>& input = {});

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

    void Open() override;
    void AddRef() override;
    void RemoveRef() override;
    bool Rewrite(const char* skip = nullptr) override;
    bool Backup(const std::string& dest) const override;
    void Flush() override;
    void Close() override;
    bool PeriodicFlush() override;
    void IncrementUpdateCounter() override;
    void ReloadDbEnv() override;
    std::string Filename() override;
    std::string Format() override;
    std::unique_ptr<wallet::DatabaseBatch> MakeBatch(bool flush_on_close = true) override;

private:
    class Batch;

    wallet::WalletDatabase& m_inner;
};

/** A fixture with one wallet file under the temporary directory. */
class WalletFileTest : public WalletStorageTest
{
protected:
    fs::path WalletDir() const { return Dir() / "w"; }
    fs::path WalletFile() const { return WalletDir() / "wallet.dat"; }
    std::unique_ptr<wallet::SQLiteDatabase> OpenWallet();
    /** Every record of the file (closed first) as "KEYHEX VALUEHEX" lines, by key. */
    std::vector<std::string> Dump();
};

} // namespace test

#endif // ZELNO_TEST_WALLET_WALLETBATCH_TEST_UTIL_H
