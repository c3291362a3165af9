#ifndef ZELNO_COMPAT_SYSTEM_H
#define ZELNO_COMPAT_SYSTEM_H

#include <string>

namespace compat {

/** Makes the process's locale usable and its path conversions UTF-8: when the
 *  locale named by the environment (LC_ALL, LANG, ...) does not exist, LC_ALL is
 *  set to "C.UTF-8", since the standard library and the path type fail on a
 *  locale they cannot build; then Boost.Filesystem paths convert between wide
 *  and 8-bit text as UTF-8, whatever the locale. Call once, before other threads
 *  start. */
void SetupLocale();

/** The absolute path of the running program; empty when the system cannot tell. */
std::string ExecutablePath();

/** Gives the calling thread the batch scheduling class (SCHED_BATCH), for long
 *  background work. 0 on success, else the system's error number. */
int SetBatchScheduling();

} // namespace compat

#endif // ZELNO_COMPAT_SYSTEM_H
