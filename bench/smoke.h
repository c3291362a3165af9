#ifndef ZELNO_BENCH_SMOKE_H
#define ZELNO_BENCH_SMOKE_H

#include <cstdlib>

namespace bench {

/** True when ZELNO_BENCH_SMOKE is set: the suite runs once to show that every
 *  benchmark still works, and the ones whose workload is fixed and heavy take a
 *  small one (their figures then mean nothing). */
inline bool SmokeRun()
{
    static const bool smoke = std::getenv("ZELNO_BENCH_SMOKE") != nullptr;
    return smoke;
}

/** full normally, small in a smoke run. */
inline int SmokeOr(int full, int small) { return SmokeRun() ? small : full; }

} // namespace bench

#endif // ZELNO_BENCH_SMOKE_H
