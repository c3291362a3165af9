#include <wallet/rpcwallet/listing_snapshot.h>

#include <sync.h>
#include <wallet/rpcwallet/tx_json.h>
#include <wallet/wallet.h>

#include <util/strprintf.h>

#include <algorithm>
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
    // Only the entries asked for are made, newest first: those past skip, up to count.
    UniValue collected(UniValue::VARR);
    // The transaction of each collected entry that is unconfirmed.
    std::vector<CTransactionRef> unconfirmed;
    const size_t skip = static_cast<size_t>(asked.skip);
    const size_t wanted = skip + static_cast<size_t>(asked.count);
    size_t passed = 0;
    for (auto it = wallet.m_ordered_txs.rbegin(); it != wallet.m_ordered_txs.rend() && passed < wanted; ++it) {
        EntryWindow window;
        window.skip = passed < skip ? skip - passed : 0;
        window.limit = wanted - std::max(passed, skip);
        passed += ListTransactions(wallet, *it->second, 0, true, collected, asked.filter, asked.label, window);
        const bool confirmed = it->second->GetDepthInMainChain() > 0;
        unconfirmed.resize(collected.size(), confirmed ? nullptr : it->second->tx);
    }

    // Newest first in the working array; the answer runs oldest first.
    ListingSnapshot snapshot;
    snapshot.asked = asked;
    snapshot.request = asked.Text();
    snapshot.answer = UniValue(UniValue::VARR);
    for (int64_t i = static_cast<int64_t>(collected.size()) - 1; i >= 0; --i) {
        if (unconfirmed[i]) snapshot.unconfirmed.push_back({snapshot.answer.size(), unconfirmed[i]});
        snapshot.answer.push_back(collected[i]);
    }
    return snapshot;
}

std::shared_ptr<const ListingSnapshot> CurrentListing(const CWallet& wallet, const ListingRequest& asked)
{
    AssertLockNotHeld(wallet.m_wallet_lock);
    const std::string request = asked.Text();
    const auto kept = [&]() -> std::shared_ptr<const ListingSnapshot> {
        auto listing = wallet.m_kept_listing.Current(wallet.m_wallet_lock, wallet.LastBlockSeen());
        return listing && listing->request == request ? listing : nullptr;
    };
    if (auto listing = kept()) return listing;
    // Kept meanwhile by a holder before this reader: answered without a turn.
    std::shared_ptr<const ListingSnapshot> found;
    const WalletLock::ReadHold hold(wallet.m_wallet_lock, [&] { return (found = kept()) != nullptr; });
    if (!hold.Held()) return found;
    // Made by the holder just before this reader's turn.
    if (auto listing = kept()) return listing;
    ListingSnapshot made = MakeListing(wallet, asked);
    if (static_cast<int64_t>(made.answer.size()) > MAX_KEPT_LISTING) {
        return std::make_shared<const ListingSnapshot>(std::move(made));
    }
    return wallet.m_kept_listing.Keep(std::move(made), wallet.m_wallet_lock, wallet.LastBlockSeen(),
                                      /*at_release=*/false);
}

UniValue ListingAnswer(const CWallet& wallet, const ListingSnapshot& listing)
{
    UniValue answer(UniValue::VARR);
    const std::vector<UniValue>& entries = listing.answer.getValues();
    auto unconfirmed = listing.unconfirmed.begin();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (unconfirmed == listing.unconfirmed.end() || unconfirmed->index != i) {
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

void RemakeListingAtRelease(const CWallet& wallet) noexcept
{
    if (!wallet.HaveChain() || !wallet.m_kept_listing.Pace().Due()) return;
    try {
        const std::shared_ptr<const ListingSnapshot> kept = wallet.m_kept_listing.Latest();
        if (!kept) return;
        const auto start = std::chrono::steady_clock::now();
        ListingSnapshot made = MakeListing(wallet, kept->asked);
        wallet.m_kept_listing.Pace().Made(start);
        wallet.m_kept_listing.Keep(std::move(made), wallet.m_wallet_lock, wallet.LastBlockSeen(), /*at_release=*/true);
    } catch (...) {
        // Not made: readers take the lock and list.
    }
}

} // namespace wallet
