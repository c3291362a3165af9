// The creation time of an import request and the rescan after an import batch.

#include <wallet/rpcwallet/imports.h>

#include <rpc/protocol.h>
#include <rpc/request.h>
#include <sync.h>
#include <util/strprintf.h>
#include <wallet/wallet.h>

namespace wallet {

int64_t GetImportTimestamp(const UniValue& request, int64_t now)
{
    if (!request.exists("timestamp")) throw JSONRPCError(RPC_TYPE_ERROR, "Missing required timestamp field for key");
    const UniValue& timestamp = request["timestamp"];
    if (timestamp.isNum()) return timestamp.get_int64();
    if (timestamp.isStr() && timestamp.get_str() == "now") return now;
    throw JSONRPCError(RPC_TYPE_ERROR, strprintf("Expected number or \"now\" timestamp value for key. got type %s",
                                                 uvTypeName(timestamp.type())));
}

void RescanAfterImport(CWallet& wallet, const WalletRescanReserver& reserver, int64_t lowest, const UniValue& requests,
                       int64_t now, UniValue& response, const char* failure_text)
{
    const int64_t scanned_time = wallet.RescanFromTime(lowest, reserver, /*update=*/true);
    {
        LOCK(wallet.m_wallet_lock);
        wallet.ReacceptWalletTransactions();
    }
    if (wallet.m_abort_rescan) throw JSONRPCError(RPC_MISC_ERROR, "Rescan aborted by user.");
    if (scanned_time <= lowest) return;

    UniValue rewritten(UniValue::VARR);
    for (size_t i = 0; i < response.size(); ++i) {
        const UniValue& result = response[i];
        const int64_t timestamp = GetImportTimestamp(requests[i], now);
        if (scanned_time <= timestamp || result.exists("error")) {
            rewritten.push_back(result);
            continue;
        }
        UniValue failed(UniValue::VOBJ);
        failed.pushKV("success", false);
        failed.pushKV("error",
                      JSONRPCError(RPC_MISC_ERROR, strprintf(failure_text, timestamp,
                                                             scanned_time - TIMESTAMP_WINDOW - 1, TIMESTAMP_WINDOW)));
        rewritten.push_back(failed);
    }
    response = std::move(rewritten);
}

} // namespace wallet
