// Process-wide RPC server state: running, warm-up, started/stopped signals and
// deferred jobs.

#include <rpc/server.h>

#include <logging.h>
#include <rpc/cookie.h>
#include <sync.h>
#include <validation.h>

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

std::atomic<bool> g_rpc_running{false};

Mutex g_rpc_warmup_mutex;
bool fRPCInWarmup = true;                          // guarded by g_rpc_warmup_mutex
std::string rpcWarmupStatus{"RPC server started"}; // guarded by g_rpc_warmup_mutex

struct RPCSignals {
    boost::signals2::signal<void()> Started;
    boost::signals2::signal<void()> Stopped;
};
RPCSignals g_rpcSignals;

// Set and cleared only at start-up, shutdown and when a GUI console comes and goes.
RPCTimerInterface* timerInterface = nullptr;

Mutex g_deadline_timers_mutex;
std::map<std::string, std::unique_ptr<RPCTimerBase>> deadlineTimers; // guarded by g_deadline_timers_mutex

std::once_flag g_interrupt_once;
std::once_flag g_stop_once;

} // namespace

void RPCServer::OnStarted(std::function<void()> slot) { g_rpcSignals.Started.connect(std::move(slot)); }
void RPCServer::OnStopped(std::function<void()> slot) { g_rpcSignals.Stopped.connect(std::move(slot)); }

bool IsRPCRunning() { return g_rpc_running; }

void RpcInterruptionPoint()
{
    if (!IsRPCRunning()) throw JSONRPCError(RPC_CLIENT_NOT_CONNECTED, "Shutting down");
}

void StartRPC()
{
    LogPrint(BCLog::RPC, "Starting RPC\n");
    g_rpc_running = true;
    g_rpcSignals.Started();
}

void InterruptRPC()
{
    std::call_once(g_interrupt_once, [] {
        LogPrint(BCLog::RPC, "Interrupting RPC\n");
        g_rpc_running = false;
        // Template long polls wait on the best block; wake them to see the flag.
        WITH_LOCK(g_best_block_mutex, g_best_block_cv.notify_all());
    });
}

void StopRPC()
{
    if (g_rpc_running) {
        LogPrintf("StopRPC called while RPC is running; InterruptRPC must come first\n");
        std::abort();
    }
    std::call_once(g_stop_once, [] {
        LogPrint(BCLog::RPC, "Stopping RPC\n");
        WITH_LOCK(g_deadline_timers_mutex, deadlineTimers.clear());
        // With -rpcpassword and a shared cookie path, another instance's cookie may
        // be there; only our own is ours to remove.
        if (AuthCookieWrittenByUs()) DeleteAuthCookie();
        g_rpcSignals.Stopped();
    });
}

void SetRPCWarmupStatus(const std::string& status)
{
    LOCK(g_rpc_warmup_mutex);
    rpcWarmupStatus = status;
}

void SetRPCWarmupFinished()
{
    LOCK(g_rpc_warmup_mutex);
    if (!fRPCInWarmup) {
        LogPrintf("SetRPCWarmupFinished called twice\n");
        std::abort();
    }
    fRPCInWarmup = false;
}

bool RPCIsInWarmup(std::string* status_out)
{
    LOCK(g_rpc_warmup_mutex);
    if (status_out) *status_out = rpcWarmupStatus;
    return fRPCInWarmup;
}

void RPCSetTimerInterfaceIfUnset(RPCTimerInterface* iface)
{
    if (!timerInterface) timerInterface = iface;
}

void RPCSetTimerInterface(RPCTimerInterface* iface) { timerInterface = iface; }

void RPCUnsetTimerInterface(RPCTimerInterface* iface)
{
    if (timerInterface == iface) timerInterface = nullptr;
}

void RPCRunLater(const std::string& name, std::function<void()> func, int64_t seconds)
{
    if (!timerInterface) throw JSONRPCError(RPC_INTERNAL_ERROR, "No timer handler registered for RPC");
    LOCK(g_deadline_timers_mutex);
    deadlineTimers.erase(name); // cancels a pending job of that name
    LogPrint(BCLog::RPC, "queue run of timer %s in %i seconds (using %s)\n", name, seconds, timerInterface->Name());
    deadlineTimers.emplace(name, std::unique_ptr<RPCTimerBase>(timerInterface->NewTimer(func, seconds * 1000)));
}
