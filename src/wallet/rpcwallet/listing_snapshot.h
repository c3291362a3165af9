#ifndef ZELNO_WALLET_RPCWALLET_LISTING_SNAPSHOT_H
#define ZELNO_WALLET_RPCWALLET_LISTING_SNAPSHOT_H

// The last history listing a reader made of a wallet: a view kept for readers
// without the wallet lock (wallet/wallet/kept_view.h), in
// CWallet::m_kept_listing, so that the same listing asked again, also while
// another thread holds the wallet lock or waits for it (a payment picking coins,
// reserving change, recording), is answered at once as the wallet stood before
// that hold. The one thing it shows that the wallet lock does not guard, whether
// an unconfirmed transaction may be replaced, is asked of the mempool again each
// time.

#include <primitives/transaction.h>
#include <uint256.h>
#include <wallet/types.h>

#include <univalue.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wallet {

class CWallet;

/** What listtransactions was asked, as it bears on the answer. */
struct ListingRequest {
    int count{10};
    int skip{0};
    isminetype filter{ISMINE_SPENDABLE};
    std::optional<std::string> label;
    /** Spelt out, label last so that no other argument can run into it. */
    std::string Text() const;
};

struct ListingSnapshot {
    /** What was asked. */
    ListingRequest asked;
    /** asked.Text(). */
    std::string request;
    /** The answer. */
    UniValue answer;
    /** The entries of answer that describe an unconfirmed transaction. */
    struct Unconfirmed {
        size_t index;
        CTransactionRef tx;
    };
    std::vector<Unconfirmed> unconfirmed;
};

/** The listing asked, newest entries last, as the wallet stands; wallet lock held. */
ListingSnapshot MakeListing(const CWallet& wallet, const ListingRequest& asked);

/** The longest listing kept to be answered again while the wallet is busy. */
inline constexpr int64_t MAX_KEPT_LISTING = 1000;

/** The listing asked: the kept one when it holds and was asked the same, else,
 *  the wallet lock taken in turn (a ReadHold), the one a reader before made
 *  meanwhile, else made, and kept when it has at most MAX_KEPT_LISTING entries
 *  (a long listing would pay for its copy each time). While clients keep asking,
 *  each release of a change makes the kept listing again just before it. The
 *  caller does not hold the wallet lock. */
std::shared_ptr<const ListingSnapshot> CurrentListing(const CWallet& wallet, const ListingRequest& asked);

/** listing's answer, its unconfirmed entries' replaceability asked of the mempool now. */
UniValue ListingAnswer(const CWallet& wallet, const ListingSnapshot& listing);

/** The wallet's release hook's part: the kept listing made again while asked. */
void RemakeListingAtRelease(const CWallet& wallet) noexcept;

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_LISTING_SNAPSHOT_H
