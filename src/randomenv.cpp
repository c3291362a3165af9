/*
 * Feeds observations of the machine and process into a SHA-512 hasher owned by the caller. Both
 * entry points only write to it; neither resets nor finalizes it, so finishing the digest stays
 * with the caller. Values go in as raw native bytes, so the input differs between platforms. The
 * one state kept between calls is the time of the last performance sample, an atomic that
 * throttles the dynamic path.
 */
#include <randomenv.h>

#include <clientversion.h>
#include <compat/cpu.h>
#include <compat/entropy.h>
#include <support/cleanse.h>
#include <util/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Writes a value in its in-memory form.
template <typename T>
void Add(CSHA512& hasher, const T& value)
{
    // Hashing raw bytes suits only types whose value lies in the object itself; a std::string,
    // say, would contribute its internal pointers.
    static_assert(std::is_trivially_copyable_v<T>);
    hasher.Write(reinterpret_cast<const unsigned char*>(&value), sizeof(value));
}

void AddPointer(CSHA512& hasher, const void* p)
{
    // The address itself is hashed; nothing is read through p, so null is acceptable.
    Add(hasher, reinterpret_cast<uintptr_t>(p));
}

// Hands the answer back in r because the caller reads leaf limits and end markers from it.
void AddCpuid(CSHA512& hasher, uint32_t leaf, uint32_t subleaf, compat::CpuidResult& r)
{
    r = compat::Cpuid(leaf, subleaf);
    Add(hasher, leaf);
    Add(hasher, subleaf);
    Add(hasher, r.eax);
    Add(hasher, r.ebx);
    Add(hasher, r.ecx);
    Add(hasher, r.edx);
}

// Leaves 0 and 0x80000000 report the highest basic and extended leaf. The caps of 0xFF bound the
// walk whatever the processor or a hypervisor reports. Each end marker below is tested after its
// answer was hashed.
void AddAllCpuid(CSHA512& hasher)
{
    compat::CpuidResult r;
    AddCpuid(hasher, 0, 0, r);
    const uint32_t max_basic = r.eax;
    for (uint32_t leaf = 1; leaf <= max_basic && leaf <= 0xFF; ++leaf) {
        uint32_t max_subleaf = 0;
        for (uint32_t subleaf = 0; subleaf <= 0xFF; ++subleaf) {
            AddCpuid(hasher, leaf, subleaf, r);
            if (leaf == 4) {
                // Cache type 0 means no further caches.
                if ((r.eax & 0x1f) == 0) break;
            } else if (leaf == 7) {
                // Subleaf 0 reports the highest subleaf: with eax 2, subleaves 0, 1 and 2 are
                // hashed; with 0, only the first.
                if (subleaf == 0) max_subleaf = r.eax;
                if (subleaf == max_subleaf) break;
            } else if (leaf == 11) {
                // Level type 0 ends the topology list.
                if ((r.ecx & 0xff00) == 0) break;
            } else if (leaf == 13) {
                if (r.eax == 0 && r.ebx == 0 && r.ecx == 0 && r.edx == 0) break;
            } else {
                break;
            }
        }
    }
    AddCpuid(hasher, 0x80000000, 0, r);
    const uint32_t max_extended = r.eax;
    for (uint32_t leaf = 0x80000001; leaf <= max_extended && leaf <= 0x800000FF; ++leaf) {
        AddCpuid(hasher, leaf, 0, r);
    }
}

// Seconds of GetTime of the last performance sample; 0, so the first call samples.
std::atomic<int64_t> last_perfmon{0};

constexpr size_t PERFMON_INITIAL_SIZE = 250'000;
constexpr size_t PERFMON_MAX_SIZE = 10'000'000;

