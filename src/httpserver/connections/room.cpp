// The connection guard's slots: max_connections regular ones, spare slots on
// top (HTTPSpareConnections) over which a newcomer's credentials are read when
// the regular ones are taken, and connections answered and closing that linger
// outside them. Over the limit a newcomer closes the oldest stranger (a
// connection in its headers that never authenticated, once it had its grace
// from the handshake if nothing came over it yet, one without credentials,
// or, with clients queued by the system, one a wrong password came over before
// its current request), else takes a spare slot; once its credentials are
// judged, a user who may call takes the slot of a connection without valid
// credentials, else of one allowed nothing, or waits up to ROOM_WAIT for one
// whose answer is on its way, and a user allowed nothing only that of one
// still sending headers without credentials.
//
// What closes a connection here, in each phase:
//   HEADERS (header block not arrived, or judged short of valid), ABSENT   a
//             newcomer that needs its slot: 503 first, then CLOSING;
//   INVALID_SMALL, PENALIZED, PAUSED with wrong or held credentials   a user
//             who may call, over the limit: 503 first, then CLOSING;
//   CLOSING   its time (EVICTION_GRACE, or the request's), or at once when
//             max_connections already linger or clients wait to be accepted.

#include <httpserver/connections.h>

#include <httpserver/connections/conn.h>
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
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace http {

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
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, other] : m_conns) {
        // However many wait behind it, a connection over which nothing has come
        // has its EVICTION_GRACE from the handshake: one accepted the moment its
        // client connected has had no time to send its request.
        const bool silent_newcomer = other->quiet_since && other->request_bytes == 0 && other->head.empty() &&
                                     *other->quiet_since + EVICTION_GRACE > now;
        const bool unjudged =
            other->phase == Conn::Phase::HEADERS && !other->authenticated && !silent_newcomer;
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

} // namespace http
