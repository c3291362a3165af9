// The wallet's listing of the outputs it may spend, the balance of that
// listing, and the coin-control view of coins by their first paying destination.

#include <wallet/spend.h>

#include <script/standard.h>
#include <wallet/coincontrol.h>
#include <wallet/wallet.h>

#include <limits>
#include <set>

namespace wallet {

// Decides which wallet outputs may fund a payment, then totals them or groups them by destination.
// AvailableCoins puts each candidate record through one visitor, which tests the whole transaction
// first and then its outputs, asking for script facts only once an output is known to be neither
// locked nor spent. GetAvailableBalance sums that list, while ListCoins files it under the
// destinations FindNonChangeParentOutput traces and adds the locked coins the list leaves out.
// GetAvailableBalance takes the wallet lock itself; the others need it held already. Listed
// entries point at wallet records instead of copying them.
void CWallet::AvailableCoins(std::vector<COutput>& vCoins, const CCoinControl* coinControl,
                             const CAmount& nMinimumAmount, const CAmount& nMaximumAmount,
                             const CAmount& nMinimumSumAmount, const uint64_t nMaximumCount,
                             const std::set<CTxDestination>* destinations, const std::set<uint256>* only_txs) const
{
    AssertLockHeld(m_wallet_lock);
    vCoins.clear();
    CAmount nTotal = 0;
    // With the flag set, only a coin control that turns avoidance off lets used destinations in.
    const bool allow_used_addresses =
        !IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE) || (coinControl && !coinControl->m_avoid_reuse);
    const int min_depth = coinControl ? coinControl->m_min_depth : 0;
    const int max_depth = coinControl ? coinControl->m_max_depth : std::numeric_limits<int>::max();
    // Without a coin control, unsafe coins stay out; one must set m_include_unsafe to let them in.
    const bool only_safe = coinControl ? !coinControl->m_include_unsafe : true;

    TrustPass trust_pass;
    // True stops the walk.
    const auto visit = [&](const uint256& wtxid, const CWalletTx& wtx) {
        if (!chain().checkFinalTx(*wtx.tx)) return false;
        if (wtx.IsImmatureCoinBase()) return false;

        const int nDepth = wtx.GetDepthInMainChain();
        // A negative depth means a conflicting transaction is in the chain, so these outputs
        // cannot be spent there.
        if (nDepth < 0) return false;
        // Unconfirmed and out of the mempool: it may never confirm.
        if (nDepth == 0 && !wtx.InMempool()) return false;

        bool safeTx = IsTrusted(wtx, trust_pass);
        // An unconfirmed replacement, or a replaced transaction, may still lose
        // to the other: not safe until it confirms.
        if (nDepth == 0 && wtx.mapValue.count("replaces_txid")) safeTx = false;
        if (nDepth == 0 && wtx.mapValue.count("replaced_by_txid")) safeTx = false;
        if (only_safe && !safeTx) return false;
        // Both bounds are inclusive: a min_depth of 1 drops unconfirmed transactions, and a
        // max_depth of 0 keeps nothing else.
        if (nDepth < min_depth || nDepth > max_depth) return false;

        for (unsigned int i = 0; i < wtx.tx->vout.size(); ++i) {
            const COutPoint outpoint(wtxid, i);
            const CTxOut& txout = wtx.tx->vout[i];
            // With m_add_inputs off, only picked outputs pass, so an empty pick lists nothing. The
            // later test on m_allow_other_inputs restricts the list only once something is picked.
            if (coinControl && !coinControl->m_add_inputs && !coinControl->IsInputSelected(outpoint)) continue;
            if (coinControl && coinControl->m_for_psbt && !PSBTCanSpend(txout.scriptPubKey)) continue;
            if (txout.nValue < nMinimumAmount || txout.nValue > nMaximumAmount) continue;
            if (destinations) {
                CTxDestination dest;
                // Under a destination filter, a script that yields no destination is dropped as
                // well, since it can match none.
                if (!ExtractDestination(txout.scriptPubKey, dest) || !destinations->count(dest)) continue;
            }
            if (coinControl && coinControl->HasSelectedInputs() && !coinControl->m_allow_other_inputs &&
                !coinControl->IsInputSelected(outpoint)) {
                continue;
            }
            if (m_locked_coins.count(outpoint)) continue;
            if (IsSpent(wtxid, i)) continue;

            // Asked of the key managers once per script while they do not change.
            const ScriptFacts& facts = m_script_facts.Get(*this, txout.scriptPubKey);
            const isminetype mine = facts.mine;
            if (mine == ISMINE_NO) continue;
            if (!allow_used_addresses && IsSpentKey(wtxid, i)) continue;

            const bool solvable = facts.solvable;
            const bool include_watching = coinControl && coinControl->m_include_watching;
            // A watch-only output counts as spendable only if the coin control includes watching
            // and the script is solvable. Otherwise it is still listed, with spendable false, so
            // callers have to test m_spendable.
            const bool spendable =
                (mine & ISMINE_SPENDABLE) != ISMINE_NO || ((mine & ISMINE_WATCH_ONLY) != ISMINE_NO && include_watching && solvable);
            const int input_bytes =
                spendable ? m_script_facts.InputBytes(*this, txout.scriptPubKey, /*use_max_sig=*/include_watching) : -1;

            vCoins.emplace_back(wtx, static_cast<int>(i), nDepth, spendable, solvable,
                                /*max_sig_size=*/include_watching, safeTx, input_bytes);

            // MAX_MONEY stands for no target. Otherwise the walk ends with the output that reaches
            // the sum: for a target of 10, values of 4, 5 and 3 are all listed and total 12.
            // Outputs that are not spendable count towards the sum too.
            if (nMinimumSumAmount != MAX_MONEY) {
                nTotal += txout.nValue;
                if (nTotal >= nMinimumSumAmount) return true;
            }
            // Zero means no cap on the number of coins.
            if (nMaximumCount > 0 && vCoins.size() >= nMaximumCount) return true;
        }
        return false;
    };
    if (only_txs) {
        for (const uint256& txid : *only_txs) {
            const auto it = mapWallet.find(txid);
            // Ids the wallet does not hold are skipped. A true from visit ends the whole listing,
            // not just this record.
            if (it != mapWallet.end() && visit(txid, it->second)) return;
        }
        return;
    }
    // Only the records that may hold an unspent output of the wallet: the others
    // would list nothing.
    ForEachUnspentCandidate(visit);
}

