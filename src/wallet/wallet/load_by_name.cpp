// Loading and creating a wallet by its name: the database, the wallet object,
// the registry, the start and the start-up setting, with the set of names being
// loaded right now; a failed creation takes back what it put on disk.

#include <wallet/wallet.h>

#include <sync.h>
#include <util/strprintf.h>
#include <util/translation.h>

#include <exception>
#include <set>

namespace wallet {

namespace {

// Leaf lock: nothing else is taken while it is held.
Mutex g_loading_wallet_mutex;
std::set<std::string> g_loading_wallet_set; // under g_loading_wallet_mutex

/** Erases the name it was given from the loading set when it goes. */
class LoadingNameGuard
{
public:
    explicit LoadingNameGuard(std::string name) : m_name(std::move(name)) {}
    ~LoadingNameGuard()
    {
        LOCK(g_loading_wallet_mutex);
        g_loading_wallet_set.erase(m_name);
    }
    LoadingNameGuard(const LoadingNameGuard&) = delete;
    LoadingNameGuard& operator=(const LoadingNameGuard&) = delete;

private:
    const std::string m_name;
};

bilingual_str Prefixed(const char* prefix, const bilingual_str& error)
{
    return Untranslated(prefix) + Untranslated(" ") + error;
}

/** What a creation at wallet_path will have made: the highest directory on the
 *  way that does not exist yet, or else the data file and its journal when they
 *  do not exist yet. Removes them when dismissed unkept. */
class CreatedPaths
{
public:
    explicit CreatedPaths(const fs::path& wallet_path)
    {
        fs::path missing;
        for (fs::path p = wallet_path; !p.empty() && !Exists(p); p = p.parent_path()) {
            missing = p;
            if (p == p.parent_path()) break;
        }
        if (!missing.empty()) {
            m_paths.push_back(missing);
            return;
        }
        const fs::path data_file = SQLiteDataFile(wallet_path);
        for (const fs::path& file : {data_file, fs::path(data_file.string() + "-journal")}) {
            if (!Exists(file)) m_paths.push_back(file);
        }
    }
    void RemoveAll()
    {
        for (const fs::path& path : m_paths) {
            boost::system::error_code ec;
            fs::remove_all(path, ec);
            if (ec) LogPrintf("Could not remove %s after a failed wallet creation: %s\n", path.string(), ec.message());
        }
        m_paths.clear();
    }

private:
    static bool Exists(const fs::path& path)
    {
        boost::system::error_code ec;
        return fs::symlink_status(path, ec).type() != fs::file_not_found;
    }
    std::vector<fs::path> m_paths;
};

/** Takes a wallet made by this call back out when the call fails: unlisted, off
 *  the chain's notifications, destroyed before the call returns, and its new
 *  files removed. */
class CreationRollback
{
public:
    CreationRollback(std::shared_ptr<CWallet>& wallet, CreatedPaths* paths) : m_wallet(wallet), m_paths(paths) {}
    ~CreationRollback()
    {
        if (m_kept) return;
        if (m_wallet) {
            if (m_listed) {
                RemoveWallet(m_wallet, std::nullopt);
            } else {
                m_wallet->m_chain_notifications_handler.reset();
            }
            // Other shares (a notification still queued) may outlive this call and
            // keep the file locked: wait until the wallet is destroyed, so that the
            // name loads again as soon as the failure is answered.
            UnloadWallet(std::move(m_wallet));
        }
        if (m_paths) m_paths->RemoveAll();
    }
    CreationRollback(const CreationRollback&) = delete;
    CreationRollback& operator=(const CreationRollback&) = delete;

