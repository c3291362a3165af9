#ifndef ZELNO_WALLET_WALLET_PUBLISHED_BALANCES_H
#define ZELNO_WALLET_WALLET_PUBLISHED_BALANCES_H

// getbalances' figures: a view of the wallet kept for readers without the
// wallet lock (wallet/wallet/kept_view.h), in CWallet::m_kept_balances.

#include <wallet/wallet.h>

#include <optional>

namespace wallet {

struct WalletBalances {
    /** Of the coins not on used destinations (all coins without avoid_reuse). */
    BalanceSummary avoiding_reuse;
    /** With avoid_reuse set: of all coins. */
    std::optional<BalanceSummary> all;
    /** Whether the wallet watches anything (a legacy wallet with watch-only scripts). */
    bool watchonly{false};
};

/** The wallet's release hook's part: the figures made again while asked. */
void RemakeBalancesAtRelease(const CWallet& wallet) noexcept;

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_PUBLISHED_BALANCES_H
