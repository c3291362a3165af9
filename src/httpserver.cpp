// The libevent HTTP server: allow list, binding, the event thread, the bounded
// work queue and its workers, and the request object handlers answer through.

#include <httpserver.h>

#include <chainparamsbase.h>
#include <httpserver/connections.h>
#include <httpserver/direct_write.h>
#include <httpserver/reply_queue.h>
#include <httpserver/shared_loop.h>
#include <httpserver/work_queue.h>
#include <logging.h>
#include <netbase.h>
#include <node/ui_interface.h>
#include <shutdown.h>
#include <sync.h>
#include <util/args.h>
#include <util/log_ratelimit.h>
#include <util/port_arg.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <util/threadnames.h>
#include <util/translation.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <event2/listener.h>
#include <event2/thread.h>
#include <event2/util.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

/** A queued request: the request, the rest of its path and the matched handler. */
class HTTPClosure
{
public:
    virtual void operator()() = 0;
    virtual ~HTTPClosure() = default;
};

class HTTPWorkItem final : public HTTPClosure
{
public:
    HTTPWorkItem(std::unique_ptr<HTTPRequest> req, std::string path, std::shared_ptr<const HTTPRequestHandler> func)
        : req(std::move(req)), path(std::move(path)), func(std::move(func))
    {
    }
    void operator()() override { (*func)(req.get(), path); }

    std::unique_ptr<HTTPRequest> req;

private:
    std::string path;
    // Shared with the registry rather than copied per request; it outlives an
    // unregistration while the item waits.
    std::shared_ptr<const HTTPRequestHandler> func;
};

struct HTTPPathHandler {
    std::string prefix;
    bool exactMatch;
    std::shared_ptr<const HTTPRequestHandler> handler;
    bool refuses_at_once;
    HTTPRequestCostOf cost_of;
};

struct event_base* eventBase = nullptr;
struct evhttp* eventHTTP = nullptr;
std::vector<CSubNet> rpc_allow_subnets;
// The event thread reads the handlers while the node's main thread may
// unregister them on its way down.
Mutex g_path_handlers_mutex;
std::vector<HTTPPathHandler> pathHandlers; // guarded by g_path_handlers_mutex
std::vector<evhttp_bound_socket*> boundSockets;
std::unique_ptr<http::WorkQueue<HTTPClosure>> g_work_queue;
std::unique_ptr<http::ConnectionGuard> g_connection_guard;
std::unique_ptr<http::ReplyQueue> g_reply_queue;
std::unique_ptr<http::SharedLoop> g_loop;
std::atomic<bool> g_interrupted{false};
// A flood of requests costs a bounded amount of log.
LogRateLimiter g_queue_full_log{std::chrono::seconds{10}};

/** The workers -rpcthreads asks for. */
int HTTPThreads() { return std::max(static_cast<int>(gArgs.GetArg("-rpcthreads", int64_t{DEFAULT_HTTP_THREADS})), 1); }
std::vector<std::thread> g_thread_http_workers;
// Set by the event thread as it leaves its loop, so the stop can bound its wait.
std::promise<void> g_http_exited;

// How long the stop waits for the event loop to run out of connections before it
// breaks the loop: an idle keep-alive client would otherwise hold it until
// -rpcservertimeout.
constexpr auto EVENT_LOOP_DRAIN_TIMEOUT = std::chrono::seconds{2};

// libevent 2.1.6 to 2.2.0 read the next request of a connection while a reply is
// still pending; reading stays off from the request until its reply is sent.
bool NeedsReadPause()
{
    const auto version = event_get_version_number();
    return version > 0x020105FF && version <= 0x02020000;
}

bool InitHTTPAllowList()
{
    rpc_allow_subnets.clear();
    CNetAddr localv4;
    CNetAddr localv6;
    LookupHost("127.0.0.1", localv4, false);
    LookupHost("::1", localv6, false);
    rpc_allow_subnets.emplace_back(localv4, 8);
    rpc_allow_subnets.emplace_back(localv6);
    for (const std::string& strAllow : gArgs.GetArgs("-rpcallowip")) {
        CSubNet subnet;
        LookupSubNet(strAllow, subnet);
        if (!subnet.IsValid()) {
            InitError(Untranslated(strprintf(
                "Invalid -rpcallowip subnet: %s. Valid are a single IP (e.g. 1.2.3.4), a "
                "network/netmask (e.g. 1.2.3.4/255.255.255.0) or a network/CIDR (e.g. 1.2.3.4/24).",
                strAllow)));
            return false;
        }
        rpc_allow_subnets.push_back(subnet);
    }
    std::string strAllowed;
    for (const CSubNet& subnet : rpc_allow_subnets) strAllowed += subnet.ToString() + " ";
    LogPrint(BCLog::HTTP, "Allowing HTTP connections from: %s\n", strAllowed);
    return true;
}

