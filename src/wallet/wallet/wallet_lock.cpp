#include <wallet/wallet/wallet_lock.h>

namespace wallet {

void WalletLock::lock()
{
    if (!HeldHere()) {
        TakeTurn();
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ++m_depth;
#ifdef ZELNO_CHECK_LOCKS
    sync_check::NoteLocked(this);
#endif
}

bool WalletLock::try_lock()
{
    if (!HeldHere()) {
        {
            std::lock_guard<std::mutex> lock(m_turns_mutex);
            if (m_held || m_ahead > 0 || m_next != m_serving) return false;
            ++m_next;
            ++m_serving;
            m_held = true;
            m_last_ahead = false;
        }
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ++m_depth;
#ifdef ZELNO_CHECK_LOCKS
    sync_check::NoteLocked(this);
#endif
    return true;
}

void WalletLock::unlock()
{
    // Inside the last hold still: a nested hold a hook takes ends at depth two.
    if (m_depth == 1 && !m_read_only) {
        for (const HookEntry& entry : m_hooks) entry.hook(entry.context);
    }
#ifdef ZELNO_CHECK_LOCKS
    sync_check::NoteUnlocked(this);
#endif
    if (--m_depth > 0) return;
    if (!m_read_only) m_releases.fetch_add(1, std::memory_order_seq_cst);
    m_read_only = false;
    ++m_all_releases;
    m_owner.store(std::thread::id{}, std::memory_order_relaxed);
    Pass();
}

void WalletLock::TakeTurn()
{
    std::unique_lock<std::mutex> lock(m_turns_mutex);
    if (NoticeTurn::Here()) {
        // Not twice in a row while a ticket waits.
        const auto go = [&] { return !m_held && !(m_last_ahead && m_next != m_serving); };
        if (!go()) {
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            ++m_ahead;
            m_turn.wait(lock, go);
            --m_ahead;
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        m_last_ahead = true;
    } else {
        const uint64_t ticket = m_next++;
        const auto mine = [&] { return !m_held && m_serving == ticket && (m_ahead == 0 || m_last_ahead); };
        if (!mine()) {
            m_waiting.fetch_add(1, std::memory_order_relaxed);
            m_turn.wait(lock, mine);
            m_waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        ++m_serving;
        m_last_ahead = false;
    }
    m_held = true;
}

void WalletLock::Pass()
{
    bool waiters;
    {
        std::lock_guard<std::mutex> lock(m_turns_mutex);
        m_held = false;
        waiters = m_ahead > 0 || m_next != m_serving;
    }
    if (waiters) m_turn.notify_all();
}

} // namespace wallet
