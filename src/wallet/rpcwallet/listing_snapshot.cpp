#include <wallet/rpcwallet/listing_snapshot.h>

#include <sync.h>
#include <wallet/rpcwallet/tx_json.h>
#include <wallet/wallet.h>

#include <atomic>
#include <memory>
#include <utility>

namespace wallet {

void KeepListingSnapshot(const CWallet& wallet, ListingSnapshot snapshot)
{
    AssertLockHeld(wallet.m_wallet_lock);
    // No other thread releases the lock while this one holds it: the count it
    // will have once the caller lets go is the present one and one more.
    snapshot.releases = wallet.m_wallet_lock_releases.load(std::memory_order_relaxed) + 1;
    snapshot.last_block = wallet.LastBlockSeen();
    auto kept = std::make_shared<const ListingSnapshot>(std::move(snapshot));
    LOCK(wallet.m_listing_snapshot_mutex);
    wallet.m_listing_snapshot = std::move(kept);
}

std::optional<UniValue> ListingWhileBusy(const CWallet& wallet, const std::string& request)
{
    const std::shared_ptr<const ListingSnapshot> kept =
        WITH_LOCK(wallet.m_listing_snapshot_mutex, return wallet.m_listing_snapshot);
    if (!kept || kept->request != request) return std::nullopt;
    // Any release before this call began is seen here.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (wallet.m_wallet_lock_releases.load(std::memory_order_seq_cst) != kept->releases) return std::nullopt;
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
