#include <httprpc/call_cost.h>

#include <univalue.h>

#include <optional>
#include <string>

namespace {
HTTPRequestCost ForServer(RPCCost::Kind kind)
{
    switch (kind) {
    case RPCCost::Kind::SHORT: return HTTPRequestCost::SHORT;
    case RPCCost::Kind::ANY: return HTTPRequestCost::ANY;
    case RPCCost::Kind::LONG: return HTTPRequestCost::LONG;
    }
    return HTTPRequestCost::LONG;
}
} // namespace

HTTPRequestCost CostOfCall(std::string_view body, const MethodCost& method_cost)
{
    if (body.size() > MAX_COSTED_BODY) return HTTPRequestCost::LONG;
    UniValue request;
    if (!request.read(body.data(), body.size())) return HTTPRequestCost::ANY;
    if (request.isArray()) {
        // Its calls run one after another on one thread, and the body holds a
        // hundred of them: never on the event thread. An empty one is answered
        // at once.
        return request.empty() ? HTTPRequestCost::ANY : HTTPRequestCost::LONG;
    }
    if (!request.isObject()) return HTTPRequestCost::ANY;
    // Read as the call's own parse reads them.
    const UniValue& method = find_value(request, "method");
    if (!method.isStr()) return HTTPRequestCost::ANY;
    const std::optional<RPCCost::Kind> kind = method_cost(method.get_str(), find_value(request, "params"));
    return kind ? ForServer(*kind) : HTTPRequestCost::ANY;
}

HTTPRequestCost CostOfRequest(const HTTPRequest& req, const MethodCost& method_cost)
{
    const std::optional<std::string> body = req.PeekBody(MAX_COSTED_BODY);
    return body ? CostOfCall(*body, method_cost) : HTTPRequestCost::LONG;
}
