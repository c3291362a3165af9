#include <wallet/wallet/kept_view.h>

namespace wallet {

namespace {
int64_t NowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

ViewStamp ViewStamp::Now(const WalletLock& lock, const uint256& last_block, bool at_release)
{
    // Only the holder releases, and it is here: the count once it let go.
    return {lock.Releases() + (at_release ? 1 : 0), last_block};
}

bool ViewStamp::Holds(const WalletLock& lock, const uint256& last_block_now) const
{
    // Any release before the caller's call began is seen here.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // A notice handed to the holder, which the caller may have waited for, is
    // not taken in before that hold's release, which the count then shows.
    if (lock.HandedWaitedFor() > 0) return false;
    const uint64_t now = lock.Releases();
    return (releases == now || releases == now + 1) && last_block == last_block_now;
}

void KeepPace::Asked() { m_asked_ms.store(NowMillis(), std::memory_order_relaxed); }

bool KeepPace::Due() const
{
    const int64_t now = NowMillis();
    const int64_t asked = m_asked_ms.load(std::memory_order_relaxed);
    if (asked == 0 || now - asked > ASKED_WINDOW.count()) return false;
    return m_cost_us.load(std::memory_order_relaxed) <= COSTLY.count() ||
           now - m_made_ms.load(std::memory_order_relaxed) >= COSTLY_GAP.count();
}

void KeepPace::Made(std::chrono::steady_clock::time_point start)
{
    const auto now = std::chrono::steady_clock::now();
    m_cost_us.store(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count(),
                    std::memory_order_relaxed);
    m_made_ms.store(NowMillis(), std::memory_order_relaxed);
}

} // namespace wallet
