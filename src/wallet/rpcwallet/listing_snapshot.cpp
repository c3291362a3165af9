#include <wallet/rpcwallet/listing_snapshot.h>

#include <sync.h>
#include <wallet/rpcwallet/tx_json.h>
#include <wallet/wallet.h>

#include <util/strprintf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

namespace wallet {

std::string ListingRequest::Text() const
{
    return strprintf("%d %d %d %s%s", count, skip, static_cast<int>(filter), label ? "label " : "*",
                     label.value_or(""));
}

ListingSnapshot MakeListing(const CWallet& wallet, const ListingRequest& asked)
{
    AssertLockHeld(wallet.m_wallet_lock);
    UniValue collected(UniValue::VARR);
    // The transaction of each collected entry that is unconfirmed.
    std::vector<CTransactionRef> unconfirmed;
    const int64_t wanted = int64_t{asked.count} + asked.skip;
    for (auto it = wallet.m_ordered_txs.rbegin(); it != wallet.m_ordered_txs.rend(); ++it) {
        ListTransactions(wallet, *it->second, 0, true, collected, asked.filter, asked.label);
        const bool confirmed = it->second->GetDepthInMainChain() > 0;
        unconfirmed.resize(collected.size(), confirmed ? nullptr : it->second->tx);
        if (static_cast<int64_t>(collected.size()) >= wanted) break;
    }

    // Newest first in the working array; the answer runs oldest first.
    const int64_t n = collected.size();
    const int64_t from = std::min<int64_t>(asked.skip, n);
    const int64_t take = std::min<int64_t>(asked.count, n - from);
    ListingSnapshot snapshot;
    snapshot.asked = asked;
    snapshot.request = asked.Text();
    snapshot.answer = UniValue(UniValue::VARR);
    for (int64_t i = from + take - 1; i >= from; --i) {
        if (unconfirmed[i]) snapshot.unconfirmed.push_back({snapshot.answer.size(), unconfirmed[i]});
        snapshot.answer.push_back(collected[i]);
    }
    return snapshot;
}

namespace {
/** Keeps snapshot, made in the present hold of the wallet lock, which counts
 *  its release (at_release: about to, in its release hook) or not (a read hold). */
void Keep(const CWallet& wallet, ListingSnapshot snapshot, bool at_release)
{
    // No other thread releases the lock while this one holds it.
    snapshot.releases = wallet.m_wallet_lock.Releases() + (at_release ? 1 : 0);
    snapshot.last_block = wallet.LastBlockSeen();
    auto kept = std::make_shared<const ListingSnapshot>(std::move(snapshot));
    LOCK(wallet.m_listing_snapshot_mutex);
    wallet.m_listing_snapshot = std::move(kept);
}

/** One of the wallet's release publishers: the kept listing made again. */
void PublishListingBeforeRelease(const CWallet& wallet) noexcept
{
    if (!wallet.HaveChain() || !wallet.m_listing_pace.Due()) return;
    try {
        const std::shared_ptr<const ListingSnapshot> kept =
            WITH_LOCK(wallet.m_listing_snapshot_mutex, return wallet.m_listing_snapshot);
        if (!kept) return;
        const auto start = std::chrono::steady_clock::now();
        ListingSnapshot made = MakeListing(wallet, kept->asked);
        wallet.m_listing_pace.Made(start);
        Keep(wallet, std::move(made), /*at_release=*/true);
    } catch (...) {
        // Not made: readers take the lock and list.
    }
}
} // namespace

void KeepListingSnapshot(const CWallet& wallet, ListingSnapshot snapshot)
{
    AssertLockHeld(wallet.m_wallet_lock);
    wallet.m_listing_pace.Asked();
    Keep(wallet, std::move(snapshot), /*at_release=*/false);
    auto& publishers = wallet.m_release_publishers;
    if (std::find(publishers.begin(), publishers.end(), &PublishListingBeforeRelease) == publishers.end()) {
        publishers.push_back(&PublishListingBeforeRelease);
    }
}

std::optional<UniValue> KeptListing(const CWallet& wallet, const std::string& request)
{
    wallet.m_listing_pace.Asked();
    const std::shared_ptr<const ListingSnapshot> kept =
        WITH_LOCK(wallet.m_listing_snapshot_mutex, return wallet.m_listing_snapshot);
    if (!kept || kept->request != request) return std::nullopt;
    // Any release before this call began is seen here.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Made at the latest release, or by the holder that is letting go (which
    // changes nothing more before it does).
    const uint64_t releases = wallet.m_wallet_lock.Releases();
    if (kept->releases != releases && kept->releases != releases + 1) return std::nullopt;
    if (wallet.LastBlockSeen() != kept->last_block) return std::nullopt;

    UniValue answer(UniValue::VARR);
    const std::vector<UniValue>& entries = kept->answer.getValues();
    auto unconfirmed = kept->unconfirmed.begin();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (unconfirmed == kept->unconfirmed.end() || unconfirmed->index != i) {
            answer.push_back(entries[i]);
            continue;
        }
        UniValue entry = entries[i];
        entry.pushKV("zlp125-replaceable", ReplaceableText(wallet.chain(), *unconfirmed->tx, /*confirms=*/0));
        answer.push_back(std::move(entry));
        ++unconfirmed;
    }
    return answer;
}

} // namespace wallet
