#ifndef ZELNO_TEST_WALLET_KEYMAN_TEST_STORAGE_H
#define ZELNO_TEST_WALLET_KEYMAN_TEST_STORAGE_H

// What a key manager needs of its wallet, for tests until the wallet object
// exists: a WalletStorage over a real SQLite wallet file in a temporary directory,
// with the wallet's flags, version and encryption state (plain, encrypted and
// locked, encrypted and unlocked) set by the test. Its database passes everything
// to the file and counts transactions, and can fail the writes of one named
// record type to show what a failure in the middle of an operation leaves.

#include <key.h>
#include <pubkey.h>
#include <random.h>
#include <util/strencodings.h>
#include <test/lib_node/validation_fixture.h>
#include <test/wallet/walletbatch_test_util.h>
#include <wallet/crypter.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>
#include <wallet/walletutil.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test {

/** The record type at the start of a serialised record key ("" if unreadable). */
std::string RecordTypeOf(const CDataStream& key);

/** A database over a real one that counts transactions and fails chosen writes. */
class CountingDatabase : public wallet::WalletDatabase
{
public:
    CountingDatabase();
    explicit CountingDatabase(std::unique_ptr<wallet::WalletDatabase> inner);
    /** Swaps the underlying database (null closes it); counts and faults stay. */
    void SetInner(std::unique_ptr<wallet::WalletDatabase> inner);

    /** Transactions begun, committed and rolled back (successful calls only). */
    int begins{0};
    int commits{0};
    int aborts{0};
    /** Record writes and erases that reached the file. */
    int writes{0};
    /** Record writes that reached the file, by record type. */
    std::map<std::string, int> record_writes;
    /** Writes of this record type fail once fail_after of them have succeeded. */
    std::string fail_record;
    int fail_after{0};
    /** Erases of this record type fail. */
    std::string fail_erase_record;
    bool fail_commit{false};
    bool fail_begin{false};
    /** Rewrite fails without touching the file. */
    bool fail_rewrite{false};

    void FailWrites(const std::string& record, int after = 0)
    {
        fail_record = record;
        fail_after = after;
    }
    void ResetCounts()
    {
        begins = commits = aborts = writes = 0;
        record_writes.clear();
    }
    wallet::WalletDatabase& Inner() { return *m_inner; }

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
    void RefuseWrites(const std::string& after = "an earlier write to it failed") override;
    std::string RefusedAfter() const override;
    bool RewritePending() const override { return m_inner->RewritePending(); }
    bool FailureMayBeStored() const override { return m_inner->FailureMayBeStored(); }
    std::string Filename() override;
    std::string Format() override;
    std::unique_ptr<wallet::DatabaseBatch> MakeBatch(bool flush_on_close = true) override;

private:
    class Batch;

    std::unique_ptr<wallet::WalletDatabase> m_inner;
};

/** The wallet side of a key manager. Flags and the version live in memory; the
 *  flag and minimum-version writes go to the file as the wallet's would. */
class KeymanTestStorage : public wallet::WalletStorage
{
public:
    /** Opens (creating) the wallet file in dir. */
    KeymanTestStorage(const fs::path& dir, std::string name = "test");

    std::string name() const { return m_name; }
    CountingDatabase& db() { return m_db; }
    fs::path File() const { return m_dir / "wallet.dat"; }

    /** Closes the file (so that sqlite3 or a second reader may open it). */
    void CloseDatabase() { m_db.SetInner(nullptr); }
    void Reopen();

    // --- State set by the test -----------------------------------------------------
    uint64_t flags{0};
    int version{wallet::FEATURE_LATEST};
    /** Flag writes fail (UnsetBlankWalletFlag then throws). */
    bool fail_flag_write{false};
    int blank_unsets{0};

    /** Encrypted and unlocked under a new random master key. */
    void Encrypt();
    /** Encrypted under master_key, unlocked. */
    void EncryptWith(const SecureBytes& master_key);
    void Lock() { m_master_key.clear(); }
    void Unlock() { m_master_key = m_saved_key; }
    const SecureBytes& MasterKey() const { return m_saved_key; }

    // --- WalletStorage -------------------------------------------------------------
    std::string GetDisplayName() const override;
    wallet::WalletDatabase& GetDatabase() const override;
    bool IsWalletFlagSet(uint64_t flag) const override;
    void UnsetBlankWalletFlag(wallet::WalletBatch& batch) override;
    bool CanSupportFeature(enum wallet::WalletFeature feature) const override;
    void SetMinVersion(enum wallet::WalletFeature feature, wallet::WalletBatch* batch = nullptr) override;
    const SecureBytes& GetEncryptionKey() const override;
    bool HasEncryptionKeys() const override;
    bool IsLocked() const override;

private:
    fs::path m_dir;
    std::string m_name;
    mutable CountingDatabase m_db;
    bool m_encrypted{false};
    SecureBytes m_master_key;
    SecureBytes m_saved_key;
};

/** Regtest, a temporary directory with a log capture, and a test storage over
 *  the wallet file in its "w" directory. */
class KeymanTest : public WalletStorageTest
{
protected:
    KeymanTest();

    // The signing context, as the node holds it from start-up on: one owner for
    // the process, so suites run in any order share it.
    static void SetUpTestSuite() { InitValidationOnce(); }

    fs::path WalletDir() const { return Dir() / "w"; }
    fs::path WalletFile() const { return WalletDir() / "wallet.dat"; }

    /** Every record of the closed file of storage, "KEYHEX VALUEHEX" by key. */
    std::vector<std::string> Dump(KeymanTestStorage& storage);

    /** How many records of this type the closed file of storage holds. */
    int CountRecords(KeymanTestStorage& storage, const std::string& type);
};

} // namespace test

#endif // ZELNO_TEST_WALLET_KEYMAN_TEST_STORAGE_H