/** The buffered event of a request's connection, if any. */
bufferevent* BufferEventOf(evhttp_request* req)
{
    evhttp_connection* conn = evhttp_request_get_connection(req);
    return conn ? evhttp_connection_get_bufferevent(conn) : nullptr;
}

/** A reply that closes its connection says so once: for an HTTP/1.0 client that
 *  asked to keep it, the library would add "Connection: keep-alive" beside the
 *  close, and the client would send its next request into a closed connection.
 *  The body's length is stated as it would be for a kept connection. */
void CloseOnce(evhttp_request* req, int status)
{
    evkeyvalq* out = evhttp_request_get_output_headers(req);
    const char* connection = evhttp_find_header(out, "Connection");
    if (!connection || evutil_ascii_strcasecmp(connection, "close") != 0) return;
    evkeyvalq* in = evhttp_request_get_input_headers(req);
    if (!evhttp_find_header(in, "Connection")) return;
    evhttp_remove_header(in, "Connection");
    const bool has_body = status >= 200 && status != 204 && status != 304 &&
                          evhttp_request_get_command(req) != EVHTTP_REQ_HEAD;
    if (has_body && !evhttp_find_header(out, "Content-Length")) {
        const std::string length = strprintf("%u", evbuffer_get_length(evhttp_request_get_output_buffer(req)));
        evhttp_add_header(out, "Content-Length", length.c_str());
    }
}

/** Sends a reply on the event thread. Inside a callback of the library the reply
 *  goes out on the loop's next pass, since the connection may be in use further
 *  up; elsewhere (write_now) it is written at once, without the socket being armed
 *  for writing when it takes the whole reply. The connection reads again once the
 *  reply is out, when the library takes its next request. */
void SendReply(evhttp_request* req, int status, bool write_now)
{
    // Taken first: without its connection the library frees the request here.
    bufferevent* const bev = BufferEventOf(req);
    if (bev && write_now) http::HoldWrites(bev);
    CloseOnce(req, status);
    evhttp_send_reply(req, status, nullptr, nullptr);
    if (!bev) return;
    // While a reply is being written the library drops the connection at the
    // client's end of file: a client that shut its sending side after the request
    // would lose the reply's tail. Reading waits for the reply to be out.
    if (!write_now) {
        bufferevent_disable(bev, EV_READ);
        return;
    }
    // Out in full, the request ends at once and the library lets the connection
    // read on, after the client has its reply.
    const bool all_out = http::WriteHeld(bev);
    if (!all_out) bufferevent_disable(bev, EV_READ);
    http::EndHold(bev, all_out);
}

/** Whether the request carries Content-Length headers whose values differ. The
 *  library frames the body by the first; a front end that frames it by the last
 *  would pass what follows the first length on as a request of its own. */
bool ConflictingLengths(evhttp_request* req)
{
    const evkeyvalq* headers = evhttp_request_get_input_headers(req);
    const char* first = nullptr;
    for (const evkeyval* header = headers->tqh_first; header; header = header->next.tqe_next) {
        if (evutil_ascii_strcasecmp(header->key, "Content-Length") != 0) continue;
        if (!first) {
            first = header->value;
        } else if (std::strcmp(first, header->value) != 0) {
            return true;
        }
    }
    return false;
}

void PauseReading(bufferevent* bev)
{
    if (bev && NeedsReadPause()) bufferevent_disable(bev, EV_READ);
}

