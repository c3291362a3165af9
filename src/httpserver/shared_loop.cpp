#include <httpserver/shared_loop.h>

#include <util/threadnames.h>

#include <event2/event.h>

#include <utility>

namespace http {

namespace {

enum class Role {
    NONE,
    IN_LOOP, //!< inside the loop's callbacks
    JOB,     //!< running a job it took out of the loop
};
thread_local Role t_role = Role::NONE;

// Ticks without a job after which the standing-by thread sleeps until the next
// job starts: a busy server wakes it once a tick, not once a request, and an idle
// one not at all.
constexpr int QUIET_TICKS = 100;

} // namespace

SharedLoop::SharedLoop(event_base* base) : m_base(base)
{
    m_stop_event = event_new(base, -1, 0, &SharedLoop::OnStop, this);
}

SharedLoop::~SharedLoop()
{
    if (m_stop_event) event_free(m_stop_event);
}

void SharedLoop::Start(const std::string& name, std::function<void()> on_exit)
{
    m_name = name;
    m_on_exit = std::move(on_exit);
    for (int i = 0; i < 2; ++i) m_threads[i] = std::thread(&SharedLoop::Thread, this, i);
}

void SharedLoop::Thread(int index)
{
    util::ThreadRename(std::string{m_name});
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        StandBy(lock, index);
        if (m_done) return;

        lock.unlock();
        t_role = Role::IN_LOOP;
        event_base_loop(m_base, 0);
        t_role = Role::NONE;
        lock.lock();
        if (!m_job) {
            // The loop ran out of events or was broken: it ends for good.
            m_done = true;
            m_standby_cv.notify_all();
            lock.unlock();
            if (m_on_exit) m_on_exit();
            return;
        }

        std::unique_ptr<LoopJob> job = std::move(m_job);
        m_running = job.get();
        m_job_running = true;
        m_job_sent = false;
        m_taken_over = false;
        ++m_job_number;
        if (m_standby_asleep) m_standby_cv.notify_all();
        lock.unlock();
        t_role = Role::JOB;
        job->Run();
        t_role = Role::NONE;
        lock.lock();
        m_running = nullptr;
        m_job_running = false;
        m_jobs_cv.notify_all();
        // Freed outside the lock; nobody else looks at it now.
        lock.unlock();
        job.reset();
        lock.lock();
        // Taken over: the other thread leads now, this one stands by.
    }
}

void SharedLoop::StandBy(std::unique_lock<std::mutex>& lock, int index)
{
    uint64_t seen_running = 0; // the job seen running at the last tick
    uint64_t seen_latest = m_job_number;
    int quiet = 0;
    while (m_leader != index && !m_done) {
        if (quiet >= QUIET_TICKS && !m_job_running) {
            m_standby_asleep = true;
            m_standby_cv.wait(lock);
            m_standby_asleep = false;
            quiet = 0;
            seen_latest = m_job_number;
            continue;
        }
        m_standby_cv.wait_for(lock, TICK);
        if (m_leader == index || m_done) break;
        if (m_job_running && !m_taken_over) {
            if (seen_running == m_job_number) {
                // The same job for a whole tick: the loop is needed elsewhere.
                m_taken_over = true;
                m_leader = index;
                if (!m_job_sent) m_running->TakenOver();
                break;
            }
            seen_running = m_job_number;
            quiet = 0;
        } else if (m_job_number != seen_latest) {
            quiet = 0;
        } else {
            ++quiet;
        }
        seen_latest = m_job_number;
    }
}

bool SharedLoop::MayRunHere()
{
    // Even when other events are ready: they wait for this request as they would
    // in a loop of one thread, and for a tick at most.
    if (t_role != Role::IN_LOOP) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_job && !m_job_running && !m_done;
}

void SharedLoop::RunHere(std::unique_ptr<LoopJob> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
    }
    // From inside the loop: no wake-up, the loop returns after this callback.
    event_base_loopbreak(m_base);
}

bool SharedLoop::SendHere(const std::function<void(bool in_callback)>& touch)
{
    if (t_role == Role::IN_LOOP) {
        touch(true);
        return true;
    }
    if (t_role != Role::JOB) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_taken_over) return false;
    // Nobody is in the loop, and nobody enters it while the lock is held.
    touch(false);
    m_job_sent = true;
    return true;
}

void SharedLoop::WaitForJobs()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobs_cv.wait(lock, [&] { return !m_job && !m_job_running; });
}

void SharedLoop::Break()
{
    // An active event stays active until a thread is in the loop to run it.
    event_active(m_stop_event, 0, 0);
}

void SharedLoop::OnStop(evutil_socket_t, short, void* arg)
{
    event_base_loopbreak(static_cast<SharedLoop*>(arg)->m_base);
}

void SharedLoop::Join()
{
    for (std::thread& t : m_threads) {
        if (t.joinable()) t.join();
    }
}

} // namespace http
