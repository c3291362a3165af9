// Encrypting the wallet's keys under a passphrase, locking and unlocking, changing
// the passphrase, and the calibration of the key-derivation work to about 100 ms.

#include <wallet/wallet.h>

#include <node/abort.h>
#include <random.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace wallet {

namespace {

constexpr unsigned int MASTER_KEY_SIZE = 32;
/** The work of one derivation is aimed at this many milliseconds. */
constexpr double TARGET_DERIVE_MS = 100;

/** Milliseconds one derivation of record's salt and method with iterations takes. */
int64_t TimeDerivation(const SecureString& passphrase, const CMasterKey& record, unsigned int iterations)
{
    CCrypter crypter;
    const int64_t start = GetTimeMillis();
    crypter.SetKeyFromPassphrase(passphrase, record.vchSalt, iterations, record.nDerivationMethod);
    return GetTimeMillis() - start;
}

/** The iteration count for passphrase on record: the mean of two measured
 *  estimates for 100 ms, the first measured with the record's current count. */
unsigned int CalibrateIterations(const SecureString& passphrase, const CMasterKey& record)
{
    const unsigned int first_iterations = record.nDeriveIterations;
    const unsigned int first = DeriveIterationsEstimate(TARGET_DERIVE_MS * first_iterations,
                                                        TimeDerivation(passphrase, record, first_iterations));
    // A zero estimate derives nothing and scales to nothing.
    if (first == 0) return CombineDeriveIterations(0, 0);
    const uint32_t scaled = static_cast<uint32_t>(uint64_t{first} * 100);
    return CombineDeriveIterations(first, DeriveIterationsEstimate(scaled, TimeDerivation(passphrase, record, first)));
}

/** A master key a passphrase decrypted from the record of id. */
struct OpenedRecord {
    unsigned int id;
    SecureBytes master_key;
};

/** The master keys passphrase decrypts from records, in id order, derived with
 *  no lock held by this call: a key that cannot be set from the passphrase ends
 *  the walk, and so does a record it does not decrypt when stop_at_undecrypted
 *  (else that record is passed over). */
std::vector<OpenedRecord> OpenRecords(const SecureString& passphrase, const std::map<unsigned int, CMasterKey>& records,
                                      bool stop_at_undecrypted)
{
    std::vector<OpenedRecord> opened;
    CCrypter crypter;
    for (const auto& [id, record] : records) {
        if (!crypter.SetKeyFromPassphrase(passphrase, record.vchSalt, record.nDeriveIterations,
                                          record.nDerivationMethod)) {
            break;
        }
        SecureBytes master_key;
        if (!crypter.Decrypt(record.vchEncryptedKey, master_key)) {
            if (stop_at_undecrypted) break;
            continue;
        }
        opened.push_back({id, std::move(master_key)});
    }
    return opened;
}

bool SameRecord(const CMasterKey& a, const CMasterKey& b)
{
    return a.vchEncryptedKey == b.vchEncryptedKey && a.vchSalt == b.vchSalt &&
           a.nDerivationMethod == b.nDerivationMethod && a.nDeriveIterations == b.nDeriveIterations &&
           a.vchOtherParameters == b.vchOtherParameters;
}

/** Whether the records are still those a derivation started from. */
bool SameRecords(const std::map<unsigned int, CMasterKey>& a, const std::map<unsigned int, CMasterKey>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && SameRecord(x.second, y.second);
    });
}

} // namespace

unsigned int DeriveIterationsEstimate(double numerator, int64_t elapsed_ms)
{
    // A clock that stepped back measured nothing.
    if (elapsed_ms <= 0) return 0;
    const double quotient = std::trunc(numerator / static_cast<double>(elapsed_ms));
    if (!(quotient > 0)) return 0;
    if (quotient >= static_cast<double>(std::numeric_limits<unsigned int>::max())) {
        return std::numeric_limits<unsigned int>::max();
    }
    return static_cast<unsigned int>(quotient);
}

unsigned int CombineDeriveIterations(unsigned int first, unsigned int second)
{
    const uint32_t sum = static_cast<uint32_t>(first) + static_cast<uint32_t>(second);
    if (sum < 2 * DEFAULT_DERIVE_ITERATIONS) return DEFAULT_DERIVE_ITERATIONS;
    return sum / 2;
}

