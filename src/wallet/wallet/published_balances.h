#ifndef ZELNO_WALLET_WALLET_PUBLISHED_BALANCES_H
#define ZELNO_WALLET_WALLET_PUBLISHED_BALANCES_H

// getbalances' figures made by the thread that lets go of the wallet lock, just
// before it does, while clients keep asking for them (see publish_pace.h). A
// read finding the figures made at the latest release, with no block notice
// begun since, answers from them without the lock: the wallet as it stood
// before the present holder's hold, which is what a read under the lock would
// see had it come first, and never the wallet between two holds of one call
// that a locked read could not see either. A read finding them older takes the
// lock and computes.

#include <wallet/wallet.h>

#include <cstdint>
#include <optional>

namespace wallet {

struct WalletBalances {
    /** The count of the wallet lock's releases once its maker let go. */
    uint64_t releases{0};
    /** The last block the wallet had taken in: a block notice begun since (the
     *  block set, its hold not let go) outdates them for a caller who waited for it. */
    uint256 last_block;
    /** Of the coins not on used destinations (all coins without avoid_reuse). */
    BalanceSummary avoiding_reuse;
    /** With avoid_reuse set: of all coins. */
    std::optional<BalanceSummary> all;
    /** Whether the wallet watches anything (a legacy wallet with watch-only scripts). */
    bool watchonly{false};
};

/** One of the wallet's release publishers: makes the figures while asked. */
void PublishBalancesBeforeRelease(const CWallet& wallet) noexcept;

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_PUBLISHED_BALANCES_H
