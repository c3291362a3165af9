#ifndef ZELNO_HTTPRPC_CALL_COST_H
#define ZELNO_HTTPRPC_CALL_COST_H

// What a JSON-RPC request costs, for the server's scheduling, from the cost each
// command declares in its registration row (rpc/cost.h): one call costs what
// its method declares for its parameters; a batch, whose calls run one after
// another, costs LONG; a body longer than MAX_COSTED_BODY costs LONG unread, as
// reading it would be work on the event thread. A body that is no call, or a
// call of no known method, is answered at once with an error: ANY.
//
// The invariant: no request whose first (or only) call names a method that may
// run long, or whose counted arguments are large, is costed as one that may
// run on the event thread or in the short lane.

#include <httpserver.h>
#include <rpc/cost.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

class UniValue;

/** The longest body looked into on the event thread. */
inline constexpr size_t MAX_COSTED_BODY = 4096;

/** What one call of method with these parameters costs; nothing for a method
 *  that is not registered. */
using MethodCost = std::function<std::optional<RPCCost::Kind>(std::string_view method, const UniValue& params)>;

/** The cost of the request whose body this is. */
HTTPRequestCost CostOfCall(std::string_view body, const MethodCost& method_cost);
/** The cost of req, from its body once read (chunked or not), looked at without
 *  draining it. */
HTTPRequestCost CostOfRequest(const HTTPRequest& req, const MethodCost& method_cost);

#endif // ZELNO_HTTPRPC_CALL_COST_H
