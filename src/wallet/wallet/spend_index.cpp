// The spend index (which wallet transactions spend each outpoint), the order
// index with its positions and renumbering, smart time, the loading of stored
// records, and the dirty marking of the amount caches.

#include <wallet/wallet.h>

#include <crypto/common.h>
#include <wallet/wallet/decoded_txs.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <tuple>
#include <vector>

namespace wallet {

namespace {

/** The chain's answer for the block of the last loaded record: a block's
 *  transactions are mostly stored together, so one question serves them all. */
struct LastBlockAnswer {
    bool asked{false};
    uint256 hash;
    bool in_active_chain{false};
    int height{0};
};

/** A loaded record's block state against the chain and, when new, its entry in
 *  the order index; last, when given, answers for the block it last asked about. */
void CompleteLoadedTx(CWallet& wallet, CWalletTx& wtx, bool new_tx, LastBlockAnswer* last = nullptr)
{
    AssertLockHeld(wallet.m_wallet_lock);
    if (wallet.HaveChain()) {
        // A record read again (a later one of its txid) is judged by its new content.
        if (!wallet.m_conflicts_off_chain.empty()) wallet.m_conflicts_off_chain.erase(wtx.GetHash());
        LastBlockAnswer fresh;
        LastBlockAnswer& answer = last ? *last : fresh;
        if (!answer.asked || answer.hash != wtx.m_confirm.hashBlock) {
            answer.asked = true;
            answer.hash = wtx.m_confirm.hashBlock;
            int height = 0;
            if (wallet.m_loaded_at.IsNull()) {
                bool active = false;
                answer.in_active_chain =
                    wallet.chain().findBlock(answer.hash, interfaces::FoundBlock().inActiveChain(active).height(height)) && active;
            } else {
                // During a load, against the one tip it started at: the chain may
                // move while the records are read, and the attach takes in what it
                // did from there.
                answer.in_active_chain = wallet.chain().findAncestorByHash(wallet.m_loaded_at, answer.hash,
                                                                           interfaces::FoundBlock().height(height));
            }
            answer.height = height;
        }
        if (answer.in_active_chain) {
            wtx.m_confirm.block_height = answer.height;
        } else if (wtx.isConfirmed() || wtx.isConflicted()) {
            // Its block left the active chain while the wallet was closed: a
            // block the chain connects (or the attach's scan) records it again. A
            // conflict is looked up again by the attach from where its block left.
            if (wtx.isConflicted()) wallet.m_conflicts_off_chain[wtx.GetHash()] = wtx.m_confirm.hashBlock;
            wtx.m_confirm = CWalletTx::Confirmation{};
        }
    }
    // Records mostly come in position order: the end is then the right place.
    if (new_tx) wtx.m_order_entry = wallet.m_ordered_txs.insert(wallet.m_ordered_txs.end(), std::make_pair(wtx.order_pos, &wtx));
}

/** The first eight bytes of a hash as a number: uint256's own order (byte
 *  order) for most pairs, in one comparison. */
uint64_t Prefix(const uint256& hash) { return ReadBE64(hash.begin()); }

/** The positions 0 to count-1 ordered by leading(position), a hash's first eight
 *  bytes as a number, and where those are equal by less; stable. One byte-wide
 *  counting pass per byte: hashes are spread evenly, so equal leading bytes are
 *  rare and left to less. */
template <typename Leading, typename Less>
std::vector<uint32_t> OrderByLeadingBytes(size_t count, Leading leading, Less less)
{
    std::vector<std::pair<uint64_t, uint32_t>> items(count), moved(count);
    for (size_t i = 0; i < count; ++i) items[i] = {leading(i), static_cast<uint32_t>(i)};
    for (int shift = 0; shift < 64; shift += 8) {
        std::array<size_t, 257> starts{};
        for (const auto& item : items) ++starts[((item.first >> shift) & 0xff) + 1];
        // All in one bucket: the pass would move nothing.
        if (std::find(starts.begin() + 1, starts.end(), count) != starts.end()) continue;
        for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
        for (const auto& item : items) moved[starts[(item.first >> shift) & 0xff]++] = item;
        items.swap(moved);
    }
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = items[i].second;
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < count && items[end].first == items[start].first) ++end;
        if (end - start > 1) std::stable_sort(order.begin() + start, order.begin() + end, less);
        start = end;
    }
    return order;
}

} // namespace

bool CWallet::LoadToWallet(const uint256& hash, const std::function<bool(CWalletTx&, bool)>& fill)
{
    AssertLockHeld(m_wallet_lock);
    MarkUnspentStale();
    const auto [it, new_tx] = mapWallet.try_emplace(hash, this, nullptr);
    CWalletTx& wtx = it->second;
    bool filled = false;
    try {
        filled = fill(wtx, new_tx);
    } catch (...) {
        if (new_tx) mapWallet.erase(it);
        throw;
    }
    if (!filled) {
        // A record without a valid transaction never stays.
        if (new_tx) mapWallet.erase(it);
        return false;
    }
    CompleteLoadedTx(*this, wtx, new_tx);
    AddToSpends(hash);
    NoteTrustChange(hash);
    return true;
}

