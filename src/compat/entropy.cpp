/*
 * Collects random bytes and observable system state straight from Linux calls, keeping nothing
 * between calls. GetOSRandom loops on getrandom and passes the request to ReadUrandom when the
 * kernel lacks that call. ReadPerformanceData has AppendFile place its sources one after another
 * in the caller's buffer, sharing one running length that reaches the caller only on success. The
 * remaining functions wrap a single call or variable each.
 */
#include <compat/entropy.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

extern char** environ;

namespace compat {

static bool ReadUrandom(unsigned char* out, size_t len)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t have = 0;
    while (have < len) {
        const ssize_t n = ::read(fd, out + have, len - have);
        // A signal that interrupts the read is no failure. End of file or another error leaves the
        // loop early, and the final comparison reports the shortfall.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    return have == len;
}

bool GetOSRandom(unsigned char* out, size_t len)
{
    size_t have = 0;
    while (have < len) {
        // Without flags the call waits until the kernel's pool has been seeded
        // once, then never blocks again.
        const ssize_t n = ::getrandom(out + have, len - have, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The fallback starts again at the first byte with the full length, so it does not
            // depend on how far the loop got.
            if (errno == ENOSYS) return ReadUrandom(out, len);
            return false;
        }
        have += static_cast<size_t>(n);
    }
    return true;
}

// Appends a whole file at buf[*used..len). False when it does not fit.
static bool AppendFile(const char* path, unsigned char* buf, size_t len, size_t* used, bool* any)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true; // a missing source is left out
    *any = true;
    bool fits = true;
    while (true) {
        if (*used == len) {
            // Full: there is more only if one more byte can be read.
            unsigned char probe;
            ssize_t n;
            do { n = ::read(fd, &probe, 1); } while (n < 0 && errno == EINTR);
            // A file ending exactly at the buffer's end makes the probe return 0 and still fits; a
            // return of 1 means that bytes were left over.
            fits = n <= 0;
            break;
        }
        const ssize_t n = ::read(fd, buf + *used, len - *used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        *used += static_cast<size_t>(n);
    }
    ::close(fd);
    return fits;
}

PerfDataResult ReadPerformanceData(unsigned char* buf, size_t* size)
{
    const size_t len = *size;
    size_t used = 0;
    bool any = false;
    for (const char* path : {"/proc/stat", "/proc/meminfo", "/proc/self/stat"}) {
        if (!AppendFile(path, buf, len, &used, &any)) return PerfDataResult::MORE_DATA;
    }
    struct rusage usage;
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        // AppendFile never moves used past len, so this subtraction cannot wrap around.
        if (len - used < sizeof(usage)) return PerfDataResult::MORE_DATA;
        std::memcpy(buf + used, &usage, sizeof(usage));
        used += sizeof(usage);
        any = true;
    }
    if (!any) return PerfDataResult::FAILED;
    *size = used;
    return PerfDataResult::OK;
}

struct timespec SystemTimeNative()
{
    struct timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

bool HostName(char* buf, size_t len)
{
    return ::gethostname(buf, len) == 0;
}

char** ProcessEnvironment()
{
    return environ;
}

const void* ProcessEnvironmentVariableAddress()
{
    return &environ;
}

uint32_t ProcessId()
{
    return static_cast<uint32_t>(::getpid());
}

uint32_t ThreadId()
{
    return static_cast<uint32_t>(::gettid());
}

} // namespace compat
