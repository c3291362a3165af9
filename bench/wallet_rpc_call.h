// Runs one command of the wallet command table on a wallet as a client's call
// reaches it (the request path names the wallet), for the wallet RPC benchmarks.

#ifndef ZELNO_BENCH_WALLET_RPC_CALL_H
#define ZELNO_BENCH_WALLET_RPC_CALL_H

#include <rpc/request.h>
#include <rpc/server.h>
#include <wallet/rpcwallet.h>
#include <wallet/wallet.h>

#include <univalue.h>

#include <stdexcept>
#include <string>

namespace bench {

/** The answer of method with params (JSON array text) on wallet, which must be
 *  registered (AddWallet); a command error is thrown as its JSON error object. */
inline UniValue CallWalletCommand(const wallet::CWallet& wallet, const std::string& method, const std::string& params)
{
    JSONRPCRequest request;
    request.method = method;
    request.params.read(params);
    request.uri = wallet::WALLET_ENDPOINT_BASE + wallet.GetName();
    for (const CRPCCommand& c : wallet::GetWalletRPCCommands()) {
        if (c.name != method) continue;
        UniValue result;
        c.handler(request, result, /*last_handler=*/true);
        return result;
    }
    throw std::runtime_error("no wallet command " + method);
}

} // namespace bench

#endif // ZELNO_BENCH_WALLET_RPC_CALL_H