/** A request the event loop's thread runs itself, in a worker's slot. */
class InlineRequest final : public http::LoopJob
{
public:
    InlineRequest(std::unique_ptr<HTTPClosure> item, bufferevent* bev, http::WorkQueue<HTTPClosure>::Slot slot)
        : item(std::move(item)), bev(bev), slot(slot)
    {
    }
    void Run() override
    {
        (*item)();
        item.reset(); // replies 500 when the handler did not
        g_work_queue->ReleaseSlot(slot);
    }
    void TakenOver() override { PauseReading(bev); }

private:
    std::unique_ptr<HTTPClosure> item;
    bufferevent* const bev;
    const http::WorkQueue<HTTPClosure>::Slot slot;
};

void http_request_cb(struct evhttp_request* req, void*)
{
    // Refused whatever its credentials, so the refusal tells nothing of them;
    // the connection closes, and what followed the first length is never read
    // as a request.
    const bool conflicting_lengths = ConflictingLengths(req);
    // A wrong password waits out its pause first, on a timer: no worker and no
    // place in the queue waits with it. The guard brings the request back here.
    if (!conflicting_lengths && g_connection_guard && g_connection_guard->HoldForPenalty(req)) return;
    std::optional<HTTPCredentialVerdict> verdict;
    const bool over_limit = g_connection_guard && g_connection_guard->RequestDispatched(req, verdict);
    bufferevent* const bev = BufferEventOf(req);
    auto hreq = std::make_unique<HTTPRequest>(req);
    if (verdict) hreq->SetJudgedCredentials(std::move(*verdict));

    if (conflicting_lengths) {
        LogPrint(BCLog::HTTP, "HTTP request from %s rejected: Content-Length headers that differ\n",
                 hreq->GetPeer().ToString());
        PauseReading(bev);
        hreq->WriteHeader("Connection", "close");
        hreq->WriteReply(HTTP_BAD_REQUEST);
        return;
    }

    if (over_limit) {
        // Read in full over a spare slot: answered, never dropped.
        PauseReading(bev);
        hreq->WriteHeader("Connection", "close");
        hreq->WriteReply(HTTP_SERVICE_UNAVAILABLE, std::string{http::TOO_MANY_CONNECTIONS});
        return;
    }

    if (!ClientAllowed(hreq->GetPeer())) {
        LogPrint(BCLog::HTTP, "HTTP request from %s rejected: Client network is not allowed RPC access\n",
                 hreq->GetPeer().ToString());
        PauseReading(bev);
        hreq->WriteReply(HTTP_FORBIDDEN);
        return;
    }
    if (hreq->GetRequestMethod() == HTTPRequest::UNKNOWN) {
        LogPrint(BCLog::HTTP, "HTTP request from %s rejected: Unknown HTTP request method\n",
                 hreq->GetPeer().ToString());
        PauseReading(bev);
        hreq->WriteReply(HTTP_METHOD_NOT_ALLOWED);
        return;
    }
    const std::string strURI = hreq->GetURI();
    LogPrint(BCLog::HTTP, "Received a %s request for %s from %s\n", RequestMethodString(hreq->GetRequestMethod()),
             SanitizeString(strURI, SANITIZE_URL).substr(0, 100), hreq->GetPeer().ToString());

    // A copy: its handler lives on while it runs, unregistered or not.
    std::optional<HTTPPathHandler> match;
    {
        LOCK(g_path_handlers_mutex);
        const auto it = std::find_if(pathHandlers.begin(), pathHandlers.end(), [&](const HTTPPathHandler& h) {
            return h.exactMatch ? strURI == h.prefix : strURI.compare(0, h.prefix.size(), h.prefix) == 0;
        });
        if (it != pathHandlers.end()) match = *it;
    }
    if (!match) {
        PauseReading(bev);
        hreq->WriteReply(HTTP_NOT_FOUND);
        return;
    }
    if (match->refuses_at_once) {
        const auto [has_auth, auth_value] = hreq->GetHeader("authorization");
        const HTTPCredentialVerdict* judged = has_auth ? hreq->JudgedCredentials(auth_value) : nullptr;
        // A request without credentials, whatever its body names, is answered
        // here too: it would otherwise wait in a lane for a worker.
        if (!has_auth || (judged && (judged->valid ? judged->allowed_nothing : judged->paid))) {
            // Answered here at once: however many such requests come, or end
            // their pauses together, they take no place from a caller who may call.
            PauseReading(bev);
            (*match->handler)(hreq.get(), strURI.substr(match->prefix.size()));
            return;
        }
    }
    // A long call run here would hold every connection up for a tick.
    const HTTPRequestCost cost = match->cost_of ? match->cost_of(*hreq) : HTTPRequestCost::ANY;
    const bool may_run_here = cost != HTTPRequestCost::LONG;
    const http::Lane lane = cost == HTTPRequestCost::SHORT ? http::Lane::SHORT : http::Lane::LONG;
    std::unique_ptr<HTTPClosure> item =
        std::make_unique<HTTPWorkItem>(std::move(hreq), strURI.substr(match->prefix.size()), match->handler);
    assert(g_work_queue);
    // No other request runs on a loop thread, nothing waits and a slot is free:
    // this thread runs the request, which spares it the trip to a worker and back.
    // Its connection reads on: nobody reads before the reply is on its way, unless
    // the loop is taken over, which pauses it then.
    if (may_run_here && g_loop && g_loop->MayRunHere()) {
        if (const auto slot = g_work_queue->TryTakeSlot(lane)) {
            g_loop->RunHere(std::make_unique<InlineRequest>(std::move(item), bev, *slot));
            return;
        }
    }
    PauseReading(bev);
    if (!g_work_queue->Enqueue(item, lane)) {
        if (const auto held_back = g_queue_full_log.Allow()) {
            LogPrintf("WARNING: request rejected because http work queue depth exceeded, it can be increased with "
                      "the -rpcworkqueue= setting%s\n",
                      *held_back ? strprintf(" (%u more not logged)", *held_back) : std::string{});
        }
        static_cast<HTTPWorkItem&>(*item).req->WriteReply(HTTP_SERVICE_UNAVAILABLE, "Work queue depth exceeded");
    }
}

