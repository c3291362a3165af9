#ifndef ZELNO_HTTPSERVER_SHARED_LOOP_H
#define ZELNO_HTTPSERVER_SHARED_LOOP_H

// The server's event loop, run by two threads that take turns. The thread in the
// loop may leave it to run one request itself when nothing else is waiting: the
// request then costs no thread wake-up to reach a worker and none to bring its
// reply back. Meanwhile the other thread stands by and takes the loop over when
// that request has run for more than a tick, so connections, timers and other
// requests are never held up for long; the first thread then stands by in turn.
//
// At any moment one thread at most touches the library's loop objects: the one in
// the loop, or the one running a request while nobody has taken the loop over
// (under the lock, see SendHere).

#include <event2/util.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct event;
struct event_base;

namespace http {

/** A request the loop's thread runs itself. */
class LoopJob
{
public:
    virtual ~LoopJob() = default;
    virtual void Run() = 0;
    /** On the thread that takes the loop over while Run still runs and has sent
     *  nothing through SendHere, before that thread enters the loop. */
    virtual void TakenOver() {}
};

class SharedLoop
{
public:
    /** How long a job may hold the loop before the standing-by thread takes it. */
    static constexpr auto TICK = std::chrono::milliseconds{1};

    explicit SharedLoop(event_base* base);
    /** After Join; before the event base goes. */
    ~SharedLoop();
    SharedLoop(const SharedLoop&) = delete;
    SharedLoop& operator=(const SharedLoop&) = delete;

    bool ok() const { return m_stop_event != nullptr; }

    /** Starts both threads with this name; on_exit runs on the one that saw the
     *  loop end for good. */
    void Start(const std::string& name, std::function<void()> on_exit);
    bool Started() const { return m_threads[0].joinable(); }

    /** On the thread in the loop: whether it may run a job itself now (no other
     *  job runs). */
    bool MayRunHere();
    /** On the thread in the loop, after MayRunHere: the job runs on this thread
     *  as soon as the current callback returns. */
    void RunHere(std::unique_ptr<LoopJob> job);

    /** Runs touch at once when this thread owns the loop (it is in the loop, or it
     *  runs a job nobody took the loop over from); false, without running it,
     *  otherwise. touch learns whether it runs inside one of the loop's callbacks. */
    bool SendHere(const std::function<void(bool in_callback)>& touch);

    /** Waits until no job runs; any thread, once no more can be started. */
    void WaitForJobs();
    /** Ends the loop after the current callback, also when no thread is in the
     *  loop right now; any thread. */
    void Break();
    /** Joins both threads. */
    void Join();

private:
    void Thread(int index);
    /** Until this thread leads or the loop ended for good. */
    void StandBy(std::unique_lock<std::mutex>& lock, int index);
    static void OnStop(evutil_socket_t, short, void* arg);

    event_base* const m_base;
    event* m_stop_event{nullptr};
    std::function<void()> m_on_exit;
    std::thread m_threads[2];
    std::string m_name;

    std::mutex m_mutex;
    std::condition_variable m_standby_cv; //!< wakes the standing-by thread
    std::condition_variable m_jobs_cv;    //!< tells WaitForJobs a job ended
    std::unique_ptr<LoopJob> m_job;       //!< to run once the loop returns
    LoopJob* m_running{nullptr};          //!< the job running, while it runs
    bool m_job_sent{false};               //!< the running job sent through SendHere
    int m_leader{0};                      //!< the thread whose turn it is to run the loop
    uint64_t m_job_number{0};             //!< of the latest job started
    bool m_job_running{false};
    bool m_taken_over{false};             //!< the running job's thread lost the loop
    bool m_standby_asleep{false};         //!< waits without a tick
    bool m_done{false};
};

} // namespace http

#endif // ZELNO_HTTPSERVER_SHARED_LOOP_H
