// The watch over the HTTP server's connections, its table: connections set up
// as they are accepted and forgotten as they close, each request started and
// its deadline kept, the bytes held for requests that have not authenticated
// capped. The slots it shares out are room.cpp's, the verdicts verdicts.cpp's,
// the reading of a request framing.cpp's and the listeners accepting.cpp's
// (connections/conn.h draws the phases they share).
//
// What closes a connection here, in each phase:
//   HEADERS, ABSENT   the cap on bytes held (Reap), the request deadline;
//   OPEN and the rest short of DISPATCHED and PAUSED   the request deadline;
//   DISPATCHED, PAUSED   nothing here: the request is answered first;
//   CLOSING   the client's end of file, or the end of its linger (the deadline
//             timer, set for it);
//   any   the client's end or an error, through the library (Closed).

#include <httpserver/connections.h>

#include <httpserver/connections/conn.h>
#include <util/log_ratelimit.h>
#include <logging.h>
#include <netbase.h>
#include <util/time.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>
#include <event2/util.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

LogRateLimiter g_drop_log{std::chrono::seconds{10}};

/** Moves bev's events to another priority. The library sets no priority on an
 *  event waiting to run: they leave the loop and come back, and the system tells
 *  again what is ready. */
void SetPriority(bufferevent* bev, int priority)
{
    const short enabled = bufferevent_get_enabled(bev);
    if (enabled) bufferevent_disable(bev, enabled);
    bufferevent_priority_set(bev, priority);
    if (enabled) bufferevent_enable(bev, enabled);
}

} // namespace

namespace http {

std::string PeerOf(evhttp_connection* evcon)
{
    char* address = nullptr;
    uint16_t port = 0;
    evhttp_connection_get_peer(evcon, &address, &port);
    return address ? LookupNumeric(address, port).ToString() : std::string{"unknown"};
}

std::string SourceOf(int fd)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return {};
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
        return std::string(reinterpret_cast<const char*>(&v4), sizeof(v4));
    }
    if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        const auto* bytes = reinterpret_cast<const char*>(&v6);
        if (IN6_IS_ADDR_V4MAPPED(&v6)) return std::string(bytes + 12, 4);
        return std::string(bytes, 8);
    }
    return {};
}

timeval ToTimeval(std::chrono::milliseconds d) { return MillisToTimeval(d.count()); }

std::optional<std::chrono::steady_clock::time_point> QuietSince(int fd, std::chrono::steady_clock::time_point now)
{
#ifdef TCP_INFO
    // Nothing is read before the set-up: with nothing waiting, nothing came, and
    // the system counts the time since the handshake.
    int waiting = 0;
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0 &&
        getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0) {
        return now - std::chrono::milliseconds{info.tcpi_last_data_recv};
    }
#endif
    return std::nullopt;
}

std::string ClosingReply(int status, const char* reason, const std::string& challenge, std::string_view body)
{
    char date[50];
    evutil_date_rfc1123(date, sizeof(date), nullptr);
    std::string reply = strprintf("HTTP/1.1 %d %s\r\n", status, reason);
    if (!challenge.empty()) reply += "WWW-Authenticate: " + challenge + "\r\n";
    reply += strprintf("Connection: close\r\nDate: %s\r\nContent-Length: %u\r\n"
                       "Content-Type: text/html; charset=ISO-8859-1\r\n\r\n",
                       date, body.size());
    reply += body;
    return reply;
}

void TakeReadingAway(bufferevent* bev)
{
    evbuffer* input = bufferevent_get_input(bev);
    evbuffer_drain(input, evbuffer_get_length(input));
    bufferevent_data_cb readcb = nullptr;
    bufferevent_data_cb writecb = nullptr;
    bufferevent_event_cb eventcb = nullptr;
    void* cbarg = nullptr;
    bufferevent_getcb(bev, &readcb, &writecb, &eventcb, &cbarg);
    bufferevent_setcb(bev, nullptr, writecb, eventcb, cbarg);
}

ConnectionGuard* g_guard = nullptr;

std::string Suppressed(uint64_t n) { return n ? strprintf(" (%u more not logged)", n) : std::string{}; }

