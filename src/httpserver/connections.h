#ifndef ZELNO_HTTPSERVER_CONNECTIONS_H
#define ZELNO_HTTPSERVER_CONNECTIONS_H

// The server's watch over its client connections, so that clients that never
// authenticate cannot take what the node needs for itself, and nothing the
// guard does for or to a request tells a guesser its verdict sooner than the
// pause a wrong password costs. Its contract, each kept by one part:
// - connections.cpp: the table of connections; each request within
//   request_timeout of its start, however slowly it trickles and whoever sends
//   it; the bytes held for requests without credentials or whose headers are
//   still arriving under preauth_buffer in all; a connection just accepted
//   ahead of the others on the event loop for its first request
//   (NEWCOMER_PRIORITY), the others never starved;
// - connections/room.cpp: max_connections served at once and spare slots on top
//   (HTTPSpareConnections), over which a newcomer's credentials decide whether
//   it makes room or is answered 503; a connection closed for another answered
//   first, a request that arrived never dropped unanswered;
// - connections/verdicts.cpp: wrong passwords waited out on timers of the
//   event loop (no worker, no place in the work queue), and every verdict not
//   yet proven on its connection given at one budget's pace per server, a turn
//   per address and known user name, in an order that depends on turns and
//   arrival alone; the node's cookie judged outside that budget;
// - connections/framing.cpp: each request's framing held to HTTP/1.1's grammar
//   before the library reads it, and its credentials judged from the header
//   block before its body is read: only valid ones of a user who may call may
//   send a body beyond MAX_PREAUTH_BODY_SIZE;
// - connections/accepting.cpp: the listeners paused while every socket is
//   taken and none may be closed, and a failing accept paused and logged at a
//   bounded rate.
// A value that passed on a connection passes its later requests unchecked, as
// long as the same check is installed. Everything runs on the event thread
// unless said otherwise.

#include <httpserver/chunk_scan.h>
#include <httpserver/connections/verdict_budget.h>
#include <httpserver/credentials.h>
#include <httpserver/limits.h>
#include <httpserver/header_block.h>

#include <event2/util.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct bufferevent;
struct event;
struct evbuffer;
struct evbuffer_cb_info;
struct event_base;
struct evconnlistener;
struct evhttp_connection;
struct evhttp_request;

namespace http {

/** The body of the 503 for a connection over the limit. */
inline constexpr std::string_view TOO_MANY_CONNECTIONS = "Too many connections";

/** The priorities the server's event loop is made with (event_base_priority_init);
 *  what sets none runs at the middle one, after the newcomers'. */
inline constexpr int EVENT_PRIORITIES = 2;
inline constexpr int NEWCOMER_PRIORITY = 0;

/** The body a request without valid credentials may send. */
inline constexpr size_t MAX_PREAUTH_BODY_SIZE = 64 * 1024;

struct GuardLimits {
    size_t max_connections;
    size_t preauth_buffer;
    std::chrono::seconds request_timeout;
    /** Pauses the verdicts' budget runs at once: the server's workers, which
     *  once waited out each pause themselves. */
    size_t verdict_lanes{4};
};

/** After a wrong password, how long valid credentials not proven on their
 *  connection wait their turn too. */
inline constexpr std::chrono::seconds SUSPICION{1};

/** Hands a complete request on as the library's request callback would; the
 *  server's own, for a request that waited out a penalty. */
using RequestDispatch = std::function<void(evhttp_request*)>;

class ConnectionGuard
{
public:
    ConnectionGuard(event_base* base, GuardLimits limits, RequestDispatch dispatch);
    /** After the library freed every connection, before the event base goes. */
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    /** The library's hook for an accepted connection: its buffered event. */
    bufferevent* NewConnection();
    /** Watches the accept failures of a listener the server bound. */
    void WatchListener(evconnlistener* listener);
    /** Stops touching the listeners, before they are freed; any thread. */
    void ForgetListeners();
    /** A complete request is about to be answered or handed to a worker: its
     *  connection is left alone until the reply was sent. True when the request
     *  came over a spare slot and must be answered 503 with the connection closed.
     *  verdict receives what the credential check made of the request's
     *  Authorization value, when it judged one. */
    bool RequestDispatched(evhttp_request* req, std::optional<HTTPCredentialVerdict>& verdict);
    /** A complete request, first thing: true when its credentials, as the library
     *  read them, are wrong and the penalty is not paid yet. The guard then keeps
     *  it for the pause and hands it to the dispatch afterwards, marked paid; the
     *  caller leaves it alone. */
    bool HoldForPenalty(evhttp_request* req);