CAmount CWallet::GetAvailableBalance(const CCoinControl* coinControl) const
{
    LOCK(m_wallet_lock);
    CAmount balance = 0;
    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, coinControl);
    for (const COutput& out : vCoins) {
        // The list may hold watch-only coins that cannot be spent, which must not add to the
        // balance.
        if (out.m_spendable) balance += out.m_wallet_tx->tx->vout[out.m_index].nValue;
    }
    return balance;
}

// Walks from a change output back through first inputs to the payment the money came from. If A
// received 10, and spending it left change of 7, and spending that left change of 3, the 3
// resolves to A's output. The index must be valid for tx, and the returned reference lives only as
// long as tx or the wallet record it points into.
const CTxOut& CWallet::FindNonChangeParentOutput(const CTransaction& tx, int output) const
{
    AssertLockHeld(m_wallet_lock);
    const CTransaction* ptx = &tx;
    int n = output;
    while (IsChange(ptx->vout[n]) && !ptx->vin.empty()) {
        // Only the first input is followed, so change from a transaction that merged several coins
        // is credited to the first one's origin.
        const COutPoint& prevout = ptx->vin[0].prevout;
        const auto it = mapWallet.find(prevout.hash);
        // The size test must come before IsMine, which indexes vout. When the parent is unknown or
        // not the wallet's, the walk stops and the current change output is the answer.
        if (it == mapWallet.end() || it->second.tx->vout.size() <= prevout.n ||
            IsMine(it->second.tx->vout[prevout.n]) == ISMINE_NO) {
            break;
        }
        ptx = it->second.tx.get();
        n = static_cast<int>(prevout.n);
    }
    return ptx->vout[n];
}

std::map<CTxDestination, std::vector<COutput>> CWallet::ListCoins() const
{
    AssertLockHeld(m_wallet_lock);
    std::map<CTxDestination, std::vector<COutput>> result;
    std::vector<COutput> availableCoins;
    AvailableCoins(availableCoins);

    for (const COutput& coin : availableCoins) {
        CTxDestination address;
        // A wallet without private keys can sign for nothing itself, so there a solvable coin is
        // enough to be shown.
        if ((coin.m_spendable || (IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS) && coin.m_solvable)) &&
            ExtractDestination(FindNonChangeParentOutput(*coin.m_wallet_tx->tx, coin.m_index).scriptPubKey,
                               address)) {
            // The key is the traced destination, but the entry is the coin itself, so a change
            // coin appears under the address that was first paid.
            result[address].emplace_back(coin);
        }
    }

    // Locked coins are shown too, though never listed for spending.
    const isminetype required = GetLegacyScriptPubKeyMan() && IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)
                                    ? ISMINE_WATCH_ONLY
                                    : ISMINE_SPENDABLE;
    // AvailableCoins skips every outpoint in m_locked_coins, so this second pass cannot list a
    // coin twice.
    for (const COutPoint& output : m_locked_coins) {
        const auto it = mapWallet.find(output.hash);
        if (it == mapWallet.end()) continue;
        const CWalletTx& wtx = it->second;
        const int depth = wtx.GetDepthInMainChain();
        // The index is checked before vout is read, because the locked outpoint is not otherwise
        // matched against the record.
        if (depth < 0 || output.n >= wtx.tx->vout.size() || IsMine(wtx.tx->vout[output.n]) != required) continue;
        CTxDestination address;
        if (!ExtractDestination(FindNonChangeParentOutput(*wtx.tx, static_cast<int>(output.n)).scriptPubKey,
                                address)) {
            continue;
        }
        result[address].emplace_back(*this, wtx, static_cast<int>(output.n), depth, /*spendable=*/true,
                                     /*solvable=*/true, /*max_sig_size=*/false, /*safe=*/false);
    }
    return result;
}

} // namespace wallet
