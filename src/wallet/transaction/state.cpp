/*
 * Works out a record's depth, maturity and conflicts afresh at each call from its confirmation and
 * its wallet's indexes. A coinbase's maturity builds on its depth, which needs the owning wallet
 * and its lock.
 */
#include <wallet/transaction.h>

#include <wallet/wallet.h>

#include <algorithm>
#include <cassert>

namespace wallet {

/** A coinbase output may be spent this many blocks after its own (inclusive). */
static constexpr int COINBASE_SPEND_DEPTH = 100 + 1;

int CWalletTx::GetDepthInMainChain() const
{
    assert(pwallet != nullptr);
    AssertLockHeld(pwallet->m_wallet_lock);
    if (isUnconfirmed() || isAbandoned()) return 0;
    // With the last processed block at 110, a record confirmed in block 101 has depth 10, and one
    // conflicted by block 101 has -10.
    const int depth = pwallet->GetLastBlockHeight() - m_confirm.block_height + 1;
    return isConflicted() ? -depth : depth;
}

int CWalletTx::GetBlocksToMaturity() const
{
    if (!IsCoinBase()) return 0;
    const int depth = GetDepthInMainChain();
    // A coinbase is never conflicted.
    assert(depth >= 0);
    // Depth 1 leaves 100 blocks to wait; depth 101 or more leaves 0.
    return std::max(0, COINBASE_SPEND_DEPTH - depth);
}

bool CWalletTx::IsEquivalentTo(const CWalletTx& other) const
{
    CMutableTransaction a(*tx);
    CMutableTransaction b(*other.tx);
    for (auto& in : a.vin) in.scriptSig = CScript();
    for (auto& in : b.vin) in.scriptSig = CScript();
    return CTransaction(a).GetHash() == CTransaction(b).GetHash();
}

std::set<uint256> CWalletTx::GetConflicts() const
{
    if (!pwallet) return {};
    std::set<uint256> result = pwallet->GetConflicts(GetHash());
    result.erase(GetHash());
    return result;
}

void CWalletTx::MarkDirty()
{
    // Reset clears just the valid bits; the old amounts stay in m_value but no longer count.
    for (auto& slot : m_amount_cache) slot.Reset();
    m_change_cached = false;
    m_cache_empty = true;
}

} // namespace wallet
