// The cost of a JSON-RPC request as the server tells it on the event thread,
// over the node's and the wallet's real command tables: any body, at any length
// around the bound, whole or in chunks. Nothing crashes; the peek leaves the body
// whole for the handler and sees what one read would; a body whose first call
// names a method declared LONG is LONG once it parses (and never SHORT), and one
// too long to peek is LONG.
//
// Input: a byte choosing the piece size (0: whole), a byte choosing the form
// (raw bytes, one call, or a batch whose first call is chosen), a byte choosing
// the method, two bytes of padding length, then the rest of the body.
#include <httprpc/call_cost.h>
#include <rpc/register.h>
#include <rpc/server.h>
#include <univalue.h>
#include <wallet/rpcwallet.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/http_request.h>

#include <cassert>
#include <string>
#include <vector>

namespace {

struct Tables {
    CRPCTable table;
    std::vector<std::string> names;
};
Tables* g_tables = nullptr;

void Initialize()
{
    static Tables tables;
    RegisterNodeRPCCommands(tables.table);
    for (const CRPCCommand& c : wallet::GetWalletRPCCommands()) tables.table.appendCommand(c.name, &c);
    tables.names = tables.table.listCommands();
    g_tables = &tables;
}

std::optional<RPCCost::Kind> Cost(std::string_view method, const UniValue& params)
{
    return g_tables->table.costOf(method, params);
}

} // namespace

FUZZ_TARGET_INIT(http_call_cost, Initialize)
{
    if (buffer.size() < 5) return;
    const size_t piece = buffer[0];
    const uint8_t form = buffer[1] % 3;
    const std::string& method = g_tables->names[buffer[2] % g_tables->names.size()];
    const size_t padding = (size_t{buffer[3]} << 8 | buffer[4]) % (3 * MAX_COSTED_BODY);
    const std::string rest(reinterpret_cast<const char*>(buffer.data() + 5), buffer.size() - 5);

    std::string body;
    if (form == 0) {
        body = rest;
    } else {
        const std::string call = R"({"method":")" + method + R"(","params":)";
        body = (form == 2 ? "[" : "") + call + rest;
    }
    body.insert(body.size() / 2 * (form == 0), std::string(padding, ' '));

    const HTTPRequestCost whole = CostOfCall(body, Cost);
    const bool long_method = g_tables->table.costOf(method, UniValue{}) == RPCCost::Kind::LONG;
    UniValue parsed;
    const bool parses = body.size() <= MAX_COSTED_BODY && parsed.read(body);
    if (body.size() > MAX_COSTED_BODY) assert(whole == HTTPRequestCost::LONG);
    if (form != 0 && long_method) {
        assert(whole != HTTPRequestCost::SHORT);
        if (parses) assert(whole == HTTPRequestCost::LONG);
    }
    // A batch never runs on the event thread.
    if (parses && parsed.isArray() && !parsed.empty()) assert(whole == HTTPRequestCost::LONG);

    (void)fuzz_http::Serve(EVHTTP_REQ_POST, "/", {}, body, [&](HTTPRequest* req) {
        assert(CostOfRequest(*req, Cost) == whole);
        assert(req->ReadBody() == body);
        req->WriteReply(HTTP_OK);
    }, piece);
}
