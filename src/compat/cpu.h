#ifndef ZELNO_COMPAT_CPU_H
#define ZELNO_COMPAT_CPU_H

#include <chrono>
#include <cstdint>

/** The processor instructions behind the random number generator's cheap inputs.
 *  On x86-64 they are the instructions themselves; elsewhere the time-stamp counter
 *  becomes the steady clock in nanoseconds and the rest report nothing. */
namespace compat {

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

/** CPUID of leaf, sub-leaf as the processor answers it, without checking first that
 *  the leaf exists (an unknown leaf gives whatever the processor returns). All zero
 *  where there is no CPUID. */
inline CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf)
{
    CpuidResult r{0, 0, 0, 0};
#if defined(__x86_64__)
    __asm__("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "0"(leaf), "2"(subleaf));
#else
    (void)leaf;
    (void)subleaf;
#endif
    return r;
}

/** Whether the processor has RDRAND (CPUID leaf 1 ECX bit 30) and RDSEED (leaf 7
 *  sub-leaf 0 EBX bit 18). */
inline bool CpuHasRdRand() { return (Cpuid(1, 0).ecx >> 30) & 1; }
inline bool CpuHasRdSeed() { return (Cpuid(7, 0).ebx >> 18) & 1; }

/** The processor's time-stamp counter (RDTSC). */
inline uint64_t ReadTimestampCounter()
{
#if defined(__x86_64__)
    uint32_t lo, hi;
    __asm__ volatile("rdtsc" : "=a"(lo), "=d"(hi));
    return (uint64_t{hi} << 32) | lo;
#else
    return std::chrono::steady_clock::now().time_since_epoch().count();
#endif
}

/** One RDRAND attempt: true when the processor delivered a value. *out holds what
 *  the instruction left in its register either way (zero on failure). Only call it
 *  when CpuHasRdRand(). */
inline bool RdRand64(uint64_t* out)
{
#if defined(__x86_64__)
    uint8_t ok;
    __asm__ volatile("rdrand %0; setc %1" : "=r"(*out), "=q"(ok) : : "cc");
    return ok;
#else
    *out = 0;
    return false;
#endif
}

/** One RDSEED attempt, as RdRand64. Only call it when CpuHasRdSeed(). */
inline bool RdSeed64(uint64_t* out)
{
#if defined(__x86_64__)
    uint8_t ok;
    __asm__ volatile("rdseed %0; setc %1" : "=r"(*out), "=q"(ok) : : "cc");
    return ok;
#else
    *out = 0;
    return false;
#endif
}

/** A spin-wait hint (PAUSE) between retries of RdSeed64. */
inline void CpuPause()
{
#if defined(__x86_64__)
    __asm__ volatile("pause");
#endif
}

} // namespace compat

#endif // ZELNO_COMPAT_CPU_H