bufferevent* http_new_connection_cb(event_base*, void*)
{
    return g_connection_guard ? g_connection_guard->NewConnection() : nullptr;
}

void http_reject_request_cb(struct evhttp_request* req, void*)
{
    LogPrint(BCLog::HTTP, "Rejecting request while shutting down\n");
    // The library's error reply closes the connection and says so: it must not
    // also offer an HTTP/1.0 client to keep it.
    evhttp_remove_header(evhttp_request_get_input_headers(req), "Connection");
    evhttp_send_error(req, HTTP_SERVUNAVAIL, nullptr);
}

void HTTPWorkQueueRun(http::WorkQueue<HTTPClosure>* queue, int worker_num)
{
    util::ThreadRename(strprintf("httpworker.%i", worker_num));
    queue->Run(/*short_worker=*/false);
}

void HTTPShortWorkRun(http::WorkQueue<HTTPClosure>* queue)
{
    util::ThreadRename("httpshortwork");
    queue->Run(/*short_worker=*/true);
}

void libevent_log_cb(int severity, const char* msg)
{
    if (severity >= EVENT_LOG_WARN) {
        LogPrintf("libevent: %s\n", msg);
    } else {
        LogPrint(BCLog::LIBEVENT, "libevent: %s\n", msg);
    }
}

/** The -rpcport value, or nothing (after the start-up error) when it is no port. */
std::optional<uint16_t> RPCPort()
{
    return CheckedPortArg(gArgs, "-rpcport", BaseParams().GetRPCPort());
}

