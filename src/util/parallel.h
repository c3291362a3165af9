#ifndef ZELNO_UTIL_PARALLEL_H
#define ZELNO_UTIL_PARALLEL_H

// Running independent jobs across the processors this process may use,
// for work whose results are applied afterwards, in order, by the caller.

#include <cstddef>
#include <functional>

namespace util {

/** The processors this process may run on: fewer than the machine has when it is
 *  pinned to some of them. At least 1. */
size_t UsableCores();

/** Calls fn(i) once for every i in [0, count), on at most max_threads threads
 *  counting the caller's own (0 means UsableCores()); returns when every call has
 *  returned. The calls run in no particular order and at the same time, so fn must
 *  only write what belongs to its index. With fewer than min_per_thread calls per
 *  extra thread, fewer threads are started (none below 2 * min_per_thread). A
 *  thread that cannot be started leaves its share to the others. The first
 *  exception thrown by a call is rethrown after all threads have ended; the
 *  calls not yet started then do not run. */
void ParallelFor(size_t count, const std::function<void(size_t)>& fn, size_t max_threads = 0,
                 size_t min_per_thread = 1);

} // namespace util

#endif // ZELNO_UTIL_PARALLEL_H
