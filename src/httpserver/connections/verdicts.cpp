// The verdicts on passwords, which come no sooner than the pause a wrong one
// costs and no faster than one budget per server allows (VerdictBudget):
// verdict_lanes pauses at once on top of a burst as large as the sockets. A
// request waits in the queue from its pause's start (a wrong password's, or
// valid credentials not yet proven on their connection while one was judged
// within SUSPICION); its turn goes to first requests of their connections ahead
// of those of connections that failed before, within each to the turn (the
// client's address and the user name, when the server knows it) whose last
// verdict came longest ago, then in the order they came. The order depends on
// turns and arrival alone, never on a verdict. The node's cookie is judged
// outside the budget: valid, it is not held; wrong, it waits its pause alone.
// Over the sockets, newcomers of a turn with m_crowded_turn verdicts waiting are
// answered 503 at once (framing.cpp), and the listeners keep accepting, so that
// the system's queue drains and other turns get in.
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
    const std::chrono::milliseconds pause = penalty ? penalty(PeerOf(c.evcon)) : std::chrono::milliseconds{0};
    // A wrong cookie tells a guesser of passwords nothing, and waits alone.
    const bool unguessable = c.verdict && c.verdict->unguessable;
    if (!unguessable) {
        m_budget.SetPause(pause);
        m_suspect_until = std::max(m_suspect_until, now + SUSPICION);
    }
    Wait(c, now + pause, /*wrong=*/true);
    c.failed = true;
}

void ConnectionGuard::HoldVerdict(Conn& c) { Wait(c, c.judged_at + m_budget.Pause(), /*wrong=*/false); }

bool ConnectionGuard::Suspicious()
{
    return std::chrono::steady_clock::now() < m_suspect_until || m_budget.WrongWaiting();
}

std::string ConnectionGuard::TurnOf(const Conn& c) const
{
    return http::TurnOf(SourceOf(bufferevent_getfd(c.bev)), c.verdict ? c.verdict->user : std::string{});
}

void ConnectionGuard::Wait(Conn& c, std::chrono::steady_clock::time_point ready, bool wrong)
{
    c.waiting = true;
    m_budget.Add(VerdictBudget::Waiter{.id = c.id,
                                       .ready = ready,
                                       .fresh = !c.failed,
                                       .wrong = wrong,
                                       .turn = TurnOf(c),
                                       .outside = c.verdict && c.verdict->unguessable});
    // Reading is off while it waits: only a watch of its own sees its client go.
    if (!c.watch) c.watch = event_new(m_base, bufferevent_getfd(c.bev), EV_READ | EV_PERSIST, &ConnectionGuard::OnWatch, &c);
    event_add(c.watch, nullptr);
    // On the loop's next pass, outside the callback that judged it: a verdict
    // due at once may close its connection.
    const timeval now{0, 0};
    evtimer_add(m_release_event, &now);
    // Newcomers of a turn this crowded are answered 503 at once: the system's
    // queue drains, and other turns get in.
    if (m_budget.AnyTurnWaiting(m_crowded_turn)) ResumeAccepting();
}

void ConnectionGuard::StopWaiting(Conn& c)
{
    if (c.waiting) m_budget.Remove(c.id);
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
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> again;
        const std::optional<uint64_t> id = m_budget.Next(now, again);
        if (!id) {
            if (!again) return;
            // The loop's timers follow a coarse clock: never a moment early.
            const timeval tv = ToTimeval(std::chrono::ceil<std::chrono::milliseconds>(
                                             std::max(*again - now, std::chrono::steady_clock::duration::zero())) +
                                         std::chrono::milliseconds{1});
            evtimer_add(m_release_event, &tv);
            return;
        }
        Conn* c = Find(*id);
        if (!c || !c->waiting) continue;
        c->waiting = false;
        StopWaiting(*c);
        // May answer at once, which may end the connection: c is not touched after.
        PauseEnded(*c);
    }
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
        c->hold_verdict = c->verdict && c->verdict->valid && !remembered && !c->verdict->unguessable && Suspicious();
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
