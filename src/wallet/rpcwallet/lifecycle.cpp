// The commands that decide which wallets the node has open: listwalletdir,
// listwallets, loadwallet, createwallet, unloadwallet, and backupwallet, which
// copies a loaded wallet's file.

#include <wallet/rpcwallet.h>

#include <rpc/file_args.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <optional>
#include <string>
#include <vector>

namespace wallet {
namespace {

// Opens, creates, closes, lists and copies wallets for RPC callers. The handlers that act on a
// wallet check its name or the destination before handing over the work, and turn a null or false
// result into a JSON-RPC error. Warnings do not fail a call: they are collected in a vector and
// returned joined in the result. Loading, creating and unloading share the helpers for the startup
// argument and for names given at run time. The handlers sit in an unnamed namespace, so other
// sources reach them through LifecycleCommandRows.
const std::string LOAD_ON_STARTUP_HELP = "Save wallet name to persistent settings and load on startup. True to add "
                                         "wallet to startup list, false to remove, null to leave unchanged.";

/** The untranslated warnings, one per line. */
std::string JoinWarnings(const std::vector<bilingual_str>& warnings)
{
    std::string out;
    for (size_t i = 0; i < warnings.size(); ++i) {
        // The separator goes before each warning but the first, so there is no trailing newline:
        // two warnings give two lines, and none give an empty string.
        if (i) out += "\n";
        out += warnings[i].original;
    }
    return out;
}

/** A tri-state load_on_startup argument: absent or null leaves the list alone. */
std::optional<bool> LoadOnStartup(const UniValue& value)
{
    // UniValue reads an index past the given arguments as null, so callers need not check the
    // count. A value that is neither null nor a boolean makes get_bool throw.
    if (value.isNull()) return std::nullopt;
    return value.get_bool();
}

/** Refuses a run-time name outside the wallet directory before anything is touched. */
void CheckRunTimeName(const std::string& name)
{
    // Refusal is an exception, so callers need no result check but must call this ahead of the
    // step that opens, creates or looks up the wallet.
    if (!IsRunTimeWalletName(name)) throw JSONRPCError(RPC_WALLET_ERROR, RunTimeWalletNameError(name));
}

// Works from the scan of the wallet directory alone, so whether a wallet is loaded plays no part
// in the answer and no wallet lock is taken.
RPCHelpMan listwalletdir()
{
    return RPCHelpMan{
        "listwalletdir",
        "Returns a list of wallets in the wallet directory.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::ARR, "wallets", "",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR, "name", "The wallet name"},
                            }},
                       }},
                  }},
        RPCExamples{HelpExampleCli("listwalletdir", "") + HelpExampleRpc("listwalletdir", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            UniValue wallets(UniValue::VARR);
            for (const fs::path& path : ListDatabases(GetWalletDir())) {
                UniValue wallet(UniValue::VOBJ);
                wallet.pushKV("name", path.string());
                wallets.push_back(wallet);
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("wallets", wallets);
            return result;
        },
    };
}

RPCHelpMan listwallets()
{
    return RPCHelpMan{
        "listwallets",
        "Returns a list of currently loaded wallets.\nFor full information on the wallet, use \"getwalletinfo\"\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::STR, "walletname", "the wallet name"},
                  }},
        RPCExamples{HelpExampleCli("listwallets", "") + HelpExampleRpc("listwallets", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            UniValue names(UniValue::VARR);
            for (const std::shared_ptr<CWallet>& wallet : GetWallets()) {
                // Each wallet is locked only while its name is read, so this loop never holds two
                // wallet locks at once.
                LOCK(wallet->m_wallet_lock);
                names.push_back(wallet->GetName());
            }
            return names;
        },
    };
}

