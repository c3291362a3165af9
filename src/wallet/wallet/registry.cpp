// The process-wide list of loaded wallets, the load callbacks, the release
// protocol and the start-up setting "wallet".

#include <wallet/wallet.h>

#include <interfaces/wallet.h>

#include <univalue.h>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <list>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <mutex>

namespace wallet {

namespace {

RecursiveMutex cs_wallets;
std::vector<std::shared_ptr<CWallet>> vpwallets;
// A list, so that a registration's position stays valid while others come and go.
std::list<LoadWalletCallback> g_load_wallet_fns;

// Leaf lock: nothing else is taken while it is held.
std::mutex g_wallet_release_mutex;
std::condition_variable g_wallet_release_cv;
std::set<std::string> g_unloading_wallet_set;

} // namespace

void UpdateWalletSetting(interfaces::Chain& chain, const std::string& wallet_name, std::optional<bool> load_on_start,
                         std::vector<bilingual_str>& warnings)
{
    if (!load_on_start) return;
    if (*load_on_start) {
        if (!AddWalletSetting(chain, wallet_name)) {
            warnings.emplace_back(Untranslated("Wallet load on startup setting could not be updated, so wallet may "
                                               "not be loaded next node startup."));
        }
    } else if (!RemoveWalletSetting(chain, wallet_name)) {
        warnings.emplace_back(Untranslated("Wallet load on startup setting could not be updated, so wallet may "
                                           "still be loaded next node startup."));
    }
}

bool AddWalletSetting(interfaces::Chain& chain, const std::string& wallet_name)
{
    UniValue setting = chain.getRwSetting("wallet");
    if (!setting.isArray()) setting.setArray();
    for (const UniValue& value : setting.getValues()) {
        if (value.isStr() && value.get_str() == wallet_name) return true;
    }
    setting.push_back(UniValue(wallet_name));
    return chain.updateRwSetting("wallet", setting);
}

bool RemoveWalletSetting(interfaces::Chain& chain, const std::string& wallet_name)
{
    const UniValue setting = chain.getRwSetting("wallet");
    if (!setting.isArray()) return true;
    UniValue kept(UniValue::VARR);
    for (const UniValue& value : setting.getValues()) {
        if (!value.isStr() || value.get_str() != wallet_name) kept.push_back(value);
    }
    if (kept.size() == setting.size()) return true;
    return chain.updateRwSetting("wallet", kept);
}

bool AddWallet(const std::shared_ptr<CWallet>& wallet)
{
    LOCK(cs_wallets);
    assert(wallet);
    if (std::find(vpwallets.begin(), vpwallets.end(), wallet) != vpwallets.end()) return false;
    vpwallets.push_back(wallet);
    wallet->ConnectScriptPubKeyManNotifiers();
    wallet->NotifyCanGetAddressesChanged();
    return true;
}

bool RemoveWallet(const std::shared_ptr<CWallet>& wallet, std::optional<bool> load_on_start,
                  std::vector<bilingual_str>& warnings)
{
    assert(wallet);
    interfaces::Chain& chain = wallet->chain();
    const std::string name = wallet->GetName();

    // Unregister the notification proxy (and its share) whether or not it is listed.
    // Taken out under the wallet lock, so two removals of one wallet never both
    // destroy it; destroyed outside it, as unregistering waits for notifications
    // that take that lock.
    std::unique_ptr<interfaces::Handler> handler;
    {
        LOCK(wallet->m_wallet_lock);
        handler = std::move(wallet->m_chain_notifications_handler);
    }
    handler.reset();
    LOCK(cs_wallets);
    const auto it = std::find(vpwallets.begin(), vpwallets.end(), wallet);
    if (it == vpwallets.end()) return false;
    vpwallets.erase(it);
    UpdateWalletSetting(chain, name, load_on_start, warnings);
    return true;
}

bool RemoveWallet(const std::shared_ptr<CWallet>& wallet, std::optional<bool> load_on_start)
{
    std::vector<bilingual_str> warnings;
    return RemoveWallet(wallet, load_on_start, warnings);
}

std::vector<std::shared_ptr<CWallet>> GetWallets()
{
    LOCK(cs_wallets);
    return vpwallets;
}

std::shared_ptr<CWallet> GetWallet(const std::string& name)
{
    LOCK(cs_wallets);
    for (const auto& wallet : vpwallets) {
        if (wallet->GetName() == name) return wallet;
    }
    return nullptr;
}

std::unique_ptr<interfaces::Handler> HandleLoadWallet(LoadWalletCallback callback)
{
    LOCK(cs_wallets);
    const auto it = g_load_wallet_fns.emplace(g_load_wallet_fns.end(), std::move(callback));
    return interfaces::MakeHandler([it] {
        LOCK(cs_wallets);
        g_load_wallet_fns.erase(it);
    });
}

void NotifyWalletLoaded(const std::function<std::unique_ptr<interfaces::Wallet>()>& make_interface)
{
    LOCK(cs_wallets);
    for (const LoadWalletCallback& callback : g_load_wallet_fns) callback(make_interface());
}

void ReleaseWallet(CWallet* wallet)
{
    const std::string name = wallet->GetName();
    wallet->WalletLogPrintf("Releasing wallet\n");
    assert(wallet->m_database);
    wallet->m_database->Flush();
    delete wallet;
    // What its load derived (up to about a gigabyte) goes back to the system,
    // not only to the allocator, for the next load to use.
#if defined(__GLIBC__)
    malloc_trim(0);
#endif

    {
        std::lock_guard<std::mutex> lock(g_wallet_release_mutex);
        if (g_unloading_wallet_set.erase(name) == 0) return;
    }
    g_wallet_release_cv.notify_all();
}

void UnloadWallet(std::shared_ptr<CWallet>&& wallet)
{
    const std::string name = wallet->GetName();
    {
        // A wallet of the same name may still be finishing its release (its file
        // already closed, so a new one could open it): wait for that first.
        std::unique_lock<std::mutex> lock(g_wallet_release_mutex);
        g_wallet_release_cv.wait(lock, [&] { return g_unloading_wallet_set.count(name) == 0; });
        g_unloading_wallet_set.insert(name);
    }
    wallet->NotifyUnload();
    wallet.reset();
    {
        std::unique_lock<std::mutex> lock(g_wallet_release_mutex);
        g_wallet_release_cv.wait(lock, [&] { return g_unloading_wallet_set.count(name) == 0; });
    }
}

} // namespace wallet
