#ifndef ZELNO_WALLET_WALLET_KEPT_VIEW_H
#define ZELNO_WALLET_WALLET_KEPT_VIEW_H

// A view of a wallet kept for readers who answer from it without the wallet
// lock, also while another thread holds the lock or waits for it: getbalances'
// figures (wallet/wallet/published_balances.h) and the last history listing a
// reader asked for (wallet/rpcwallet/listing_snapshot.h). Each is made under
// the wallet lock, by a reader inside a ReadHold or by the holder letting go of
// a change (the wallet's one release hook, CWallet's constructor), and each is
// stamped with what it relied on.
//
// The rule, the same for every view (ViewStamp::Holds): a view holds while no
// change has been let go with the wallet lock since it was made (every change a
// view shows is made under that lock and published by a counted release), no
// notice a caller may have waited for (a block, a mempool change) waits handed to
// the holder (WalletLock::HandedWaitedFor), and the wallet has
// taken in no other block since (a block notice sets the block
// before its hold ends; a reader who waited for the block must not be answered
// from before it). A view stamped one past the release count is being let go by
// the holder that made it, which changes nothing more before it does: it holds
// as well. A reader answered from a view gets the wallet as it stood before the
// present holder's hold, which is what a read under the lock would have seen
// had it come first, and never the wallet between two holds of one call.
//
// The pace: the release hook makes a view again only while a client asks for
// it (once within ASKED_WINDOW) and, once making it costs more than COSTLY, at
// most once every COSTLY_GAP. A view not made at a release is not answered
// from; readers then take the lock in turn and make it, the first one for
// those behind it.

#include <sync.h>
#include <uint256.h>
#include <wallet/wallet/wallet_lock.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

namespace wallet {

struct ViewStamp {
    /** The wallet lock's release count once the maker let go. */
    uint64_t releases{0};
    /** The last block the wallet had taken in. */
    uint256 last_block;

    /** Stamped now, under the wallet lock: by a read hold (at_release false)
     *  or by the holder about to let go of a change (true). */
    static ViewStamp Now(const WalletLock& lock, const uint256& last_block, bool at_release);
    /** Whether a view with this stamp holds now; any thread, without the lock. */
    bool Holds(const WalletLock& lock, const uint256& last_block_now) const;
};

/** When a release hook makes a view again (see above). Any thread. */
class KeepPace
{
public:
    static constexpr std::chrono::milliseconds ASKED_WINDOW{10000};
    static constexpr std::chrono::microseconds COSTLY{10000};
    static constexpr std::chrono::milliseconds COSTLY_GAP{1000};

    /** A client asked for the view. */
    void Asked();
    /** Whether to make the view at this release. */
    bool Due() const;
    /** The view was made, starting at start. */
    void Made(std::chrono::steady_clock::time_point start);

private:
    std::atomic<int64_t> m_asked_ms{0}; //!< 0: never asked
    std::atomic<int64_t> m_cost_us{0};
    std::atomic<int64_t> m_made_ms{0};
};

template <typename View>
class KeptView
{
public:
    /** The view when it holds now, else null; counts as asking. Any thread,
     *  without the wallet lock. */
    std::shared_ptr<const View> Current(const WalletLock& lock, const uint256& last_block) const
    {
        m_pace.Asked();
        Kept kept = WITH_LOCK(m_mutex, return m_kept);
        if (!kept.view || !kept.stamp.Holds(lock, last_block)) return nullptr;
        return kept.view;
    }
    /** The view last kept, holding or not. */
    std::shared_ptr<const View> Latest() const { return WITH_LOCK(m_mutex, return m_kept.view); }
    /** Keeps view, made under the wallet lock now, stamped as ViewStamp::Now. */
    std::shared_ptr<const View> Keep(View view, const WalletLock& lock, const uint256& last_block, bool at_release)
    {
        Kept kept{ViewStamp::Now(lock, last_block, at_release), std::make_shared<const View>(std::move(view))};
        LOCK(m_mutex);
        m_kept = kept;
        return kept.view;
    }
    /** Drops the view: none holds until one is kept again. */
    void Forget() { WITH_LOCK(m_mutex, m_kept = Kept{}); }
    KeepPace& Pace() const { return m_pace; }

private:
    struct Kept {
        ViewStamp stamp;
        std::shared_ptr<const View> view;
    };
    mutable Mutex m_mutex;
    Kept m_kept; //!< m_mutex
    mutable KeepPace m_pace;
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_KEPT_VIEW_H