// Argument checks come first, then LoadWallet does the work and its status picks the error code. A
// wallet that loads with warnings still counts as a success.
RPCHelpMan loadwallet()
{
    return RPCHelpMan{
        "loadwallet",
        "\nLoads a wallet from a wallet file or directory."
        "\nNote that all wallet command-line options used when starting zelnod will be"
        "\napplied to the new wallet (eg -rescan, etc).\n",
        {
            {"filename", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The wallet directory or .dat file."},
            {"load_on_startup", RPCArg::Type::BOOL, RPCArg::Optional::OPTIONAL_SILENT, LOAD_ON_STARTUP_HELP},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "name", "The wallet name if loaded successfully."},
                      {RPCResult::Type::STR, "warning", "Warning message if wallet was not loaded cleanly."},
                  }},
        RPCExamples{HelpExampleCli("loadwallet", "\"test.dat\"") + HelpExampleRpc("loadwallet", "\"test.dat\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            WalletContext& context = EnsureWalletContext(request.context);
            const std::string name = request.params[0].get_str();
            CheckRunTimeName(name);

            DatabaseOptions options;
            options.must_exist = true;
            options.verify = true;
            // Converted before LoadWallet, so a startup argument of the wrong type fails the call
            // before loading begins.
            const std::optional<bool> load_on_start = LoadOnStartup(request.params[1]);
            // Has no initial value and is read only after a null return, so LoadWallet must set it
            // whenever it fails.
            DatabaseStatus status;
            bilingual_str error;
            std::vector<bilingual_str> warnings;
            const std::shared_ptr<CWallet> wallet =
                LoadWallet(*context.chain, name, load_on_start, options, status, error, warnings);
            if (!wallet) {
                // NOT_FOUND and BAD_FORMAT share one code, so a caller can tell them apart only by
                // the message. ALREADY_LOADED keeps its own code, and the remaining statuses fall
                // through to RPC_WALLET_ERROR.
                const int code = status == DatabaseStatus::NOT_FOUND || status == DatabaseStatus::BAD_FORMAT
                                              ? RPC_WALLET_NOT_FOUND
                                          : status == DatabaseStatus::ALREADY_LOADED ? RPC_WALLET_ALREADY_LOADED
                                                                                     : RPC_WALLET_ERROR;
                throw JSONRPCError(code, error.original);
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("name", wallet->GetName());
            result.pushKV("warning", JoinWarnings(warnings));
            return result;
        },
    };
}

// Turns positional booleans into one flag word, then passes flags, passphrase and name to
// CreateWallet. The name is checked last: a request with both descriptors false and a refused name
// reports the descriptors error.
RPCHelpMan createwallet()
{
    return RPCHelpMan{
        "createwallet",
        "\nCreates and loads a new wallet.\n",
        {
            {"wallet_name", RPCArg::Type::STR, RPCArg::Optional::REQUIRED,
             "The name for the new wallet: a path inside the wallet directory, where the wallet is created."},
            {"disable_private_keys", RPCArg::Type::BOOL, RPCArg::Default{false},
             "Disable the possibility of private keys (only watchonlys are possible in this mode)."},
            {"blank", RPCArg::Type::BOOL, RPCArg::Default{false},
             "Create a blank wallet. A blank wallet has no keys or HD seed. One can be set using sethdseed."},
            {"passphrase", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_SILENT,
             "Encrypt the wallet with this passphrase."},
            {"avoid_reuse", RPCArg::Type::BOOL, RPCArg::Default{false},
             "Keep track of coin reuse, and treat dirty and clean coins differently with privacy considerations in "
             "mind."},
            {"descriptors", RPCArg::Type::BOOL, RPCArg::Default{true},
             "Create a native descriptor wallet. The wallet will use descriptors internally to handle address "
             "creation"},
            {"load_on_startup", RPCArg::Type::BOOL, RPCArg::Optional::OPTIONAL_SILENT, LOAD_ON_STARTUP_HELP},
            {"external_signer", RPCArg::Type::BOOL, RPCArg::Default{false},
             "Use an external signer such as a hardware wallet. Requires -signer to be configured. Wallet creation "
             "will fail if keys cannot be fetched. Requires disable_private_keys and descriptors set to true."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "name",
                       "The wallet name if created successfully: the name as given, a path inside the wallet "
                       "directory."},
                      {RPCResult::Type::STR, "warning", "Warning message if wallet was not loaded cleanly."},
                  }},
        RPCExamples{HelpExampleCli("createwallet", "\"testwallet\"") + HelpExampleRpc("createwallet", "\"testwallet\"") +
                    HelpExampleCliNamed("createwallet", {{"wallet_name", "descriptors"},
                                                         {"avoid_reuse", true},
                                                         {"descriptors", true},
                                                         {"load_on_startup", true}}) +
                    HelpExampleRpcNamed("createwallet", {{"wallet_name", "descriptors"},
                                                         {"avoid_reuse", true},
                                                         {"descriptors", true},
                                                         {"load_on_startup", true}})},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            WalletContext& context = EnsureWalletContext(request.context);
            uint64_t flags = 0;
            // The null test covers an omitted argument and an explicit null alike, and keeps
            // get_bool from throwing on them.
            if (!request.params[1].isNull() && request.params[1].get_bool()) flags |= WALLET_FLAG_DISABLE_PRIVATE_KEYS;
            if (!request.params[2].isNull() && request.params[2].get_bool()) flags |= WALLET_FLAG_BLANK_WALLET;

            std::vector<bilingual_str> warnings;
            // SecureString wipes its memory when it is freed, which a plain std::string does not
            // do.
            SecureString passphrase;
            if (!request.params[3].isNull()) {
                passphrase = PassphraseFromValue(request.params[3]);
                // An omitted passphrase passes silently, while an explicitly empty one adds a
                // warning to the result. Both leave passphrase empty, and creation goes on.
                if (passphrase.empty()) {
                    warnings.emplace_back(Untranslated("Empty string given as passphrase, wallet will not be encrypted."));
                }
            }
            if (!request.params[4].isNull() && request.params[4].get_bool()) flags |= WALLET_FLAG_AVOID_REUSE;
            // Unlike the other flags, this one is on when the argument is null. A call with just a
            // name ends with flags equal to WALLET_FLAG_DESCRIPTORS.
            if (request.params[5].isNull() || request.params[5].get_bool()) flags |= WALLET_FLAG_DESCRIPTORS;
            if (!request.params[7].isNull() && request.params[7].get_bool()) flags |= WALLET_FLAG_EXTERNAL_SIGNER;
            // Only descriptor wallets get past this point. With disable_private_keys true,
            // descriptors false and the rest omitted, flags holds just
            // WALLET_FLAG_DISABLE_PRIVATE_KEYS and the call throws before the name is looked at.
            if (!(flags & WALLET_FLAG_DESCRIPTORS)) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Compiled without bdb support (required for legacy wallets)");
            }

            DatabaseOptions options;
            options.must_be_new = true;
            options.verify = true;
            options.creation_flags = flags;
            options.creation_passphrase = passphrase;
            const std::optional<bool> load_on_start = LoadOnStartup(request.params[6]);
            const std::string name = request.params[0].get_str();
            CheckRunTimeName(name);

            DatabaseStatus status;
            bilingual_str error;
            // The vector passed here may already hold the empty passphrase warning, so warnings
            // from both sources share one answer.
            const std::shared_ptr<CWallet> wallet =
                CreateWallet(*context.chain, name, load_on_start, options, status, error, warnings);
            if (!wallet) {
                // Failed encryption has its own code; other causes share RPC_WALLET_ERROR and
                // differ only by message.
                throw JSONRPCError(status == DatabaseStatus::ENCRYPT_FAILED ? RPC_WALLET_ENCRYPTION_FAILED
                                                                            : RPC_WALLET_ERROR,
                                   error.original);
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("name", wallet->GetName());
            result.pushKV("warning", JoinWarnings(warnings));
            return result;
        },
    };
}