ConnectionGuard::ConnectionGuard(event_base* base, GuardLimits limits, RequestDispatch dispatch)
    : m_base(base), m_limits(limits), m_dispatch(std::move(dispatch)),
      m_setup_event(event_new(base, -1, 0, &ConnectionGuard::OnSetup, this)),
      m_reap_event(event_new(base, -1, 0, &ConnectionGuard::OnReap, this)),
      m_full_event(evtimer_new(base, &ConnectionGuard::OnFullCheck, this)),
      m_release_event(evtimer_new(base, &ConnectionGuard::OnRelease, this)),
      m_room_event(evtimer_new(base, &ConnectionGuard::OnRoom, this)),
      m_slots(std::max<size_t>(1, limits.max_connections)),
      m_sockets(m_slots + static_cast<size_t>(HTTPSpareConnections(static_cast<int64_t>(m_slots)))),
      m_budget(limits.verdict_lanes, m_sockets, std::chrono::steady_clock::now()),
      m_crowded_turn(std::max<size_t>(2, m_sockets / 8))
{
    g_guard = this;
    // Both settle newcomers: their set-up, and their answer over the limit.
    event_priority_set(m_setup_event, NEWCOMER_PRIORITY);
    event_priority_set(m_reap_event, NEWCOMER_PRIORITY);
    // Verdicts and room come on time however many newcomers keep the loop busy.
    event_priority_set(m_release_event, NEWCOMER_PRIORITY);
    event_priority_set(m_room_event, NEWCOMER_PRIORITY);
}

ConnectionGuard::~ConnectionGuard()
{
    ForgetListeners();
    for (auto& [id, c] : m_conns) {
        if (c->deadline) event_free(c->deadline);
        if (c->watch) event_free(c->watch);
    }
    event_free(m_setup_event);
    event_free(m_reap_event);
    event_free(m_full_event);
    event_free(m_release_event);
    event_free(m_room_event);
    g_guard = nullptr;
}
bufferevent* ConnectionGuard::NewConnection()
{
    // The library sets the socket and its callbacks on it once this returns; the
    // rest of the set-up runs right after, before anything is read.
    bufferevent* bev = bufferevent_socket_new(m_base, -1, BEV_OPT_CLOSE_ON_FREE);
    if (bev) {
        m_pending.push_back(bev);
        event_active(m_setup_event, 0, 0);
    }
    // Every socket taken and none to close for the next: the next client waits
    // in the system's queue rather than being accepted and dropped. Each
    // connection still being set up will close one of the old ones.
    // Over the sockets, a few at a time: each closes one as it is set up, and
    // the next few come in after that (Setup).
    // With a turn crowded, the next may be of it and answered 503 at once.
    const size_t open = Live() + m_pending.size();
    if (open >= m_sockets && (m_pending.size() >= OVERFLOW_BATCH ||
                              (!KeepAccepting() &&
                               CountStrangers(GraceCutoff(std::chrono::steady_clock::now())) <= m_pending.size()))) {
        PauseAccepting();
    }
    return bev;
}

void ConnectionGuard::OnSetup(evutil_socket_t, short, void* arg) { static_cast<ConnectionGuard*>(arg)->Setup(); }

