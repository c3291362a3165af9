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
inline std::string RecordTypeOf(const CDataStream& key)
{
    if (key.empty()) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    const size_t len = bytes[0];
    if (len >= 253 || key.size() < 1 + len) return {};
    return std::string(reinterpret_cast<const char*>(bytes + 1), len);
}

/** A database over a real one that counts transactions and fails chosen writes. */
class CountingDatabase : public wallet::WalletDatabase
{
public:
    CountingDatabase() = default;
    explicit CountingDatabase(std::unique_ptr<wallet::WalletDatabase> inner) : m_inner(std::move(inner)) {}
    /** Swaps the underlying database (null closes it); counts and faults stay. */
    void SetInner(std::unique_ptr<wallet::WalletDatabase> inner) { m_inner = std::move(inner); }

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

    void Open() override { m_inner->Open(); }
    void AddRef() override {}
    void RemoveRef() override {}
    bool Rewrite(const char* skip = nullptr) override { return !fail_rewrite && m_inner->Rewrite(skip); }
    bool Backup(const std::string& dest) const override { return m_inner->Backup(dest); }
    void Flush() override { m_inner->Flush(); }
    void Close() override { m_inner->Close(); }
    bool PeriodicFlush() override { return m_inner->PeriodicFlush(); }
    void IncrementUpdateCounter() override { ++m_update_counter; }
    void ReloadDbEnv() override {}
    void RefuseWrites() override { m_inner->RefuseWrites(); }
    std::string Filename() override { return m_inner->Filename(); }
    std::string Format() override { return m_inner->Format(); }
    std::unique_ptr<wallet::DatabaseBatch> MakeBatch(bool flush_on_close = true) override
    {
        return std::make_unique<Batch>(*this, m_inner->MakeBatch(flush_on_close));
    }

private:
    class Batch : public wallet::DatabaseBatch
    {
    public:
        Batch(CountingDatabase& db, std::unique_ptr<wallet::DatabaseBatch> inner) : m_db(db), m_inner(std::move(inner)) {}
        bool ReadKey(CDataStream&& key, CDataStream& value) override { return m_inner->ReadKey(std::move(key), value); }
        bool WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite = true) override
        {
            if (!m_db.fail_record.empty() && RecordTypeOf(key) == m_db.fail_record) {
                if (m_db.fail_after <= 0) return false;
                --m_db.fail_after;
            }
            const std::string type = RecordTypeOf(key);
            if (!m_inner->WriteKey(std::move(key), std::move(value), overwrite)) return false;
            ++m_db.writes;
            ++m_db.record_writes[type];
            return true;
        }
        bool EraseKey(CDataStream&& key) override
        {
            if (!m_db.fail_erase_record.empty() && RecordTypeOf(key) == m_db.fail_erase_record) return false;
            if (!m_inner->EraseKey(std::move(key))) return false;
            ++m_db.writes;
            return true;
        }
        bool HasKey(CDataStream&& key) override { return m_inner->HasKey(std::move(key)); }
        void Flush() override { m_inner->Flush(); }
        void Close() override { m_inner->Close(); }
        bool StartCursor() override { return m_inner->StartCursor(); }
        bool ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete) override { return m_inner->ReadAtCursor(key, value, complete); }
        void CloseCursor() override { m_inner->CloseCursor(); }
        bool TxnBegin() override
        {
            if (m_db.fail_begin || !m_inner->TxnBegin()) return false;
            ++m_db.begins;
            return true;
        }
        bool TxnCommit() override
        {
            if (m_db.fail_commit || !m_inner->TxnCommit()) return false;
            ++m_db.commits;
            return true;
        }
        bool TxnAbort() override
        {
            if (!m_inner->TxnAbort()) return false;
            ++m_db.aborts;
            return true;
        }

    private:
        CountingDatabase& m_db;
        std::unique_ptr<wallet::DatabaseBatch> m_inner;
    };

    std::unique_ptr<wallet::WalletDatabase> m_inner;
};

/** The wallet side of a key manager. Flags and the version live in memory; the
 *  flag and minimum-version writes go to the file as the wallet's would. */
class KeymanTestStorage : public wallet::WalletStorage
{
public:
    /** Opens (creating) the wallet file in dir. */
    KeymanTestStorage(const fs::path& dir, std::string name = "test") : m_dir(dir), m_name(std::move(name)) { Reopen(); }

    std::string name() const { return m_name; }
    CountingDatabase& db() { return m_db; }
    fs::path File() const { return m_dir / "wallet.dat"; }

