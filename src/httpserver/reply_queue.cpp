/*
 * Hands finished replies from worker threads to the event loop's thread through a locked list and
 * a pipe. Push appends a reply and writes a byte only if no wake-up is pending; the loop then
 * calls OnReady, whose SendWaiting passes the whole batch to m_send. Retire reaches the same
 * sender through its own event, then removes the watch.
 */
#include <httpserver/reply_queue.h>

#include <event2/event.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace http {

ReplyQueue::ReplyQueue(event_base* base, Send send) : m_send(std::move(send))
{
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    m_fd = fds[0];
    m_wfd = fds[1];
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
    if (m_wfd >= 0) close(m_wfd);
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
    const char one = 1;
    while (write(m_wfd, &one, 1) < 0 && errno == EINTR) {
    }
}

void ReplyQueue::OnReady(evutil_socket_t fd, short, void* arg)
{
    char bytes[64];
    // The pipe is read before SendWaiting clears m_signalled: a Push landing in between writes
    // nothing, but its reply is in the list about to be swapped. In the opposite order this read
    // could swallow a newer Push's byte and leave its reply waiting.
    while (read(fd, bytes, sizeof(bytes)) < 0 && errno == EINTR) {
    }
    static_cast<ReplyQueue*>(arg)->SendWaiting();
}

void ReplyQueue::SendWaiting()
{
    // The two lists trade places and keep their room: a worker's Push does not
    // allocate under the lock once the queue has seen its busiest moment.
    {
        LOCK(m_mutex);
        m_sending.swap(m_waiting);
        m_signalled = false;
    }
    for (const auto& [req, status] : m_sending) m_send(req, status);
    m_sending.clear();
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