void ConnectionGuard::Setup()
{
    std::vector<bufferevent*> pending;
    pending.swap(m_pending);
    for (bufferevent* bev : pending) {
        bufferevent_data_cb readcb = nullptr;
        bufferevent_data_cb writecb = nullptr;
        bufferevent_event_cb eventcb = nullptr;
        void* cbarg = nullptr;
        bufferevent_getcb(bev, &readcb, &writecb, &eventcb, &cbarg);
        auto* evcon = static_cast<evhttp_connection*>(cbarg);
        if (!readcb || !evcon || m_ids.count(evcon)) continue;

        auto owned = std::make_unique<Conn>();
        Conn& c = *owned;
        c.guard = this;
        c.id = ++m_next_id;
        c.evcon = evcon;
        c.bev = bev;
        m_ids.emplace(evcon, c.id);
        m_conns.emplace(c.id, std::move(owned));
        evhttp_connection_set_closecb(evcon, &ConnectionGuard::OnClosed, this);
        c.input_cb = evbuffer_add_cb(bufferevent_get_input(bev), &ConnectionGuard::OnInput, &c);
        c.deadline = evtimer_new(m_base, &ConnectionGuard::OnDeadline, &c);
        // Replies go out as soon as they are written, not after the peer's delayed ACK.
        const int one = 1;
        setsockopt(bufferevent_getfd(bev), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        c.newcomer = true;
        c.quiet_since = QuietSince(bufferevent_getfd(bev), std::chrono::steady_clock::now());
        SetPriority(bev, NEWCOMER_PRIORITY);
        StartRequest(c);

        if (Live() - m_spare_used <= m_slots) continue;
        // Full: the oldest connection that never authenticated and has been in its
        // headers for a while goes. The while lets a new client send its first
        // request before a flood of connections pushes it out. With none, the new
        // one takes a spare slot, from which its request gets an answer.
        const auto cutoff = GraceCutoff(c.request_start);
        if (Conn* victim = OldestStranger(cutoff, &c, /*spare_too=*/false)) {
            Evict(*victim);
        } else {
            // Over the spare slots too, the oldest stranger there goes instead:
            // clients that never finish their headers would otherwise hold the
            // spare slots, and the clients queued behind them (a user among
            // them) come in at one for each round of FullCheck.
            if (Conn* spare = Live() > m_sockets ? SpareStranger(cutoff, &c) : nullptr) Evict(*spare);
            c.spare = true;
            ++m_spare_used;
        }
    }
    // Clients waiting behind these may close them at once: they go on in, not
    // half a second later.
    if (m_accept_paused && (KeepAccepting() || CountStrangers(GraceCutoff(std::chrono::steady_clock::now())) > 0)) {
        ResumeAccepting();
    }
}

void ConnectionGuard::StartRequest(Conn& c)
{
    Release(c);
    c.failed_earlier = c.failed;
    c.verdict.reset();
    c.chunks.reset();
    c.paid = false;
    c.hold_verdict = false;
    c.room_checked = false;
    c.paused_request = nullptr;
    c.phase = Conn::Phase::HEADERS;
    if (c.request_start != std::chrono::steady_clock::time_point{}) c.quiet_since.reset();
    c.request_start = std::chrono::steady_clock::now();
    // Until the credentials are judged, only a small body is let in.
    evhttp_connection_set_max_body_size(c.evcon, static_cast<ev_ssize_t>(MAX_PREAUTH_BODY_SIZE));
    // A timer still set for a request before fires sooner than this one's
    // deadline, and is set again then for the rest: a keep-alive client's
    // requests do not each move it.
    if (!evtimer_pending(c.deadline, nullptr)) {
        const timeval tv = ToTimeval(std::chrono::duration_cast<std::chrono::milliseconds>(m_limits.request_timeout));
        evtimer_add(c.deadline, &tv);
    }
    // A pipelined request may be waiting in the input already.
    evbuffer* input = bufferevent_get_input(c.bev);
    const size_t waiting = evbuffer_get_length(input);
    c.request_bytes = waiting;
    c.head.assign(std::min(waiting, MAX_HEAD_SHADOW), '\0');
    if (!c.head.empty()) evbuffer_copyout(input, c.head.data(), c.head.size());
    Hold(c, waiting);
    if (!c.head.empty()) Judge(c, c.head);
}

void ConnectionGuard::OnClosed(evhttp_connection* evcon, void* arg) { static_cast<ConnectionGuard*>(arg)->Closed(evcon); }

void ConnectionGuard::Closed(evhttp_connection* evcon)
{
    const auto it = m_ids.find(evcon);
    if (it == m_ids.end()) return;
    const uint64_t id = it->second;
    m_ids.erase(it);
    const auto conn = m_conns.find(id);
    if (conn == m_conns.end()) return;
    Conn& c = *conn->second;
    Release(c);
    if (c.spare) --m_spare_used;
    if (c.phase == Conn::Phase::CLOSING) --m_closing;
    StopWaiting(c);
    if (c.input_cb) evbuffer_remove_cb_entry(bufferevent_get_input(c.bev), c.input_cb);
    if (c.deadline) event_free(c.deadline);
    if (c.watch) event_free(c.watch);
    // A request held for its pause is the server's until answered: the library
    // frees it with the connection, unless the client's end of file or a timeout
    // came first (reading goes on while the guard's own answer lingers), which
    // detaches it from the connection and leaves it to be freed here.
    if (c.paused_request && !evhttp_request_get_connection(c.paused_request)) evhttp_request_free(c.paused_request);
    m_conns.erase(conn);
    // Outside the callback of whatever closed it.
    if (!m_room_waiters.empty()) event_active(m_room_event, EV_TIMEOUT, 0);
    if (Live() + m_pending.size() < m_sockets) ResumeAccepting();
}

ConnectionGuard::Conn* ConnectionGuard::Find(uint64_t id)
{
    const auto it = m_conns.find(id);
    return it == m_conns.end() ? nullptr : it->second.get();
}

void ConnectionGuard::LogClose(Conn& c, const char* why)
{
    if (const auto held_back = g_drop_log.Allow()) {
        LogPrintf("HTTP: closed the connection from %s: %s%s\n", PeerOf(c.evcon), why, Suppressed(*held_back));
    }
}

bool ConnectionGuard::SendNow(Conn& c, const std::string& reply)
{
    // Only behind nothing of the library's, which finished the reply before.
    if (evbuffer_get_length(bufferevent_get_output(c.bev)) != 0) return false;
    const ssize_t n = send(bufferevent_getfd(c.bev), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n == static_cast<ssize_t>(reply.size());
}

void ConnectionGuard::Close(Conn& c, const char* why)
{
    if (why) LogClose(c, why);
    // Runs the close callback, which forgets c.
    evhttp_connection_free(c.evcon);
}

void ConnectionGuard::EvictSoon(Conn& c)
{
    c.evict_soon = true;
    Doom(c);
}

void ConnectionGuard::Doom(Conn& c)
{
    // Inside the connection's own read; the close waits for the next pass.
    if (c.doomed) return;
    c.doomed = true;
    bufferevent_disable(c.bev, EV_READ);
    m_doomed.push_back(c.id);
    event_active(m_reap_event, 0, 0);
}

void ConnectionGuard::OnReap(evutil_socket_t, short, void* arg) { static_cast<ConnectionGuard*>(arg)->Reap(); }

void ConnectionGuard::Reap()
{
    std::vector<uint64_t> doomed;
    doomed.swap(m_doomed);
    for (const uint64_t id : doomed) {
        Conn* c = Find(id);
        if (!c) continue;
        if (c->phase == Conn::Phase::DISPATCHED || c->phase == Conn::Phase::PAUSED) {
            // The request completed with the bytes already read: let it be answered.
            c->doomed = false;
            c->evict_soon = false;
            continue;
        }
        if (c->answer_soon != Conn::Soon::NOTHING) {
            const Conn::Soon answer = std::exchange(c->answer_soon, Conn::Soon::NOTHING);
            c->doomed = false;
            if (answer == Conn::Soon::UNAUTHORIZED) {
                Refuse(*c, nullptr);
            } else {
                AnswerAndClose(*c, std::exchange(c->soon_reply, std::string{}));
            }
            continue;
        }
        if (c->evict_soon) {
            c->evict_soon = false;
            c->doomed = false;
            Evict(*c);
            continue;
        }
        Close(*c, "too many bytes held for requests without credentials");
    }
}

void ConnectionGuard::OnDeadline(evutil_socket_t, short, void* arg)
{
    auto* c = static_cast<Conn*>(arg);
    c->guard->DeadlinePassed(*c);
}

void ConnectionGuard::DeadlinePassed(Conn& c)
{
    // Left unset: the next request sets it. Valid credentials do not lift it: a
    // body trickled by a caller who may call nothing would hold a slot for ever.
    // A request held for its pause is complete too, and answered soon.
    if (c.phase == Conn::Phase::DISPATCHED || c.phase == Conn::Phase::PAUSED) return;
    // Set for the end of its closing, which was logged already.
    if (c.phase == Conn::Phase::CLOSING) {
        Close(c, nullptr);
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.request_start + m_limits.request_timeout -
                                                                   std::chrono::steady_clock::now());
    if (left.count() > 0) {
        // Set for a request before this one.
        const timeval tv = ToTimeval(left);
        evtimer_add(c.deadline, &tv);
        return;
    }
    Close(c, "request not complete in time");
}

void ConnectionGuard::Hold(Conn& c, size_t bytes)
{
    c.held += bytes;
    m_held_total += bytes;
}

void ConnectionGuard::Release(Conn& c)
{
    m_held_total -= c.held;
    c.held = 0;
}

bool ConnectionGuard::RequestDispatched(evhttp_request* req, std::optional<HTTPCredentialVerdict>& verdict)
{
    evhttp_connection* evcon = evhttp_request_get_connection(req);
    const auto it = evcon ? m_ids.find(evcon) : m_ids.end();
    if (it == m_ids.end()) return false;
    Conn* c = Find(it->second);
    if (!c) return false;
    // Judged from this request's header block: the next one's is only looked at
    // once this one's reply is out.
    verdict = std::move(c->verdict);
    c->verdict.reset();
    if (verdict) verdict->paid = c->paid;
    c->phase = Conn::Phase::DISPATCHED;
    evhttp_request_set_on_complete_cb(req, &ConnectionGuard::OnRequestDone, reinterpret_cast<void*>(static_cast<uintptr_t>(c->id)));
    return c->spare;
}

void ConnectionGuard::OnRequestDone(evhttp_request* req, void* arg)
{
    // The reply went out; the connection waits for its next request, unless the
    // reply closes it: the library frees it next, and what else the client sent
    // is not judged as a request.
    const char* connection = evhttp_find_header(evhttp_request_get_output_headers(req), "Connection");
    if (connection && evutil_ascii_strcasecmp(connection, "close") == 0) return;
    if (g_guard) g_guard->RequestDone(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg)));
}

void ConnectionGuard::RequestDone(uint64_t id)
{
    if (Conn* c = Find(id)) {
        Settle(*c);
        StartRequest(*c);
    }
}

void ConnectionGuard::Settle(Conn& c)
{
    if (!c.newcomer) return;
    c.newcomer = false;
    SetPriority(c.bev, SETTLED_PRIORITY);
}

} // namespace http
