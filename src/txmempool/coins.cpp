// The coins view over a pool.

#include <txmempool.h>

// Resolves a coin in a fixed order: outputs added through PackageAddTransaction, then outputs of
// pool transactions, and only then the base view.
CCoinsViewMemPool::CCoinsViewMemPool(CCoinsView* base, const CTxMemPool& pool) : CCoinsViewBacked(base), m_pool(pool) {}

bool CCoinsViewMemPool::GetCoin(const COutPoint& outpoint, Coin& coin) const
{
    if (const auto it = mapPackageCoins.find(outpoint); it != mapPackageCoins.end()) {
        coin = it->second;
        return true;
    }
    if (const CTransactionRef tx = m_pool.get(outpoint.hash)) {
        // The txid is known here, so an index past its last output ends the search without asking
        // base.
        if (outpoint.n >= tx->vout.size()) return false;
        coin = Coin(tx->vout[outpoint.n], static_cast<int>(MEMPOOL_COIN_HEIGHT), false);
        return true;
    }
    return base->GetCoin(outpoint, coin);
}

void CCoinsViewMemPool::PackageAddTransaction(const CTransactionRef& tx)
{
    for (uint32_t i = 0; i < tx->vout.size(); ++i) {
        mapPackageCoins.emplace(COutPoint(tx->GetHash(), i), Coin(tx->vout[i], static_cast<int>(MEMPOOL_COIN_HEIGHT), false));
    }
}
