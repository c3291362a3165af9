#include <shutdown.h>

#include <atomic>

namespace {
std::atomic<bool> g_shutdown_requested{false};
} // namespace

void StartShutdown() { g_shutdown_requested.store(true); }

void AbortShutdown() { g_shutdown_requested.store(false); }

bool ShutdownRequested() { return g_shutdown_requested.load(); }
