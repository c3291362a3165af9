// The JSON-RPC handler of the HTTP server and the "HTTP" timer back-end.

#include <httprpc.h>

#include <httpserver.h>
#include <logging.h>
#include <rpc/auth.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <util/log_ratelimit.h>
#include <util/strprintf.h>
#include <util/time.h>

#include <univalue.h>

#include <event2/event.h>

#include <cassert>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

const char* const WWW_AUTH_HEADER_DATA = "Basic realm=\"jsonrpc\"";

/** A deferred job on the event thread; destroying it first cancels the run. */
class HTTPRPCTimer : public RPCTimerBase
{
public:
    HTTPRPCTimer(struct event_base* eventBase, std::function<void()>& func, int64_t millis)
        : ev(eventBase, false, func)
    {
        struct timeval tv = MillisToTimeval(millis);
        ev.trigger(&tv);
    }

private:
    HTTPEvent ev;
};

class HTTPRPCTimerInterface : public RPCTimerInterface
{
public:
    explicit HTTPRPCTimerInterface(struct event_base* base) : base(base) {}
    const char* Name() override { return "HTTP"; }
    RPCTimerBase* NewTimer(std::function<void()>& func, int64_t millis) override
    {
        return new HTTPRPCTimer(base, func, millis);
    }

private:
    struct event_base* base;
};

std::unique_ptr<HTTPRPCTimerInterface> httpRPCTimerInterface;
bool g_wallet_support = false;

void ReplyUnauthorized(HTTPRequest* req)
{
    req->WriteHeader("WWW-Authenticate", WWW_AUTH_HEADER_DATA);
    req->WriteReply(HTTP_UNAUTHORIZED);
}

// Anyone can repeat a wrong password: its line comes at a bounded rate.
LogRateLimiter g_attempt_log{std::chrono::seconds{1}};

/** What a wrong password costs: the line in the log, and the pause that slows
 *  down guessing, which the server waits out on its event loop. */
std::chrono::milliseconds PayForWrongPassword(const std::string& peer)
{
    // Only the peer is named: the header carries the attempted password.
    if (const auto held_back = g_attempt_log.Allow()) {
        LogPrintf("ThreadRPCServer incorrect password attempt from %s%s\n", peer,
                  *held_back ? strprintf(" (%u more not logged)", *held_back) : std::string{});
    }
    return std::chrono::milliseconds{250};
}

/** The server's look at a request's credentials before it reads the body. */
HTTPCredentials JudgeHeaderCredentials(const std::optional<std::string>& authorization, std::string& user)
{
    if (!authorization) return HTTPCredentials::ABSENT;
    if (!CheckRPCCredentials(*authorization, user)) return HTTPCredentials::INVALID;
    return RPCUserAllowedNothing(user) ? HTTPCredentials::VALID_ALLOWED_NOTHING : HTTPCredentials::VALID;
}

/** Whether the request's credentials are accepted, and its user; checked here only
 *  when the server did not judge this very value already. */
bool CredentialsAccepted(const HTTPRequest& req, const std::string& authorization, std::string& user)
{
    if (const HTTPCredentialVerdict* judged = req.JudgedCredentials(authorization)) {
        if (judged->valid) user = judged->user;
        return judged->valid;
    }
    return CheckRPCCredentials(authorization, user);
}

/** With a whitelist, every member of a batch must be allowed before any runs. */
bool BatchAllowed(const JSONRPCRequest& jreq, const UniValue& batch)
{
    for (size_t i = 0; i < batch.size(); ++i) {
        const UniValue& request = batch[i];
        if (!request.isObject()) throw JSONRPCError(RPC_INVALID_REQUEST, "Invalid Request object");
        const std::string strMethod = find_value(request, "method").get_str();
        if (!RPCMethodAllowed(jreq.auth_user, strMethod)) {
            LogPrintf("RPC User %s not allowed to call method %s\n", jreq.auth_user, strMethod);
            return false;
        }
    }
    return true;
}

} // namespace

void JSONErrorReply(HTTPRequest* req, const UniValue& objError, const UniValue& id)
{
    int nStatus = HTTP_INTERNAL_SERVER_ERROR;
    const int code = find_value(objError, "code").get_int();
    if (code == RPC_INVALID_REQUEST) {
        nStatus = HTTP_BAD_REQUEST;
    } else if (code == RPC_METHOD_NOT_FOUND) {
        nStatus = HTTP_NOT_FOUND;
    }
    std::string strReply = JSONRPCReply(NullUniValue, objError, id);
    req->WriteHeader("Content-Type", "application/json");
    req->WriteReply(nStatus, std::move(strReply));
}