    /** Closes the file (so that sqlite3 or a second reader may open it). */
    void CloseDatabase() { m_db.SetInner(nullptr); }
    void Reopen()
    {
        m_db.SetInner(nullptr);
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto inner = wallet::MakeSQLiteDatabase(m_dir, wallet::DatabaseOptions{}, status, error);
        if (!inner) throw std::runtime_error("cannot open test wallet: " + error.original);
        m_db.SetInner(std::move(inner));
    }

    // --- State set by the test -----------------------------------------------------
    uint64_t flags{0};
    int version{wallet::FEATURE_LATEST};
    /** Flag writes fail (UnsetBlankWalletFlag then throws). */
    bool fail_flag_write{false};
    int blank_unsets{0};

    /** Encrypted and unlocked under a new random master key. */
    void Encrypt()
    {
        m_master_key.assign(32, 0);
        GetStrongRandBytes(m_master_key.data(), (int)m_master_key.size());
        m_saved_key = m_master_key;
        m_encrypted = true;
    }
    /** Encrypted under master_key, unlocked. */
    void EncryptWith(const SecureBytes& master_key)
    {
        m_master_key = master_key;
        m_saved_key = master_key;
        m_encrypted = true;
    }
    void Lock() { m_master_key.clear(); }
    void Unlock() { m_master_key = m_saved_key; }
    const SecureBytes& MasterKey() const { return m_saved_key; }

    // --- WalletStorage -------------------------------------------------------------
    std::string GetDisplayName() const override { return "[" + (m_name.empty() ? std::string("default wallet") : m_name) + "]"; }
    wallet::WalletDatabase& GetDatabase() const override { return m_db; }
    bool IsWalletFlagSet(uint64_t flag) const override { return (flags & flag) != 0; }
    void UnsetBlankWalletFlag(wallet::WalletBatch& batch) override
    {
        ++blank_unsets;
        flags &= ~uint64_t{wallet::WALLET_FLAG_BLANK_WALLET};
        if (fail_flag_write || !batch.WriteWalletFlags(flags)) {
            throw std::runtime_error(std::string("UnsetWalletFlagWithDB") + ": writing wallet flags failed");
        }
    }
    bool CanSupportFeature(enum wallet::WalletFeature feature) const override { return wallet::IsFeatureSupported(version, feature); }
    void SetMinVersion(enum wallet::WalletFeature feature, wallet::WalletBatch* batch = nullptr) override
    {
        if (version >= feature) return;
        version = feature;
        if (version <= wallet::FEATURE_ENCRYPTION) return;
        if (batch) {
            batch->WriteMinVersion(version);
        } else {
            wallet::WalletBatch(m_db).WriteMinVersion(version);
        }
    }
    const SecureBytes& GetEncryptionKey() const override { return m_master_key; }
    bool HasEncryptionKeys() const override { return m_encrypted; }
    bool IsLocked() const override { return m_encrypted && m_master_key.empty(); }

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
    KeymanTest() { fs::create_directories(WalletDir()); }

    // The signing context, as the node holds it from start-up on: one owner for
    // the process, so suites run in any order share it.
    static void SetUpTestSuite() { InitValidationOnce(); }

    fs::path WalletDir() const { return Dir() / "w"; }
    fs::path WalletFile() const { return WalletDir() / "wallet.dat"; }

    /** Every record of the closed file of storage, "KEYHEX VALUEHEX" by key. */
    std::vector<std::string> Dump(KeymanTestStorage& storage)
    {
        storage.CloseDatabase();
        std::vector<std::string> lines;
        std::istringstream ss(Sqlite3(storage.File(), "SELECT hex(key) || ' ' || hex(value) FROM main ORDER BY key"));
        for (std::string line; std::getline(ss, line);) lines.push_back(line);
        storage.Reopen();
        return lines;
    }

    /** How many records of this type the closed file of storage holds. */
    int CountRecords(KeymanTestStorage& storage, const std::string& type)
    {
        storage.CloseDatabase();
        const std::string prefix = HexStr(std::vector<unsigned char>{(unsigned char)type.size()}) +
                                   HexStr(std::vector<unsigned char>(type.begin(), type.end()));
        const std::string out = Sqlite3(storage.File(), "SELECT count(*) FROM main WHERE lower(hex(substr(key, 1, " +
                                                            std::to_string(type.size() + 1) + "))) = '" + prefix + "'");
        storage.Reopen();
        return std::stoi(out);
    }
};

} // namespace test

#endif // ZELNO_TEST_WALLET_KEYMAN_TEST_STORAGE_H