bool CWallet::EncryptWallet(const SecureString& passphrase, bilingual_str& error, bool* file_may_hold)
{
    if (file_may_hold) *file_may_hold = false;
    if (IsCrypted()) {
        error = Untranslated("Wallet is already encrypted.");
        return false;
    }
    SecureBytes master_key(MASTER_KEY_SIZE);
    GetStrongRandBytes(master_key.data(), MASTER_KEY_SIZE);

    CMasterKey record;
    record.vchSalt.resize(CRYPTER_SALT_SIZE);
    GetStrongRandBytes(record.vchSalt.data(), CRYPTER_SALT_SIZE);
    record.nDeriveIterations = CalibrateIterations(passphrase, record);
    WalletLogPrintf("Encrypting Wallet with an nDeriveIterations of %i\n", record.nDeriveIterations);

    CCrypter crypter;
    if (!crypter.SetKeyFromPassphrase(passphrase, record.vchSalt, record.nDeriveIterations, record.nDerivationMethod) ||
        !crypter.Encrypt(master_key, record.vchEncryptedKey)) {
        error = Untranslated("Wallet encryption failed: the master key could not be encrypted.");
        return false;
    }

    {
        LOCK(m_wallet_lock);
        WaitForKeyUsers();
        // Calibrated without the lock: another encryption may have come first.
        if (IsCrypted()) {
            error = Untranslated("Wallet is already encrypted.");
            return false;
        }
        const unsigned int previous_max_id = m_master_key_max_id;
        const unsigned int id = ++m_master_key_max_id;
        m_master_keys[id] = record;

        // The commit empties its journal and rewrites the file's freed parts,
        // which hold the plain keys it erased (WalletBatch's erase of a secret).
        auto batch = std::make_unique<WalletBatch>(GetDatabase());
        if (!batch->TxnBegin() || !batch->WriteMasterKey(id, record)) {
            // Nothing is encrypted yet: the wallet stays as it was.
            batch.reset();
            m_master_keys.erase(id);
            m_master_key_max_id = previous_max_id;
            error = Untranslated("Wallet encryption failed: the wallet file could not be written.");
            return false;
        }
        // What memory holds now, put back should the file stay plain: the running
        // wallet then shows what the file holds (plain, with its old seeds).
        const int previous_version = m_wallet_version;
        std::vector<std::function<void()>> restorers{KeyManagerSetRestorer()};
        for (const auto& [spk_id, spk_manager] : m_spk_managers) {
            if (std::function<void()> restore = spk_manager->KeysRestorer()) restorers.push_back(std::move(restore));
        }
        // The keys are encrypted and the seeds replaced in this one transaction: a
        // crash leaves the file plain with its old seeds, or encrypted with new
        // ones, never encrypted beside seeds that a copy made before still holds.
        bool encrypted = true;
        std::string reason;
        try {
            for (const auto& [spk_id, spk_manager] : m_spk_managers) {
                if (!spk_manager->Encrypt(master_key, batch.get())) {
                    encrypted = false;
                    break;
                }
            }
            if (encrypted) {
                SetMinVersion(FEATURE_ENCRYPTION, batch.get());
                Lock();
                bilingual_str seed_error;
                encrypted = Unlock(passphrase) && ReplaceSeedAfterEncryption(seed_error);
                reason = seed_error.original;
            }
        } catch (const std::exception& e) {
            encrypted = false;
            reason = e.what();
        }
        Lock();
        const bool committed = encrypted && batch->TxnCommit();
        batch.reset();
        // A commit whose last sync failed is in the file all the same: the
        // answer, and whether this object goes on, follow what the file holds.
        const EncryptionInFile in_file = committed                                         ? EncryptionInFile::ENCRYPTED
                                         : encrypted && GetDatabase().FailureMayBeStored() ? EncryptionInFile::UNKNOWN
                                                                                           : EncryptionInFile::UNENCRYPTED;
        if (in_file != EncryptionInFile::ENCRYPTED) {
            // A file known plain: memory goes back to it (the managers' keys, the
            // replaced seeds, the master key). Either way this object writes
            // nothing more, until loaded again; one that may hold either stops
            // the node.
            if (in_file == EncryptionInFile::UNENCRYPTED) {
                Lock();
                for (auto it = restorers.rbegin(); it != restorers.rend(); ++it) (*it)();
                m_master_keys.erase(id);
                m_master_key_max_id = previous_max_id;
                m_wallet_version = previous_version;
            }
            GetDatabase().RefuseWrites("its encryption failed");
            if (!reason.empty()) WalletLogPrintf("Wallet encryption failed: %s\n", reason);
            if (in_file == EncryptionInFile::UNKNOWN) {
                error = Untranslated("Wallet encryption failed. The wallet file reported a failure while storing the "
                                     "encryption and may hold it: keep the passphrase, which may be needed to open "
                                     "the wallet; restart the node to use it.");
            } else {
                error = Untranslated(ENCRYPTION_LEFT_PLAIN_ERROR);
            }
            if (file_may_hold) *file_may_hold = in_file == EncryptionInFile::UNKNOWN;
            WalletLogPrintf("%s\n", error.original);
            if (in_file == EncryptionInFile::UNKNOWN) AbortNode(error.original, error);
            return false;
        }
        if (GetDatabase().RewritePending()) {
            error = Untranslated("The wallet file could not be rewritten yet: freed parts of it may still hold plain "
                                 "keys until the rewrite, tried again after each write to the wallet and at each "
                                 "load, succeeds (getwalletinfo shows \"secrets_may_remain\" until then).");
            WalletLogPrintf("Wallet encryption: %s\n", error.original);
        }
        GetDatabase().ReloadDbEnv();
    }
    NotifyStatusChanged(this);
    return true;
}