bool HTTPBindAddresses(struct evhttp* http)
{
    const std::optional<uint16_t> http_port = RPCPort();
    if (!http_port) return false;
    std::vector<std::pair<std::string, uint16_t>> endpoints;
    if (gArgs.IsArgSet("-rpcallowip") && gArgs.IsArgSet("-rpcbind")) {
        for (const std::string& strRPCBind : gArgs.GetArgs("-rpcbind")) {
            uint16_t port = *http_port;
            std::string host;
            SplitHostPort(strRPCBind, port, host);
            endpoints.emplace_back(host, port);
        }
    } else {
        endpoints.emplace_back("::1", *http_port);
        endpoints.emplace_back("127.0.0.1", *http_port);
        if (gArgs.IsArgSet("-rpcallowip")) {
            LogPrintf("WARNING: option -rpcallowip was specified without -rpcbind; this doesn't usually make sense\n");
        }
        if (gArgs.IsArgSet("-rpcbind")) {
            LogPrintf("WARNING: option -rpcbind was ignored because -rpcallowip was not specified, refusing to "
                      "allow everyone to connect\n");
        }
    }
    for (const auto& [host, port] : endpoints) {
        LogPrint(BCLog::HTTP, "Binding RPC on address %s port %i\n", host, port);
        evhttp_bound_socket* bind_handle = evhttp_bind_socket_with_handle(http, host.empty() ? nullptr : host.c_str(), port);
        if (!bind_handle) {
            LogPrintf("Binding RPC on address %s port %i failed.\n", host, port);
            continue;
        }
        CNetAddr addr;
        if (host.empty() || (LookupHost(host, addr, false) && addr.IsBindAny())) {
            LogPrintf("WARNING: the RPC server is not safe to expose to untrusted networks such as the public internet\n");
        }
        // The library listens with a queue of 128: clients beyond it while every
        // slot is taken get their connections reset by the system instead of
        // waiting their turn. The system caps this at its own limit.
        if (listen(evhttp_bound_socket_get_fd(bind_handle), SOMAXCONN) != 0) {
            LogPrintf("HTTP: could not lengthen the accept queue of %s port %i\n", host, port);
        }
        boundSockets.push_back(bind_handle);
        if (g_connection_guard) g_connection_guard->WatchListener(evhttp_bound_socket_get_listener(bind_handle));
    }
    return !boundSockets.empty();
}

} // namespace

bool ClientAllowed(const CNetAddr& netaddr)
{
    if (!netaddr.IsValid()) return false;
    return std::any_of(rpc_allow_subnets.begin(), rpc_allow_subnets.end(),
                       [&](const CSubNet& subnet) { return subnet.Match(netaddr); });
}

bool UpdateHTTPServerLogging(bool enable)
{
    event_enable_debug_logging(enable ? EVENT_DBG_ALL : EVENT_DBG_NONE);
    return true;
}

bool InitHTTPServer()
{
    if (!InitHTTPAllowList()) return false;

    event_set_log_callback(&libevent_log_cb);
    UpdateHTTPServerLogging(LogInstance().WillLogCategory(BCLog::LIBEVENT));
    evthread_use_pthreads();

    // Not with epoll's changelist: a change deferred to the loop's next pass would
    // reach the system after its socket was closed, under a descriptor number
    // another of the process's threads may have opened for a file of its own.
    struct event_base* base = event_base_new();
    if (!base) throw std::runtime_error("cannot create event_base");
    // Before any event of the server's: each takes the middle priority unless
    // the connection guard gives it another.
    if (event_base_priority_init(base, http::EVENT_PRIORITIES) != 0) {
        LogPrintf("couldn't set the priorities of the HTTP event loop. Exiting.\n");
        event_base_free(base);
        return false;
    }
    struct evhttp* http = evhttp_new(base);
    if (!http) {
        LogPrintf("couldn't create evhttp. Exiting.\n");
        event_base_free(base);
        return false;
    }
    evhttp_set_timeout(http, static_cast<int>(gArgs.GetArg("-rpcservertimeout", int64_t{DEFAULT_HTTP_SERVER_TIMEOUT})));
    evhttp_set_max_headers_size(http, MAX_HEADERS_SIZE);
    evhttp_set_max_body_size(http, MAX_BODY_SIZE);
    // Every method reaches the request callback, which answers unknown ones with 405
    // (libevent itself would refuse OPTIONS and others with 501).
    evhttp_set_allowed_methods(http, 0xffff);
    evhttp_set_gencb(http, http_request_cb, nullptr);
    evhttp_set_bevcb(http, http_new_connection_cb, nullptr);
    // Sent from the queue's own event, outside any connection's callbacks.
    g_reply_queue = std::make_unique<http::ReplyQueue>(
        base, [](evhttp_request* req, int status) { SendReply(req, status, /*write_now=*/true); });
    g_loop = std::make_unique<http::SharedLoop>(base);
    if (!g_reply_queue->ok() || !g_loop->ok()) {
        LogPrintf("couldn't create the HTTP reply queue or event loop. Exiting.\n");
        g_loop.reset();
        g_reply_queue.reset();
        evhttp_free(http);
        event_base_free(base);
        return false;
    }

    const http::GuardLimits limits{
        .max_connections = static_cast<size_t>(
            std::max<int64_t>(gArgs.GetArg("-rpcmaxconnections", int64_t{DEFAULT_HTTP_MAX_CONNECTIONS}), 1)),
        .preauth_buffer = static_cast<size_t>(
            std::max<int64_t>(gArgs.GetArg("-rpcpreauthbuffer", DEFAULT_HTTP_PREAUTH_BUFFER), 0)),
        .request_timeout = std::chrono::seconds{
            std::max<int64_t>(gArgs.GetArg("-rpcservertimeout", int64_t{DEFAULT_HTTP_SERVER_TIMEOUT}), 1)},
        .verdict_lanes = static_cast<size_t>(HTTPThreads()),
    };
    g_connection_guard = std::make_unique<http::ConnectionGuard>(
        base, limits, [](evhttp_request* req) {
            // A request whose pause ended after the interruption is refused as
            // any request then is.
            if (g_interrupted) {
                http_reject_request_cb(req, nullptr);
            } else {
                http_request_cb(req, nullptr);
            }
        });

    if (!HTTPBindAddresses(http)) {
        LogPrintf("Unable to bind any endpoint for RPC server\n");
        g_connection_guard->ForgetListeners();
        evhttp_free(http);
        g_connection_guard.reset();
        g_loop.reset();
        g_reply_queue.reset();
        event_base_free(base);
        boundSockets.clear();
        return false;
    }

    LogPrint(BCLog::HTTP, "Initialized HTTP server\n");
    const int workQueueDepth =
        std::max(static_cast<int>(gArgs.GetArg("-rpcworkqueue", int64_t{DEFAULT_HTTP_WORKQUEUE})), 1);
    LogPrintf("HTTP: creating work queue of depth %d\n", workQueueDepth);
    LogPrintf("HTTP: at most %u client connections\n", limits.max_connections);
    g_work_queue = std::make_unique<http::WorkQueue<HTTPClosure>>(workQueueDepth);
    eventBase = base;
    eventHTTP = http;
    return true;
}

