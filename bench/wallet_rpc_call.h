// Running a command of the wallet command table in process, as a JSON-RPC request
// reaches its handler, for the wallet benchmarks.

#ifndef ZELNO_BENCH_WALLET_RPC_CALL_H
#define ZELNO_BENCH_WALLET_RPC_CALL_H

#include <rpc/request.h>
#include <rpc/server.h>
#include <univalue.h>
#include <wallet/rpcwallet.h>

#include <any>
#include <stdexcept>
#include <string>

namespace bench {

/** The result of method with params (a JSON array text) on the request path uri,
 *  context (the wallet context, or empty) in the request; errors are thrown. */
inline UniValue CallWalletCommand(const std::string& method, const std::string& params, const std::string& uri,
                                  const std::any& context = {})
{
    JSONRPCRequest request;
    request.method = method;
    request.params.read(params);
    request.uri = uri;
    request.context = context;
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
