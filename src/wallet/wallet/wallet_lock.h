#ifndef ZELNO_WALLET_WALLET_WALLET_LOCK_H
#define ZELNO_WALLET_WALLET_WALLET_LOCK_H

// The wallet lock (CWallet::m_wallet_lock): guards every field of the wallet
// marked "wallet lock". The thread holding it may take it again; only its last
// release lets it go.
//
// Turns. A thread that asks for the lock while it is held, or while others wait
// for it, gets a ticket and takes the lock in ticket order: no caller waits
// behind a stream of newcomers that keep taking it back. try_lock fails while
// any thread waits. A nested hold takes no turn.
//
// Who may go ahead of turn: a thread inside a NoticeTurn, a caller that must
// not queue behind the wallet's callers (the chain's notices do not even wait:
// they hand their work, below). It gets the lock as soon as its holder lets go, before the tickets
// waiting, but never twice in a row while a ticket waits: between two threads
// ahead of turn one ticket gets its turn, so that no stream of them keeps a
// caller waiting. Readers take their turn like every other caller.
//
// A call's later turns. A call that lets the lock go and takes it back (a
// payment signing, or syncing its commits, without it) does so inside a
// KeepPlace: it takes it back with the ticket of its turn before, served before
// every ticket handed out after that one, so that it waits only behind callers
// who came before the call did, never behind those who came while it worked.
//
// Readers who need no turn. A reader waiting for a view another holder may keep
// meanwhile (ReadHold with answered) asks at each wake-up, without the lock,
// whether it can answer; when it can, it leaves its place and takes no turn.
//
// Release count. Each release of a last hold adds one to Releases() before the
// lock is free, unless the hold shows no change: a ReadHold, or a hold its
// holder declared so (HoldShowsNoChange) in which nothing noted a change a
// kept view shows (NoteViewChange). A thread that reads an unchanged count
// knows that nothing a kept view shows has changed since it read it.
//
// Handed work. The chain's notices and the scheduler's wallet tasks never wait
// for the lock: RunOrHand runs the work at once when the lock is free and no
// ticket waits, and otherwise hands it to the lock, whose holder runs it, in
// the order handed, at the end of its last hold, before its hooks and before
// it lets go (work handed meanwhile too). The lock is never free with work
// handed, so a thread that takes it after the work was handed finds it done:
// the node's notification queue, and its connection of blocks, waits for no
// hold of the wallet's callers, however long. A release inside a KeepHanded (a
// commit letting the lock go while its transaction is open) leaves the work to
// the next thread that takes the lock, which runs it before anything else. HandedWaitedFor() counts the work
// a caller may have waited for (a block, a mempool notice) whose hold is not yet let go, so that
// a reader without the lock can tell.
//
// Release hooks. Run on the holder's thread just before each counted release of
// a last hold, the lock still held, before the release is counted: they keep
// the views readers answer from without the lock (wallet/wallet/kept_view.h). A
// hook may read everything the lock guards, and change only state of its own;
// it must not throw, nor wait for anything another thread does under the lock.
// It may take the lock again (a nested hold, whose release runs no hook).

#include <sync.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace wallet {

/** While one lives on a thread, Here() answers true on that thread. */
template <typename Tag>
class ThreadScope
{
public:
    ThreadScope() { ++Depth(); }
    ~ThreadScope() { --Depth(); }
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;
    static bool Here() { return Depth() > 0; }

private:
    static int& Depth()
    {
        thread_local int depth = 0;
        return depth;
    }
};

