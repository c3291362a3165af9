#include <httpserver/reply_queue.h>

#include <event2/event.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace http {

ReplyQueue::ReplyQueue(event_base* base, Send send) : m_send(std::move(send))
{
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0) return;
    m_retire = event_new(base, -1, 0, &ReplyQueue::OnRetire, this);
    event* watch = event_new(base, m_fd, EV_READ | EV_PERSIST, &ReplyQueue::OnReady, this);
    if (!m_retire || !watch || event_add(watch, nullptr) != 0) {
        if (watch) event_free(watch);
        return;
    }
    m_watch = watch;
}

ReplyQueue::~ReplyQueue()
{
    if (m_watch) event_free(m_watch);
    if (m_retire) event_free(m_retire);
    if (m_fd >= 0) close(m_fd);
}

void ReplyQueue::Push(evhttp_request* req, int status)
{
    bool wake;
    {
        LOCK(m_mutex);
        m_waiting.emplace_back(req, status);
        wake = !m_signalled;
        m_signalled = true;
    }
    if (!wake) return;
    const uint64_t one = 1;
    // Fails only when the counter is full, and then the loop is woken anyway.
    while (write(m_fd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

void ReplyQueue::OnReady(evutil_socket_t fd, short, void* arg)
{
    uint64_t count;
    while (read(fd, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
    static_cast<ReplyQueue*>(arg)->SendWaiting();
}

void ReplyQueue::SendWaiting()
{
    std::vector<std::pair<evhttp_request*, int>> waiting;
    {
        LOCK(m_mutex);
        waiting.swap(m_waiting);
        m_signalled = false;
    }
    for (const auto& [req, status] : waiting) m_send(req, status);
}

void ReplyQueue::Retire()
{
    if (m_retire) event_active(m_retire, 0, 0);
}

void ReplyQueue::OnRetire(evutil_socket_t, short, void* arg)
{
    auto* self = static_cast<ReplyQueue*>(arg);
    self->SendWaiting();
    if (self->m_watch) event_del(self->m_watch);
}

} // namespace http
