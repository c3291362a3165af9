#include <sync.h>

#ifdef ZELNO_CHECK_LOCKS

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sync_check {
namespace {
// A recursive mutex taken twice appears twice; a thread rarely holds more than a few.
std::vector<const void*>& HeldByThisThread() noexcept
{
    thread_local std::vector<const void*> held;
    return held;
}
} // namespace

void NoteLocked(const void* m) noexcept
{
    HeldByThisThread().push_back(m);
}

void NoteUnlocked(const void* m) noexcept
{
    auto& held = HeldByThisThread();
    // The latest entry: a lock taken again is released first.
    auto it = std::find(held.rbegin(), held.rend(), m);
    if (it != held.rend()) held.erase(std::next(it).base());
}

bool IsHeld(const void* m) noexcept
{
    const auto& held = HeldByThisThread();
    return std::find(held.begin(), held.end(), m) != held.end();
}

void Fail(const char* what, const char* name, const char* file, int line) noexcept
{
    std::fprintf(stderr, "Lock assertion failed: %s %s at %s:%d\n", name, what, file, line);
    std::fflush(stderr);
    std::abort();
}
} // namespace sync_check

#endif // ZELNO_CHECK_LOCKS
