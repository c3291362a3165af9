#ifndef ZELNO_WALLET_WALLET_PUBLISH_PACE_H
#define ZELNO_WALLET_WALLET_PUBLISH_PACE_H

// When a view a wallet keeps for readers without its lock (balances, the last
// listing) is made again by the thread letting go of the lock: only while a
// client asks for it (once within ASKED_WINDOW), and, once making it costs more
// than COSTLY, at most once every COSTLY_GAP. A view not made at a release is
// simply not answered from; readers then take the lock.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace wallet {

class PublishPace
{
public:
    static constexpr std::chrono::milliseconds ASKED_WINDOW{10000};
    static constexpr std::chrono::microseconds COSTLY{10000};
    static constexpr std::chrono::milliseconds COSTLY_GAP{1000};

    /** A client asked for the view; any thread. */
    void Asked() { m_asked_ms.store(NowMillis(), std::memory_order_relaxed); }

    /** Whether to make the view at this release; the releasing thread. */
    bool Due() const
    {
        const int64_t now = NowMillis();
        const int64_t asked = m_asked_ms.load(std::memory_order_relaxed);
        if (asked == 0 || now - asked > ASKED_WINDOW.count()) return false;
        return m_cost_us.load(std::memory_order_relaxed) <= COSTLY.count() ||
               now - m_made_ms.load(std::memory_order_relaxed) >= COSTLY_GAP.count();
    }

    /** The view was made, starting at start; the releasing thread. */
    void Made(std::chrono::steady_clock::time_point start)
    {
        const auto now = std::chrono::steady_clock::now();
        m_cost_us.store(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count(),
                        std::memory_order_relaxed);
        m_made_ms.store(NowMillis(), std::memory_order_relaxed);
    }

private:
    static int64_t NowMillis()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::atomic<int64_t> m_asked_ms{0}; //!< 0: never asked
    std::atomic<int64_t> m_cost_us{0};
    std::atomic<int64_t> m_made_ms{0};
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_PUBLISH_PACE_H