void StartHTTPServer()
{
    LogPrint(BCLog::HTTP, "Starting HTTP server\n");
    const int rpcThreads = HTTPThreads();
    LogPrintf("HTTP: starting %d worker threads\n", rpcThreads);
    g_http_exited = std::promise<void>{};
    g_interrupted = false;
    g_queue_full_log.Reset();
    g_work_queue->SetWorkers(static_cast<size_t>(rpcThreads));
    LogPrint(BCLog::HTTP, "Entering http event loop\n");
    g_loop->Start("http", [] {
        LogPrint(BCLog::HTTP, "Exited http event loop\n");
        g_http_exited.set_value();
    });
    for (int i = 0; i < rpcThreads; i++) {
        g_thread_http_workers.emplace_back(HTTPWorkQueueRun, g_work_queue.get(), i);
    }
    g_thread_http_workers.emplace_back(HTTPShortWorkRun, g_work_queue.get());
}

void InterruptHTTPServer()
{
    LogPrint(BCLog::HTTP, "Interrupting HTTP server\n");
    g_interrupted = true;
    if (eventHTTP) evhttp_set_gencb(eventHTTP, http_reject_request_cb, nullptr);
    if (g_work_queue) g_work_queue->Interrupt();
}

void StopHTTPServer()
{
    LogPrint(BCLog::HTTP, "Stopping HTTP server\n");
    if (g_work_queue) {
        LogPrint(BCLog::HTTP, "Waiting for HTTP worker threads to exit\n");
        for (std::thread& thread : g_thread_http_workers) thread.join();
        g_thread_http_workers.clear();
    }
    // The requests the event loop's threads run themselves end too.
    if (g_loop) g_loop->WaitForJobs();
    if (g_connection_guard) g_connection_guard->ForgetListeners();
    for (evhttp_bound_socket* socket : boundSockets) evhttp_del_accept_socket(eventHTTP, socket);
    boundSockets.clear();
    if (eventBase) {
        LogPrint(BCLog::HTTP, "Waiting for HTTP event thread to exit\n");
        if (g_loop && g_loop->Started()) {
            // The workers are gone: what they answered goes out, and the loop may
            // end once its connections do.
            if (g_reply_queue) g_reply_queue->Retire();
            // Replies still on their way go out first; then connections kept open by
            // idle clients are not waited for.
            if (g_http_exited.get_future().wait_for(EVENT_LOOP_DRAIN_TIMEOUT) != std::future_status::ready) {
                g_loop->Break();
            }
            g_loop->Join();
        }
    }
    if (eventHTTP) {
        evhttp_free(eventHTTP);
        eventHTTP = nullptr;
    }
    // After the connections, which tell it when they close; before the base.
    g_connection_guard.reset();
    g_loop.reset();
    g_reply_queue.reset();
    if (eventBase) {
        event_base_free(eventBase);
        eventBase = nullptr;
    }
    g_work_queue.reset();
    LogPrint(BCLog::HTTP, "Stopped HTTP server\n");
}

