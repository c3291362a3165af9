// The balance commands: getbalance, getunconfirmedbalance and getbalances. Each
// figure is a part of the wallet's balance summary; nothing is computed here.

#include <wallet/rpcwallet.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <wallet/rpcwallet/tx_json.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/wallet.h>
#include <wallet/wallet/published_balances.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <memory>

namespace wallet {
namespace {

// Answers balance queries in two ways. The first two commands take the wallet lock and have
// GetBalance produce a summary for the call, while getbalances reads a summary the wallet has
// already published and takes no lock itself. All three first wait for the wallet to catch up with
// the chain, so a block connected before the call is reflected in the answer. That wait must come
// before the lock: the wallet needs the lock to process the blocks being waited for. The wallet is
// held through a pointer to const, as the handlers only read.
RPCHelpMan getbalance()
{
    return RPCHelpMan{
        "getbalance",
        "\nReturns the total available balance.\n"
        "The available balance is what the wallet considers currently spendable, and is\n"
        "thus affected by options which limit spendability such as -spendzeroconfchange.\n",
        {
            {"dummy", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
             "Remains for backward compatibility. Must be excluded or set to \"*\"."},
            {"minconf", RPCArg::Type::NUM, RPCArg::Default{0}, "Only include transactions confirmed at least this many times."},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultHint{"true for watch-only wallets, otherwise false"},
             "Also include balance in watch-only addresses (see 'importaddress')"},
            {"avoid_reuse", RPCArg::Type::BOOL, RPCArg::Default{true},
             "(only available if avoid_reuse wallet flag is set) Do not include balance in dirty outputs; addresses "
             "are considered dirty if they have previously been used in a transaction."},
        },
        RPCResult{RPCResult::Type::AMOUNT, "amount", "The total amount in " + CURRENCY_UNIT + " received for this wallet."},
        RPCExamples{"\nThe total amount in the wallet with 0 or more confirmations\n" + HelpExampleCli("getbalance", "") +
                    "\nThe total amount in the wallet with at least 6 confirmations\n" +
                    HelpExampleCli("getbalance", "\"*\" 6") + "\nAs a JSON-RPC call\n" +
                    HelpExampleRpc("getbalance", "\"*\", 6")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Owning the wallet for the length of the call keeps it valid even if it is unloaded
            // meanwhile.
            const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            pwallet->BlockUntilSyncedToCurrentChain();
            LOCK(pwallet->m_wallet_lock);

            // The null test comes first so that get_str is not called on an omitted argument. "*"
            // passes and has no further effect; any other string, such as "6" meant as minconf, is
            // refused instead of being silently ignored.
            if (!request.params[0].isNull() && request.params[0].get_str() != "*") {
                throw JSONRPCError(RPC_METHOD_DEPRECATED, "dummy first argument must be excluded or set to \"*\".");
            }
            // With 0 no confirmation is required, but the answer still draws on the trusted
            // figures alone; pending coins from others are not part of it.
            const int min_depth = request.params[1].isNull() ? 0 : request.params[1].get_int();
            // The wallet is passed along because the default depends on it: an omitted argument
            // means true for a watch-only wallet and false otherwise.
            const bool include_watchonly = IncludeWatchonly(request.params[2], *pwallet);
            // The wallet flag is the default and the argument can only switch it off. With the
            // flag set, an omitted argument or true gives true and false gives false; without the
            // flag, an omitted argument or false gives false.
            bool avoid_reuse = pwallet->IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE);
            if (!request.params[3].isNull()) {
                const bool asked = request.params[3].get_bool();
                // An explicit true is refused on a wallet without the flag. Ignoring it would
                // return a figure the caller takes to leave out reused addresses when it does not.
                if (asked && !avoid_reuse) {
                    throw JSONRPCError(RPC_WALLET_ERROR, "wallet does not have the \"avoid reuse\" feature enabled");
                }
                avoid_reuse = asked;
            }
            const BalanceSummary bal = pwallet->GetBalance(min_depth, avoid_reuse);
            // With 5 trusted coins of its own and 2 watch-only, the answer is 7 when watch-only is
            // included and 5 when it is not.
            return ValueFromAmount(bal.m_mine_trusted + (include_watchonly ? bal.m_watchonly_trusted : 0));
        },
    };
}

