#include <shutdown.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_shutdown_requested{false};
// The self-pipe; -1 until InitShutdownState. Both ends are non-blocking: a full
// pipe already holds a wake-up, and the waiter polls before it reads.
std::atomic<int> g_wake_read{-1};
std::atomic<int> g_wake_write{-1};
std::mutex g_init_mutex;

void DrainWakeups(int fd)
{
    char buf[64];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return; // empty (EAGAIN) or closed
    }
}
} // namespace

bool InitShutdownState()
{
    std::lock_guard<std::mutex> lock(g_init_mutex);
    if (g_wake_read.load() >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    g_wake_read.store(fds[0]);
    g_wake_write.store(fds[1]);
    // A request raised before the pipe existed must still wake the waiter.
    if (g_shutdown_requested.load()) StartShutdown();
    return true;
}

void StartShutdown()
{
    g_shutdown_requested.store(true);
    const int fd = g_wake_write.load();
    if (fd < 0) return;
    const char byte = 1;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void AbortShutdown()
{
    if (g_shutdown_requested.load()) WaitForShutdown(); // returns at once
    const int fd = g_wake_read.load();
    if (fd >= 0) DrainWakeups(fd);
    g_shutdown_requested.store(false);
}

bool ShutdownRequested() { return g_shutdown_requested.load(); }

void WaitForShutdown()
{
    if (!InitShutdownState()) {
        // No pipe to wait on: fall back to polling the flag.
        while (!g_shutdown_requested.load()) ::poll(nullptr, 0, 50);
        return;
    }
    const int fd = g_wake_read.load();
    while (!g_shutdown_requested.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) > 0) {
            // Leave the bytes: AbortShutdown drains them. Read one only when the
            // flag is clear, so a stale wake-up does not spin this loop.
            if (!g_shutdown_requested.load()) DrainWakeups(fd);
        }
    }
}