bool CWallet::ReplaceSeedAfterEncryption(bilingual_str& error)
{
    AssertLockHeld(m_wallet_lock);
    const bool descriptors = IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS);
    LegacyScriptPubKeyMan* seed_holder = PQSeedHolder();
    try {
        if (seed_holder && seed_holder->IsHDEnabled()) {
            // A legacy manager makes its new seed with a new key pool and
            // post-quantum chain; the post-quantum manager its new seed, whose
            // look-ahead keys follow. Every key of the old seed stays: a copy of
            // the wallet made before may have handed any of them out.
            if (!seed_holder->SetupGeneration(/*force=*/true) || (descriptors && !seed_holder->TopUp())) {
                error = Untranslated("the new seed could not be set up");
                return false;
            }
        }
        if (descriptors && !IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET)) SetupDescriptorScriptPubKeyMans();
    } catch (const std::exception& e) {
        error = Untranslated(e.what());
        return false;
    }
    return true;
}

bool CWallet::SetUpKeysAfterEncryption()
{
    LOCK(m_wallet_lock);
    bilingual_str error;
    return InOneTransaction(error, [&] {
        if (IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
            SetupDescriptorScriptPubKeyMans();
            return true;
        }
        for (ScriptPubKeyMan* spk_manager : GetActiveScriptPubKeyMans()) {
            if (!spk_manager->SetupGeneration()) return false;
        }
        return true;
    });
}

bool CWallet::InOneTransaction(bilingual_str& error, const std::function<bool()>& steps)
{
    AssertLockHeld(m_wallet_lock);
    // What the steps add in memory goes again when the file does not keep it.
    const std::function<void()> restore = KeyManagerSetRestorer();

    WalletBatch batch(GetDatabase());
    if (!batch.TxnBegin()) {
        error = Untranslated("the database transaction could not be started");
        return false;
    }
    bool done = false;
    try {
        done = steps();
        if (!done) error = Untranslated("the new keys could not be set up");
    } catch (const std::exception& e) {
        error = Untranslated(e.what());
    }
    if (done && !batch.TxnCommit()) {
        error = Untranslated("the new keys could not be written");
        done = false;
    }
    if (!done) {
        batch.TxnAbort();
        restore();
    }
    return done;
}

bool CWallet::Unlock(const SecureString& passphrase, bool accept_no_keys, const std::function<void()>& on_unlock)
{
    // The derivations run with the wallet lock let go (unless the caller holds
    // it); under it the records must still be the ones derived from.
    for (;;) {
        const std::map<unsigned int, CMasterKey> records = WITH_LOCK(m_wallet_lock, return m_master_keys);
        const std::vector<OpenedRecord> opened = OpenRecords(passphrase, records, /*stop_at_undecrypted=*/false);
        LOCK(m_wallet_lock);
        if (!SameRecords(records, m_master_keys)) continue;
        for (const OpenedRecord& record : opened) {
            if (Unlock(record.master_key, accept_no_keys)) {
                UpgradeKeyMetadata();
                UpgradeDescriptorCache();
                TopUpReplacedPQSeeds();
                if (on_unlock) on_unlock();
                return true;
            }
        }
        return false;
    }
}