struct event_base* EventBase() { return eventBase; }

void RegisterHTTPHandler(const std::string& prefix, bool exactMatch, const HTTPRequestHandler& handler,
                         bool refuses_at_once, HTTPRequestCostOf cost_of)
{
    LogPrint(BCLog::HTTP, "Registering HTTP handler for %s (exactmatch %d)\n", prefix, exactMatch);
    LOCK(g_path_handlers_mutex);
    pathHandlers.push_back(HTTPPathHandler{prefix, exactMatch, std::make_shared<const HTTPRequestHandler>(handler),
                                           refuses_at_once, std::move(cost_of)});
}

void UnregisterHTTPHandler(const std::string& prefix, bool exactMatch)
{
    LOCK(g_path_handlers_mutex);
    const auto it = std::find_if(pathHandlers.begin(), pathHandlers.end(), [&](const HTTPPathHandler& h) {
        return h.prefix == prefix && h.exactMatch == exactMatch;
    });
    if (it == pathHandlers.end()) return;
    LogPrint(BCLog::HTTP, "Unregistering HTTP handler for %s (exactmatch %d)\n", prefix, exactMatch);
    pathHandlers.erase(it);
}

// ---- HTTPEvent ----

static void httpevent_callback_fn(evutil_socket_t, short, void* data)
{
    auto* self = static_cast<HTTPEvent*>(data);
    self->handler();
    if (self->deleteWhenTriggered) delete self;
}

HTTPEvent::HTTPEvent(struct event_base* base, bool deleteWhenTriggered, std::function<void()> handler)
    : deleteWhenTriggered(deleteWhenTriggered), handler(std::move(handler))
{
    ev = event_new(base, -1, 0, httpevent_callback_fn, this);
    assert(ev);
}

HTTPEvent::~HTTPEvent() { event_free(ev); }

void HTTPEvent::trigger(struct timeval* tv)
{
    if (tv == nullptr) {
        event_active(ev, 0, 0);
    } else {
        evtimer_add(ev, tv);
    }
}

// ---- HTTPRequest ----

HTTPRequest::HTTPRequest(struct evhttp_request* req, bool replySent) : req(req), replySent(replySent) {}

HTTPRequest::~HTTPRequest()
{
    if (!replySent) {
        LogPrintf("%s: Unhandled request\n", "~HTTPRequest");
        WriteReply(HTTP_INTERNAL_SERVER_ERROR, "Unhandled request");
    }
}

std::pair<bool, std::string> HTTPRequest::GetHeader(const std::string& hdr) const
{
    const struct evkeyvalq* headers = evhttp_request_get_input_headers(req);
    assert(headers);
    const char* val = evhttp_find_header(headers, hdr.c_str());
    if (val) return {true, val};
    return {false, ""};
}

std::optional<std::string> HTTPRequest::PeekBody(size_t max_size) const
{
    struct evbuffer* buf = evhttp_request_get_input_buffer(req);
    const size_t size = buf ? evbuffer_get_length(buf) : 0;
    if (size > max_size) return std::nullopt;
    std::string body(size, '\0');
    if (size > 0 && evbuffer_copyout(buf, body.data(), size) != static_cast<ev_ssize_t>(size)) return std::nullopt;
    return body;
}

std::string HTTPRequest::ReadBody()
{
    struct evbuffer* buf = evhttp_request_get_input_buffer(req);
    if (!buf) return "";
    const size_t size = evbuffer_get_length(buf);
    // Copied out of libevent's chunks straight into one text, and drained.
    std::string rv(size, '\0');
    if (evbuffer_remove(buf, rv.data(), size) != static_cast<int>(size)) return "";
    return rv;
}