void LoadDecodedTransactions(CWallet& wallet, std::vector<TxNode>& txs)
{
    AssertLockHeld(wallet.m_wallet_lock);
    wallet.MarkUnspentStale();
    const std::vector<uint32_t> by_txid = OrderByLeadingBytes(
        txs.size(), [&](size_t i) { return Prefix(txs[i].key()); },
        [&](uint32_t a, uint32_t b) { return txs[a].key() < txs[b].key(); });
    const auto same_txid = [&](uint32_t a, uint32_t b) { return txs[a].key() == txs[b].key(); };
    const bool distinct = std::adjacent_find(by_txid.begin(), by_txid.end(), same_txid) == by_txid.end();
    if (!distinct || !wallet.mapWallet.empty() || !wallet.m_tx_spends.empty()) {
        // One record after another, as read: a later record of a txid replaces
        // the earlier one's content and keeps its order entry.
        for (TxNode& node : txs) {
            wallet.LoadToWallet(node.key(), [&](CWalletTx& wtx, bool) {
                const auto order_entry = wtx.m_order_entry;
                wtx = std::move(node.mapped());
                wtx.m_order_entry = order_entry;
                return true;
            });
        }
        return;
    }
    // Entered in txid order, each after the last: no search of the tree.
    std::vector<CWalletTx*> entries(txs.size());
    for (const uint32_t i : by_txid) {
        entries[i] = &wallet.mapWallet.insert(wallet.mapWallet.end(), std::move(txs[i]))->second;
    }
    std::vector<std::pair<COutPoint, uint256>> spends;
    spends.reserve(txs.size());
    LastBlockAnswer last_block;
    for (CWalletTx* wtx : entries) {
        CompleteLoadedTx(wallet, *wtx, true, &last_block);
        if (wtx->IsCoinBase()) continue;
        for (const CTxIn& in : wtx->tx->vin) spends.emplace_back(in.prevout, wtx->GetHash());
    }
    const std::vector<uint32_t> by_outpoint = OrderByLeadingBytes(
        spends.size(), [&](size_t i) { return Prefix(spends[i].first.hash); },
        [&](uint32_t a, uint32_t b) { return spends[a].first < spends[b].first; });
    const auto same_outpoint = [&](uint32_t a, uint32_t b) { return spends[a].first == spends[b].first; };
    if (std::adjacent_find(by_outpoint.begin(), by_outpoint.end(), same_outpoint) != by_outpoint.end()) {
        // Spenders of one outpoint share metadata as each arrives: in record order.
        for (const auto& [outpoint, txid] : spends) wallet.AddToSpends(outpoint, txid);
        return;
    }
    // Sole spenders, entered in outpoint order, each after the last.
    for (const uint32_t i : by_outpoint) {
        wallet.m_tx_spends.emplace_hint(wallet.m_tx_spends.end(), spends[i]);
        wallet.m_locked_coins.erase(spends[i].first);
    }
}

const CWalletTx* CWallet::GetWalletTx(const uint256& hash) const
{
    AssertLockHeld(m_wallet_lock);
    const auto it = mapWallet.find(hash);
    return it == mapWallet.end() ? nullptr : &it->second;
}

void CWallet::AddToSpends(const uint256& txid)
{
    AssertLockHeld(m_wallet_lock);
    const CWalletTx& wtx = mapWallet.at(txid);
    if (wtx.IsCoinBase()) return;
    for (const CTxIn& in : wtx.tx->vin) AddToSpends(in.prevout, txid);
}

void CWallet::AddToSpends(const COutPoint& outpoint, const uint256& txid)
{
    AssertLockHeld(m_wallet_lock);
    // Inserted after the outpoint's other spenders, which precede it.
    const auto added = m_tx_spends.insert(std::make_pair(outpoint, txid));
    m_locked_coins.erase(outpoint);
    auto first = added;
    while (first != m_tx_spends.begin() && std::prev(first)->first == outpoint) --first;
    SyncMetaData({first, std::next(added)});
}

void CWallet::SyncMetaData(std::pair<std::multimap<COutPoint, uint256>::iterator, std::multimap<COutPoint, uint256>::iterator> range)
{
    AssertLockHeld(m_wallet_lock);
    // A sole spender has no one to share its metadata with.
    if (range.first == range.second || std::next(range.first) == range.second) return;
    const CWalletTx* copy_from = nullptr;
    for (auto it = range.first; it != range.second; ++it) {
        const CWalletTx& wtx = mapWallet.at(it->second);
        if (!copy_from || wtx.order_pos < copy_from->order_pos) copy_from = &wtx;
    }
    if (!copy_from) return;
    for (auto it = range.first; it != range.second; ++it) {
        CWalletTx& copy_to = mapWallet.at(it->second);
        if (&copy_to == copy_from || !copy_from->IsEquivalentTo(copy_to)) continue;
        copy_to.mapValue = copy_from->mapValue;
        copy_to.vOrderForm = copy_from->vOrderForm;
        copy_to.smart_time = copy_from->smart_time;
        copy_to.from_me = copy_from->from_me;
    }
}

