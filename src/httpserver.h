#ifndef ZELNO_HTTPSERVER_H
#define ZELNO_HTTPSERVER_H

// The node's embedded HTTP server on libevent. The event loop ("http") accepts
// connections, checks the client against the allow list and the request method,
// and finds the handler registered for the target; a bounded work queue hands the
// request to one of -rpcthreads workers ("httpworker.%i"), which run the handler.
// When nothing else waits and a worker is free, the loop's thread runs the request
// itself in that worker's slot while a second loop thread stands by to take the
// loop over (httpserver/shared_loop.h): at most -rpcthreads handlers run at once
// either way. Only the thread that owns the loop sends replies and touches
// libevent's connection objects: a worker's WriteReply fills the reply buffer and
// wakes that thread. Outside the library's own callbacks that thread writes a
// reply to the socket at once, header and body in one call, rather than arming
// the socket for writing and waiting for the loop to find it writable
// (httpserver/direct_write.h).
//
// Lifecycle (start-up and shutdown thread only): InitHTTPServer, handlers
// registered, StartHTTPServer; later InterruptHTTPServer, handlers removed,
// StopHTTPServer. Handlers are registered and removed only while no request is
// dispatched (before the start, or after the interruption).

#include <httpserver/credentials.h>
#include <httpserver/limits.h>
#include <netaddress.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

struct event;
struct event_base;
struct evhttp_request;

inline constexpr int DEFAULT_HTTP_THREADS = 4;
inline constexpr int DEFAULT_HTTP_WORKQUEUE = 16;
inline constexpr int DEFAULT_HTTP_SERVER_TIMEOUT = 30;
/** Builds the allow list, creates the event base and the server, binds the RPC
 *  endpoints and creates the work queue. False (after an error message or log
 *  line) when start-up must fail; throws std::runtime_error when no event base
 *  can be made. */
bool InitHTTPServer();
/** Starts the event thread and the workers. */
void StartHTTPServer();
/** Stops taking work: later requests get libevent's 503; queued ones still run. */
void InterruptHTTPServer();
/** Joins every thread and frees the server; EventBase() is null afterwards. */
void StopHTTPServer();

/** Whether a client at netaddr passes the allow list InitHTTPServer built: the
 *  loopback networks and the -rpcallowip subnets. */
bool ClientAllowed(const CNetAddr& netaddr);

/** Switches libevent's own debug logging on or off; always true. */
bool UpdateHTTPServerLogging(bool enable);

/** The server's event base, null while the server is not initialised. */
struct event_base* EventBase();

class HTTPRequest;

/** Handles a request whose target matched; path is the target after the matched
 *  prefix. The handler must reply (else the request is answered with 500). */
using HTTPRequestHandler = std::function<bool(HTTPRequest* req, const std::string& path)>;

/** What a request costs as far as its handler can tell: SHORT, a read that waits
 *  on no long call; LONG, work that may run long (signs, writes to disk, waits);
 *  ANY, not known. */
enum class HTTPRequestCost { ANY, SHORT, LONG };
/** Tells a request's cost; called on the event thread once the body is read, so
 *  it must be cheap. */
using HTTPRequestCostOf = std::function<HTTPRequestCost(const HTTPRequest& req)>;

/** Adds a handler after those already there; the first match in registration
 *  order wins. An exact entry matches the whole target only. With
 *  refuses_at_once the handler answers at once, calling nothing, a request
 *  without an Authorization header, wrong credentials whose pause the server
 *  waited out and valid ones of a user who may call no method: such a request
 *  runs on the event thread, never taking a worker or a place in the work queue
 *  from those who may call. With cost_of,
 *  short requests have a worker of their own besides the -rpcthreads ones
 *  (they never wait behind long calls holding every worker), and long ones
 *  always go to a worker, never run on the event thread. */
void RegisterHTTPHandler(const std::string& prefix, bool exactMatch, const HTTPRequestHandler& handler,
                         bool refuses_at_once = false, HTTPRequestCostOf cost_of = nullptr);
/** Removes the first entry with this prefix and match kind, if any; any thread,
 *  while the server runs too: a request already given the handler keeps it. */
void UnregisterHTTPHandler(const std::string& prefix, bool exactMatch);

/** One request, owned by one thread at a time. Destroying it unanswered replies
 *  500 "Unhandled request". */
class HTTPRequest
{
public:
    enum RequestMethod {
        UNKNOWN,
        GET,
        POST,
        HEAD,
        PUT,
    };

    explicit HTTPRequest(struct evhttp_request* req, bool replySent = false);
    ~HTTPRequest();
    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    RequestMethod GetRequestMethod() const;
    /** The target as the client sent it (path and query, not decoded). */
    std::string GetURI() const;
    /** The client's numeric address and port; invalid without a connection. */
    CService GetPeer() const;
    /** (found, value) of a request header. */
    std::pair<bool, std::string> GetHeader(const std::string& hdr) const;
    /** The whole body; it is consumed, so a second call returns "". */
    std::string ReadBody();
    /** A copy of the body, leaving it to ReadBody; nothing when it is longer than max_size. */
    std::optional<std::string> PeekBody(size_t max_size) const;

    /** The verdict of the server's credential check on authorization, when the
     *  check judged exactly that value for this request; null otherwise, and the
     *  caller checks the value itself. */
    const HTTPCredentialVerdict* JudgedCredentials(const std::string& authorization) const;
    /** The server's, before the request reaches its handler. */
    void SetJudgedCredentials(HTTPCredentialVerdict verdict) { judged = std::move(verdict); }

    void WriteHeader(const std::string& hdr, const std::string& value);
    /** The same for texts at hand, such as literals, without copying them first. */
    void WriteHeader(const char* hdr, const char* value);
    /** Sends the reply through the event thread; at most once per request (the
     *  process aborts on a second call). During a shutdown the reply carries
     *  "Connection: close". The body is handed over, not copied: move it in. */
    void WriteReply(int nStatus, std::string strReply = "");

private:
    struct evhttp_request* req;
    bool replySent;
    std::optional<HTTPCredentialVerdict> judged;
};

/** "GET", "POST", "HEAD", "PUT", or "unknown". */
std::string RequestMethodString(HTTPRequest::RequestMethod m);

/** Runs a function on the event thread once triggered. Safe to trigger from any
 *  thread. */
class HTTPEvent
{
public:
    /** With deleteWhenTriggered the object deletes itself after its handler ran. */
    HTTPEvent(struct event_base* base, bool deleteWhenTriggered, std::function<void()> handler);
    ~HTTPEvent();
    HTTPEvent(const HTTPEvent&) = delete;
    HTTPEvent& operator=(const HTTPEvent&) = delete;

    /** Runs the handler after tv, or on the next loop pass when tv is null. */
    void trigger(struct timeval* tv);

    bool deleteWhenTriggered;
    std::function<void()> handler;

private:
    struct event* ev;
};

#endif // ZELNO_HTTPSERVER_H
