#ifndef ZELNO_COMPAT_SIGNALS_H
#define ZELNO_COMPAT_SIGNALS_H

#include <atomic>

namespace compat {

/** Installs the process's handlers for the termination signals (SIGTERM, SIGINT)
 *  and the hang-up signal (SIGHUP). A termination signal stores true into
 *  shutdown_requested, a hang-up stores true into reopen_log; the handlers do
 *  nothing else, since only such lock-free stores are safe in a signal handler.
 *  The work the flags ask for is done by the normal threads that read them. Both
 *  flags must live until the process ends; installing again switches to the new
 *  ones. Interrupted system calls are restarted. False when the system refused a
 *  handler (those installed before it stay). */
bool InstallSignalHandlers(std::atomic<bool>& shutdown_requested, std::atomic<bool>& reopen_log);

} // namespace compat

#endif // ZELNO_COMPAT_SIGNALS_H
