// The watch over the HTTP server's connections: the connection limit, the
// request deadline, the credentials judged from the header block and the cap on
// bytes held for requests that have not authenticated.

#include <httpserver/connections.h>

#include <httpserver/header_block.h>
#include <logging.h>
#include <netbase.h>
#include <util/log_ratelimit.h>
#include <util/time.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>
#include <event2/util.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// A header block is at most the library's limit for the request line plus its
// limit for the headers; past that the library refuses the request itself.
constexpr size_t MAX_HEAD_SHADOW = 2 * MAX_HEADERS_SIZE + 1024;
constexpr auto ACCEPT_BACKOFF = std::chrono::milliseconds{500};
constexpr auto EVICTION_GRACE = std::chrono::milliseconds{500};
// Connections accepted over the sockets before they are set up.
constexpr size_t OVERFLOW_BATCH = 2;
// How long a user who may call, over the limit with none to close, waits for a
// connection whose answer is on its way to end rather than being answered 503.
constexpr auto ROOM_WAIT = std::chrono::seconds{1};
// A request comes in a read or two; past this many a newcomer that still sends
// its first one (a large body, or a trickle) waits its turn as the others do.
constexpr int NEWCOMER_READS = 4;
// The library's default, the middle priority.
constexpr int SETTLED_PRIORITY = http::EVENT_PRIORITIES / 2;

LogRateLimiter g_drop_log{std::chrono::seconds{10}};
LogRateLimiter g_accept_log{std::chrono::seconds{10}};

std::string Suppressed(uint64_t n) { return n ? strprintf(" (%u more not logged)", n) : std::string{}; }

std::string PeerOf(evhttp_connection* evcon)
{
    char* address = nullptr;
    uint16_t port = 0;
    evhttp_connection_get_peer(evcon, &address, &port);
    return address ? LookupNumeric(address, port).ToString() : std::string{"unknown"};
}

/** Where fd's client is, as a key: an IPv4 address, or the first 64 bits of an
 *  IPv6 one (a network hands out as many as it likes below them). */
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

/** The bytes the library writes for a reply with this status, body and optional
 *  challenge to an HTTP/1.1 request when the server adds "Connection: close":
 *  for an answer the guard gives where no request of the library's can carry it. */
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

/** Drops what the client sent so far and takes the library's read callback off
 *  bev, keeping its write and event callbacks: the library then reads nothing
 *  more of it, as while it writes a reply, and the client's end of file, an
 *  error or a timeout still reach it. */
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

} // namespace

namespace http {

/** What a connection's latest credentials are worth when room must be made. */
enum class Standing {
    STRANGER,        //!< none yet, none, or wrong ones
    ALLOWED_NOTHING, //!< a user who may call no method
    USER,            //!< a user who may call
};

struct ConnectionGuard::Conn {
    enum class Phase {
        HEADERS,       //!< the header block of a request is arriving
        ABSENT,        //!< no credentials: a small body, counted against the cap
        OPEN,          //!< valid credentials: the body may be large
        INVALID_SMALL, //!< wrong credentials, small body: complete, it waits out the pause
        PENALIZED,     //!< wrong credentials, large body: not read until the penalty is paid
        PAUSED,        //!< complete, with wrong credentials: held until the penalty is paid
        CLOSING,       //!< answered and shut for writing: what still comes is dropped until it ends
        DISPATCHED,    //!< complete, with its handler or being answered
    };