// Reports only the pending part of the wallet's own coins; watch-only amounts are left out, and
// there are no arguments to change that.
RPCHelpMan getunconfirmedbalance()
{
    return RPCHelpMan{
        "getunconfirmedbalance",
        "DEPRECATED\nIdentical to getbalances().mine.untrusted_pending\n",
        {},
        RPCResult{RPCResult::Type::NUM, "", "The balance"},
        RPCExamples{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            pwallet->BlockUntilSyncedToCurrentChain();
            LOCK(pwallet->m_wallet_lock);
            // Reuse avoidance is asked for whatever the wallet flag says, which matches
            // getbalances, whose pending figure also comes from the view avoiding reuse. Depth 0
            // sets no minimum of confirmations, which pending coins could not meet.
            return ValueFromAmount(pwallet->GetBalance(0, /*avoid_reuse=*/true).m_mine_untrusted_pending);
        },
    };
}

// The answer is put together from a single published set of balances, so its figures agree with
// one another even while the wallet goes on changing.
RPCHelpMan getbalances()
{
    // These texts are shared by the "mine" and "watchonly" objects, so a change of wording shows
    // up in both.
    const std::string trusted_help = "trusted balance (outputs created by the wallet or confirmed outputs)";
    const std::string pending_help = "untrusted pending balance (outputs created by others that are in the mempool)";
    const std::string immature_help = "balance from immature coinbase outputs";
    return RPCHelpMan{
        "getbalances",
        "Returns an object with all balances in " + CURRENCY_UNIT + ".\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::OBJ, "mine", "balances from outputs that the wallet can sign",
                       {
                           {RPCResult::Type::AMOUNT, "trusted", trusted_help},
                           {RPCResult::Type::AMOUNT, "untrusted_pending", pending_help},
                           {RPCResult::Type::AMOUNT, "immature", immature_help},
                           {RPCResult::Type::AMOUNT, "used",
                            "(only present if avoid_reuse is set) balance from coins sent to addresses that were "
                            "previously spent from (potentially privacy violating)"},
                       }},
                      {RPCResult::Type::OBJ, "watchonly",
                       "watchonly balances (not present if wallet does not watch anything)",
                       {
                           {RPCResult::Type::AMOUNT, "trusted", trusted_help},
                           {RPCResult::Type::AMOUNT, "untrusted_pending", pending_help},
                           {RPCResult::Type::AMOUNT, "immature", immature_help},
                       }},
                  }},
        RPCExamples{HelpExampleCli("getbalances", "") + HelpExampleRpc("getbalances", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            pwallet->BlockUntilSyncedToCurrentChain();
            // Holding the pointer keeps this set alive if the wallet publishes a newer one during
            // the call. bal and full below refer into it and are valid only as long as it is.
            const std::shared_ptr<const WalletBalances> balances = pwallet->CurrentBalances();
            // Both views were made under one hold of the lock, so the difference is exact.
            const BalanceSummary& bal = balances->avoiding_reuse;
            UniValue mine(UniValue::VOBJ);
            mine.pushKV("trusted", ValueFromAmount(bal.m_mine_trusted));
            mine.pushKV("untrusted_pending", ValueFromAmount(bal.m_mine_untrusted_pending));
            mine.pushKV("immature", ValueFromAmount(bal.m_mine_immature));
            // The condition tests whether the second view, which counts reused addresses too, is
            // present. Without it there is nothing to subtract from, and "used" is left out
            // instead of being shown as zero.
            if (const std::optional<BalanceSummary>& full = balances->all) {
                // If all coins come to 10 trusted and 3 pending, and those avoiding reuse to 7 and
                // 2, then used is 13 - 9 = 4. Immature amounts do not enter into it.
                mine.pushKV("used", ValueFromAmount(full->m_mine_trusted + full->m_mine_untrusted_pending -
                                                    bal.m_mine_trusted - bal.m_mine_untrusted_pending));
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("mine", mine);
            // Leaving the object out lets a caller tell a wallet that watches nothing from one
            // whose watched addresses are empty.
            if (balances->watchonly) {
                UniValue watchonly(UniValue::VOBJ);
                // The watch-only figures come from the same view avoiding reuse, and no "used"
                // amount is given for them.
                watchonly.pushKV("trusted", ValueFromAmount(bal.m_watchonly_trusted));
                watchonly.pushKV("untrusted_pending", ValueFromAmount(bal.m_watchonly_untrusted_pending));
                watchonly.pushKV("immature", ValueFromAmount(bal.m_watchonly_immature));
                result.pushKV("watchonly", watchonly);
            }
            return result;
        },
    };
}

} // namespace

// Has external linkage because the command table calls it, while the builders stay private to this
// file and are reached only through the pointers in these rows.
std::vector<WalletCommandRow> BalanceCommandRows()
{
    return {
        {14, "wallet", &getbalance, RPCCost::Short()},
        {20, "wallet", &getunconfirmedbalance, RPCCost::Short()},
        {21, "wallet", &getbalances, RPCCost::Short()},
    };
}

} // namespace wallet
