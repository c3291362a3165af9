#include <util/system.h>

#include <compat/system.h>
#include <logging.h>
#include <util/strprintf.h>
#include <util/time.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <string>
#include <thread>
#include <typeinfo>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Before main, so the start time precedes any work of the process.
static const int64_t nStartupTime = GetTime();

void SetupEnvironment()
{
    compat::SetupLocale();
#if defined(__GLIBC__)
    // A thread that finds the allocator busy gets an arena of its own, up to 8
    // per core by default; each reserves address space, and keeps what a burst
    // such as a wallet load's expansion grew it to after that is freed (1.8 GiB
    // before any load and 4.0 GiB after a load of 2,000,000 positions that
    // followed an unload, on 15 cores, against 0.7 and 2.3 GiB with 8 arenas). An
    // operator's MALLOC_ARENA_MAX is kept.
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 8);
#endif
}

bool SetupNetworking()
{
    return true;
}

int GetNumCores()
{
    return static_cast<int>(std::thread::hardware_concurrency());
}

int64_t GetStartupTime()
{
    return nStartupTime;
}

void ScheduleBatchPriority()
{
    if (const int err = compat::SetBatchScheduling()) {
        LogPrintf("Failed to pthread_setschedparam: %s\n", std::generic_category().message(err));
    }
}

void PrintExceptionContinue(const std::exception* pex, std::string_view thread_name)
{
    const std::string path = compat::ExecutablePath();
    std::string message;
    if (pex) {
        message = strprintf("EXCEPTION: %s       \n%s       \n%s in %s       \n", typeid(*pex).name(), pex->what(), path, thread_name);
    } else {
        message = strprintf("UNKNOWN EXCEPTION       \n%s in %s       \n", path, thread_name);
    }
    LogPrintf("\n\n************************\n%s\n", message);
    const std::string report = "\n\n************************\n" + message + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
}