    ConnectionGuard* guard;
    uint64_t id;
    evhttp_connection* evcon;
    bufferevent* bev;
    evbuffer_cb_entry* input_cb{nullptr};
    event* deadline{nullptr};
    event* watch{nullptr}; //!< for its client's end while it waits for its verdict
    bool waiting{false};   //!< in the verdicts' queue
    bool failed{false};    //!< a wrong password came over it
    bool failed_earlier{false}; //!< over a request before the current one, whose answer its client had
    bool hold_verdict{false}; //!< its valid credentials wait their turn, as a wrong password does
    std::chrono::steady_clock::time_point judged_at;
    bool room_checked{false}; //!< the current request looked for room over the limit
    std::chrono::steady_clock::time_point room_until;
    evhttp_request* paused_request{nullptr}; //!< held for its pause until handed on, or freed in Closed
    bool paid{false};                        //!< the current request waited out its pause
    Phase phase{Phase::HEADERS};
    std::chrono::steady_clock::time_point request_start;
    std::string head;  //!< the current request's first bytes until its header block is complete
    size_t held{0};    //!< bytes counted against the cap
    bool authenticated{false}; //!< valid credentials came over it once
    Standing standing{Standing::STRANGER};
    bool doomed{false};
    bool evict_soon{false}; //!< doomed to the answer over the limit, not to the cap
    bool spare{false}; //!< came in over a spare slot: its request is answered 503
    bool detached{false};    //!< the library reads nothing of it: the guard answers
    /** What a connection the library no longer reads is doomed to answer: a
     *  401, or soon_reply. */
    enum class Soon { NOTHING, UNAUTHORIZED, REPLY };
    Soon answer_soon{Soon::NOTHING};
    std::string soon_reply;
    uint64_t request_bytes{0};       //!< of the current request, seen so far
    std::optional<ChunkScan> chunks; //!< of the current request's chunked body
    bool newcomer{false}; //!< its first request goes ahead of the other connections
    int newcomer_reads{0};
    std::optional<HTTPCredentialVerdict> verdict; //!< on the current request's credentials
    std::optional<AcceptedCredentials> accepted;  //!< what the latest valid ones were
};

struct ConnectionGuard::Listener {
    evconnlistener* listener;
    event* backoff;
};

namespace {
// The server's guard, for the library callbacks whose argument is taken.
ConnectionGuard* g_guard = nullptr;
} // namespace

// ---- life of a connection ----

ConnectionGuard::ConnectionGuard(event_base* base, GuardLimits limits, RequestDispatch dispatch)
    : m_base(base), m_limits(limits), m_dispatch(std::move(dispatch)),
      m_setup_event(event_new(base, -1, 0, &ConnectionGuard::OnSetup, this)),
      m_reap_event(event_new(base, -1, 0, &ConnectionGuard::OnReap, this)),
      m_full_event(evtimer_new(base, &ConnectionGuard::OnFullCheck, this)),
      m_release_event(evtimer_new(base, &ConnectionGuard::OnRelease, this)),
      m_room_event(evtimer_new(base, &ConnectionGuard::OnRoom, this)),
      m_slots(std::max<size_t>(1, limits.max_connections)),
      m_sockets(m_slots + static_cast<size_t>(HTTPSpareConnections(static_cast<int64_t>(m_slots))))
{
    m_tokens = static_cast<double>(m_sockets);
    m_tokens_at = std::chrono::steady_clock::now();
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
    const size_t open = Live() + m_pending.size();
    if (open >= m_sockets && (m_pending.size() >= OVERFLOW_BATCH ||
                              CountStrangers(GraceCutoff(std::chrono::steady_clock::now())) <= m_pending.size())) {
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
    if (m_accept_paused && CountStrangers(GraceCutoff(std::chrono::steady_clock::now())) > 0) ResumeAccepting();
}

std::optional<HeaderBlock> ConnectionGuard::ArrivedHead(const Conn& c) const
{
    // The library reads a socket only when the loop comes to it: what the client
    // sent may wait there, a whole request accepted a moment ago included.
    if (c.head.size() >= MAX_HEAD_SHADOW) return std::nullopt;
    std::string bytes = c.head;
    bytes.resize(MAX_HEAD_SHADOW);
    const ssize_t n = recv(bufferevent_getfd(c.bev), bytes.data() + c.head.size(), MAX_HEAD_SHADOW - c.head.size(),
                           MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return std::nullopt;
    bytes.resize(c.head.size() + static_cast<size_t>(n));
    HeaderBlock block = ParseHeaderBlock(bytes);
    if (!block.complete) return std::nullopt;
    return block;
}

std::vector<ConnectionGuard::Conn*> ConnectionGuard::Strangers(std::chrono::steady_clock::time_point cutoff,
                                                               const Conn* except, bool spare_too)
{
    std::vector<Conn*> strangers;
    // With clients waiting to be accepted, a connection a wrong password came
    // over before its current request goes for them too, whatever that request
    // is at short of its answer, right or wrong: that decides nothing its client
    // could not see anyway. Its first wrong password does not make it go: the
    // close would come sooner than the pause, and a right one's never would.
    const bool queued = ClientsQueued();
    for (auto& [id, other] : m_conns) {
        const bool unjudged = other->phase == Conn::Phase::HEADERS && !other->authenticated;
        const bool guesser = queued && other->failed_earlier && other->phase != Conn::Phase::DISPATCHED &&
                             other->phase != Conn::Phase::CLOSING &&
                             (other->phase != Conn::Phase::OPEN || other->hold_verdict);
        if (other.get() == except || !(unjudged || guesser || other->phase == Conn::Phase::ABSENT) || other->doomed ||
            other->request_start > cutoff || (other->spare && !spare_too)) {
            continue;
        }
        strangers.push_back(other.get());
    }
    std::stable_sort(strangers.begin(), strangers.end(),
                     [](const Conn* a, const Conn* b) { return a->request_start < b->request_start; });
    return strangers;
}

ConnectionGuard::Conn* ConnectionGuard::OldestStranger(std::chrono::steady_clock::time_point cutoff, const Conn* except,
                                                       bool spare_too)
{
    for (Conn* stranger : Strangers(cutoff, except, spare_too)) {
        if (!Unseen(*stranger)) return stranger;
    }
    return nullptr;
}

ConnectionGuard::Conn* ConnectionGuard::SpareStranger(std::chrono::steady_clock::time_point cutoff, const Conn* except)
{
    for (Conn* stranger : Strangers(cutoff, except, /*spare_too=*/true)) {
        if (stranger->spare && !stranger->failed && !Unseen(*stranger)) return stranger;
    }
    return nullptr;
}

size_t ConnectionGuard::CountStrangers(std::chrono::steady_clock::time_point cutoff)
{
    const std::vector<Conn*> strangers = Strangers(cutoff, nullptr, /*spare_too=*/true);
    return std::count_if(strangers.begin(), strangers.end(),
                         [this](const Conn* c) { return (!c->spare || !c->failed) && !Unseen(*c); });
}

bool ConnectionGuard::Unseen(const Conn& c) const
{
    return c.phase == Conn::Phase::HEADERS && ArrivedHead(c).has_value();
}

bool ConnectionGuard::TakeSlotOfAnother(Conn& c, bool allowed_nothing)
{
    // A caller who may call goes before a client without valid credentials,
    // however young, and before a user allowed nothing; a user allowed nothing
    // goes only before a client that sent none.
    Conn* victim = allowed_nothing ? OldestStranger(std::chrono::steady_clock::now(), &c, /*spare_too=*/false)
                                   : Displaceable(c);
    if (!victim) return false;
    Evict(*victim);
    c.spare = false;
    --m_spare_used;
    return true;
}

ConnectionGuard::Conn* ConnectionGuard::Displaceable(const Conn& newcomer)
{
    // Without valid credentials first (absent or wrong, whatever the phase of
    // the request, short of a handler having it), then users allowed nothing;
    // the oldest request first within each. Never another spare one.
    Conn* best = nullptr;
    int best_rank = 2;
    for (auto& [id, other] : m_conns) {
        Conn& o = *other;
        if (&o == &newcomer || o.spare || o.doomed) continue;
        int rank;
        switch (o.phase) {
        case Conn::Phase::HEADERS:
            // A header block that waits in the socket, which the newcomer goes
            // ahead of reading, keeps its place only with the credentials that
            // passed on the connection before. Any other is not checked here: a
            // password judged aside would be told right or wrong by whether its
            // connection is closed, without its pause and unlogged.
            if (const std::optional<HeaderBlock> head = ArrivedHead(o)) {
                rank = !RemembersCredentials(head->authorization, o.accepted) ? 0
                       : o.accepted->verdict.allowed_nothing                  ? 1
                                                                              : 2;
                break;
            }
            [[fallthrough]];
        case Conn::Phase::OPEN:
            rank = o.standing == Standing::STRANGER ? 0 : o.standing == Standing::ALLOWED_NOTHING ? 1 : 2;
            break;
        case Conn::Phase::PAUSED:
            // A wrong password's, or valid credentials that wait their turn
            // standing as one until then; else a request that waits for room.
            rank = o.standing == Standing::STRANGER ? 0 : o.standing == Standing::ALLOWED_NOTHING ? 1 : 2;
            break;
        case Conn::Phase::ABSENT:
        case Conn::Phase::INVALID_SMALL:
        case Conn::Phase::PENALIZED:
            rank = 0;
            break;
        default:
            rank = 2;
            break;
        }
        if (rank < best_rank || (rank == best_rank && best && o.request_start < best->request_start)) {
            best = &o;
            best_rank = rank;
        }
    }
    return best_rank < 2 ? best : nullptr;
}

bool ConnectionGuard::RegularRoom() const { return Live() - m_spare_used < m_slots; }

void ConnectionGuard::Evict(Conn& c)
{
    // Answered as a request over a spare slot is: a client whose request is on its
    // way reads this rather than a bare end of file. One that came a moment ago
    // may be about to send it, perhaps in parts, and is not reset on the way;
    // one that has been at its headers for a while has had its time.
    LogClose(c, "too many connections");
    const std::string reply = ClosingReply(HTTP_SERVICE_UNAVAILABLE, "Service Unavailable", "", TOO_MANY_CONNECTIONS);
    const auto now = std::chrono::steady_clock::now();
    // With clients waiting to be accepted it had its time in the queue, and the
    // descriptors of those that linger would go to a stream of them.
    const bool young = c.request_start + EVICTION_GRACE > now && !ClientsQueued();
    if (!SendNow(c, reply) || !young || !Linger(c, now + EVICTION_GRACE)) Close(c, nullptr);
}

bool ConnectionGuard::Linger(Conn& c, std::chrono::steady_clock::time_point until)
{
    // The descriptors stay within HTTPDescriptors.
    if (m_closing >= m_slots) return false;
    // The end of the reply; the client's own end, or the time, ends the connection.
    shutdown(bufferevent_getfd(c.bev), SHUT_WR);
    Release(c);
    c.detached = false;
    if (c.spare) {
        c.spare = false;
        --m_spare_used;
    }
    c.phase = Conn::Phase::CLOSING;
    ++m_closing;
    StopWaiting(c);
    // In whatever state the library holds it (a request held for its pause is
    // one it waits to answer), its read callback would take the next bytes, and
    // outside the reading states that ends the process.
    TakeReadingAway(c.bev);
    bufferevent_enable(c.bev, EV_READ);
    const timeval tv = ToTimeval(std::chrono::ceil<std::chrono::milliseconds>(
        std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
    evtimer_add(c.deadline, &tv);
    return true;
}

bool ConnectionGuard::ClientsQueued()
{
#ifdef TCP_INFO
    std::lock_guard<std::mutex> lock(m_listeners_mutex);
    if (m_listeners_gone) return false;
    for (const auto& l : m_listeners) {
        // Of a listener the system tells the length of its accept queue here.
        tcp_info info{};
        socklen_t size = sizeof(info);
        if (getsockopt(evconnlistener_get_fd(l->listener), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
            info.tcpi_unacked > 0) {
            return true;
        }
    }
#endif
    return false;
}

std::chrono::steady_clock::time_point ConnectionGuard::GraceCutoff(std::chrono::steady_clock::time_point start)
{
    // A client that waited in the system's queue had its time there to send its
    // request, which the system kept for it: with others waiting behind, one
    // that has not sent it whole yet gets no more, or the queue would drain by
    // half a second for each round of slots, and a user behind it wait for that.
    return ClientsQueued() ? start : start - EVICTION_GRACE;
}

void ConnectionGuard::PauseAccepting()
{
    {
        std::lock_guard<std::mutex> lock(m_listeners_mutex);
        if (m_listeners_gone || m_accept_paused) return;
        m_accept_paused = true;
        for (auto& l : m_listeners) evconnlistener_disable(l->listener);
    }
    const timeval tv = ToTimeval(EVICTION_GRACE);
    evtimer_add(m_full_event, &tv);
}

void ConnectionGuard::ResumeAccepting()
{
    std::lock_guard<std::mutex> lock(m_listeners_mutex);
    if (m_listeners_gone || !m_accept_paused) return;
    m_accept_paused = false;
    evtimer_del(m_full_event);
    for (auto& l : m_listeners) {
        // A listener in its pause after a failed accept comes back by itself.
        if (!evtimer_pending(l->backoff, nullptr)) evconnlistener_enable(l->listener);
    }
}

void ConnectionGuard::OnFullCheck(evutil_socket_t, short, void* arg) { static_cast<ConnectionGuard*>(arg)->FullCheck(); }

void ConnectionGuard::FullCheck()
{
    // Accepting again lets the next client close the oldest stranger; a stranger
    // on a spare slot is closed here, which makes room the same way.
    const auto cutoff = GraceCutoff(std::chrono::steady_clock::now());
    if (Live() < m_sockets || CountStrangers(cutoff) > 0) {
        ResumeAccepting();
        return;
    }
    if (Conn* stranger = OldestStranger(cutoff, nullptr, /*spare_too=*/true)) {
        Evict(*stranger);
        return;
    }
    const timeval tv = ToTimeval(EVICTION_GRACE);
    evtimer_add(m_full_event, &tv);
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

// ---- reading a request ----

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

void ConnectionGuard::OnInput(evbuffer*, const evbuffer_cb_info* info, void* arg)
{
    if (info->n_added == 0) return;
    auto* c = static_cast<Conn*>(arg);
    c->guard->Input(*c, info->n_added);
}

void ConnectionGuard::Input(Conn& c, size_t added)
{
    if (c.detached) {
        // Before the library's read callback, which finds nothing then.
        Detach(c);
        return;
    }
    if (c.doomed) return;
    if (c.newcomer && ++c.newcomer_reads > NEWCOMER_READS) Settle(c);
    switch (c.phase) {
    case Conn::Phase::PENALIZED:
        bufferevent_disable(c.bev, EV_READ);
        return;
    case Conn::Phase::CLOSING: {
        // Dropped before the library reads it, which never completes the request.
        evbuffer* input = bufferevent_get_input(c.bev);
        evbuffer_drain(input, evbuffer_get_length(input));
        return;
    }
    case Conn::Phase::OPEN:
        ScanChunks(c, added);
        return;
    case Conn::Phase::INVALID_SMALL:
    case Conn::Phase::DISPATCHED:
    case Conn::Phase::PAUSED:
        return;
    case Conn::Phase::ABSENT:
        Hold(c, added);
        ScanChunks(c, added);
        break;
    case Conn::Phase::HEADERS: {
        Hold(c, added);
        c.request_bytes += added;
        // The new bytes sit at the end of the input; the library has not parsed them yet.
        const size_t take = std::min(added, MAX_HEAD_SHADOW - c.head.size());
        if (take > 0) {
            evbuffer* input = bufferevent_get_input(c.bev);
            evbuffer_ptr pos;
            evbuffer_ptr_set(input, &pos, evbuffer_get_length(input) - added, EVBUFFER_PTR_SET);
            // A whole header block in one piece, as a request usually comes, is
            // judged where it lies, without a copy.
            evbuffer_iovec extent;
            if (c.head.empty() && take == added && evbuffer_peek(input, static_cast<ev_ssize_t>(added), &pos, &extent, 1) == 1 &&
                extent.iov_len == added && Judge(c, {static_cast<const char*>(extent.iov_base), added})) {
                break;
            }
            const size_t old = c.head.size();
            c.head.resize(old + take);
            const ev_ssize_t got = evbuffer_copyout_from(input, &pos, c.head.data() + old, take);
            c.head.resize(old + static_cast<size_t>(std::max<ev_ssize_t>(got, 0)));
            Judge(c, c.head);
        }
        break;
    }
    }
    if ((c.phase == Conn::Phase::HEADERS || c.phase == Conn::Phase::ABSENT) && m_held_total > m_limits.preauth_buffer) {
        Doom(c);
    }
}

bool ConnectionGuard::Judge(Conn& c, std::string_view head)
{
    const HeaderBlock block = ParseHeaderBlock(head);
    if (!block.complete) return false;
    c.head.clear();
    c.head.shrink_to_fit();
    // Before the credentials, so that the refusal tells nothing of them.
    if (block.fault) {
        RefuseFraming(c, *block.fault);
        return true;
    }
    const bool small_body = block.body_length && *block.body_length <= MAX_PREAUTH_BODY_SIZE;
    bool remembered = false;
    const HTTPCredentials credentials = JudgeCredentials(block.authorization, c.verdict, c.accepted, &remembered);
    // The body bytes that came with the header block are the input's last.
    const auto scan_chunks = [&](uint64_t max_body) {
        if (!block.chunked) return;
        c.chunks.emplace(max_body);
        ScanChunks(c, static_cast<size_t>(c.request_bytes - std::min<uint64_t>(c.request_bytes, block.length)));
    };
    switch (credentials) {
    case HTTPCredentials::VALID:
    case HTTPCredentials::VALID_ALLOWED_NOTHING: {
        const bool allowed_nothing = credentials == HTTPCredentials::VALID_ALLOWED_NOTHING;
        // Nothing it could call is worth a large body.
        const size_t max_body = allowed_nothing ? MAX_PREAUTH_BODY_SIZE : MAX_BODY_SIZE;
        if (!remembered && Suspicious()) {
            // Until its turn it stands as a wrong password does: nothing done
            // for it or to it tells right from wrong sooner.
            c.hold_verdict = true;
            c.judged_at = std::chrono::steady_clock::now();
            c.standing = Standing::STRANGER;
            Release(c);
            c.phase = Conn::Phase::OPEN;
            evhttp_connection_set_max_body_size(c.evcon, static_cast<ev_ssize_t>(max_body));
            scan_chunks(max_body);
            return true;
        }
        c.standing = allowed_nothing ? Standing::ALLOWED_NOTHING : Standing::USER;
        if (c.spare && !TakeSlotOfAnother(c, allowed_nothing) && allowed_nothing) {
            // Nothing it could call is kept waiting for its body.
            EvictSoon(c);
            return true;
        }
        Release(c);
        c.phase = Conn::Phase::OPEN;
        c.authenticated = true;
        evhttp_connection_set_max_body_size(c.evcon, static_cast<ev_ssize_t>(max_body));
        scan_chunks(max_body);
        return true;
    }
    case HTTPCredentials::ABSENT:
        c.standing = Standing::STRANGER;
        if (c.spare) {
            // Over the limit without credentials: answered now, not after its body.
            EvictSoon(c);
            return true;
        }
        // Answered without a pause whatever its size: a large body is refused at once.
        c.phase = Conn::Phase::ABSENT;
        if (block.expect_continue) {
            // Its 401 rather than "100 Continue" and an upload in vain.
            Detach(c);
            c.answer_soon = Conn::Soon::UNAUTHORIZED;
            Doom(c);
            return true;
        }
        scan_chunks(MAX_PREAUTH_BODY_SIZE);
        return true;
    case HTTPCredentials::INVALID:
        c.standing = Standing::STRANGER;
        // From now on a right password's answer waits too.
        m_suspect_until = std::chrono::steady_clock::now() + SUSPICION;
        if (c.spare && RegularRoom()) {
            // A quick 503 here, where valid credentials might have been let in,
            // would tell a guesser at no cost that the password is wrong: the
            // request is answered as on any other slot, after the pause.
            c.spare = false;
            --m_spare_used;
        }
        Release(c);
        // Waiting for "100 Continue", it is answered after the pause, unread.
        if (block.expect_continue) Detach(c);
        if (c.spare) {
            // No slot for it: after the pause its 503, not before, and its body
            // is not waited for.
            evhttp_connection_set_max_body_size(c.evcon, static_cast<ev_ssize_t>(MAX_BODY_SIZE));
            Penalize(c);
            return true;
        }
        if (small_body && !c.detached) {
            // The complete request pays the wrong password's price (HoldForPenalty).
            c.phase = Conn::Phase::INVALID_SMALL;
            return true;
        }
        // Refusing the body at once would tell a guesser at no cost that the
        // password is wrong: the body stays unread while the pause lasts.
        evhttp_connection_set_max_body_size(c.evcon, static_cast<ev_ssize_t>(MAX_BODY_SIZE));
        Penalize(c);
        return true;
    }
    return true;
}

void ConnectionGuard::Penalize(Conn& c)
{
    c.phase = Conn::Phase::PENALIZED;
    bufferevent_disable(c.bev, EV_READ);
    StartPause(c);
}

void ConnectionGuard::StartPause(Conn& c)
{
    const HTTPCredentialPenalty penalty = CredentialPenalty();
    const auto now = std::chrono::steady_clock::now();
    m_pause = penalty ? penalty(PeerOf(c.evcon)) : std::chrono::milliseconds{0};
    m_suspect_until = std::max(m_suspect_until, now + SUSPICION);
    Wait(c, now + m_pause, /*wrong=*/true);
    c.failed = true;
}

void ConnectionGuard::HoldVerdict(Conn& c) { Wait(c, c.judged_at + m_pause, /*wrong=*/false); }

bool ConnectionGuard::Suspicious()
{
    if (std::chrono::steady_clock::now() < m_suspect_until) return true;
    return std::any_of(m_waiting.begin(), m_waiting.end(), [this](const Waiting& w) {
        const Conn* c = Find(w.id);
        return w.wrong && c && c->waiting;
    });
}

void ConnectionGuard::Wait(Conn& c, std::chrono::steady_clock::time_point ready, bool wrong)
{
    c.waiting = true;
    m_waiting.push_back(
        Waiting{.id = c.id, .ready = ready, .fresh = !c.failed, .wrong = wrong, .source = SourceOf(bufferevent_getfd(c.bev))});
    // Reading is off while it waits: only a watch of its own sees its client go.
    if (!c.watch) c.watch = event_new(m_base, bufferevent_getfd(c.bev), EV_READ | EV_PERSIST, &ConnectionGuard::OnWatch, &c);
    event_add(c.watch, nullptr);
    // On the loop's next pass, outside the callback that judged it: a verdict
    // due at once may close its connection.
    const timeval now{0, 0};
    evtimer_add(m_release_event, &now);
}

void ConnectionGuard::StopWaiting(Conn& c)
{
    c.waiting = false;
    if (c.watch) event_del(c.watch);
}

void ConnectionGuard::OnWatch(evutil_socket_t, short, void* arg)
{
    auto* c = static_cast<Conn*>(arg);
    c->guard->Watched(*c);
}

void ConnectionGuard::Watched(Conn& c)
{
    char byte;
    const ssize_t n = recv(bufferevent_getfd(c.bev), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n > 0) {
        // More of the client's (a body, a next request) stays for after the
        // verdict; its end is seen then.
        event_del(c.watch);
        return;
    }
    // Gone: its slot is free now, not at the end of its pause.
    Close(c, nullptr);
}

void ConnectionGuard::OnRelease(evutil_socket_t, short, void* arg) { static_cast<ConnectionGuard*>(arg)->ReleaseVerdicts(); }

void ConnectionGuard::ReleaseVerdicts()
{
    using namespace std::chrono;
    // A pause of each lane at a time, on top of a burst as large as the sockets.
    const double per_second = m_pause.count() > 0 ? 1000.0 * static_cast<double>(std::max<size_t>(1, m_limits.verdict_lanes)) /
                                                        static_cast<double>(m_pause.count())
                                                  : 1e9;
    const double burst = static_cast<double>(m_sockets);
    for (;;) {
        const auto now = steady_clock::now();
        m_tokens = std::min(burst, m_tokens + duration<double>(now - m_tokens_at).count() * per_second);
        m_tokens_at = now;
        std::erase_if(m_waiting, [this](const Waiting& w) {
            const Conn* c = Find(w.id);
            return !c || !c->waiting;
        });
        if (m_waiting.empty()) return;
        // The first requests of their connections first; within each kind the
        // address whose last verdict came longest ago, then the order they came:
        // guessers at one address take no more turns from a caller at another
        // than a single client there would, and nothing here depends on a verdict.
        auto next = m_waiting.end();
        auto next_served = steady_clock::time_point::min();
        auto soonest = m_waiting.front().ready;
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            soonest = std::min(soonest, it->ready);
            if (it->ready > now) continue;
            const auto served = LastVerdictAt(it->source);
            const bool better = next == m_waiting.end() || (it->fresh && !next->fresh) ||
                                (it->fresh == next->fresh && served < next_served);
            if (better) {
                next = it;
                next_served = served;
            }
        }
        if (next == m_waiting.end() || m_tokens < 1) {
            auto at = soonest;
            if (m_tokens < 1) at = std::max(at, now + duration_cast<steady_clock::duration>(duration<double>((1 - m_tokens) / per_second)));
            // The loop's timers follow a coarse clock: never a moment early.
            const timeval tv = ToTimeval(ceil<milliseconds>(std::max(at - now, steady_clock::duration::zero())) + milliseconds{1});
            evtimer_add(m_release_event, &tv);
            return;
        }
        m_tokens -= 1;
        NoteVerdict(next->source, now);
        Conn* c = Find(next->id);
        m_waiting.erase(next);
        StopWaiting(*c);
        // May answer at once, which may end the connection: c is not touched after.
        PauseEnded(*c);
    }
}

std::chrono::steady_clock::time_point ConnectionGuard::LastVerdictAt(const std::string& source) const
{
    const auto it = m_last_verdict.find(source);
    return it == m_last_verdict.end() ? std::chrono::steady_clock::time_point::min() : it->second;
}

void ConnectionGuard::NoteVerdict(const std::string& source, std::chrono::steady_clock::time_point now)
{
    // Bounded by the addresses of a few seconds of verdicts: one long gone has
    // its place back anyway.
    if (m_last_verdict.size() >= 2 * m_sockets) {
        std::erase_if(m_last_verdict, [&](const auto& entry) { return entry.second + std::chrono::seconds{10} < now; });
    }
    m_last_verdict[source] = now;
}

void ConnectionGuard::PauseEnded(Conn& c)
{
    if (c.phase == Conn::Phase::PENALIZED) {
        Refuse(c, "wrong credentials");
        return;
    }
    if (c.phase != Conn::Phase::PAUSED) return;
    c.paid = true;
    if (c.hold_verdict && c.verdict && c.verdict->valid) {
        // Its turn: it stands for what its credentials are worth, and over the
        // limit makes room now as it would have at once.
        c.hold_verdict = false;
        const bool allowed_nothing = c.verdict->allowed_nothing;
        c.standing = allowed_nothing ? Standing::ALLOWED_NOTHING : Standing::USER;
        c.authenticated = true;
        if (c.spare) TakeSlotOfAnother(c, allowed_nothing);
    }
    m_dispatch(std::exchange(c.paused_request, nullptr));
}

bool ConnectionGuard::HoldForPenalty(evhttp_request* req)
{
    evhttp_connection* evcon = evhttp_request_get_connection(req);
    const auto it = evcon ? m_ids.find(evcon) : m_ids.end();
    if (it == m_ids.end()) return false;
    Conn* c = Find(it->second);
    if (!c) return false;
    if (c->paid) return WaitForRoom(*c, req);
    const char* value = evhttp_find_header(evhttp_request_get_input_headers(req), "authorization");
    if (!value) return false;
    if (c->phase == Conn::Phase::PENALIZED && c->waiting && c->verdict && !c->verdict->valid &&
        c->verdict->authorization == value) {
        // Its pause runs since its header block was judged (on a spare slot,
        // say): the request waits out the rest of it, and the attempt is not
        // paid for, nor logged, a second time.
        c->phase = Conn::Phase::PAUSED;
        c->paused_request = req;
        return true;
    }
    if (!c->verdict || c->verdict->authorization != value) {
        // The library read other credentials than the header block showed: they
        // are judged here, so that no wrong password reaches a handler unpaid.
        c->verdict.reset();
        bool remembered = false;
        JudgeCredentials(std::string{value}, c->verdict, c->accepted, &remembered);
        c->hold_verdict = c->verdict && c->verdict->valid && !remembered && Suspicious();
        if (c->hold_verdict) c->judged_at = std::chrono::steady_clock::now();
    }
    if (!c->verdict) return false;
    if (c->verdict->valid && !c->hold_verdict) return WaitForRoom(*c, req);
    c->phase = Conn::Phase::PAUSED;
    c->paused_request = req;
    // Nothing more is read until the request is answered.
    bufferevent_disable(c->bev, EV_READ);
    if (c->verdict->valid) {
        HoldVerdict(*c);
    } else {
        StartPause(*c);
    }
    return true;
}

bool ConnectionGuard::WaitForRoom(Conn& c, evhttp_request* req)
{
    if (!c.spare || c.room_checked || c.standing != Standing::USER) return false;
    c.room_checked = true;
    if (Conn* victim = Displaceable(c)) {
        Evict(*victim);
    } else if (!RegularRoom()) {
        // Clients allowed nothing that are being answered and closed, say,
        // leave in a moment: one of their slots is worth waiting for.
        const bool leaving = std::any_of(m_conns.begin(), m_conns.end(), [&](const auto& entry) {
            return entry.second.get() != &c && !entry.second->spare && entry.second->phase == Conn::Phase::DISPATCHED;
        });
        if (!leaving) return false;
        c.phase = Conn::Phase::PAUSED;
        c.paused_request = req;
        bufferevent_disable(c.bev, EV_READ);
        c.room_until = std::chrono::steady_clock::now() + ROOM_WAIT;
        m_room_waiters.push_back(c.id);
        if (!evtimer_pending(m_room_event, nullptr)) {
            const timeval tv = ToTimeval(ROOM_WAIT);
            evtimer_add(m_room_event, &tv);
        }
        return true;
    }
    c.spare = false;
    --m_spare_used;
    return false;
}

void ConnectionGuard::OnRoom(evutil_socket_t, short, void* arg) { static_cast<ConnectionGuard*>(arg)->MakeRoom(); }

void ConnectionGuard::MakeRoom()
{
    const auto now = std::chrono::steady_clock::now();
    while (!m_room_waiters.empty()) {
        Conn* c = Find(m_room_waiters.front());
        if (!c || c->phase != Conn::Phase::PAUSED || !c->paused_request) {
            m_room_waiters.erase(m_room_waiters.begin());
            continue;
        }
        if (RegularRoom()) {
            c->spare = false;
            --m_spare_used;
        } else if (now < c->room_until) {
            const timeval tv = ToTimeval(std::chrono::ceil<std::chrono::milliseconds>(c->room_until - now));
            evtimer_add(m_room_event, &tv);
            return;
        }
        m_room_waiters.erase(m_room_waiters.begin());
        // Answered 503 when still over the limit.
        m_dispatch(std::exchange(c->paused_request, nullptr));
    }
}

void ConnectionGuard::Detach(Conn& c)
{
    c.detached = true;
    // The library sets its callbacks again when it starts the request after a
    // pipelined one; the next input takes them away again.
    TakeReadingAway(c.bev);
    bufferevent_disable(c.bev, EV_READ);
}

void ConnectionGuard::Refuse(Conn& c, const char* why)
{
    // Answered as a wrong password with a small body is, and closed. A client
    // still sending its body would meet a reset, and with it perhaps lose the
    // answer, were the socket closed on unread bytes: what it sends is read and
    // dropped until it closes or the request's time is up.
    if (why) LogClose(c, why);
    const std::string challenge = CredentialChallenge();
    AnswerAndClose(c, c.spare ? ClosingReply(HTTP_SERVICE_UNAVAILABLE, "Service Unavailable", "", TOO_MANY_CONNECTIONS)
                              : ClosingReply(HTTP_UNAUTHORIZED, "Unauthorized", challenge, ""));
}

void ConnectionGuard::AnswerAndClose(Conn& c, const std::string& reply)
{
    if (!SendNow(c, reply) || !Linger(c, c.request_start + m_limits.request_timeout)) Close(c, nullptr);
}

void ConnectionGuard::ScanChunks(Conn& c, size_t n)
{
    if (!c.chunks || c.chunks->Done()) return;
    evbuffer* input = bufferevent_get_input(c.bev);
    const size_t length = evbuffer_get_length(input);
    n = std::min(n, length);
    if (n == 0) return;
    evbuffer_ptr pos;
    evbuffer_ptr_set(input, &pos, length - n, EVBUFFER_PTR_SET);
    // The scan's count of the body where these bytes start, at length - n.
    const uint64_t fed_before = c.chunks->Fed();
    const uint64_t first = length - n;
    const int count = evbuffer_peek(input, static_cast<ev_ssize_t>(n), &pos, nullptr, 0);
    std::vector<evbuffer_iovec> extents(static_cast<size_t>(std::max(count, 0)));
    evbuffer_peek(input, static_cast<ev_ssize_t>(n), &pos, extents.data(), count);
    for (const evbuffer_iovec& extent : extents) {
        const size_t take = std::min(extent.iov_len, n);
        c.chunks->Feed({static_cast<const char*>(extent.iov_base), take});
        n -= take;
    }
    // Before the library reads the line, which is still whole in the input: the
    // library takes no line before its end came.
    bool blanked = true;
    for (const uint64_t at : c.chunks->TakeBlanks()) {
        evbuffer_iovec byte{};
        if (at + first < fed_before ||
            evbuffer_ptr_set(input, &pos, static_cast<size_t>(at + first - fed_before), EVBUFFER_PTR_SET) != 0 ||
            evbuffer_peek(input, 1, &pos, &byte, 1) < 1 || byte.iov_len < 1) {
            blanked = false;
            continue;
        }
        *static_cast<char*>(byte.iov_base) = ' ';
    }
    if (!c.chunks->Bad() && blanked) return;
    // Before the library reads the line, which it would read otherwise.
    RefuseFraming(c, FramingFault{HTTP_BAD_REQUEST, c.chunks->Bad() ? c.chunks->Fault() : BAD_CHUNK_EXTENSION});
}

void ConnectionGuard::RefuseFraming(Conn& c, const FramingFault& fault)
{
    LogPrint(BCLog::HTTP, "HTTP request from %s rejected: %s\n", PeerOf(c.evcon), fault.text);
    c.chunks.reset();
    Detach(c);
    c.answer_soon = Conn::Soon::REPLY;
    c.soon_reply = ClosingReply(fault.status, fault.status == HTTP_BAD_REQUEST ? "Bad Request" : "Not Implemented", "",
                                fault.text);
    Doom(c);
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

// ---- accept failures ----

void ConnectionGuard::WatchListener(evconnlistener* listener)
{
    std::lock_guard<std::mutex> lock(m_listeners_mutex);
    auto l = std::make_unique<Listener>();
    l->listener = listener;
    l->backoff = evtimer_new(m_base, &ConnectionGuard::OnBackoffEnd, l.get());
    evconnlistener_set_error_cb(listener, &ConnectionGuard::OnAcceptError);
    m_listeners.push_back(std::move(l));
}

void ConnectionGuard::ForgetListeners()
{
    std::lock_guard<std::mutex> lock(m_listeners_mutex);
    if (m_listeners_gone) return;
    m_listeners_gone = true;
    // event_free waits for a running callback of the timer.
    for (auto& l : m_listeners) event_free(l->backoff);
    m_listeners.clear();
}

void ConnectionGuard::OnAcceptError(evconnlistener* listener, void*)
{
    const int err = EVUTIL_SOCKET_ERROR();
    if (const auto held_back = g_accept_log.Allow()) {
        LogPrintf("HTTP: accept failed: %s%s\n", evutil_socket_error_to_string(err), Suppressed(*held_back));
    }
    if (!g_guard) return;
    // Out of descriptors or memory the listener would fail again at once: it
    // pauses and tries again shortly.
    std::lock_guard<std::mutex> lock(g_guard->m_listeners_mutex);
    if (g_guard->m_listeners_gone) return;
    for (auto& l : g_guard->m_listeners) {
        if (l->listener != listener) continue;
        evconnlistener_disable(listener);
        const timeval tv = ToTimeval(ACCEPT_BACKOFF);
        evtimer_add(l->backoff, &tv);
    }
}

void ConnectionGuard::OnBackoffEnd(evutil_socket_t, short, void* arg)
{
    auto* l = static_cast<Listener*>(arg);
    if (!g_guard) return;
    // Not under the listeners' mutex: ForgetListeners waits for this callback while holding it.
    if (!g_guard->m_accept_paused) evconnlistener_enable(l->listener);
}

} // namespace http
