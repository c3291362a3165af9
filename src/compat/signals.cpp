/*
 * Turns process signals into two requests, a shutdown callback and a log-reopen flag, which the
 * handlers reach through atomics filled in by the installer.
 */
#include <compat/signals.h>

#include <csignal>

namespace compat {
namespace {

// A handler can interrupt a thread anywhere, so it may touch only lock-free atomics; a lock could
// already be held by the interrupted thread.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

constexpr int TERMINATION_SIGNALS[] = {
    SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

std::atomic<void (*)()> g_request_shutdown{nullptr};
std::atomic<std::atomic<bool>*> g_reopen_flag{nullptr};

extern "C" void HandleTermination(int)
{
    if (void (*request)() = g_request_shutdown.load()) request();
}

extern "C" void HandleHangUp(int)
{
    if (std::atomic<bool>* flag = g_reopen_flag.load()) flag->store(true);
}

bool Install(int sig, void (*handler)(int))
{
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(sig, &sa, nullptr) == 0;
}

} // namespace

std::span<const int> TerminationSignals() { return TERMINATION_SIGNALS; }

bool InstallSignalHandlers(void (*request_shutdown)(), std::atomic<bool>& reopen_log)
{
    // Stored before the first handler goes in, so a signal arriving during installation already
    // finds its target.
    g_request_shutdown.store(request_shutdown);
    g_reopen_flag.store(&reopen_log);
    for (const int sig : TERMINATION_SIGNALS) {
        if (!Install(sig, HandleTermination)) return false;
    }
    return Install(SIGHUP, HandleHangUp);
}

} // namespace compat