    struct Conn;
    struct Listener;

private:
    // ---- the table (connections.cpp) ----
    void Setup();
    void StartRequest(Conn& c);
    /** c's first request no longer goes ahead of the others. */
    void Settle(Conn& c);
    void RequestDone(uint64_t id);
    void Closed(evhttp_connection* evcon);
    void DeadlinePassed(Conn& c);
    Conn* Find(uint64_t id);
    void Hold(Conn& c, size_t bytes);
    void Release(Conn& c);
    void Doom(Conn& c);
    /** Answers c over the limit on the loop's next pass, outside its callbacks. */
    void EvictSoon(Conn& c);
    void Reap();
    void LogClose(Conn& c, const char* why);
    /** Writes a short reply of the guard's own straight to c's socket; false when
     *  it did not go out whole. */
    bool SendNow(Conn& c, const std::string& reply);
    /** Closes c, logging why unless it is null. */
    void Close(Conn& c, const char* why);
    /** The connections that hold a slot: not closing. */
    size_t Live() const { return m_conns.size() - m_closing; }

    // ---- slots, spare slots and lingering (connections/room.cpp) ----
    /** The whole header block of c's request, counting what still waits in its
     *  socket; nothing until it has arrived. */
    std::optional<HeaderBlock> ArrivedHead(const Conn& c) const;
    /** The connections that never authenticated and have been in the headers of
     *  a request since before cutoff, other than except, oldest first. */
    std::vector<Conn*> Strangers(std::chrono::steady_clock::time_point cutoff, const Conn* except, bool spare_too);
    /** The oldest of them whose header block has not arrived; null when none. */
    Conn* OldestStranger(std::chrono::steady_clock::time_point cutoff, const Conn* except, bool spare_too);
    /** The oldest of them on a spare slot that no wrong password came over;
     *  null when none. */
    Conn* SpareStranger(std::chrono::steady_clock::time_point cutoff, const Conn* except);
    /** Those a newcomer may close: the strangers on regular slots and SpareStranger's. */
    size_t CountStrangers(std::chrono::steady_clock::time_point cutoff);
    /** Whether c's header block has arrived but is not judged yet: it may
     *  carry any credentials. */
    bool Unseen(const Conn& c) const;
    /** The connection to close for newcomer, a user who may call on a spare
     *  slot: one without valid credentials, else one of a user allowed nothing,
     *  the oldest request first; null when none. */
    Conn* Displaceable(const Conn& newcomer);
    /** For c, a caller with valid credentials on a spare slot: closes the
     *  connection it goes before (a user allowed nothing goes only before one
     *  that sent none) and takes that slot as a regular one. False when there
     *  was none to close. */
    bool TakeSlotOfAnother(Conn& c, bool allowed_nothing);
    /** Whether a slot that is not spare is free. */
    bool RegularRoom() const;
    /** Closes a stranger to make room, answering it 503 first. */
    void Evict(Conn& c);
    /** After c's answer: ends the writing side and drops what the client still
     *  sends until it closes or until; false, with nothing changed, when too many
     *  connections are closing so already. */
    bool Linger(Conn& c, std::chrono::steady_clock::time_point until);
    /** For c's complete request, of a user who may call on a spare slot: makes
     *  room now, or keeps the request (true) for a while when connections whose
     *  answers are on their way may free a slot. */
    bool WaitForRoom(Conn& c, evhttp_request* req);
    /** Hands on the requests that waited for room and got it, or waited long enough. */
    void MakeRoom();

    // ---- the verdicts (connections/verdicts.cpp) ----
    void Penalize(Conn& c);
    /** Logs the wrong password and sets c waiting for its verdict. */
    void StartPause(Conn& c);
    /** Sets c's complete request with valid credentials waiting for its turn. */
    void HoldVerdict(Conn& c);
    /** Puts c in the verdicts' queue, ready from ready on, and watches its end. */
    void Wait(Conn& c, std::chrono::steady_clock::time_point ready, bool wrong);
    /** Gives the verdicts the budget allows, and sets the timer for the next. */
    void ReleaseVerdicts();
    /** When a verdict last went to a client at source; the earliest time when none did. */
    /** Takes c out of the queue and stops watching it. */
    void StopWaiting(Conn& c);
    /** The turn c's verdict takes: its client's address and known user name. */
    std::string TurnOf(const Conn& c) const;
    /** Whether valid credentials not proven on their connection wait now. */
    bool Suspicious();
    void PauseEnded(Conn& c);
    void Watched(Conn& c);
    /** After the penalty: 401, then the connection closes; logged with why
     *  unless it is null. */
    void Refuse(Conn& c, const char* why);

