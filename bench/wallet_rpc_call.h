// Runs one command of the wallet command table on a wallet as a client's call
// reaches it (the request path names the wallet), for the wallet RPC benchmarks.

#ifndef ZELNO_BENCH_WALLET_RPC_CALL_H
#define ZELNO_BENCH_WALLET_RPC_CALL_H

#include <rpc/request.h>
#include <rpc/server.h>
#include <wallet/rpcwallet.h>
#include <wallet/wallet.h>

#include <univalue.h>

#include <any>
#include <stdexcept>
#include <string>

namespace bench {

/** The answer of request's method from its handler in the wallet command table; a
 *  command error is thrown as its JSON error object. */
inline UniValue RunWalletCommand(const JSONRPCRequest& request)
{
    for (const CRPCCommand& c : wallet::GetWalletRPCCommands()) {
        if (c.name != request.method) continue;
        UniValue result;
        c.handler(request, result, /*last_handler=*/true);
        return result;
    }
    throw std::runtime_error("no wallet command " + request.method);
}

/** The answer of method with params (JSON array text) on wallet, which must be
 *  registered (AddWallet); a command error is thrown as its JSON error object. */
inline UniValue CallWalletCommand(const wallet::CWallet& wallet, const std::string& method, const std::string& params)
{
    JSONRPCRequest request;
    request.method = method;
    request.params.read(params);
    request.uri = wallet::WALLET_ENDPOINT_BASE + wallet.GetName();
    return RunWalletCommand(request);
}

/** The same for a command that names no wallet (path "/"), with context (the
 *  wallet context) in the request. */
inline UniValue CallWalletCommand(const std::string& method, const std::string& params, const std::any& context)
{
    JSONRPCRequest request;
    request.method = method;
    request.params.read(params);
    request.uri = "/";
    request.context = context;
    return RunWalletCommand(request);
}

} // namespace bench

#endif // ZELNO_BENCH_WALLET_RPC_CALL_H
