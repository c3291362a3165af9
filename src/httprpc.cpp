// The JSON-RPC handler of the HTTP server and the "HTTP" timer back-end.

#include <httprpc.h>

#include <httpserver.h>
#include <httprpc/call_cost.h>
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

/** A line any client can repeat at will, written at a bounded rate. What the
 *  limiter holds back in the interval a burst ends in is written when that
 *  interval ends, on a timer of the server's event loop: the lines account for
 *  every attempt. */
class BurstLog
{
public:
    BurstLog(std::chrono::milliseconds interval, const char* what) : m_limiter(interval), m_interval(interval), m_what(what) {}

    /** With the server's event loop, before the first line. */
    void Start(struct event_base* base)
    {
        m_limiter.Reset();
        LOCK(m_mutex);
        if (m_timer) event_free(m_timer);
        m_timer = evtimer_new(base, &BurstLog::OnInterval, this);
    }

    /** Writes what is held back; later lines held back are told at once. */
    void Stop()
    {
        {
            LOCK(m_mutex);
            // Waits for the timer's callback should it be running.
            if (m_timer) event_free(m_timer);
            m_timer = nullptr;
        }
        WriteHeldBack();
    }

    /** line without its line feed; any thread. */
    void Write(const std::string& line)
    {
        if (const auto held_back = m_limiter.Allow()) {
            LogPrintf("%s%s\n", line, *held_back ? strprintf(" (%u more not logged)", *held_back) : std::string{});
            return;
        }
        {
            LOCK(m_mutex);
            if (m_timer) {
                if (!evtimer_pending(m_timer, nullptr)) {
                    const struct timeval tv = MillisToTimeval(m_interval.count());
                    evtimer_add(m_timer, &tv);
                }
                return;
            }
        }
        WriteHeldBack();
    }

private:
    static void OnInterval(evutil_socket_t, short, void* arg) { static_cast<BurstLog*>(arg)->WriteHeldBack(); }

    void WriteHeldBack()
    {
        if (const auto held_back = m_limiter.TakeHeldBack()) LogPrintf("%s: %u more not logged\n", m_what, *held_back);
    }

    LogRateLimiter m_limiter;
    const std::chrono::milliseconds m_interval;
    const char* const m_what;
    Mutex m_mutex;
    struct event* m_timer{nullptr}; // guarded by m_mutex
};

// Anyone can repeat a wrong password, and a user allowed no method (or not this
// one) its call: their lines come at a bounded rate.
BurstLog g_attempt_log{std::chrono::seconds{1}, "ThreadRPCServer incorrect password attempts"};
BurstLog g_forbidden_log{std::chrono::seconds{1}, "RPC calls not allowed"};

/** What a wrong password costs: the line in the log, and the pause that slows
 *  down guessing, which the server waits out on its event loop. */
std::chrono::milliseconds PayForWrongPassword(const std::string& peer)
{
    // Only the peer is named: the header carries the attempted password.
    g_attempt_log.Write(strprintf("ThreadRPCServer incorrect password attempt from %s", peer));
    return std::chrono::milliseconds{250};
}

/** The server's look at a request's credentials before it reads the body. */
HTTPCredentials JudgeHeaderCredentials(const std::optional<std::string>& authorization, std::string& user)
{
    if (!authorization) return HTTPCredentials::ABSENT;
    if (!CheckRPCCredentials(*authorization, user)) {
        // A made-up name takes the turn every such name shares.
        if (!RPCUserKnown(user)) user.clear();
        return HTTPCredentials::INVALID;
    }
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
            g_forbidden_log.Write(strprintf("RPC User %s not allowed to call method %s", jreq.auth_user, strMethod));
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

    // A single call's result a command left written: it lives as long as the
    // request that points at it.
    std::string written;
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
            g_forbidden_log.Write(strprintf("RPC User %s not allowed to call any methods", jreq.auth_user));
            req->WriteReply(HTTP_FORBIDDEN);
            return false;
        }

        std::string strReply;
        if (valRequest.isObject()) {
            jreq.parse(valRequest);
            if (user_has_whitelist && !RPCMethodAllowed(jreq.auth_user, jreq.method)) {
                g_forbidden_log.Write(strprintf("RPC User %s not allowed to call method %s", jreq.auth_user, jreq.method));
                req->WriteReply(HTTP_FORBIDDEN);
                return false;
            }
            jreq.written_result = &written;
            const UniValue result = tableRPC.execute(jreq);
            strReply = written.empty() ? JSONRPCReply(result, NullUniValue, jreq.id)
                                       : JSONRPCWrittenReply(written, jreq.id);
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

    struct event_base* eventBase = EventBase();
    assert(eventBase);
    g_attempt_log.Start(eventBase);
    g_forbidden_log.Start(eventBase);
    SetHTTPCredentialCheck(JudgeHeaderCredentials, PayForWrongPassword, WWW_AUTH_HEADER_DATA, RPCUnguessableUser());
    auto handle_rpc = [context](HTTPRequest* req, const std::string&) { return HTTPReq_JSONRPC(context, req); };
    const auto cost_of = [](const HTTPRequest& req) {
        return CostOfRequest(req, [](std::string_view method, const UniValue& params) {
            return tableRPC.costOf(method, params);
        });
    };
    RegisterHTTPHandler("/", true, handle_rpc, /*refuses_at_once=*/true, cost_of);
    if (g_wallet_support) RegisterHTTPHandler("/wallet/", false, handle_rpc, /*refuses_at_once=*/true, cost_of);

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
    g_attempt_log.Stop();
    g_forbidden_log.Stop();
}
