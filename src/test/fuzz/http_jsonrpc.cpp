// JSON-RPC over HTTP as the server hands a request to its handler: any method,
// credentials of configured users (wrong ones only make the handler sleep, and
// the credential checker has a target of its own), whitelists on or off by
// default, and any body: single calls, batches, named parameters, calls that
// fail. The reply's status, type and shape follow the request, and no user
// runs a method that their whitelist leaves out.
//
// Input: a byte of choices (bits 0-2 the method, 3-5 the user, 6 whether users
// without a whitelist may call nothing, 7 the wallet path), then the body.
#include <crypto/hmac_sha256.h>
#include <httprpc.h>
#include <rpc/auth.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <univalue.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/strencodings.h>

#include <test/fuzz/args_common.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/http_request.h>

#include <any>
#include <cassert>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::set<std::string> ALICE_METHODS{"help", "uptime", "fuzzecho"};

const std::pair<std::string, std::string> USERS[]{
    {"", ""}, {"bob", "builder"}, {"alice", "wonderland"}, {"carol", "c"}};

bool Echo(const JSONRPCRequest& request, UniValue& result, bool)
{
    result = request.params;
    return true;
}

bool Fail(const JSONRPCRequest& request, UniValue&, bool)
{
    if (request.params.size() > 0 && request.params[0].isNum()) throw JSONRPCError(request.params[0].get_int(), "fuzz");
    throw std::runtime_error("fuzz");
}

const CRPCCommand ECHO{"hidden", "fuzzecho", Echo, {"first", "second"}, 1, RPCCost::Any()};
const CRPCCommand FAIL{"hidden", "fuzzfail", Fail, {"code"}, 2, RPCCost::Any()};

/** A list option as the command line gives it (the settings key has no dash). */
void SetList(const std::string& name, const std::vector<std::string>& values)
{
    std::vector<util::SettingsValue> settings(values.begin(), values.end());
    gArgs.LockSettings([&](util::Settings& s) { s.command_line_options[name] = settings; });
}

/** Loads the users, with or without the default that users without a whitelist
 *  call nothing; only when that changes. */
void Configure(bool whitelist_default)
{
    static int loaded = -1;
    if (loaded == whitelist_default) return;
    ResetRPCAuthentication();
    gArgs.ForceSetArg("-rpcuser", "bob");
    gArgs.ForceSetArg("-rpcpassword", "builder");
    // alice and carol as -rpcauth entries: salt, then the HMAC-SHA256 of the
    // password keyed with the salt.
    std::vector<std::string> rpcauth;
    for (const auto& [name, password] : {USERS[2], USERS[3]}) {
        unsigned char hmac[CHMAC_SHA256::OUTPUT_SIZE];
        CHMAC_SHA256(reinterpret_cast<const unsigned char*>("5a1t"), 4)
            .Write(reinterpret_cast<const unsigned char*>(password.data()), password.size())
            .Finalize(hmac);
        rpcauth.push_back(name + ":5a1t$" + HexStr(hmac));
    }
    SetList("rpcauth", rpcauth);
    SetList("rpcwhitelist", {"alice:help,uptime,fuzzecho", "carol:"});
    gArgs.ForceSetArg("-rpcwhitelistdefault", whitelist_default ? "1" : "0");
    assert(InitRPCAuthentication());
    loaded = whitelist_default;
}

void Initialize()
{
    fuzz_args::DropLogLines();
    tableRPC.appendCommand("fuzzecho", &ECHO);
    tableRPC.appendCommand("fuzzfail", &FAIL);
    if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
}

/** The methods a request asks for, when the handler gets that far. */
std::vector<std::string> Methods(const UniValue& request)
{
    std::vector<std::string> methods;
    const auto add = [&](const UniValue& call) {
        const UniValue& method = find_value(call, "method");
        if (method.isStr()) methods.push_back(method.get_str());
    };
    if (request.isObject()) add(request);
    if (request.isArray()) {
        for (const UniValue& call : request.getValues()) {
            if (call.isObject()) add(call);
        }
    }
    return methods;
}

} // namespace

FUZZ_TARGET_INIT(http_jsonrpc, Initialize)
{
    if (buffer.empty()) return;
    const uint8_t choices = buffer[0];
    const std::string body(buffer.begin() + 1, buffer.end());
    // stop ends serving for the process and sleeps as long as its argument says.
    if (body.find("stop") != std::string::npos) return;
    const bool whitelist_default = choices & 64;
    Configure(whitelist_default);

    static constexpr evhttp_cmd_type methods[]{EVHTTP_REQ_POST, EVHTTP_REQ_POST, EVHTTP_REQ_POST, EVHTTP_REQ_POST,
                                               EVHTTP_REQ_POST, EVHTTP_REQ_GET, EVHTTP_REQ_PUT, EVHTTP_REQ_OPTIONS};
    const evhttp_cmd_type method = methods[choices & 7];
    const auto& [user, password] = USERS[((choices >> 3) & 7) % 4];
    std::vector<std::pair<std::string, std::string>> headers;
    if (!user.empty()) headers.emplace_back("Authorization", "Basic " + EncodeBase64(user + ":" + password));
    const std::string target = choices & 128 ? "/wallet/w" : "/";

    bool ok = false;
    const fuzz_http::Reply reply = fuzz_http::Serve(method, target, headers, body, [&](HTTPRequest* req) {
        ok = HTTPReq_JSONRPC(std::any{}, req);
    });
    assert(ok == (reply.status == HTTP_OK));
    if (method != EVHTTP_REQ_POST) {
        assert(reply.status == HTTP_METHOD_NOT_ALLOWED);
        return;
    }
    if (user.empty()) {
        assert(reply.status == HTTP_UNAUTHORIZED && !reply.Header("WWW-Authenticate").empty());
        return;
    }
    UniValue request;
    const bool parsed = request.read(body);
    switch (reply.status) {
    case HTTP_OK: {
        assert(parsed && reply.Header("Content-Type") == "application/json");
        UniValue answer;
        assert(answer.read(reply.body));
        assert(request.isArray() ? answer.isArray() && answer.size() == request.size() : answer.isObject());
        // Whitelists hold for every call of a batch.
        if (user == "alice") {
            for (const std::string& m : Methods(request)) assert(ALICE_METHODS.count(m));
        }
        if (user == "carol") {
            // "carol:" leaves her the empty name alone, which names no method: a
            // batch of such calls is let through and answered, but nothing runs.
            assert(request.isArray());
            for (const std::string& m : Methods(request)) assert(m.empty());
            for (const UniValue& result : answer.getValues()) assert(!find_value(result, "error").isNull());
        }
        if (user == "bob") assert(!whitelist_default);
        break;
    }
    case HTTP_FORBIDDEN:
        assert(reply.body.empty());
        assert(user != "bob" || whitelist_default);
        break;
    case HTTP_BAD_REQUEST:
    case HTTP_NOT_FOUND:
    case HTTP_INTERNAL_SERVER_ERROR: {
        UniValue answer;
        assert(answer.read(reply.body) && answer.isObject());
        const int code = find_value(answer, "error")["code"].get_int();
        assert((reply.status == HTTP_BAD_REQUEST) == (code == RPC_INVALID_REQUEST));
        assert((reply.status == HTTP_NOT_FOUND) == (code == RPC_METHOD_NOT_FOUND));
        break;
    }
    default:
        assert(false);
    }
}
