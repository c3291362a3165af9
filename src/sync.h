#ifndef ZELNO_SYNC_H
#define ZELNO_SYNC_H

#include <atomic>
#include <mutex>
#include <type_traits>

#ifdef ZELNO_CHECK_LOCKS
namespace sync_check {
/** Records that the calling thread now holds (once more) the mutex at m. */
void NoteLocked(const void* m) noexcept;
/** Records that the calling thread released the mutex at m once. */
void NoteUnlocked(const void* m) noexcept;
/** Whether the calling thread holds the mutex at m. */
bool IsHeld(const void* m) noexcept;
/** Prints where a lock assertion failed and aborts: a failed assertion ends the test. */
[[noreturn]] void Fail(const char* what, const char* name, const char* file, int line) noexcept;
} // namespace sync_check
#endif

/** A plain or recursive mutex; the names below are the ones the code uses for its
 *  locks. There is no lock-order checking. In a build with ZELNO_CHECK_LOCKS
 *  (sanitizer and debug builds) each thread keeps the set of these mutexes it
 *  holds, so AssertLockHeld and AssertLockNotHeld check what they state.
 *  Waiting() tells how many threads are blocked in lock(). (The wallet lock,
 *  with its turns, is a type of its own: wallet/wallet/wallet_lock.h.) */
template <typename PARENT>
class AnnotatedMixin : public PARENT
{
public:
    using PARENT::PARENT;
    void lock()
    {
        if (!PARENT::try_lock()) {
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            PARENT::lock();
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
#ifdef ZELNO_CHECK_LOCKS
        sync_check::NoteLocked(this);
#endif
    }
    bool try_lock()
    {
        if (!PARENT::try_lock()) return false;
#ifdef ZELNO_CHECK_LOCKS
        sync_check::NoteLocked(this);
#endif
        return true;
    }
    void unlock()
    {
#ifdef ZELNO_CHECK_LOCKS
        sync_check::NoteUnlocked(this);
#endif
        PARENT::unlock();
    }
    /** The threads blocked in lock() now (a moment's view). */
    int Waiting() const { return m_waiting.load(std::memory_order_relaxed); }

private:
    std::atomic<int> m_waiting{0};
};

/** A mutex the same thread may take again while it holds it. */
using RecursiveMutex = AnnotatedMixin<std::recursive_mutex>;
/** A plain mutex; taking it twice on one thread deadlocks. */
using Mutex = AnnotatedMixin<std::mutex>;

/** Scoped lock over an AnnotatedMixin (or the wallet lock): takes the mutex when made (or, when asked only
 *  to try, records whether it got it) and releases it when destroyed. A failing lock
 *  call throws std::system_error. */
template <typename MutexType>
class UniqueLock : public std::unique_lock<MutexType>
{
public:
    explicit UniqueLock(MutexType& m) : std::unique_lock<MutexType>(m) {}
    /** Not taken yet. */
    UniqueLock(MutexType& m, std::defer_lock_t) : std::unique_lock<MutexType>(m, std::defer_lock) {}
    UniqueLock(MutexType& m, bool try_only) : std::unique_lock<MutexType>(m, std::defer_lock)
    {
        if (try_only) {
            this->try_lock();
        } else {
            this->lock();
        }
    }
    /** Whether the lock is held (always true unless made with try_only). */
    explicit operator bool() const { return this->owns_lock(); }
};

#define ZELNO_PASTE(x, y) x##y
#define ZELNO_PASTE2(x, y) ZELNO_PASTE(x, y)
#define ZELNO_UNIQUE_NAME(name) ZELNO_PASTE2(name, __COUNTER__)

/** Holds cs until the end of the enclosing scope. */
#define LOCK(cs) UniqueLock<std::remove_reference_t<decltype(cs)>> ZELNO_UNIQUE_NAME(criticalblock)(cs)
/** Holds both until the end of the scope, taken in the order given. */
#define LOCK2(cs1, cs2)                                                                   \
    UniqueLock<std::remove_reference_t<decltype(cs1)>> ZELNO_UNIQUE_NAME(criticalblock1)(cs1); \
    UniqueLock<std::remove_reference_t<decltype(cs2)>> ZELNO_UNIQUE_NAME(criticalblock2)(cs2)
/** A named lock, for waiting on a condition variable with it. */
#define WAIT_LOCK(cs, name) UniqueLock<std::remove_reference_t<decltype(cs)>> name(cs)
/** A named lock that only tries; test it with `if (name)`. */
#define TRY_LOCK(cs, name) UniqueLock<std::remove_reference_t<decltype(cs)>> name(cs, true)

#ifdef ZELNO_CHECK_LOCKS
template <typename PARENT>
void AssertLockHeldInternal(const AnnotatedMixin<PARENT>& cs, const char* name, const char* file, int line) noexcept
{
    if (!sync_check::IsHeld(&cs)) sync_check::Fail("not held", name, file, line);
}
template <typename PARENT>
void AssertLockNotHeldInternal(const AnnotatedMixin<PARENT>& cs, const char* name, const char* file, int line) noexcept
{
    if (sync_check::IsHeld(&cs)) sync_check::Fail("held", name, file, line);
}
/** The caller must hold cs: checked in this build, a failure aborts. */
#define AssertLockHeld(cs) AssertLockHeldInternal(cs, #cs, __FILE__, __LINE__)
/** The caller must not hold cs: checked in this build, a failure aborts. */
#define AssertLockNotHeld(cs) AssertLockNotHeldInternal(cs, #cs, __FILE__, __LINE__)
#else
/** Documents that the caller must hold cs; checked only in sanitizer and debug builds. */
#define AssertLockHeld(cs) ((void)(cs))
/** Documents that the caller must not hold cs; checked only in sanitizer and debug builds. */
#define AssertLockNotHeld(cs) ((void)(cs))
#endif

/** Runs code with cs held and yields its value: WITH_LOCK(cs, return x;). */
#define WITH_LOCK(cs, code) ([&]() -> decltype(auto) { LOCK(cs); code; }())

#endif // ZELNO_SYNC_H
