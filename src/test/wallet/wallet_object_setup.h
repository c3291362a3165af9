#ifndef ZELNO_TEST_WALLET_WALLET_OBJECT_SETUP_H
#define ZELNO_TEST_WALLET_WALLET_OBJECT_SETUP_H

// Wallet objects over real SQLite files in a temporary directory. The file is
// reached through a counting database, so that a test can fail the writes of one
// record type and close the file for the sqlite3 tool while the wallet lives.

#include <key.h>
#include <test/wallet/keyman_test_storage.h>
#include <test/wallet/wallet_test_setup.h>
#include <util/strencodings.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace test {

class WalletObjectTest : public WalletStorageTest
{
protected:
    /** A wallet named name over a new file in its own directory below the test's. */
    std::unique_ptr<wallet::CWallet> MakeWallet(const std::string& name = "w", interfaces::Chain* chain = nullptr)
    {
        m_wallet_dir = Dir() / (name.empty() ? "default" : name);
        fs::create_directories(m_wallet_dir);
        auto db = std::make_unique<CountingDatabase>(Open(m_wallet_dir));
        m_db = db.get();
        return std::make_unique<wallet::CWallet>(chain, name, std::move(db));
    }

    fs::path File() const { return m_wallet_dir / "wallet.dat"; }
    CountingDatabase& Db() { return *m_db; }

    /** Runs sql on the file with the sqlite3 tool, the wallet's connection closed
     *  meanwhile. */
    std::string Sql(const std::string& sql)
    {
        m_db->SetInner(nullptr);
        const std::string out = Sqlite3(File(), sql);
        m_db->SetInner(Open(m_wallet_dir));
        return out;
    }
    /** The hex value of the record with this type and hex key fields ("" if none). */
    std::string RecordHex(const std::string& type, const std::string& key_hex = "")
    {
        const std::string key = HexStr(std::vector<unsigned char>{static_cast<unsigned char>(type.size())}) +
                                HexStr(std::vector<unsigned char>(type.begin(), type.end())) + key_hex;
        std::string out = Sql("SELECT lower(hex(value)) FROM main WHERE lower(hex(key)) = '" + key + "'");
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    /** How many records of this type the file holds. */
    int CountRecords(const std::string& type)
    {
        const std::string prefix = HexStr(std::vector<unsigned char>{static_cast<unsigned char>(type.size())}) +
                                   HexStr(std::vector<unsigned char>(type.begin(), type.end()));
        return std::stoi(Sql("SELECT count(*) FROM main WHERE lower(hex(substr(key, 1, " +
                             std::to_string(type.size() + 1) + "))) = '" + prefix + "'"));
    }

    static std::unique_ptr<wallet::WalletDatabase> Open(const fs::path& dir)
    {
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(dir, wallet::DatabaseOptions{}, status, error);
        if (!db) throw std::runtime_error("cannot open test wallet: " + error.original);
        return db;
    }

    fs::path m_wallet_dir;
    CountingDatabase* m_db{nullptr};
};

/** The same with the signing context running for the suite (as the key manager
 *  suites run it), for wallets that make keys. */
class WalletKeysTest : public WalletObjectTest
{
protected:
    // One owner of the context for the process, so suites run in any order.
    static void SetUpTestSuite() { InitValidationOnce(); }
};

} // namespace test

#endif // ZELNO_TEST_WALLET_WALLET_OBJECT_SETUP_H