class WalletLock
{
public:
    WalletLock() = default;
    WalletLock(const WalletLock&) = delete;
    WalletLock& operator=(const WalletLock&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    /** While one lives on a thread, the thread's lock() of a wallet lock goes
     *  ahead of turn (see above). */
    using NoticeTurn = ThreadScope<struct NoticeTurnTag>;

    /** A hold that changes nothing a kept view shows, taken as lock() takes
     *  one: when it is the thread's last hold its release is neither counted
     *  nor hooked (unless a change was noted in it), so the views kept before
     *  it stay the wallet's. For reads; inside another hold of the thread it is
     *  a plain nested hold. */
    class ReadHold
    {
    public:
        explicit ReadHold(WalletLock& lock) : m_lock(lock)
        {
            m_lock.lock();
            if (m_lock.m_depth == 1) m_lock.m_read_only = true;
        }
        /** Takes the lock in turn unless answered() comes true first, asked
         *  without the lock at each wake-up while the thread waits; Held()
         *  tells which. answered must not take the wallet lock. */
        ReadHold(WalletLock& lock, const std::function<bool()>& answered) : m_lock(lock)
        {
            m_held = m_lock.LockUnless(answered);
            if (m_held && m_lock.m_depth == 1) m_lock.m_read_only = true;
        }
        ~ReadHold()
        {
            if (m_held) m_lock.unlock();
        }
        ReadHold(const ReadHold&) = delete;
        ReadHold& operator=(const ReadHold&) = delete;
        bool Held() const { return m_held; }

    private:
        WalletLock& m_lock;
        bool m_held{true};
    };

    /** Made by the holder before it lets go of its hold to take it back within
     *  the same call: while it lives, the thread's takings of this lock keep the
     *  place of the present hold's turn (see above). Nested ones keep the
     *  outermost place. */
    class KeepPlace
    {
    public:
        explicit KeepPlace(const WalletLock& lock) : m_before(Kept())
        {
            if (m_before.lock != &lock && lock.HeldHere()) Kept() = {&lock, lock.m_holder_ticket};
        }
        ~KeepPlace() { Kept() = m_before; }
        KeepPlace(const KeepPlace&) = delete;
        KeepPlace& operator=(const KeepPlace&) = delete;

    private:
        friend class WalletLock;
        struct Place {
            const WalletLock* lock{nullptr};
            uint64_t ticket{0};
        };
        static Place& Kept()
        {
            thread_local Place place;
            return place;
        }
        const Place m_before;
    };

    /** The holder: what its present hold, the thread's only one, did since it
     *  took the lock and will do, changes nothing a kept view shows but where
     *  it notes so: its release is then neither counted nor hooked. Nothing in
     *  a nested hold. */
    void HoldShowsNoChange()
    {
        if (m_depth == 1) m_read_only = true;
    }
    /** The holder changed what a kept view shows: its hold's release counts.
     *  Nothing on a thread that does not hold the lock. */
    void NoteViewChange()
    {
        if (HeldHere()) m_read_only = false;
    }

    /** While one lives, the next release of the holder's last hold (the
     *  thread's only one) is neither counted nor hooked: what the hold changed
     *  is the call's to publish with a counted release after it (a payment's
     *  record, after its change address's commit). Undone when it ends
     *  before that release came. */
    class QuietRelease
    {
    public:
        explicit QuietRelease(WalletLock& lock) : m_lock(lock), m_released_before(lock.m_all_releases)
        {
            m_lock.HoldShowsNoChange();
        }
        ~QuietRelease()
        {
            if (m_lock.HeldHere() && m_lock.m_all_releases == m_released_before) m_lock.m_read_only = false;
        }
        QuietRelease(const QuietRelease&) = delete;
        QuietRelease& operator=(const QuietRelease&) = delete;

    private:
        WalletLock& m_lock;
        const uint64_t m_released_before;
    };

    /** While one lives on a thread, its releases and takings of a wallet lock
     *  leave the handed work to the next taker or release outside one: for a
     *  commit that lets the lock go while its transaction is open, whose writes
     *  and undos the work must not join. */
    using KeepHanded = ThreadScope<struct KeepHandedTag>;

    /** What handed work changes. */
    enum class Handing {
        QUIET,           //!< nothing a kept view shows, but where it notes so (as HoldShowsNoChange)
        CHANGE,          //!< what a kept view shows: its hold's release counts
        WAITED_FOR,      //!< as CHANGE, and a caller may have waited for it: counted by HandedWaitedFor()
        QUIET_WAITED_FOR //!< as QUIET, and a caller may have waited for it: counted by HandedWaitedFor()
    };
    /** Runs work under the lock, or hands it to the holder (see above). Work
     *  must not throw, nor wait for another thread that takes the lock. Any
     *  thread. */
    void RunOrHand(std::function<void()> work, Handing handing);
    /** WAITED_FOR and QUIET_WAITED_FOR work handed whose hold has not been let
     *  go (a moment's view). */
    size_t HandedWaitedFor() const { return m_handed_pending.load(std::memory_order_seq_cst); }
    /** Work handed and not yet run (a moment's view). */
    size_t Handed() const { return m_handed_count.load(std::memory_order_relaxed); }

    /** A release hook: hook(context) before each counted release of a last hold. */
    using Hook = void (*)(void* context) noexcept;
    /** Adds a hook; only before other threads use the lock. */
    void OnRelease(Hook hook, void* context) { m_hooks.push_back({hook, context}); }

    /** The releases of last holds so far. */
    uint64_t Releases() const { return m_releases.load(std::memory_order_seq_cst); }
    /** The threads blocked in lock() now (a moment's view). */
    int Waiting() const { return m_waiting.load(std::memory_order_relaxed); }
    /** Whether the calling thread holds the lock. */
    bool HeldHere() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    /** The thread holding the lock, or none (a moment's view). */
    std::thread::id Holder() const { return m_owner.load(std::memory_order_relaxed); }

private:
    /** Takes the turn of the calling thread, which does not hold the lock;
     *  with answered, false without the lock when it came true first. */
    bool TakeTurn(const std::function<bool()>* answered);
    /** lock(), unless answered() comes true while the thread waits (ReadHold). */
    bool LockUnless(const std::function<bool()>& answered);
    /** The holder, in its last hold: runs the work handed, in order. */
    void RunHanded();

    struct HandedWork {
        std::function<void()> work;
        Handing handing;
    };

    struct HookEntry {
        Hook hook;
        void* context;
    };
    std::vector<HookEntry> m_hooks;
    std::atomic<uint64_t> m_releases{0};
    std::atomic<int> m_waiting{0};
    /** The holder; only it writes its own id here, so a thread reading its own id holds the lock. */
    std::atomic<std::thread::id> m_owner{};
    /** The holder's holds; only the holder reads or changes it. */
    int m_depth{0};
    /** Whether the holder's last hold shows no change; only the holder reads or changes it. */
    bool m_read_only{false};
    /** Releases of last holds, counted or not; changed only by the holder. */
    uint64_t m_all_releases{0};

    std::mutex m_turns_mutex;
    std::condition_variable m_turn;
    uint64_t m_next{1};    //!< m_turns_mutex; the next ticket handed out
    /** m_turns_mutex; the tickets waiting, the least one's turn next. */
    std::set<uint64_t> m_queue;
    /** The ticket of the present hold's turn (a KeepPlace keeps it); written by
     *  the taker, read by the holder. */
    uint64_t m_holder_ticket{0};
    int m_ahead{0};        //!< m_turns_mutex; threads ahead of turn waiting
    bool m_held{false};    //!< m_turns_mutex
    /** m_turns_mutex; whether the lock last went to a thread ahead of turn. */
    bool m_last_ahead{false};
    /** m_turns_mutex; not empty only while the lock is held, a ticket waits, or
     *  a KeepHanded release left it. */
    std::deque<HandedWork> m_handed;
    std::atomic<size_t> m_handed_pending{0};
    std::atomic<size_t> m_handed_count{0};
    /** Whether handed work run in the present hold changed what a kept view
     *  shows; only the holder reads or changes it. */
    bool m_handed_changed{false};
    /** Waited-for work run in the present hold; only the holder reads or changes it. */
    size_t m_ran_in_hold{0};
};

#ifdef ZELNO_CHECK_LOCKS
inline void AssertLockHeldInternal(const WalletLock& cs, const char* name, const char* file, int line) noexcept
{
    if (!sync_check::IsHeld(&cs)) sync_check::Fail("not held", name, file, line);
}
inline void AssertLockNotHeldInternal(const WalletLock& cs, const char* name, const char* file, int line) noexcept
{
    if (sync_check::IsHeld(&cs)) sync_check::Fail("held", name, file, line);
}
#endif

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_WALLET_LOCK_H
