#ifndef ZELNO_WALLET_RPCWALLET_LISTING_SNAPSHOT_H
#define ZELNO_WALLET_RPCWALLET_LISTING_SNAPSHOT_H

// The last history listing a reader made of a wallet, kept with what it relied
// on, so that the same listing asked again, also while another thread holds the
// wallet lock or waits for it (a payment picking coins, reserving change,
// recording), is answered at once as the wallet stood before that hold instead
// of after it.
//
// It holds while no change has been let go with the wallet lock since it was
// made, or it is being let go by the holder that made it (every change the
// listing reads is made under that lock and published by its release), and the wallet has
// processed no other block (a reader first waits for the blocks the chain
// has). The one thing it shows that the wallet lock does not guard, whether an
// unconfirmed transaction may be replaced, is asked of the mempool again each
// time.

#include <primitives/transaction.h>
#include <uint256.h>
#include <wallet/types.h>

#include <univalue.h>

#include <cstddef>
#include <cstdint>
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
    /** The wallet's lock releases once the reader let go of it. */
    uint64_t releases{0};
    /** The wallet's last processed block then. */
    uint256 last_block;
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

/** Keeps snapshot as wallet's last listing; the caller made it inside a
 *  ReadHold of the wallet lock, its only hold. While clients keep asking for
 *  listings, each later release of a change makes the kept listing again just
 *  before it, so that it stays one to answer from (at the pace of
 *  wallet/wallet/publish_pace.h). */
void KeepListingSnapshot(const CWallet& wallet, ListingSnapshot snapshot);

/** The kept answer to request, when nothing it relied on has changed; without
 *  the wallet lock, so also while another thread holds it or waits for it. */
std::optional<UniValue> KeptListing(const CWallet& wallet, const std::string& request);

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_LISTING_SNAPSHOT_H