bool HTTPReq_JSONRPC(const std::any& context, HTTPRequest* req)
{
    if (req->GetRequestMethod() != HTTPRequest::POST) {
        req->WriteReply(HTTP_METHOD_NOT_ALLOWED, "JSONRPC server handles only POST requests");
        return false;
    }
    const auto [has_auth, auth_value] = req->GetHeader("authorization");
    if (!has_auth) {
        ReplyUnauthorized(req);
        return false;
    }

    JSONRPCRequest jreq;
    jreq.context = context;
    // The address is only ever written to the log, and there only with -logips.
    if (fLogIPs) jreq.peer_addr = req->GetPeer().ToString();
    if (!CredentialsAccepted(*req, auth_value, jreq.auth_user)) {
        // The server kept the request waiting already; one it did not judge
        // pays here.
        const HTTPCredentialVerdict* judged = req->JudgedCredentials(auth_value);
        if (!judged || !judged->paid) UninterruptibleSleep(PayForWrongPassword(req->GetPeer().ToString()));
        ReplyUnauthorized(req);
        return false;
    }

    try {
        UniValue valRequest;
        if (!valRequest.read(req->ReadBody())) throw JSONRPCError(RPC_PARSE_ERROR, "Parse error");
        jreq.uri = req->GetURI();

        const bool user_has_whitelist = RPCUserHasWhitelist(jreq.auth_user);
        if (!user_has_whitelist && RPCWhitelistDefault()) {
            LogPrintf("RPC User %s not allowed to call any methods\n", jreq.auth_user);
            req->WriteReply(HTTP_FORBIDDEN);
            return false;
        }

        std::string strReply;
        if (valRequest.isObject()) {
            jreq.parse(valRequest);
            if (user_has_whitelist && !RPCMethodAllowed(jreq.auth_user, jreq.method)) {
                LogPrintf("RPC User %s not allowed to call method %s\n", jreq.auth_user, jreq.method);
                req->WriteReply(HTTP_FORBIDDEN);
                return false;
            }
            const UniValue result = tableRPC.execute(jreq);
            strReply = JSONRPCReply(result, NullUniValue, jreq.id);
        } else if (valRequest.isArray()) {
            if (user_has_whitelist && !BatchAllowed(jreq, valRequest)) {
                req->WriteReply(HTTP_FORBIDDEN);
                return false;
            }
            strReply = JSONRPCExecBatch(jreq, valRequest);
        } else {
            throw JSONRPCError(RPC_PARSE_ERROR, "Top-level object parse error");
        }

        req->WriteHeader("Content-Type", "application/json");
        req->WriteReply(HTTP_OK, std::move(strReply));
    } catch (const UniValue& objError) {
        JSONErrorReply(req, objError, jreq.id);
        return false;
    } catch (const std::exception& e) {
        JSONErrorReply(req, JSONRPCError(RPC_PARSE_ERROR, e.what()), jreq.id);
        return false;
    }
    return true;
}

void SetHTTPRPCWalletSupport(bool has_wallet_support) { g_wallet_support = has_wallet_support; }

bool StartHTTPRPC(const std::any& context)
{
    LogPrint(BCLog::RPC, "Starting HTTP RPC server\n");
    if (!InitRPCAuthentication()) return false;

    g_attempt_log.Reset();
    SetHTTPCredentialCheck(JudgeHeaderCredentials, PayForWrongPassword, WWW_AUTH_HEADER_DATA);
    auto handle_rpc = [context](HTTPRequest* req, const std::string&) { return HTTPReq_JSONRPC(context, req); };
    RegisterHTTPHandler("/", true, handle_rpc);
    if (g_wallet_support) RegisterHTTPHandler("/wallet/", false, handle_rpc);

    struct event_base* eventBase = EventBase();
    assert(eventBase);
    httpRPCTimerInterface = std::make_unique<HTTPRPCTimerInterface>(eventBase);
    RPCSetTimerInterface(httpRPCTimerInterface.get());
    return true;
}

void InterruptHTTPRPC() { LogPrint(BCLog::RPC, "Interrupting HTTP RPC server\n"); }

void StopHTTPRPC()
{
    LogPrint(BCLog::RPC, "Stopping HTTP RPC server\n");
    SetHTTPCredentialCheck(nullptr, nullptr);
    UnregisterHTTPHandler("/", true);
    if (g_wallet_support) UnregisterHTTPHandler("/wallet/", false);
    if (httpRPCTimerInterface) {
        RPCUnsetTimerInterface(httpRPCTimerInterface.get());
        httpRPCTimerInterface.reset();
    }
}
