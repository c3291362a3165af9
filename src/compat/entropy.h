#ifndef ZELNO_COMPAT_ENTROPY_H
#define ZELNO_COMPAT_ENTROPY_H

#include <cstddef>
#include <cstdint>
#include <ctime>

/** The operating system's services that the random number generator draws on or
 *  observes. */
namespace compat {

/** Fills len bytes from the system's cryptographic random source: getrandom(2),
 *  or /dev/urandom where that call does not exist. False when neither delivers
 *  all len bytes. */
bool GetOSRandom(unsigned char* out, size_t len);

/** Outcome of ReadPerformanceData. */
enum class PerfDataResult {
    OK,        //!< *size bytes were written
    MORE_DATA, //!< the sample did not fit into the buffer; nothing usable was written
    FAILED,    //!< no source could be read
};

/** A sample of the system's and the process's performance counters (/proc/stat,
 *  /proc/meminfo, /proc/self/stat, then the process's resource usage) into buf,
 *  which holds *size bytes. On OK, *size becomes the sample's length. Sources that
 *  cannot be opened are left out. Slow: reads several kernel tables. */
PerfDataResult ReadPerformanceData(unsigned char* buf, size_t* size);

/** The wall clock in the system's own record (seconds and nanoseconds). */
struct timespec SystemTimeNative();

/** The host's name into buf (len bytes); false when the system refuses. The name
 *  need not be zero-terminated when it fills buf. */
bool HostName(char* buf, size_t len);

/** The process environment array (entries NAME=value, null-terminated), and the
 *  address of the runtime library's variable that points to it. */
char** ProcessEnvironment();
const void* ProcessEnvironmentVariableAddress();

/** The system's identifiers of this process and of the calling thread. */
uint32_t ProcessId();
uint32_t ThreadId();

} // namespace compat

#endif // ZELNO_COMPAT_ENTROPY_H