void RandAddSeedPerfmon(CSHA512& hasher)
{
    // The sample is large and slow to produce; once per ten minutes is plenty.
    const int64_t now = GetTime<std::chrono::seconds>().count();
    // After a sample at 1000, calls return here until 1599 and the one at 1600 samples again.
    if (now < last_perfmon.load() + 600) return;
    // Stored before the read, so a failed read also waits out the interval.
    last_perfmon = now;

    std::vector<unsigned char> buf(PERFMON_INITIAL_SIZE, 0);
    size_t size;
    compat::PerfDataResult ret;
    while (true) {
        // Reset each round, since the call receives the capacity here and may overwrite it.
        size = buf.size();
        ret = compat::ReadPerformanceData(buf.data(), &size);
        if (ret != compat::PerfDataResult::MORE_DATA || buf.size() >= PERFMON_MAX_SIZE) break;
        // Grows by half: 250,000, 375,000, 562,500 and so on up to the maximum, where a last
        // MORE_DATA ends the loop with nothing hashed.
        const size_t grown = std::min(buf.size() * 3 / 2, PERFMON_MAX_SIZE);
        // Wiped first because assign may free this block when it grows.
        memory_cleanse(buf.data(), buf.size());
        buf.assign(grown, 0);
    }
    if (ret == compat::PerfDataResult::OK) hasher.Write(buf.data(), size);
    memory_cleanse(buf.data(), buf.size());
}

} // namespace

void RandAddDynamicEnv(CSHA512& hasher)
{
    RandAddSeedPerfmon(hasher);

    const struct timespec ts = compat::SystemTimeNative();
    Add(hasher, int64_t{ts.tv_sec});
    Add(hasher, int64_t{ts.tv_nsec});

    Add(hasher, int64_t{std::chrono::system_clock::now().time_since_epoch().count()});
    Add(hasher, int64_t{std::chrono::steady_clock::now().time_since_epoch().count()});
    Add(hasher, int64_t{std::chrono::high_resolution_clock::now().time_since_epoch().count()});

    // Where the allocator puts a fresh block tells something about the heap's history.
    void* addr = std::malloc(4097);
    // The stack address of the variable, then the heap address it holds; a failed allocation
    // simply hashes as null.
    AddPointer(hasher, &addr);
    AddPointer(hasher, addr);
    std::free(addr);
}

void RandAddStaticEnv(CSHA512& hasher)
{
    Add(hasher, static_cast<unsigned char>(CHAR_MIN < 0));
    Add(hasher, uint64_t{sizeof(void*)});
    Add(hasher, uint64_t{sizeof(long)});
    Add(hasher, uint64_t{sizeof(int)});
#if defined(__clang__)
    Add(hasher, uint32_t{__clang_major__});
    Add(hasher, uint32_t{__clang_minor__});
    Add(hasher, uint32_t{__clang_patchlevel__});
#elif defined(__GNUC__)
    Add(hasher, uint32_t{__GNUC__});
    Add(hasher, uint32_t{__GNUC_MINOR__});
    Add(hasher, uint32_t{__GNUC_PATCHLEVEL__});
#endif
    Add(hasher, static_cast<uint32_t>(__cplusplus));
    static const char COMPILER_VERSION[] = __VERSION__;
    // sizeof includes the terminating zero byte.
    hasher.Write(reinterpret_cast<const unsigned char*>(COMPILER_VERSION), sizeof(COMPILER_VERSION));
    Add(hasher, static_cast<uint32_t>(CLIENT_VERSION));

    AddAllCpuid(hasher);

    AddPointer(hasher, &hasher);
    AddPointer(hasher, reinterpret_cast<const void*>(&RandAddStaticEnv));
    AddPointer(hasher, reinterpret_cast<const void*>(&std::malloc));
    // errno is thread-local, so this address depends on the calling thread.
    AddPointer(hasher, &errno);
    AddPointer(hasher, compat::ProcessEnvironmentVariableAddress());

    char hostname[256];
    if (compat::HostName(hostname, sizeof(hostname))) {
        // strnlen stays within the buffer even if the name fills it without a terminator.
        hasher.Write(reinterpret_cast<const unsigned char*>(hostname), strnlen(hostname, sizeof(hostname)));
    }

    if (char** env = compat::ProcessEnvironment()) {
        for (; *env; ++env) hasher.Write(reinterpret_cast<const unsigned char*>(*env), std::strlen(*env));
    }

    Add(hasher, compat::ProcessId());
    Add(hasher, compat::ThreadId());
    Add(hasher, std::this_thread::get_id());
}