void CWallet::TopUpReplacedPQSeeds()
{
    AssertLockHeld(m_wallet_lock);
    LegacyScriptPubKeyMan* seed_holder = PQSeedHolder();
    if (!seed_holder) return;
    // The look-ahead of replaced post-quantum seeds follows what was seen used
    // while locked, and comes back where an earlier encryption erased it.
    unsigned int added = 0;
    if (!seed_holder->TopUpReplacedPQSeeds(&added)) return;
    // Transactions already held may pay the keys back: their cached amounts go.
    if (added > 0) MarkDirty();
}

bool CWallet::Unlock(const SecureBytes& master_key, bool accept_no_keys)
{
    {
        LOCK(m_wallet_lock);
        WaitForKeyUsers();
        for (const auto& [id, spk_manager] : m_spk_managers) {
            if (!spk_manager->CheckDecryptionKey(master_key, accept_no_keys)) return false;
        }
        m_master_key = master_key;
    }
    NotifyStatusChanged(this);
    return true;
}

bool CWallet::Lock()
{
    if (!IsCrypted()) return false;
    {
        LOCK(m_wallet_lock);
        WaitForKeyUsers();
        m_master_key.clear();
    }
    NotifyStatusChanged(this);
    return true;
}

bool CWallet::ChangeWalletPassphrase(const SecureString& old_passphrase, const SecureString& new_passphrase,
                                     bilingual_str* file_error)
{
    for (;;) {
        // The old passphrase's derivation, the calibration and the new one's run
        // with the wallet lock let go (unless the caller holds it), for each
        // record the old passphrase opens; under the lock the records must still
        // be the ones derived from, or it is all done again.
        const std::map<unsigned int, CMasterKey> records = WITH_LOCK(m_wallet_lock, return m_master_keys);
        const std::vector<OpenedRecord> opened = OpenRecords(old_passphrase, records, /*stop_at_undecrypted=*/true);
        std::vector<std::optional<CMasterKey>> rekeyed;
        for (const OpenedRecord& opened_record : opened) {
            CMasterKey record = records.at(opened_record.id);
            record.nDeriveIterations = CalibrateIterations(new_passphrase, record);
            CCrypter crypter;
            if (!crypter.SetKeyFromPassphrase(new_passphrase, record.vchSalt, record.nDeriveIterations,
                                              record.nDerivationMethod) ||
                !crypter.Encrypt(opened_record.master_key, record.vchEncryptedKey)) {
                rekeyed.emplace_back();
            } else {
                rekeyed.emplace_back(std::move(record));
            }
        }

        LOCK(m_wallet_lock);
        if (!SameRecords(records, m_master_keys)) continue;
        // Locked or not as the wallet is now, when the change takes effect: a
        // lock or unlock that answered while the keys were derived stands.
        const bool was_locked = IsLocked();
        Lock();
        for (size_t i = 0; i < opened.size(); ++i) {
            if (!Unlock(opened[i].master_key)) continue;
            const unsigned int id = opened[i].id;
            CMasterKey& record = m_master_keys.at(id);
            const CMasterKey previous = record;
            if (!rekeyed[i]) {
                Lock();
                return false;
            }
            record = *rekeyed[i];
            WalletLogPrintf("Wallet passphrase changed to an nDeriveIterations of %i\n", record.nDeriveIterations);
            WalletBatch batch(GetDatabase());
            // A write whose last sync failed yet is in the file (read back, made
            // durable) succeeds: memory and the answer follow what the file holds.
            if (!batch.WriteMasterKey(id, record)) {
                record = previous;
                Lock();
                const std::string text =
                    GetDatabase().FailureMayBeStored()
                        ? "Error: The wallet file reported a failure while storing the new passphrase and may hold it: "
                          "the old passphrase opens the wallet until it is loaded again, then the new one may be "
                          "needed. Keep both."
                        : "Error: The wallet file could not store the new passphrase; the old passphrase still opens "
                          "the wallet.";
                WalletLogPrintf("%s\n", text);
                if (!file_error) throw std::runtime_error(text);
                *file_error = Untranslated(text);
                return false;
            }
            if (was_locked) Lock();
            return true;
        }
        return false;
    }
}

} // namespace wallet
