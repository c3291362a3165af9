// The guard's listeners: accepting while a socket is free or a connection may
// be closed for a newcomer, paused (new clients wait in the system's queue, as
// long as the system allows) while every socket is taken and none may, and
// backing off for ACCEPT_BACKOFF after a failed accept, which is logged at a
// bounded rate. While accepting is paused a check every EVICTION_GRACE closes a
// stranger on a spare slot, or resumes accepting once a newcomer may close one.
// Nothing here closes a connection but that check (room.cpp's Evict).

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
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace {
LogRateLimiter g_accept_log{std::chrono::seconds{10}};
} // namespace

namespace http {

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
    if (Live() < m_sockets || KeepAccepting() || CountStrangers(cutoff) > 0) {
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

bool ConnectionGuard::KeepAccepting() const
{
    // As far as the descriptors go (HTTPDescriptors): the slots, the spare ones
    // and as many closing.
    return m_budget.AnyTurnWaiting(m_crowded_turn) && Live() + m_pending.size() + m_closing < m_sockets + m_slots;
}

} // namespace http
