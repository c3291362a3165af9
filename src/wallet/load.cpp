/*
 * Takes the configured wallets from start-up checks to shutdown. Verification settles the wallet
 * directory, may list the unnamed wallet in the in-memory settings, and opens each database once
 * just to prove that it opens. Loading walks the -wallet values again and registers the resulting
 * wallets; starting, flushing, closing and unloading take their wallets from that registry and no
 * longer look at the -wallet options. In both passes a wallet that does not exist is skipped,
 * while another failure to open stops start-up with advice on how to start without that wallet.
 */
#include <wallet/load.h>

#include <fs.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <scheduler.h>
#include <univalue.h>
#include <util/args.h>
#include <util/strprintf.h>
#include <util/string.h>
#include <util/translation.h>
#include <wallet/walletdb.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <string>
#include <vector>

namespace wallet {
namespace {

/** The -wallet values from the settings file: run-time names, which must stay
 *  inside the wallet directory like the names of the commands that wrote them. */
std::vector<std::string> RwWalletSettings()
{
    // Copied out under the settings lock, so that callers can loop, open files and report errors
    // without holding it. A missing entry or one that is not an array gives an empty list, and
    // array elements that are not strings are passed over.
    std::vector<std::string> names;
    gArgs.LockSettings([&](util::Settings& settings) {
        const auto it = settings.rw_settings.find("wallet");
        if (it == settings.rw_settings.end() || !it->second.isArray()) return;
        for (const UniValue& value : it->second.getValues()) {
            if (value.isStr()) names.push_back(value.get_str());
        }
    });
    return names;
}

/** -walletdir made canonical; false after reporting. */
bool VerifyWalletDir(interfaces::Chain& chain)
{
    if (!gArgs.IsArgSet("-walletdir")) return true;
    const std::string value = gArgs.GetArg("-walletdir", "");
    const fs::path wallet_dir(value);
    boost::system::error_code ec;
    // The error_code overloads report through ec instead of throwing, so a missing directory ends
    // in initError and not in an exception.
    const fs::path canonical = fs::canonical(wallet_dir, ec);
    if (ec || !fs::exists(wallet_dir, ec)) {
        chain.initError(strprintf(_("Specified -walletdir \"%s\" does not exist"), value));
        return false;
    }
    if (!fs::is_directory(wallet_dir, ec)) {
        chain.initError(strprintf(_("Specified -walletdir \"%s\" is not a directory"), value));
        return false;
    }
    // On this system a path is absolute exactly when it begins at the root.
    if (value.empty() || value[0] != '/') {
        // Tested on the text as given, because the canonical path is absolute in any case. A
        // relative path gets this message only if it exists; a missing one was already reported as
        // not existing.
        chain.initError(strprintf(_("Specified -walletdir \"%s\" is a relative path"), value));
        return false;
    }
    // From here on the option holds the path with symbolic links and dot parts resolved: /data/./w
    // becomes /data/w when neither part is a link.
    gArgs.ForceSetArg("-walletdir", canonical.string());
    return true;
}

/** error, followed by how to start without the start-up wallet `name` that it stops:
 *  -nowallet, or leaving the wallet off the start-up list (settings.json's "wallet"
 *  entry) or out of the -wallet options, wherever it came from. The unnamed wallet
 *  also loads by itself when no -wallet option is given, so -nowallet alone is said. */
bilingual_str WithoutWalletAdvice(const bilingual_str& error, const std::string& name)
{
    // Trailing newlines go first, so that exactly one stands between the error and the advice. The
    // original and the translated text are trimmed separately because they may end differently.
    bilingual_str out = error;
    while (!out.original.empty() && out.original.back() == '\n') out.original.pop_back();
    while (!out.translated.empty() && out.translated.back() == '\n') out.translated.pop_back();
    const std::vector<std::string> listed = RwWalletSettings();
    fs::path settings;
    std::string leave;
    if (name.empty()) {
        leave = "";
    } else if (std::find(listed.begin(), listed.end(), name) != listed.end() && gArgs.GetSettingsPath(&settings)) {
        leave = strprintf(", or take it off the list of wallets loaded at start-up (the \"wallet\" entry of %s)",
                          settings.string());
    } else {
        leave = strprintf(", or without its option -wallet=%s", name);
    }
    const std::string wallet = name.empty() ? "the unnamed wallet" : strprintf("the wallet \"%s\"", name);
    return out + Untranslated("\n") +
           Untranslated(strprintf("To start without %s: start with -nowallet (no wallet is loaded at start-up; "
                                  "loadwallet loads one later)%s.",
                                  wallet, leave));
}

} // namespace

// The order matters: the directory is settled before wallet paths are joined to it, and the
// unnamed wallet is listed before the list is read. The first fatal error ends the check, so later
// wallets are not tried.
bool VerifyWallets(interfaces::Chain& chain)
{
    if (!VerifyWalletDir(chain)) return false;
    LogPrintf("Using wallet directory %s\n", GetWalletDir().string());
    chain.initMessage(_("Verifying wallet(s)…").translated);

    if (!gArgs.IsArgSet("-wallet")) {
        DatabaseOptions options;
        options.must_exist = true;
        // Verification is left to the loop below, which this probe only feeds: the unnamed wallet
        // is listed if its database opens, and the settings stay as they were if it does not.
        options.verify = false;
        DatabaseStatus status;
        bilingual_str error;
        if (MakeWalletDatabase("", options, status, error)) {
            // In memory only: the unnamed wallet is loaded like a named one.
            gArgs.LockSettings([](util::Settings& settings) {
                UniValue names(UniValue::VARR);
                names.push_back("");
                settings.rw_settings["wallet"] = names;
            });
        }
    }

    // Only names from the settings file are held to the run-time rule; the loop over all -wallet
    // values below tests the name itself just for NUL.
    for (const std::string& name : RwWalletSettings()) {
        if (!IsRunTimeWalletName(name)) {
            chain.initError(Untranslated(RunTimeWalletNameError(name)));
            return false;
        }
    }

    // Duplicates are found by joined path, not by spelling: with the directory /w, the values a
    // and /w/a are the same wallet.
    std::set<fs::path> seen;
    for (const std::string& name : gArgs.GetArgs("-wallet")) {
        // Read as a C string, such a name would end at the NUL and stand for a different path.
        if (name.find('\0') != std::string::npos) {
            chain.initError(Untranslated(RunTimeWalletNameError(name)));
            return false;
        }
        const fs::path path = fsbridge::AbsPathJoin(GetWalletDir(), fs::path(name));
        if (!seen.insert(path).second) {
            chain.initWarning(strprintf(_("Ignoring duplicate -wallet %s."), name));
            continue;
        }
        DatabaseOptions options;
        options.must_exist = true;
        options.verify = true;
        DatabaseStatus status;
        bilingual_str error;
        // The returned database is a temporary, destroyed before the next wallet is tried, so
        // LoadWallets can open the same file afresh.
        if (MakeWalletDatabase(name, options, status, error)) continue;
        if (status == DatabaseStatus::NOT_FOUND) {
            chain.initWarning(Untranslated(strprintf("Skipping -wallet path that doesn't exist. %s", error.original)));
            continue;
        }
        chain.initError(WithoutWalletAdvice(error, name));
        return false;
    }
    return true;
}

bool LoadWallets(interfaces::Chain& chain)
{
    // An exception becomes an initialisation error and false, like the other failures. Wallets
    // added before the failing one are not removed here.
    try {
        // By absolute path, as VerifyWallets warned: a second name for one file
        // would only fail on the file's lock.
        std::set<fs::path> done;
        for (const std::string& name : gArgs.GetArgs("-wallet")) {
            if (!done.insert(fsbridge::AbsPathJoin(GetWalletDir(), fs::path(name))).second) continue;

            DatabaseOptions options;
            options.must_exist = true;
            options.verify = false;
            DatabaseStatus status;
            bilingual_str error;
            std::vector<bilingual_str> warnings;
            std::unique_ptr<WalletDatabase> database = MakeWalletDatabase(name, options, status, error);
            // No message is needed, since VerifyWallets has already warned about a wallet that
            // does not exist.
            if (!database && status == DatabaseStatus::NOT_FOUND) continue;
            chain.initMessage(_("Loading wallet…").translated);
            // A database that failed to open leaves wallet null with error already set, so both
            // kinds of failure share the report below.
            std::shared_ptr<CWallet> wallet =
                database ? CWallet::Create(&chain, name, std::move(database), options.creation_flags, error, warnings)
                         : nullptr;
            if (!warnings.empty()) chain.initWarning(Join(warnings, Untranslated("\n")));
            if (!wallet) {
                chain.initError(WithoutWalletAdvice(error, name));
                return false;
            }
            AddWallet(wallet);
        }
        return true;
    } catch (const std::exception& e) {
        chain.initError(Untranslated(e.what()));
        return false;
    }
}

void StartWallets(CScheduler& scheduler, const ArgsManager& args)
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets()) wallet->postInitProcess();

    if (args.GetBoolArg("-flushwallet", true)) {
        scheduler.scheduleEvery(
            [] {
                // A snapshot: the job never holds the registry's lock while it works.
                const std::vector<std::shared_ptr<CWallet>> wallets = GetWallets();
                // The raw pointers stay valid because the shared pointers in wallets live until
                // the job returns.
                std::vector<WalletDatabase*> databases;
                for (const auto& wallet : wallets) databases.push_back(&wallet->GetDatabase());
                MaybeCompactWalletDB(databases);
            },
            std::chrono::milliseconds{500});
    }
    scheduler.scheduleEvery(MaybeResendWalletTxs, std::chrono::milliseconds{1000});
}

void FlushWallets()
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets()) wallet->Flush();
}

void StopWallets()
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets()) wallet->Close();
}

void UnloadWallets()
{
    std::vector<std::shared_ptr<CWallet>> wallets = GetWallets();
    while (!wallets.empty()) {
        // Moved out of the snapshot and popped, so that no reference stays behind in the vector:
        // one left there would keep the wallet alive while UnloadWallet waits for it to go.
        std::shared_ptr<CWallet> wallet = std::move(wallets.back());
        wallets.pop_back();
        std::vector<bilingual_str> warnings;
        RemoveWallet(wallet, std::nullopt, warnings);
        UnloadWallet(std::move(wallet));
    }
}

} // namespace wallet
