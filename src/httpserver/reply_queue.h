#ifndef ZELNO_HTTPSERVER_REPLY_QUEUE_H
#define ZELNO_HTTPSERVER_REPLY_QUEUE_H

// The replies finished on any thread, waiting for the event thread to send them.
// A pipe of its own wakes the event loop however many replies wait, and a worker
// that queues one takes no lock of the library's: the loop is not woken only to
// wait for the worker to let go of it, and nothing is allocated per reply beyond
// its slot. A pipe rather than an eventfd: a write to it tells the scheduler the
// writer is about to sleep, so the loop tends to run at once on the worker's
// processor instead of queueing for another one.

#include <sync.h>

#include <event2/util.h>

#include <functional>
#include <utility>
#include <vector>

struct event;
struct event_base;
struct evhttp_request;

namespace http {

class ReplyQueue
{
public:
    /** Sends one reply; called on the event thread. */
    using Send = std::function<void(evhttp_request* req, int status)>;

    /** Watches its descriptor in base's loop; ok() tells whether it could. */
    ReplyQueue(event_base* base, Send send);
    /** Before the event base goes; replies never sent are dropped. */
    ~ReplyQueue();
    ReplyQueue(const ReplyQueue&) = delete;
    ReplyQueue& operator=(const ReplyQueue&) = delete;

    bool ok() const { return m_watch != nullptr; }

    /** Queues a reply for the next pass of the loop; any thread. */
    void Push(evhttp_request* req, int status);

    /** Makes the loop send what waits and stop watching the descriptor, which
     *  would otherwise keep it running for ever; any thread, once nothing more
     *  is queued. */
    void Retire();

private:
    static void OnReady(evutil_socket_t fd, short, void* arg);
    static void OnRetire(evutil_socket_t, short, void* arg);
    void SendWaiting();

    const Send m_send;
    int m_fd{-1};  //!< the pipe's read end, watched by the loop
    int m_wfd{-1}; //!< its write end
    event* m_watch{nullptr};
    event* m_retire{nullptr};
    Mutex m_mutex;
    std::vector<std::pair<evhttp_request*, int>> m_waiting; // guarded by m_mutex
    std::vector<std::pair<evhttp_request*, int>> m_sending; //!< the thread that owns the loop's
    bool m_signalled{false};                                 // guarded by m_mutex
};

} // namespace http

#endif // ZELNO_HTTPSERVER_REPLY_QUEUE_H
