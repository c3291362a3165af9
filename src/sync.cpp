#include <sync.h>

#ifdef ZELNO_CHECK_LOCKS

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace sync_check {
namespace {
// Plain thread-local storage with no destructor: mutexes are still taken by
// static destructors after a thread's thread-local objects are gone. A recursive
// mutex taken twice appears twice; a thread rarely holds more than a few.
constexpr size_t MAX_HELD = 256;
thread_local const void* t_held[MAX_HELD];
thread_local size_t t_count = 0;
} // namespace

void NoteLocked(const void* m) noexcept
{
    if (t_count == MAX_HELD) Fail("held with too many others", "a mutex", __FILE__, __LINE__);
    t_held[t_count++] = m;
}

void NoteUnlocked(const void* m) noexcept
{
    // The latest entry: a lock taken again is released first.
    for (size_t i = t_count; i-- > 0;) {
        if (t_held[i] != m) continue;
        for (size_t j = i + 1; j < t_count; ++j) t_held[j - 1] = t_held[j];
        --t_count;
        return;
    }
}

bool IsHeld(const void* m) noexcept
{
    for (size_t i = 0; i < t_count; ++i) {
        if (t_held[i] == m) return true;
    }
    return false;
}

void Fail(const char* what, const char* name, const char* file, int line) noexcept
{
    std::fprintf(stderr, "Lock assertion failed: %s %s at %s:%d\n", name, what, file, line);
    std::fflush(stderr);
    std::abort();
}
} // namespace sync_check

#endif // ZELNO_CHECK_LOCKS
