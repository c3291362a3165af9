// Runs one command of the wallet command table as a request on a wallet's
// endpoint reaches it, for the benchmarks of wallet commands.

#ifndef ZELNO_BENCH_WALLET_RPC_CALL_H
#define ZELNO_BENCH_WALLET_RPC_CALL_H

#include <rpc/request.h>
#include <rpc/server.h>
#include <wallet/rpcwallet.h>

#include <stdexcept>
#include <string>

namespace bench {

/** The answer of method with params (a JSON array text) on the listed wallet
 *  wallet_name; throws when the table has no such command. */
inline UniValue CallWalletCommand(const std::string& wallet_name, const std::string& method, const std::string& params)
{
    JSONRPCRequest request;
    request.method = method;
    request.params.read(params);
    request.uri = wallet::WALLET_ENDPOINT_BASE + wallet_name;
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