    // ---- a request as it arrives (connections/framing.cpp) ----
    void Input(Conn& c, size_t added);
    /** Judges the request once head, its first bytes, holds its whole header
     *  block; false until then. */
    bool Judge(Conn& c, std::string_view head);
    /** Feeds the last n bytes of c's input, not read by the library yet, to
     *  the scan of its chunked body, if any. */
    void ScanChunks(Conn& c, size_t n);
    /** Answers c's request 400 (or 501) for fault before the library reads it,
     *  and closes c. */
    void RefuseFraming(Conn& c, const FramingFault& fault);
    /** Writes reply to c's socket and closes c once its client has read it. */
    void AnswerAndClose(Conn& c, const std::string& reply);
    /** Takes c's request from the library before it reads the header block,
     *  which would have it send "100 Continue": nothing more of c is read, and
     *  the guard answers it. */
    void Detach(Conn& c);

    // ---- the listeners (connections/accepting.cpp) ----
    /** Whether clients wait in a listener's queue to be accepted. */
    bool ClientsQueued();
    /** Strangers whose request started before this may be closed for a
     *  newcomer at start. */
    std::chrono::steady_clock::time_point GraceCutoff(std::chrono::steady_clock::time_point start);
    /** Whether newcomers keep coming in over the sockets: a turn has
     *  m_crowded_turn verdicts waiting, whose newcomers are answered 503 at once. */
    bool KeepAccepting() const;
    void PauseAccepting();
    void ResumeAccepting();
    void FullCheck();

    static void OnSetup(evutil_socket_t, short, void* arg);
    static void OnReap(evutil_socket_t, short, void* arg);
    static void OnInput(evbuffer* buf, const evbuffer_cb_info* info, void* arg);
    static void OnClosed(evhttp_connection* evcon, void* arg);
    static void OnDeadline(evutil_socket_t, short, void* arg);
    static void OnRelease(evutil_socket_t, short, void* arg);
    static void OnWatch(evutil_socket_t, short, void* arg);
    static void OnRoom(evutil_socket_t, short, void* arg);
    static void OnRequestDone(evhttp_request* req, void* arg);
    static void OnAcceptError(evconnlistener* listener, void* arg);
    static void OnBackoffEnd(evutil_socket_t, short, void* arg);
    static void OnFullCheck(evutil_socket_t, short, void* arg);

    event_base* const m_base;
    const GuardLimits m_limits;
    const RequestDispatch m_dispatch;
    event* m_setup_event;
    event* m_reap_event;
    event* m_full_event; //!< while accepting is paused: looks for a connection to close
    event* m_release_event; //!< the next verdict the budget allows
    event* m_room_event;    //!< a slot may be free, or a request waited for one long enough
    std::vector<uint64_t> m_room_waiters; //!< in the order they came
    std::chrono::steady_clock::time_point m_suspect_until;
    const size_t m_slots; //!< connections that are not spare: max_connections
    const size_t m_sockets; //!< the slots and the spare ones
    VerdictBudget m_budget;
    /** Over the sockets, a newcomer of a turn with this many verdicts waiting
     *  is answered 503 at once: an eighth of the sockets, and at least two. */
    const size_t m_crowded_turn;
    size_t m_spare_used{0};
    size_t m_closing{0}; //!< connections answered and closing, which hold no slot
    std::atomic<bool> m_accept_paused{false}; //!< changed under m_listeners_mutex
    std::vector<bufferevent*> m_pending;
    std::vector<uint64_t> m_doomed;
    std::map<uint64_t, std::unique_ptr<Conn>> m_conns; //!< by id, oldest first
    std::unordered_map<evhttp_connection*, uint64_t> m_ids;
    uint64_t m_next_id{0};
    size_t m_held_total{0};
    std::vector<std::unique_ptr<Listener>> m_listeners; //!< guarded by m_listeners_mutex
    std::mutex m_listeners_mutex;
    bool m_listeners_gone{false}; //!< guarded by m_listeners_mutex
};

} // namespace http

#endif // ZELNO_HTTPSERVER_CONNECTIONS_H
