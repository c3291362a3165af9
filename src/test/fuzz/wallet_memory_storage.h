#ifndef ZELNO_TEST_FUZZ_WALLET_MEMORY_STORAGE_H
#define ZELNO_TEST_FUZZ_WALLET_MEMORY_STORAGE_H

#include <wallet/scriptpubkeyman.h>
#include <wallet/sqlite.h>

#include <memory>
#include <string>

namespace fuzz_wallet {

/** What a key manager needs of its wallet, for fuzz targets: a plain, unlocked
 *  wallet with no flags over an in-memory database. */
class MemoryStorage : public wallet::WalletStorage
{
public:
    MemoryStorage() : m_db(wallet::CreateMockWalletDatabase()) {}
    std::string GetDisplayName() const override { return "[fuzz]"; }
    wallet::WalletDatabase& GetDatabase() const override { return *m_db; }
    bool IsWalletFlagSet(uint64_t) const override { return false; }
    void UnsetBlankWalletFlag(wallet::WalletBatch&) override {}
    bool CanSupportFeature(enum wallet::WalletFeature) const override { return true; }
    void SetMinVersion(enum wallet::WalletFeature, wallet::WalletBatch*) override {}
    const SecureBytes& GetEncryptionKey() const override { return m_key; }
    bool HasEncryptionKeys() const override { return false; }
    bool IsLocked() const override { return false; }

private:
    std::unique_ptr<wallet::SQLiteDatabase> m_db;
    SecureBytes m_key;
};

} // namespace fuzz_wallet

#endif // ZELNO_TEST_FUZZ_WALLET_MEMORY_STORAGE_H
