/*
 * Keeps the wallet object's basic state: its database handle, last processed block, flag word,
 * version and lock state. Setting or clearing a flag changes the atomic word under the wallet
 * lock, then writes the whole word; a failed write puts the old word back and throws. The last
 * block's hash is held twice, once under the wallet lock and once under a small mutex for readers
 * that must not wait for that lock. Releasing the wallet lock runs the hook that remakes the
 * balance and listing views.
 */
#include <wallet/wallet.h>
#include <wallet/rpcwallet/listing_snapshot.h>
#include <wallet/wallet/published_balances.h>
#include <wallet/wallet/write_failure.h>

#include <cassert>
#include <stdexcept>
#include <utility>

namespace wallet {

const std::map<std::string, WalletFlags> WALLET_FLAG_MAP{
    {"avoid_reuse", WALLET_FLAG_AVOID_REUSE},
    {"blank", WALLET_FLAG_BLANK_WALLET},
    {"key_origin_metadata", WALLET_FLAG_KEY_ORIGIN_METADATA},
    {"last_hardened_xpub_cached", WALLET_FLAG_LAST_HARDENED_XPUB_CACHED},
    {"disable_private_keys", WALLET_FLAG_DISABLE_PRIVATE_KEYS},
    {"descriptor_wallet", WALLET_FLAG_DESCRIPTORS},
    {"external_signer", WALLET_FLAG_EXTERNAL_SIGNER},
};

const std::map<uint64_t, std::string> WALLET_FLAG_CAVEATS{
    {WALLET_FLAG_AVOID_REUSE,
     "You need to rescan the blockchain in order to correctly mark used destinations in the past. Until this is "
     "done, some destinations may be considered unused, even if the opposite is the case."},
};

CWallet::CWallet(interfaces::Chain* chain, const std::string& name, std::unique_ptr<WalletDatabase> database)
    : m_chain(chain), m_name(name), m_database(std::move(database))
{
    assert(static_cast<bool>(m_database));
    // The one release hook: the views readers answer from without the lock.
    m_wallet_lock.OnRelease(
        [](void* wallet) noexcept {
            // The lambda captures nothing, so the wallet arrives as the pointer registered with
            // it. It is noexcept: an exception escaping either call below would end the process.
            const CWallet& w = *static_cast<const CWallet*>(wallet);
            RemakeBalancesAtRelease(w);
            RemakeListingAtRelease(w);
        },
        this);
}

CWallet::~CWallet()
{
    // Every listener must be gone before the wallet is.
    assert(NotifyUnload.empty());
}

interfaces::Chain& CWallet::chain() const
{
    assert(m_chain);
    return *m_chain;
}

int CWallet::GetLastBlockHeight() const
{
    AssertLockHeld(m_wallet_lock);
    assert(m_last_block_processed_height >= 0);
    return m_last_block_processed_height;
}

uint256 CWallet::GetLastBlockHash() const
{
    AssertLockHeld(m_wallet_lock);
    assert(m_last_block_processed_height >= 0);
    return m_last_block_processed;
}

void CWallet::SetLastBlockProcessed(int height, const uint256& hash)
{
    AssertLockHeld(m_wallet_lock);
    // Must run while m_last_block_processed_height still has its old value, which the comparison
    // below needs too.
    NoteLastBlockMoving(height);
    // A lower tip can take back what a confirmed spender decided.
    if (height < m_last_block_processed_height &&
        (m_unspent.max_spender_height > height + 1 || m_unspent.max_coinbase_spender_height > height)) {
        // Going from height 110 to 108, a highest spender at 110 makes the index stale and one at
        // 109 does not; for a coinbase's spender 109 is already enough.
        MarkUnspentStale();
    }
    m_last_block_processed_height = height;
    m_last_block_processed = hash;
    // Nested inside the wallet lock, while LastBlockSeen takes this mutex alone.
    LOCK(m_last_block_seen_mutex);
    m_last_block_seen = hash;
}

uint256 CWallet::LastBlockSeen() const
{
    LOCK(m_last_block_seen_mutex);
    return m_last_block_seen;
}

std::string CWallet::GetDisplayName() const
{
    return "[" + (m_name.empty() ? std::string{"default wallet"} : m_name) + "]";
}

WalletDatabase& CWallet::GetDatabase() const
{
    assert(static_cast<bool>(m_database));
    return *m_database;
}

void CWallet::Flush() { m_database->Flush(); }

void CWallet::Close()
{
    // Raised before the database closes, so that no thread finds it closed by this call with the
    // flag still false.
    m_database_closed = true;
    m_database->Close();
}

bool CWallet::BackupWallet(const std::string& dest) const { return m_database->Backup(dest); }

bool CWallet::IsWalletFlagSet(uint64_t flag) const { return (m_wallet_flags & flag) != 0; }

void CWallet::SetWalletFlag(uint64_t flags)
{
    LOCK(m_wallet_lock);
    // fetch_or returns the previous word, needed both to undo a failed write and to see which bits
    // really changed.
    const uint64_t before = m_wallet_flags.fetch_or(flags);
    WalletBatch batch(GetDatabase());
    if (!batch.WriteWalletFlags(m_wallet_flags)) {
        // Memory keeps only what the file has.
        m_wallet_flags = before;
        throw std::runtime_error(NotStoredError(GetDatabase(), "the wallet flags",
                                                std::string(__func__) + ": writing wallet flags failed"));
    }
    // The cached available credits were counted under the old reuse rule.
    if ((before ^ m_wallet_flags) & WALLET_FLAG_AVOID_REUSE) MarkDirty();
}

void CWallet::UnsetWalletFlag(uint64_t flag)
{
    // The batch reads the connection's transaction state when made and closed,
    // which another thread's commit writes under the wallet lock.
    LOCK(m_wallet_lock);
    WalletBatch batch(GetDatabase());
    UnsetWalletFlagWithDB(batch, flag);
}

void CWallet::UnsetWalletFlagWithDB(WalletBatch& batch, uint64_t flag)
{
    // UnsetWalletFlag already holds this lock when it calls here, so the wallet lock has to be
    // recursive.
    LOCK(m_wallet_lock);
    // Clearing a flag that is already off still writes the word, but the XOR below then finds no
    // change and the cached amounts stay.
    const uint64_t before = m_wallet_flags.fetch_and(~flag);
    if (!batch.WriteWalletFlags(m_wallet_flags)) {
        m_wallet_flags = before;
        throw std::runtime_error(std::string(__func__) + ": writing wallet flags failed");
    }
    if ((before ^ m_wallet_flags) & WALLET_FLAG_AVOID_REUSE) MarkDirty();
}

void CWallet::UnsetBlankWalletFlag(WalletBatch& batch) { UnsetWalletFlagWithDB(batch, WALLET_FLAG_BLANK_WALLET); }

// Just the upper 32 bits are compared: an unknown bit 40 is refused before anything changes, while
// an unknown bit 5 passes and stays in the word.
bool CWallet::LoadWalletFlags(uint64_t flags)
{
    LOCK(m_wallet_lock);
    // An unknown mandatory bit means the file needs newer software.
    if (((flags & KNOWN_WALLET_FLAGS) >> 32) ^ (flags >> 32)) return false;
    m_wallet_flags = flags;
    return true;
}

bool CWallet::AddWalletFlags(uint64_t flags)
{
    LOCK(m_wallet_lock);
    assert(((flags & KNOWN_WALLET_FLAGS) >> 32) == (flags >> 32));
    // Memory changes only after the write, so a failure leaves the old word.
    if (!WalletBatch(GetDatabase()).WriteWalletFlags(flags)) {
        throw std::runtime_error(std::string(__func__) + ": writing wallet flags failed");
    }
    // The assertion above made the same check of the mandatory bits, so this returns true.
    return LoadWalletFlags(flags);
}

bool CWallet::CanSupportFeature(enum WalletFeature feature) const
{
    AssertLockHeld(m_wallet_lock);
    return IsFeatureSupported(m_wallet_version, feature);
}

void CWallet::SetMinVersion(enum WalletFeature feature, WalletBatch* batch)
{
    LOCK(m_wallet_lock);
    // The version can only rise here; a feature at or below the present one changes and writes
    // nothing.
    if (m_wallet_version >= feature) return;
    m_wallet_version = feature;
    // Versions up to encryption stay in memory: older software reads such files.
    if (m_wallet_version > FEATURE_ENCRYPTION) {
        if (batch) {
            batch->WriteMinVersion(m_wallet_version);
        } else {
            WalletBatch(GetDatabase()).WriteMinVersion(m_wallet_version);
        }
    }
}

const SecureBytes& CWallet::GetEncryptionKey() const { return m_master_key; }

bool CWallet::HasEncryptionKeys() const { return !m_master_keys.empty(); }

bool CWallet::IsLocked() const
{
    // Has to come first: m_master_key starts out empty, so an unencrypted wallet would otherwise
    // read as locked.
    if (!IsCrypted()) return false;
    // A signer's thread must not wait for the wallet lock here, because Lock() may hold it while
    // waiting for that signer to finish. The hold keeps the master key unchanged, which is what
    // allows reading it without the lock.
    if (KeyUseHold::HeldOn(*this)) return m_master_key.empty();
    LOCK(m_wallet_lock);
    return m_master_key.empty();
}

} // namespace wallet
