/*
 * Turns parts of a request into what the wallet commands work on, throwing a JSON-RPC error where
 * that is impossible. A wallet named in the URI wins; otherwise exactly one must be loaded.
 */
#include <wallet/rpcwallet/routing_interim.h>

#include <rpc/protocol.h>
#include <util/url.h>
#include <wallet/wallet.h>

namespace wallet {

std::shared_ptr<CWallet> GetWalletForJSONRPCRequest(const JSONRPCRequest& request)
{
    static const std::string base = "/wallet/";
    // A URI shorter than the prefix simply compares unequal. "/wallet/a%20b" asks for the wallet
    // "a b".
    if (request.uri.compare(0, base.size(), base) == 0) {
        const std::string name = urlDecode(request.uri.substr(base.size()));
        if (auto w = GetWallet(name)) return w;
        throw JSONRPCError(RPC_WALLET_NOT_FOUND, "Requested wallet does not exist or is not loaded");
    }
    auto wallets = GetWallets();
    if (wallets.size() == 1) return wallets[0];
    if (wallets.empty()) throw JSONRPCError(RPC_WALLET_NOT_FOUND, "No wallet is loaded.");
    throw JSONRPCError(RPC_WALLET_NOT_SPECIFIED, "Wallet file not specified");
}

LegacyScriptPubKeyMan& EnsureLegacyScriptPubKeyMan(CWallet& wallet, bool also_create)
{
    LegacyScriptPubKeyMan* spk_man = wallet.GetLegacyScriptPubKeyMan();
    if (!spk_man && also_create) spk_man = wallet.GetOrCreateLegacyScriptPubKeyMan();
    if (!spk_man) throw JSONRPCError(RPC_WALLET_ERROR, "This type of wallet does not support this command");
    // The wallet keeps ownership, so the reference must not outlive it.
    return *spk_man;
}

std::string LabelFromValue(const UniValue& value)
{
    const std::string& label = value.get_str();
    // Only the exact text "*" is refused; "a*" passes.
    if (label == "*") throw JSONRPCError(RPC_WALLET_INVALID_LABEL_NAME, "Invalid label name");
    return label;
}

} // namespace wallet
