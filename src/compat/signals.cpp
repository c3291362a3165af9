#include <compat/signals.h>

#include <csignal>

namespace compat {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

std::atomic<std::atomic<bool>*> g_shutdown_flag{nullptr};
std::atomic<std::atomic<bool>*> g_reopen_flag{nullptr};

extern "C" void HandleTermination(int)
{
    if (std::atomic<bool>* flag = g_shutdown_flag.load()) flag->store(true);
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

bool InstallSignalHandlers(std::atomic<bool>& shutdown_requested, std::atomic<bool>& reopen_log)
{
    g_shutdown_flag.store(&shutdown_requested);
    g_reopen_flag.store(&reopen_log);
    return Install(SIGTERM, HandleTermination) && Install(SIGINT, HandleTermination) && Install(SIGHUP, HandleHangUp);
}

} // namespace compat
