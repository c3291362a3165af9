// The verdicts on passwords, which come no sooner than the pause a wrong one
// costs and no faster than one budget per server allows: verdict_lanes pauses
// at once on top of a burst as large as the sockets. A request waits in the
// queue from its pause's start (a wrong password's, or valid credentials not
// yet proven on their connection while one was judged within SUSPICION); its
// turn goes to first requests of their connections ahead of those of
// connections that failed before, within each to the client address whose
// last verdict came longest ago, then in the order they came. The order
// depends on addresses and arrival alone, never on a verdict.
//
// What closes a connection here, in each phase:
//   PENALIZED (a body left unread)   its turn: 401, then CLOSING;
//   PAUSED, PENALIZED   its client's end while it waits (Watched): closed at once;
//   PAUSED   nothing: at its turn the request is handed on and answered.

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

} // namespace http
