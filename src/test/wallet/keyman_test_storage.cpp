/*
 * Puts a counting and fault-injecting layer over a real SQLite wallet file and offers it to a key
 * manager as its wallet. A batch from MakeBatch wraps a batch of the inner database: writes,
 * erases and transaction calls pass the owner's fault settings first, then the file, and are
 * counted only on success. Counters and faults live in the outer database, so they survive Reopen,
 * which swaps only the inner one. The fixture's Dump and CountRecords close the file, query it
 * with sqlite3 and reopen it. Between closing and reopening there is no inner database, so nothing
 * may use the file through the storage.
 */
#include <test/wallet/keyman_test_storage.h>

namespace test {

// The key starts with a length byte, then the type text: 05 66 6c 61 67 73 gives "flags".
std::string RecordTypeOf(const CDataStream& key)
{
    if (key.empty()) return {};
    // Read as unsigned, since a signed char of 200 would turn into a huge length.
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    const size_t len = bytes[0];
    // Values from 253 up mark the longer forms of a compact size, which are not read here. The
    // second test keeps the read inside the key: a length of 5 in a 4-byte key gives "".
    if (len >= 253 || key.size() < 1 + len) return {};
    return std::string(reinterpret_cast<const char*>(bytes + 1), len);
}

// Holds a reference to its database for faults and counters, so that database must outlive the
// batch.
class CountingDatabase::Batch : public wallet::DatabaseBatch
{
public:
    Batch(CountingDatabase& db, std::unique_ptr<wallet::DatabaseBatch> inner) : m_db(db), m_inner(std::move(inner)) {}
    bool ReadKey(CDataStream&& key, CDataStream& value) override { return m_inner->ReadKey(std::move(key), value); }
    bool WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite = true) override
    {
        // An empty fail_record switches the fault off. With fail_after 2, two matching writes pass
        // and bring it to 0; the third is refused before it reaches the file.
        if (!m_db.fail_record.empty() && RecordTypeOf(key) == m_db.fail_record) {
            if (m_db.fail_after <= 0) return false;
            --m_db.fail_after;
        }
        // Taken before the key is moved into the inner batch, after which its content can't be
        // relied on.
        const std::string type = RecordTypeOf(key);
        if (!m_inner->WriteKey(std::move(key), std::move(value), overwrite)) return false;
        ++m_db.writes;
        ++m_db.record_writes[type];
        return true;
    }
    bool EraseKey(CDataStream&& key) override
    {
        // There is no countdown here: a matching erase fails until the field is cleared.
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
        // A forced failure returns before the inner commit is called, so a transaction begun there
        // stays open and can still be aborted.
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
    bool MarkSecretsReplaced() override { return m_inner->MarkSecretsReplaced(); }

private:
    CountingDatabase& m_db;
    std::unique_ptr<wallet::DatabaseBatch> m_inner;
};

CountingDatabase::CountingDatabase() = default;
CountingDatabase::CountingDatabase(std::unique_ptr<wallet::WalletDatabase> inner) : m_inner(std::move(inner)) {}
void CountingDatabase::SetInner(std::unique_ptr<wallet::WalletDatabase> inner) { m_inner = std::move(inner); }

void CountingDatabase::Open() { m_inner->Open(); }
void CountingDatabase::AddRef() {}
void CountingDatabase::RemoveRef() {}
bool CountingDatabase::Rewrite(const char* skip) { return !fail_rewrite && m_inner->Rewrite(skip); }
bool CountingDatabase::Backup(const std::string& dest) const { return m_inner->Backup(dest); }
void CountingDatabase::Flush() { m_inner->Flush(); }
void CountingDatabase::Close() { m_inner->Close(); }
bool CountingDatabase::PeriodicFlush() { return m_inner->PeriodicFlush(); }
void CountingDatabase::IncrementUpdateCounter() { ++m_update_counter; }
void CountingDatabase::ReloadDbEnv() {}
void CountingDatabase::RefuseWrites(const std::string& after) { m_inner->RefuseWrites(after); }
std::string CountingDatabase::RefusedAfter() const { return m_inner->RefusedAfter(); }
std::string CountingDatabase::Filename() { return m_inner->Filename(); }
std::string CountingDatabase::Format() { return m_inner->Format(); }
std::unique_ptr<wallet::DatabaseBatch> CountingDatabase::MakeBatch(bool flush_on_close)
{
    return std::make_unique<Batch>(*this, m_inner->MakeBatch(flush_on_close));
}

KeymanTestStorage::KeymanTestStorage(const fs::path& dir, std::string name) : m_dir(dir), m_name(std::move(name)) { Reopen(); }

void KeymanTestStorage::Reopen()
{
    // The old database goes first, so its handle on the file is released before the same file is
    // opened again.
    m_db.SetInner(nullptr);
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto inner = wallet::MakeSQLiteDatabase(m_dir, wallet::DatabaseOptions{}, status, error);
    if (!inner) throw std::runtime_error("cannot open test wallet: " + error.original);
    m_db.SetInner(std::move(inner));
}

void KeymanTestStorage::Encrypt()
{
    m_master_key.assign(32, 0);
    GetStrongRandBytes(m_master_key.data(), (int)m_master_key.size());
    // Lock empties only m_master_key; this copy is what Unlock restores.
    m_saved_key = m_master_key;
    m_encrypted = true;
}

void KeymanTestStorage::EncryptWith(const SecureBytes& master_key)
{
    m_master_key = master_key;
    m_saved_key = master_key;
    m_encrypted = true;
}

std::string KeymanTestStorage::GetDisplayName() const { return "[" + (m_name.empty() ? std::string("default wallet") : m_name) + "]"; }
wallet::WalletDatabase& KeymanTestStorage::GetDatabase() const { return m_db; }
bool KeymanTestStorage::IsWalletFlagSet(uint64_t flag) const { return (flags & flag) != 0; }

void KeymanTestStorage::UnsetBlankWalletFlag(wallet::WalletBatch& batch)
{
    ++blank_unsets;
    // Inverted in 64 bits, so flags in the upper half survive the mask.
    flags &= ~uint64_t{wallet::WALLET_FLAG_BLANK_WALLET};
    if (fail_flag_write || !batch.WriteWalletFlags(flags)) {
        throw std::runtime_error(std::string("UnsetWalletFlagWithDB") + ": writing wallet flags failed");
    }
}

bool KeymanTestStorage::CanSupportFeature(enum wallet::WalletFeature feature) const { return wallet::IsFeatureSupported(version, feature); }

void KeymanTestStorage::SetMinVersion(enum wallet::WalletFeature feature, wallet::WalletBatch* batch)
{
    // The version only rises. Up to FEATURE_ENCRYPTION the change stays in memory; above it a
    // record is written, through the caller's batch if given and so within its open transaction.
    if (version >= feature) return;
    version = feature;
    if (version <= wallet::FEATURE_ENCRYPTION) return;
    if (batch) {
        batch->WriteMinVersion(version);
    } else {
        wallet::WalletBatch(m_db).WriteMinVersion(version);
    }
}

const SecureBytes& KeymanTestStorage::GetEncryptionKey() const { return m_master_key; }
bool KeymanTestStorage::HasEncryptionKeys() const { return m_encrypted; }
// A plain wallet has an empty key too, so the key alone does not decide.
bool KeymanTestStorage::IsLocked() const { return m_encrypted && m_master_key.empty(); }

KeymanTest::KeymanTest() { fs::create_directories(WalletDir()); }

std::vector<std::string> KeymanTest::Dump(KeymanTestStorage& storage)
{
    storage.CloseDatabase();
    std::vector<std::string> lines;
    std::istringstream ss(Sqlite3(storage.File(), "SELECT hex(key) || ' ' || hex(value) FROM main ORDER BY key"));
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    storage.Reopen();
    return lines;
}

int KeymanTest::CountRecords(KeymanTestStorage& storage, const std::string& type)
{
    storage.CloseDatabase();
    // For "flags" the prefix is 05666c616773, compared with the first 6 key bytes. The length byte
    // keeps "key" from also counting longer types that start with the same letters. HexStr writes
    // lower case and SQLite's hex upper case, hence lower().
    const std::string prefix = HexStr(std::vector<unsigned char>{(unsigned char)type.size()}) +
                               HexStr(std::vector<unsigned char>(type.begin(), type.end()));
    const std::string out = Sqlite3(storage.File(), "SELECT count(*) FROM main WHERE lower(hex(substr(key, 1, " +
                                                        std::to_string(type.size() + 1) + "))) = '" + prefix + "'");
    storage.Reopen();
    return std::stoi(out);
}

} // namespace test
