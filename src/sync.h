#ifndef ZELNO_SYNC_H
#define ZELNO_SYNC_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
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

/** While one lives on a thread, the thread's lock() of a mutex served in order
 *  goes before every thread still waiting for its turn (the one holding it
 *  lets go first): for the work others wait on, such as the chain's notices a
 *  wallet must take in before the node goes on. */
class AheadOfTurn
{
public:
    AheadOfTurn() { ++Depth(); }
    ~AheadOfTurn() { --Depth(); }
    AheadOfTurn(const AheadOfTurn&) = delete;
    AheadOfTurn& operator=(const AheadOfTurn&) = delete;
    static bool Here() { return Depth() > 0; }

private:
    static int& Depth()
    {
        thread_local int depth = 0;
        return depth;
    }
};

/** A plain or recursive mutex; the names below are the ones the code uses for its
 *  locks. There is no lock-order checking. In a build with ZELNO_CHECK_LOCKS
 *  (sanitizer and debug builds) each thread keeps the set of these mutexes it
 *  holds, so AssertLockHeld and AssertLockNotHeld check what they state.
 *
 *  A mutex may count its releases (CountReleasesIn): each time its holder lets
 *  it go altogether (not a nested hold of a recursive mutex) one is added before
 *  the mutex is free, so a thread that reads an unchanged count knows that no
 *  holder has let go of what it changed since the count was read. Waiting()
 *  tells how many threads are blocked in lock().
 *
 *  A mutex may be served in order (ServeInOrder): each thread that asks for it
 *  while it is held or asked for by others gets it after those and before any
 *  that ask later, so no thread waits behind a stream of newcomers that keep
 *  taking it again, and a thread ahead of turn (AheadOfTurn) gets it as soon as
 *  its holder lets go; try_lock then fails while another thread waits. A nested
 *  hold of a recursive mutex takes no turn. */
template <typename PARENT>
class AnnotatedMixin : public PARENT
{
public:
    using PARENT::PARENT;
    void lock()
    {
        if (m_turns && !HeldHere()) {
            m_turns->Take(m_waiting);
            PARENT::lock();
            m_turns->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        } else if (!PARENT::try_lock()) {
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            PARENT::lock();
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        ++m_depth;
#ifdef ZELNO_CHECK_LOCKS
        sync_check::NoteLocked(this);
#endif
    }
    bool try_lock()
    {
        if (m_turns && !HeldHere()) {
            if (!m_turns->TakeIfFree()) return false;
            PARENT::lock();
            m_turns->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        } else if (!PARENT::try_lock()) {
            return false;
        }
        ++m_depth;
#ifdef ZELNO_CHECK_LOCKS
        sync_check::NoteLocked(this);
#endif
        return true;
    }
    void unlock()
    {
        // Inside the last hold still: a nested hold the hook takes ends at depth two.
        if (m_depth == 1 && m_before_release) m_before_release(m_hook_context);
#ifdef ZELNO_CHECK_LOCKS
        sync_check::NoteUnlocked(this);
#endif
        if (--m_depth == 0) {
            if (m_releases) m_releases->fetch_add(1, std::memory_order_seq_cst);
            if (m_turns) {
                m_turns->owner.store(std::thread::id{}, std::memory_order_relaxed);
                PARENT::unlock();
                m_turns->Pass();
                return;
            }
        }
        PARENT::unlock();
    }
    /** From now on each release adds one to counter; set before other threads use the mutex. */
    void CountReleasesIn(std::atomic<uint64_t>* counter) { m_releases = counter; }
    /** From now on hook(context) runs each time a holder lets go altogether, just
     *  before, on the holder's thread with the mutex still held (before the release
     *  is counted); it must not throw, and it may hold the mutex again only if the
     *  mutex is recursive. Set before other threads use the mutex. */
    void BeforeRelease(void (*hook)(void*) noexcept, void* context)
    {
        m_before_release = hook;
        m_hook_context = context;
    }
    /** From now on the mutex is handed over in the order it was asked for; set
     *  before other threads use the mutex. */
    void ServeInOrder() { m_turns = std::make_unique<Turns>(); }
    /** The threads blocked in lock() now (a moment's view). */
    int Waiting() const { return m_waiting.load(std::memory_order_relaxed); }

private:
    /** The turns: callers get tickets in the order they ask; a thread ahead of
     *  turn (AheadOfTurn) goes before every ticket still waiting. */
    struct Turns {
        std::mutex mutex;
        std::condition_variable turn;
        uint64_t next{0};    //!< mutex; the next ticket handed out
        uint64_t serving{0}; //!< mutex; the ticket whose turn it is
        int ahead{0};        //!< mutex; threads ahead of turn waiting
        bool held{false};    //!< mutex
        /** The holder; only it writes its own id here, so a thread reading its own id holds the mutex. */
        std::atomic<std::thread::id> owner{};

        void Take(std::atomic<int>& waiting)
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (AheadOfTurn::Here()) {
                if (held) {
                    waiting.fetch_add(1, std::memory_order_relaxed);
                    ++ahead;
                    turn.wait(lock, [&] { return !held; });
                    --ahead;
                    waiting.fetch_sub(1, std::memory_order_relaxed);
                }
            } else {
                const uint64_t ticket = next++;
                const auto mine = [&] { return !held && ahead == 0 && serving == ticket; };
                if (!mine()) {
                    waiting.fetch_add(1, std::memory_order_relaxed);
                    turn.wait(lock, mine);
                    waiting.fetch_sub(1, std::memory_order_relaxed);
                }
                ++serving;
            }
            held = true;
        }
        bool TakeIfFree()
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (held || ahead > 0 || next != serving) return false;
            ++next;
            ++serving;
            held = true;
            return true;
        }
        /** After the holder let go of the mutex: the next one's turn. */
        void Pass()
        {
            bool waiters;
            {
                std::lock_guard<std::mutex> lock(mutex);
                held = false;
                waiters = ahead > 0 || next != serving;
            }
            if (waiters) turn.notify_all();
        }
    };
    bool HeldHere() const { return m_turns->owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    std::atomic<uint64_t>* m_releases{nullptr};
    void (*m_before_release)(void*) noexcept {nullptr};
    void* m_hook_context{nullptr};
    std::atomic<int> m_waiting{0};
    /** The holder's holds; only the holder reads or changes it. */
    int m_depth{0};
    std::unique_ptr<Turns> m_turns;
};

/** A mutex the same thread may take again while it holds it. */
using RecursiveMutex = AnnotatedMixin<std::recursive_mutex>;
/** A plain mutex; taking it twice on one thread deadlocks. */
using Mutex = AnnotatedMixin<std::mutex>;

/** Scoped lock over an AnnotatedMixin: takes the mutex when made (or, when asked only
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
