// The wallet's fixed fee rate (settxfee) and the listing of the outputs locked
// against coin selection (listlockunspent).

#include <wallet/rpcwallet.h>

#include <consensus/amount.h>
#include <interfaces/chain.h>
#include <policy/feerate.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <util/strprintf.h>
#include <wallet/wallet.h>

#include <univalue.h>

#include <memory>
#include <vector>

namespace wallet {
namespace {

RPCHelpMan settxfee()
{
    return RPCHelpMan{
        "settxfee",
        "\nSet the transaction fee rate in " + CURRENCY_UNIT +
            "/kvB for this wallet. Overrides the global -paytxfee command line parameter.\n"
            "Can be deactivated by passing 0 as the fee. In that case automatic fee selection will be used by default.\n",
        {
            {"amount", RPCArg::Type::AMOUNT, RPCArg::Optional::REQUIRED,
             "The transaction fee rate in " + CURRENCY_UNIT + "/kvB"},
        },
        RPCResult{RPCResult::Type::BOOL, "", "Returns true if successful"},
        RPCExamples{HelpExampleCli("settxfee", "0.1") + HelpExampleRpc("settxfee", "0.1")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            LOCK(pwallet->m_wallet_lock);

            // ZLN per 1,000 vB at eight decimals: the zelnit count is the rate.
            const CFeeRate rate(AmountFromValue(request.params[0]));
            const CFeeRate max_rate(pwallet->m_default_max_tx_fee);
            if (rate != CFeeRate(0)) {
                const CFeeRate relay_min = pwallet->chain().relayMinFee();
                if (rate < relay_min) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER,
                                       strprintf("txfee cannot be less than min relay tx fee (%s)", relay_min.ToString()));
                }
                if (rate < pwallet->m_min_fee) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("txfee cannot be less than wallet min fee (%s)",
                                                                        pwallet->m_min_fee.ToString()));
                }
                if (rate > max_rate) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER,
                                       strprintf("txfee cannot be more than wallet max tx fee (%s)", max_rate.ToString()));
                }
            }
            pwallet->m_pay_tx_fee = rate;
            return true;
        },
    };
}

RPCHelpMan listlockunspent()
{
    return RPCHelpMan{
        "listlockunspent",
        "\nReturns list of temporarily unspendable outputs.\n"
        "See the lockunspent call to lock and unlock transactions for spending.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR_HEX, "txid", "The transaction id locked"},
                           {RPCResult::Type::NUM, "vout", "The vout value"},
                       }},
                  }},
        RPCExamples{
            "\nList the unspent transactions\n" + HelpExampleCli("listunspent", "") +
            "\nLock an unspent transaction\n" +
            HelpExampleCli("lockunspent", "false \"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\"") +
            "\nList the locked transactions\n" + HelpExampleCli("listlockunspent", "") +
            "\nUnlock the transaction again\n" +
            HelpExampleCli("lockunspent", "true \"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\"") +
            "\nAs a JSON-RPC call\n" + HelpExampleRpc("listlockunspent", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            LOCK(pwallet->m_wallet_lock);

            std::vector<COutPoint> locked;
            pwallet->ListLockedCoins(locked);
            UniValue result(UniValue::VARR);
            for (const COutPoint& outpoint : locked) {
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("txid", outpoint.hash.GetHex());
                entry.pushKV("vout", static_cast<int>(outpoint.n));
                result.push_back(entry);
            }
            return result;
        },
    };
}

} // namespace

std::vector<WalletCommandRow> FeeCommandRows()
{
    return {
        {34, "wallet", &listlockunspent, RPCCost::Short()},
        {51, "wallet", &settxfee, RPCCost::Any()},
    };
}

} // namespace wallet
