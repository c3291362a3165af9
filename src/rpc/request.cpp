#include <rpc/request.h>

#include <logging.h>
#include <util/strencodings.h>

#include <stdexcept>

UniValue JSONRPCError(int code, const std::string& message)
{
    UniValue error(UniValue::VOBJ);
    error.pushKV("code", code);
    error.pushKV("message", message);
    return error;
}

UniValue JSONRPCReplyObj(const UniValue& result, const UniValue& error, const UniValue& id)
{
    UniValue reply(UniValue::VOBJ);
    reply.pushKV("result", error.isNull() ? result : NullUniValue);
    reply.pushKV("error", error);
    reply.pushKV("id", id);
    return reply;
}

namespace {
/** Appends value written compactly. A null or a number is its own text, which is
 *  appended as it is: writing one through the library costs a buffer of its own,
 *  and a reply has two or three of them. */
void AppendJSON(std::string& out, const UniValue& value)
{
    if (value.isNull()) {
        out += "null";
    } else if (value.isNum()) {
        out += value.getValStr();
    } else {
        out += value.write();
    }
}

/** Ends a reply whose result is written: its error and id members. */
void AppendReplyEnd(std::string& reply, const UniValue& error, const UniValue& id)
{
    reply += ",\"error\":";
    AppendJSON(reply, error);
    reply += ",\"id\":";
    AppendJSON(reply, id);
    reply += "}\n";
}
} // namespace

std::string JSONRPCReply(const UniValue& result, const UniValue& error, const UniValue& id)
{
    // The text of JSONRPCReplyObj's object, written member by member: a large
    // result is not copied into a reply object first.
    std::string reply;
    reply.reserve(64);
    reply += "{\"result\":";
    AppendJSON(reply, error.isNull() ? result : NullUniValue);
    AppendReplyEnd(reply, error, id);
    return reply;
}

std::string JSONRPCWrittenReply(const std::string& written, const UniValue& id)
{
    std::string reply;
    reply.reserve(written.size() + 64);
    reply += "{\"result\":";
    reply += written;
    AppendReplyEnd(reply, NullUniValue, id);
    return reply;
}

UniValue JSONRPCRequestObj(const std::string& method, const UniValue& params, const UniValue& id)
{
    UniValue request(UniValue::VOBJ);
    request.pushKV("method", method);
    request.pushKV("params", params);
    request.pushKV("id", id);
    return request;
}

std::vector<UniValue> JSONRPCProcessBatchReply(const UniValue& in)
{
    if (!in.isArray()) throw std::runtime_error("Batch must be an array");
    const size_t num = in.size();
    std::vector<UniValue> batch(num);
    for (const UniValue& reply : in.getValues()) {
        if (!reply.isObject()) throw std::runtime_error("Batch member must be an object");
        // Negative ids wrap around to huge sizes and fail the range check.
        const size_t id = static_cast<size_t>(find_value(reply, "id").get_int());
        if (id >= num) throw std::runtime_error("Batch member id is larger than batch size");
        batch[id] = reply;
    }
    return batch;
}

void JSONRPCRequest::parse(const UniValue& request)
{
    if (!request.isObject()) throw JSONRPCError(RPC_INVALID_REQUEST, "Invalid Request object");

    // Copied first, so the error replies below carry the caller's id.
    id = find_value(request, "id");

    const UniValue& method_value = find_value(request, "method");
    if (method_value.isNull()) throw JSONRPCError(RPC_INVALID_REQUEST, "Missing method");
    if (!method_value.isStr()) throw JSONRPCError(RPC_INVALID_REQUEST, "Method must be a string");
    method = method_value.get_str();

    if (fLogIPs) {
        LogPrint(BCLog::RPC, "ThreadRPCServer method=%s user=%s peeraddr=%s\n", SanitizeString(method), auth_user, peer_addr);
    } else {
        LogPrint(BCLog::RPC, "ThreadRPCServer method=%s user=%s\n", SanitizeString(method), auth_user);
    }

    const UniValue& params_value = find_value(request, "params");
    if (params_value.isArray() || params_value.isObject()) {
        params = params_value;
    } else if (params_value.isNull()) {
        params = UniValue(UniValue::VARR);
    } else {
        throw JSONRPCError(RPC_INVALID_REQUEST, "Params must be an array or object");
    }
}
