/*
 * Builds the ordered table of wallet commands and gives those commands their shared ways to find a
 * wallet and check arguments. A request's path yields a wallet name, and the name a loaded wallet;
 * a request without a wallet path gets the sole loaded wallet or an error. The helpers that ensure
 * a condition or read a value throw JSON-RPC errors, so a caller can use what they return without
 * testing it.
 */
#include <wallet/rpcwallet.h>

#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <wallet/context.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/wallet.h>

#include <event2/http.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace wallet {

// The table is built on the first call and kept in a static, so the returned span stays valid
// afterwards.
std::span<const CRPCCommand> GetWalletRPCCommands()
{
    static const std::vector<CRPCCommand> commands = [] {
        std::vector<WalletCommandRow> rows;
// The included list expands this macro into one loop for each group, so it must be defined just
// before the include and is removed right after.
#define ZELNO_WALLET_COMMAND_GROUP(rows_function)                      \
    for (const WalletCommandRow& row : rows_function()) rows.push_back(row);
#include <wallet/rpcwallet/groups.h>
#undef ZELNO_WALLET_COMMAND_GROUP
        std::sort(rows.begin(), rows.end(),
                  [](const WalletCommandRow& a, const WalletCommandRow& b) { return a.position < b.position; });
        // After sorting, equal positions are neighbours, so comparing each row with the one before
        // finds every clash.
        for (size_t i = 1; i < rows.size(); ++i) {
            // Two groups claiming one place is a programming error.
            if (rows[i].position == rows[i - 1].position) throw std::logic_error("wallet command table: duplicate place");
        }
        std::vector<CRPCCommand> out;
        out.reserve(rows.size());
        for (const WalletCommandRow& row : rows) out.emplace_back(row.category, row.builder, row.cost);
        return out;
    }();
    return commands;
}

// True means that the path names a wallet, even with an empty name: /wallet/ asks for the unnamed
// wallet. On false wallet_name is left untouched.
bool GetWalletNameFromJSONRPCRequest(const JSONRPCRequest& request, std::string& wallet_name)
{
    if (request.uri.compare(0, WALLET_ENDPOINT_BASE.size(), WALLET_ENDPOINT_BASE) != 0) return false;
    const std::string rest = request.uri.substr(WALLET_ENDPOINT_BASE.size());
    // Decoded in full: cutting the name at a decoded NUL would select the wallet
    // named by the text before it.
    size_t size = 0;
    // Percent escapes are decoded and a plus sign stays a plus: a%20b+c becomes "a b+c". The
    // result is allocated by libevent and must be released with free.
    char* decoded = rest.empty() ? nullptr : evhttp_uridecode(rest.c_str(), /*decode_plus=*/0, &size);
    if (decoded) {
        wallet_name.assign(decoded, size);
        std::free(decoded);
    } else {
        wallet_name.clear();
    }
    // A raw NUL in the path cannot reach a C-string decoder; keep it visible too.
    if (rest.find('\0') != std::string::npos) wallet_name.push_back('\0');
    return true;
}

std::shared_ptr<CWallet> GetWalletForJSONRPCRequest(const JSONRPCRequest& request)
{
    CHECK_NONFATAL(request.mode == JSONRPCRequest::RUN_COMMAND);
    std::string wallet_name;
    if (GetWalletNameFromJSONRPCRequest(request, wallet_name)) {
        // A wallet named in the path is used or refused; there is no falling back to the only
        // loaded one.
        std::shared_ptr<CWallet> pwallet = GetWallet(wallet_name);
        if (!pwallet) throw JSONRPCError(RPC_WALLET_NOT_FOUND, "Requested wallet does not exist or is not loaded");
        return pwallet;
    }

    const std::vector<std::shared_ptr<CWallet>> wallets = GetWallets();
    if (wallets.size() == 1) return wallets[0];
    if (wallets.empty()) {
        throw JSONRPCError(RPC_WALLET_NOT_FOUND,
                           "No wallet is loaded. Load a wallet using loadwallet or create a new one with createwallet. "
                           "(Note: A default wallet is no longer automatically created)");
    }
    throw JSONRPCError(RPC_WALLET_NOT_SPECIFIED,
                       "Wallet file not specified (must request wallet RPC through /wallet/<filename> uri-path).");
}

WalletContext& EnsureWalletContext(const std::any& context)
{
    // Two things can be missing: the cast gives null if the context holds another type, and the
    // pointer it holds may itself be null.
    auto* const ptr = std::any_cast<WalletContext*>(&context);
    if (!ptr || !*ptr) throw JSONRPCError(RPC_INTERNAL_ERROR, "Wallet context not found");
    return **ptr;
}

void EnsureWalletIsUnlocked(const CWallet& wallet)
{
    if (wallet.IsLocked()) {
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, WALLET_LOCKED_ERROR);
    }
}

LegacyScriptPubKeyMan& EnsureLegacyScriptPubKeyMan(CWallet& wallet, bool also_create)
{
    // Held over both the lookup and the creation, so that two callers cannot each find none and
    // create one.
    LOCK(wallet.m_wallet_lock);
    LegacyScriptPubKeyMan* spk_man = wallet.GetLegacyScriptPubKeyMan();
    if (!spk_man && also_create) spk_man = wallet.GetOrCreateLegacyScriptPubKeyMan();
    if (!spk_man) throw JSONRPCError(RPC_WALLET_ERROR, "This type of wallet does not support this command");
    return *spk_man;
}

std::string LabelFromValue(const UniValue& value)
{
    const std::string& label = value.get_str();
    // Only the exact label "*" is refused, as label arguments use it for all labels; "a*" passes.
    if (label == "*") throw JSONRPCError(RPC_WALLET_INVALID_LABEL_NAME, "Invalid label name");
    return label;
}

SecureString PassphraseFromValue(const UniValue& value)
{
    const std::string& given = value.get_str();
    if (given.find('\0') != std::string::npos) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "passphrase must not contain NUL characters");
    }
    SecureString passphrase;
    // Room is reserved before the text goes in, so a passphrase of up to 100 characters is not
    // moved between buffers as it is stored.
    passphrase.reserve(100);
    passphrase.assign(given.begin(), given.end());
    return passphrase;
}

} // namespace wallet
