#ifndef ZELNO_COMPAT_SIGNALS_H
#define ZELNO_COMPAT_SIGNALS_H

#include <atomic>
#include <span>

namespace compat {

/** The signals that end the node through its ordered shutdown: every signal whose
 *  default action ends the process (SIGTERM, SIGINT, SIGQUIT, SIGUSR1, ...), less
 *  SIGHUP (reopens the log), SIGPIPE (the caller ignores it), the fault signals a
 *  process raises on itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP,
 *  SIGSYS: its state is not fit to be written to disk then), SIGPROF (profilers
 *  own it) and the real-time signals (the C library and other libraries use them). */
std::span<const int> TerminationSignals();

/** Installs the process's handlers: each of TerminationSignals() calls
 *  request_shutdown, the hang-up signal (SIGHUP: a closed terminal, a log-rotation
 *  tool) stores true into reopen_log and the process goes on. The handlers do
 *  nothing else, so request_shutdown must be async-signal-safe; the work the
 *  request and the flag ask for is done by the normal threads that read them.
 *  reopen_log must live until the process ends; installing again switches to the
 *  new callback and flag. Interrupted system calls are restarted. False when the
 *  system refused a handler (those installed before it stay). */
bool InstallSignalHandlers(void (*request_shutdown)(), std::atomic<bool>& reopen_log);

} // namespace compat

#endif // ZELNO_COMPAT_SIGNALS_H