    void Listed() { m_listed = true; }
    void Keep() { m_kept = true; }

private:
    std::shared_ptr<CWallet>& m_wallet;
    CreatedPaths* const m_paths;
    bool m_listed{false};
    bool m_kept{false};
};

} // namespace

std::shared_ptr<CWallet> LoadWallet(interfaces::Chain& chain, const std::string& name,
                                    std::optional<bool> load_on_start, const DatabaseOptions& options,
                                    DatabaseStatus& status, bilingual_str& error,
                                    std::vector<bilingual_str>& warnings)
{
    {
        LOCK(g_loading_wallet_mutex);
        if (!g_loading_wallet_set.insert(name).second) {
            // The other load owns the entry.
            error = Untranslated("Wallet already loading.");
            status = DatabaseStatus::LOAD_FAILED;
            return nullptr;
        }
    }
    const LoadingNameGuard loading(name);

    if (GetWallet(name)) {
        error = Untranslated(strprintf("Wallet \"%s\" is already loaded.", name));
        status = DatabaseStatus::ALREADY_LOADED;
        return nullptr;
    }

    std::shared_ptr<CWallet> wallet;
    CreationRollback rollback(wallet, nullptr);
    try {
        std::unique_ptr<WalletDatabase> database = MakeWalletDatabase(name, options, status, error);
        if (!database) {
            error = Prefixed("Wallet file verification failed.", error);
            return nullptr;
        }
        chain.initMessage(_("Loading wallet…").translated);
        wallet = CWallet::Create(&chain, name, std::move(database), options.creation_flags, error, warnings);
        if (!wallet) {
            error = Prefixed("Wallet loading failed.", error);
            status = DatabaseStatus::LOAD_FAILED;
            return nullptr;
        }
        if (!wallet->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
            warnings.push_back(_("The legacy wallet type is being deprecated and support for opening legacy "
                                 "wallets will be removed in the future."));
        }
        AddWallet(wallet);
        rollback.Listed();
        wallet->postInitProcess();
        UpdateWalletSetting(chain, name, load_on_start, warnings);
    } catch (const std::exception& e) {
        error = Untranslated(e.what());
        status = DatabaseStatus::LOAD_FAILED;
        return nullptr;
    }
    rollback.Keep();
    return wallet;
}

std::shared_ptr<CWallet> CreateWallet(interfaces::Chain& chain, const std::string& name,
                                      std::optional<bool> load_on_start, DatabaseOptions& options,
                                      DatabaseStatus& status, bilingual_str& error,
                                      std::vector<bilingual_str>& warnings)
{
    uint64_t flags = options.creation_flags;
    if (flags & WALLET_FLAG_DESCRIPTORS) options.required_format = DatabaseFormat::SQLITE;
    const bool blank_requested = (flags & WALLET_FLAG_BLANK_WALLET) != 0;
    const SecureString& passphrase = options.creation_passphrase;
    // A wallet born encrypted gets its keys only after encryption.
    if (!passphrase.empty()) flags |= WALLET_FLAG_BLANK_WALLET;

    const auto refuse = [&](const std::string& text) -> std::shared_ptr<CWallet> {
        error = Untranslated(text);
        status = DatabaseStatus::CREATE_FAILED;
        return nullptr;
    };
    if ((flags & WALLET_FLAG_EXTERNAL_SIGNER) && !(flags & WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        return refuse("Private keys must be disabled when using an external signer");
    }
    if ((flags & WALLET_FLAG_EXTERNAL_SIGNER) && !(flags & WALLET_FLAG_DESCRIPTORS)) {
        return refuse("Descriptor support must be enabled when using an external signer");
    }
    // Before the database, so that the refusal leaves nothing on disk.
    if (!passphrase.empty() && (flags & WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        return refuse("Passphrase provided but private keys are disabled. A passphrase is only used to encrypt "
                      "private keys, so cannot be used for wallets with private keys disabled.");
    }

    CreatedPaths created(fsbridge::AbsPathJoin(GetWalletDir(), fs::path(name)));
    std::shared_ptr<CWallet> wallet;
    CreationRollback rollback(wallet, &created);

    std::unique_ptr<WalletDatabase> database = MakeWalletDatabase(name, options, status, error);
    if (!database) {
        error = Prefixed("Wallet file verification failed.", error);
        status = DatabaseStatus::VERIFY_FAILED;
        return nullptr;
    }
    chain.initMessage(_("Loading wallet…").translated);
    wallet = CWallet::Create(&chain, name, std::move(database), flags, error, warnings);
    if (!wallet) {
        error = Prefixed("Wallet creation failed.", error);
        status = DatabaseStatus::CREATE_FAILED;
        return nullptr;
    }

    if (!passphrase.empty()) {
        bilingual_str encrypt_error;
        if (!wallet->EncryptWallet(passphrase, encrypt_error)) {
            error = Prefixed("Error: Wallet created but failed to encrypt.", encrypt_error);
            status = DatabaseStatus::ENCRYPT_FAILED;
            return nullptr;
        }
        if (!blank_requested) {
            if (!wallet->Unlock(passphrase)) {
                error = Untranslated("Error: Wallet was encrypted but could not be unlocked");
                status = DatabaseStatus::ENCRYPT_FAILED;
                return nullptr;
            }
            if (!wallet->SetUpKeysAfterEncryption()) {
                wallet->Lock();
                return refuse("Unable to generate initial keys");
            }
            wallet->Lock();
        }
    }

    AddWallet(wallet);
    rollback.Listed();
    wallet->postInitProcess();
    UpdateWalletSetting(chain, name, load_on_start, warnings);
    rollback.Keep();
    status = DatabaseStatus::OK;
    return wallet;
}

} // namespace wallet