bool CWallet::IsSpent(const uint256& hash, unsigned int n) const
{
    AssertLockHeld(m_wallet_lock);
    const auto range = m_tx_spends.equal_range(COutPoint(hash, n));
    for (auto it = range.first; it != range.second; ++it) {
        const auto spender = mapWallet.find(it->second);
        if (spender == mapWallet.end()) continue;
        const int depth = spender->second.GetDepthInMainChain();
        if (depth > 0 || (depth == 0 && !spender->second.isAbandoned())) return true;
    }
    return false;
}

bool CWallet::HasWalletSpend(const uint256& txid) const
{
    AssertLockHeld(m_wallet_lock);
    const auto it = m_tx_spends.lower_bound(COutPoint(txid, 0));
    if (it != m_tx_spends.end() && it->first.hash == txid) return true;
    // A payment whose record is not in memory yet is a descendant all the same.
    return m_held_coins.AnyHeldForCommitOf(txid);
}

unsigned int CWallet::ComputeTimeSmart(const CWalletTx& wtx) const
{
    AssertLockHeld(m_wallet_lock);
    const int64_t received = wtx.time_received;
    if (wtx.isUnconfirmed() || wtx.isAbandoned()) return static_cast<unsigned int>(received);
    int64_t block_time;
    if (!chain().findBlock(wtx.m_confirm.hashBlock, interfaces::FoundBlock().time(block_time))) {
        WalletLogPrintf("%s: found %s in block %s not in index\n", "ComputeTimeSmart", wtx.GetHash().ToString(),
                        wtx.m_confirm.hashBlock.ToString());
        return static_cast<unsigned int>(received);
    }
    int64_t latest_now = received;
    const int64_t latest_tolerated = latest_now + 300;
    int64_t latest_entry = 0;
    for (auto it = m_ordered_txs.rbegin(); it != m_ordered_txs.rend(); ++it) {
        const CWalletTx* other = it->second;
        if (other == &wtx) continue;
        const int64_t t = other->smart_time ? other->smart_time : other->time_received;
        if (t <= latest_tolerated) {
            latest_entry = t;
            if (t > latest_now) latest_now = t;
            break;
        }
    }
    return static_cast<unsigned int>(std::max(latest_entry, std::min(block_time, latest_now)));
}

int64_t CWallet::IncOrderPosNext(WalletBatch* batch)
{
    AssertLockHeld(m_wallet_lock);
    const int64_t result = m_order_pos_next++;
    if (batch) {
        batch->WriteOrderPosNext(m_order_pos_next);
    } else {
        WalletBatch(*m_database).WriteOrderPosNext(m_order_pos_next);
    }
    return result;
}

DBLoadResult CWallet::ReorderTransactions()
{
    LOCK(m_wallet_lock);
    WalletBatch batch(*m_database);

    std::vector<CWalletTx*> by_time;
    by_time.reserve(mapWallet.size());
    for (auto& [hash, wtx] : mapWallet) by_time.push_back(&wtx);
    // mapWallet is in txid order, so equal times keep it.
    std::stable_sort(by_time.begin(), by_time.end(),
                     [](const CWalletTx* a, const CWalletTx* b) { return a->time_received < b->time_received; });

    m_order_pos_next = 0;
    std::vector<int64_t> offsets;
    DBLoadResult result = DBLoadResult::LOADED;
    for (CWalletTx* wtx : by_time) {
        if (wtx->order_pos == -1) {
            wtx->order_pos = m_order_pos_next++;
            offsets.push_back(wtx->order_pos);
            if (!batch.WriteTx(*wtx)) {
                result = DBLoadResult::LOAD_FAILURE;
                break;
            }
        } else {
            const int64_t p = wtx->order_pos;
            const int64_t k = std::count_if(offsets.begin(), offsets.end(), [p](int64_t o) { return o <= p; });
            wtx->order_pos = p + k;
            m_order_pos_next = std::max(m_order_pos_next, p + k + 1);
            if (k > 0 && !batch.WriteTx(*wtx)) {
                result = DBLoadResult::LOAD_FAILURE;
                break;
            }
        }
    }

    // History and smart time read the index in this session: give it the new
    // positions now.
    m_ordered_txs.clear();
    for (auto& [hash, wtx] : mapWallet) wtx.m_order_entry = m_ordered_txs.insert(std::make_pair(wtx.order_pos, &wtx));

    if (result != DBLoadResult::LOADED) return result;
    batch.WriteOrderPosNext(m_order_pos_next);
    return DBLoadResult::LOADED;
}

void CWallet::MarkDirty()
{
    LOCK(m_wallet_lock);
    m_wallet_lock.NoteViewChange();
    for (auto& [hash, wtx] : mapWallet) wtx.MarkDirty();
    MarkUnspentStale();
}

void CWallet::MarkInputsDirty(const CTransactionRef& tx)
{
    AssertLockHeld(m_wallet_lock);
    for (const CTxIn& in : tx->vin) {
        const auto it = mapWallet.find(in.prevout.hash);
        if (it != mapWallet.end()) it->second.MarkDirty();
    }
    UpdateUnspentParents(*tx);
}

} // namespace wallet
