#include <wallet/wallet/wallet_lock.h>

namespace wallet {

namespace {
bool Quiet(WalletLock::Handing h) { return h == WalletLock::Handing::QUIET || h == WalletLock::Handing::QUIET_WAITED_FOR; }
bool WaitedFor(WalletLock::Handing h)
{
    return h == WalletLock::Handing::WAITED_FOR || h == WalletLock::Handing::QUIET_WAITED_FOR;
}
} // namespace

void WalletLock::lock() { LockUnless(nullptr); }

bool WalletLock::LockUnless(const std::function<bool()>& answered)
{
    const bool taken = !HeldHere();
    if (taken) {
        if (!TakeTurn(answered ? &answered : nullptr)) return false;
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ++m_depth;
#ifdef ZELNO_CHECK_LOCKS
    sync_check::NoteLocked(this);
#endif
    // Left by a release that kept it (KeepHanded): done before the taker reads.
    if (taken && !KeepHanded::Here()) RunHanded();
    return true;
}

bool WalletLock::try_lock()
{
    if (!HeldHere()) {
        {
            std::lock_guard<std::mutex> lock(m_turns_mutex);
            if (m_held || m_ahead > 0 || !m_queue.empty()) return false;
            m_holder_ticket = m_next++;
            m_held = true;
            m_last_ahead = false;
        }
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        ++m_depth;
#ifdef ZELNO_CHECK_LOCKS
        sync_check::NoteLocked(this);
#endif
        if (!KeepHanded::Here()) RunHanded();
        return true;
    }
    ++m_depth;
#ifdef ZELNO_CHECK_LOCKS
    sync_check::NoteLocked(this);
#endif
    return true;
}

void WalletLock::unlock()
{
    if (m_depth > 1) {
#ifdef ZELNO_CHECK_LOCKS
        sync_check::NoteUnlocked(this);
#endif
        --m_depth;
        return;
    }
    const bool keep = KeepHanded::Here();
    for (;;) {
        if (!keep) RunHanded();
        const bool counted = !m_read_only || m_handed_changed;
        // Inside the last hold still: a nested hold a hook takes ends at depth two.
        if (counted) {
            for (const HookEntry& entry : m_hooks) entry.hook(entry.context);
        }
        bool waiters;
        {
            std::lock_guard<std::mutex> lock(m_turns_mutex);
            // Handed while the hooks ran: done before the lock is free.
            if (!keep && !m_handed.empty()) continue;
#ifdef ZELNO_CHECK_LOCKS
            sync_check::NoteUnlocked(this);
#endif
            m_depth = 0;
            if (counted) m_releases.fetch_add(1, std::memory_order_seq_cst);
            // After the count: a reader seeing none handed sees its release.
            m_handed_pending.fetch_sub(m_ran_in_hold, std::memory_order_seq_cst);
            m_ran_in_hold = 0;
            m_read_only = false;
            m_handed_changed = false;
            ++m_all_releases;
            m_owner.store(std::thread::id{}, std::memory_order_relaxed);
            m_held = false;
            waiters = m_ahead > 0 || !m_queue.empty();
        }
        if (waiters) m_turn.notify_all();
        return;
    }
}

void WalletLock::RunOrHand(std::function<void()> work, Handing handing)
{
    if (HeldHere()) {
        // A nested hold of the thread's own: as the work's own lock() would be.
        work();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_turns_mutex);
        // Behind what was handed before, in order.
        m_handed.push_back({std::move(work), handing});
        m_handed_count.fetch_add(1, std::memory_order_relaxed);
        if (WaitedFor(handing)) m_handed_pending.fetch_add(1, std::memory_order_seq_cst);
        if (m_held || m_ahead > 0 || !m_queue.empty()) return;
        m_holder_ticket = m_next++;
        m_held = true;
        m_last_ahead = true;
    }
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_depth = 1;
    // A hold of the handed work only: what it changes counts.
    m_read_only = true;
#ifdef ZELNO_CHECK_LOCKS
    sync_check::NoteLocked(this);
#endif
    RunHanded();
    unlock();
}

void WalletLock::RunHanded()
{
    for (;;) {
        HandedWork next;
        {
            std::lock_guard<std::mutex> lock(m_turns_mutex);
            if (m_handed.empty()) return;
            next = std::move(m_handed.front());
            m_handed.pop_front();
            m_handed_count.fetch_sub(1, std::memory_order_relaxed);
        }
        // Run as a nested hold: what it changes is the holder's to publish,
        // whatever the holder's own hold shows.
        const bool read_only = m_read_only;
        m_read_only = true;
        ++m_depth;
        next.work();
        --m_depth;
        if (!Quiet(next.handing) || !m_read_only) m_handed_changed = true;
        m_read_only = read_only;
        if (WaitedFor(next.handing)) ++m_ran_in_hold;
    }
}

bool WalletLock::TakeTurn(const std::function<bool()>* answered)
{
    std::unique_lock<std::mutex> lock(m_turns_mutex);
    if (NoticeTurn::Here()) {
        // Not twice in a row while a ticket waits.
        const auto go = [&] { return !m_held && !(m_last_ahead && !m_queue.empty()); };
        if (!go()) {
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            ++m_ahead;
            m_turn.wait(lock, go);
            --m_ahead;
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        m_holder_ticket = m_next++;
        m_last_ahead = true;
        m_held = true;
        return true;
    }
    // A call's later turn keeps the place of its turn before.
    const KeepPlace::Place& kept = KeepPlace::Kept();
    const uint64_t ticket = kept.lock == this ? kept.ticket : m_next++;
    m_queue.insert(ticket);
    const auto mine = [&] { return !m_held && *m_queue.begin() == ticket && (m_ahead == 0 || m_last_ahead); };
    if (!mine()) {
        m_waiting.fetch_add(1, std::memory_order_relaxed);
        bool left = false;
        for (;;) {
            m_turn.wait(lock);
            if (mine()) break;
            if (!answered) continue;
            // Asked without the turns' mutex: it reads the views' own state.
            lock.unlock();
            const bool done = (*answered)();
            lock.lock();
            if (done) {
                left = true;
                break;
            }
            // A release while it asked found it not waiting: looked at again.
            if (mine()) break;
        }
        m_waiting.fetch_sub(1, std::memory_order_relaxed);
        if (left) {
            m_queue.erase(ticket);
            // Its place may have been next: the one behind it is told.
            if (!m_held && (m_ahead > 0 || !m_queue.empty())) m_turn.notify_all();
            return false;
        }
    }
    m_queue.erase(ticket);
    m_holder_ticket = ticket;
    m_last_ahead = false;
    m_held = true;
    return true;
}

} // namespace wallet