const HTTPCredentialVerdict* HTTPRequest::JudgedCredentials(const std::string& authorization) const
{
    // Both are the client's own bytes: comparing them tells nothing of a secret.
    return judged && judged->authorization == authorization ? &*judged : nullptr;
}

void HTTPRequest::WriteHeader(const std::string& hdr, const std::string& value) { WriteHeader(hdr.c_str(), value.c_str()); }

void HTTPRequest::WriteHeader(const char* hdr, const char* value)
{
    struct evkeyvalq* headers = evhttp_request_get_output_headers(req);
    assert(headers);
    evhttp_add_header(headers, hdr, value);
}

void HTTPRequest::WriteReply(int nStatus, std::string strReply)
{
    if (replySent || !req) {
        // A second reply is a programming error in the handler.
        LogPrintf("Assertion failed: !replySent && req\n");
        assert(!replySent && req);
        std::abort();
    }
    if (ShutdownRequested()) WriteHeader("Connection", "close");
    struct evbuffer* evb = evhttp_request_get_output_buffer(req);
    assert(evb);
    if (evhttp_request_get_command(req) == EVHTTP_REQ_HEAD) {
        // The headers the GET would have had, and no body: the library leaves the
        // length out for HEAD but sends the body all the same, which a kept
        // connection would read as the start of the next reply.
        evkeyvalq* headers = evhttp_request_get_output_headers(req);
        if (nStatus >= 200 && nStatus != 204 && nStatus != 304 && !evhttp_find_header(headers, "Content-Length")) {
            const std::string length = strprintf("%u", strReply.size() + evbuffer_get_length(evb));
            evhttp_add_header(headers, "Content-Length", length.c_str());
        }
        evbuffer_drain(evb, evbuffer_get_length(evb));
        strReply.clear();
    }
    if (!strReply.empty()) {
        // The library sends straight from the string and frees it once sent.
        auto* body = new std::string(std::move(strReply));
        evbuffer_add_reference(
            evb, body->data(), body->size(),
            [](const void*, size_t, void* owned) { delete static_cast<std::string*>(owned); }, body);
    }
    if (g_reply_queue) {
        // Sent at once by a thread that owns the loop, else by the loop's thread.
        auto* req_now = req;
        if (!g_loop || !g_loop->SendHere([req_now, nStatus](bool in_callback) {
                SendReply(req_now, nStatus, /*write_now=*/!in_callback);
            })) {
            g_reply_queue->Push(req, nStatus);
        }
    } else {
        // A request made without a server: an event of its own on libevent's
        // current base, as the code that made it expects.
        auto* req_copy = req;
        (new HTTPEvent(eventBase, true, [req_copy, nStatus] { SendReply(req_copy, nStatus, /*write_now=*/false); }))
            ->trigger(nullptr);
    }
    replySent = true;
    req = nullptr;
}

CService HTTPRequest::GetPeer() const
{
    evhttp_connection* con = evhttp_request_get_connection(req);
    CService peer;
    if (!con) return peer;
    // The address the connection was accepted from, without a round trip through
    // its text; the text only when the library kept no address.
    if (const sockaddr* addr = evhttp_connection_get_addr(con); addr && peer.SetSockAddr(addr)) return peer;
    {
        char* address = nullptr;
        uint16_t port = 0;
        evhttp_connection_get_peer(con, &address, &port);
        if (address) peer = LookupNumeric(address, port);
    }
    return peer;
}

std::string HTTPRequest::GetURI() const { return evhttp_request_get_uri(req); }

HTTPRequest::RequestMethod HTTPRequest::GetRequestMethod() const
{
    switch (evhttp_request_get_command(req)) {
    case EVHTTP_REQ_GET:
        return GET;
    case EVHTTP_REQ_POST:
        return POST;
    case EVHTTP_REQ_HEAD:
        return HEAD;
    case EVHTTP_REQ_PUT:
        return PUT;
    default:
        return UNKNOWN;
    }
}

std::string RequestMethodString(HTTPRequest::RequestMethod m)
{
    switch (m) {
    case HTTPRequest::GET:
        return "GET";
    case HTTPRequest::POST:
        return "POST";
    case HTTPRequest::HEAD:
        return "HEAD";
    case HTTPRequest::PUT:
        return "PUT";
    default:
        return "unknown";
    }
}