// Settles which wallet is meant, takes it off the loaded ones, and only then records its last
// block and lets it go.
RPCHelpMan unloadwallet()
{
    return RPCHelpMan{
        "unloadwallet",
        "Unloads the wallet referenced by the request endpoint otherwise unloads the wallet specified in the "
        "argument.\nSpecifying the wallet name on a wallet endpoint is invalid.",
        {
            {"wallet_name", RPCArg::Type::STR, RPCArg::DefaultHint{"the wallet name from the RPC endpoint"},
             "The name of the wallet to unload. If provided both here and in the RPC endpoint, the two must be "
             "identical."},
            {"load_on_startup", RPCArg::Type::BOOL, RPCArg::Optional::OPTIONAL_SILENT, LOAD_ON_STARTUP_HELP},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "warning", "Warning message if wallet was not unloaded cleanly."},
                  }},
        RPCExamples{HelpExampleCli("unloadwallet", "wallet_name") + HelpExampleRpc("unloadwallet", "wallet_name")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::string wallet_name;
            // The endpoint decides when it names a wallet. With endpoint wallet "a", the argument
            // "b" is refused, while "a" or no argument goes on with "a".
            if (GetWalletNameFromJSONRPCRequest(request, wallet_name)) {
                if (!request.params[0].isNull() && request.params[0].get_str() != wallet_name) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER,
                                       "RPC endpoint wallet and wallet_name parameter specify different wallets");
                }
            } else {
                // With no wallet in the endpoint the argument becomes required: get_str throws on
                // null.
                wallet_name = request.params[0].get_str();
                CheckRunTimeName(wallet_name);
            }

            std::shared_ptr<CWallet> wallet = GetWallet(wallet_name);
            if (!wallet) throw JSONRPCError(RPC_WALLET_NOT_FOUND, "Requested wallet does not exist or is not loaded");

            std::vector<bilingual_str> warnings;
            // Converted before RemoveWallet, so a value of the wrong type is reported while the
            // wallet is still loaded.
            const std::optional<bool> load_on_start = LoadOnStartup(request.params[1]);
            // Lookup and removal are separate steps, so another request may unload the wallet in
            // between. The later one gets this error and does not reach the write below.
            if (!RemoveWallet(wallet, load_on_start, warnings)) {
                throw JSONRPCError(RPC_MISC_ERROR, "Requested wallet already unloaded");
            }
            // Off the notifications: a later load resumes where this one stopped.
            wallet->WriteLastBlockProcessed();
            // The pointer is not const so that its reference can be moved out here. It must not be
            // used afterwards, so work on the wallet has to come before this call.
            UnloadWallet(std::move(wallet));

            UniValue result(UniValue::VOBJ);
            result.pushKV("warning", JoinWarnings(warnings));
            return result;
        },
    };
}

// Checks the destination, waits for the wallet to catch up with the chain, then copies. In this
// order a refused destination does not cost the wait, and the handler holds no wallet lock while
// waiting.
RPCHelpMan backupwallet()
{
    return RPCHelpMan{
        "backupwallet",
        "\nSafely copies current wallet file to destination, which can be a directory or a path with filename.\n",
        {
            {"destination", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The destination directory or file"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("backupwallet", "\"backup.dat\"") + HelpExampleRpc("backupwallet", "\"backup.dat\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            const std::string destination = request.params[0].get_str();
            // No result is taken from this call, so a refusal can reach the caller only as an
            // exception.
            FileNameArgument(destination, "destination");
            pwallet->BlockUntilSyncedToCurrentChain();
            std::string reason;
            if (!BackupWalletTo(*pwallet, destination, reason)) {
                // The space goes in only with a reason: "disk full" gives "Error: Wallet backup
                // failed! disk full", and an empty reason ends the message at the exclamation
                // mark.
                throw JSONRPCError(RPC_WALLET_ERROR,
                                   "Error: Wallet backup failed!" + (reason.empty() ? "" : " " + reason));
            }
            // A failed copy leaves by the exception above, so a null answer means that
            // BackupWalletTo reported success.
            return NullUniValue;
        },
    };
}

} // namespace

// A handler added above stays out of reach of other sources until it has a row here.
std::vector<WalletCommandRow> LifecycleCommandRows()
{
    return {
        {5, "wallet", &backupwallet, RPCCost::Long()},
        {8, "wallet", &createwallet, RPCCost::Long()},
        {40, "wallet", &listwalletdir, RPCCost::Long()},
        {41, "wallet", &listwallets, RPCCost::Short()},
        {42, "wallet", &loadwallet, RPCCost::Long()},
        {55, "wallet", &unloadwallet, RPCCost::Long()},
    };
}

} // namespace wallet
