// The coins payments hold while they sign and commit, the wait of a payment for
// the change of others, and the check of a late commit against what other
// payments spend.

#include <wallet/wallet/held_spends.h>

#include <util/rbf.h>
#include <util/strprintf.h>
#include <wallet/wallet.h>

#include <algorithm>

namespace wallet {

// A new holder starts with no change to come, so nobody waits for it yet. Ids count up from 1 and
// are not given out again, so an id a waiter still lists cannot come to mean a later holder.
HeldCoins::Holder HeldCoins::Begin()
{
    LOCK(m_mutex);
    const Holder holder = m_next++;
    m_holders.emplace(holder, 0);
    return holder;
}

// Frees picks and holds for a commit alike, where Drop leaves the latter.
void HeldCoins::End(Holder holder)
{
    {
        LOCK(m_mutex);
        m_holders.erase(holder);
        for (auto it = m_coins.begin(); it != m_coins.end();) {
            it = it->second.holder == holder ? m_coins.erase(it) : std::next(it);
        }
    }
    m_ended.notify_all();
}

// All or nothing, in two passes: with coins A and B, and B held by another, taken becomes {B} and
// A stays free. Coins the holder has already do not count against it. taken must come in empty, as
// an entry left in it makes the pick fail.
bool HeldCoins::TryPick(Holder holder, const std::vector<COutPoint>& coins, CAmount change, std::set<COutPoint>& taken)
{
    LOCK(m_mutex);
    for (const COutPoint& coin : coins) {
        const auto it = m_coins.find(coin);
        if (it != m_coins.end() && it->second.holder != holder) taken.insert(coin);
    }
    if (!taken.empty()) return false;
    // An entry the holder has already is left as it is, so a coin it holds for a commit is not
    // turned back into a pick.
    for (const COutPoint& coin : coins) m_coins.emplace(coin, Held{holder, false});
    m_holders[holder] = change;
    return true;
}

void HeldCoins::HoldForCommit(Holder holder, const std::vector<COutPoint>& coins)
{
    LOCK(m_mutex);
    for (const COutPoint& coin : coins) {
        const auto [it, fresh] = m_coins.emplace(coin, Held{holder, true});
        // Picked (by anyone) it becomes this commit's; held for another commit it stays.
        if (!fresh && !it->second.for_commit) it->second = Held{holder, true};
    }
}

void HeldCoins::SetChangeToCome(Holder holder, CAmount change)
{
    LOCK(m_mutex);
    // Replaces the earlier amount, adding nothing to it. The holder must not have ended: the index
    // would enter it anew.
    m_holders[holder] = change;
}

void HeldCoins::Drop(Holder holder)
{
    {
        LOCK(m_mutex);
        // The holder stays live with nothing to come, which is enough for AwaitEnd to stop waiting
        // for it.
        m_holders[holder] = 0;
        for (auto it = m_coins.begin(); it != m_coins.end();) {
            it = it->second.holder == holder && !it->second.for_commit ? m_coins.erase(it) : std::next(it);
        }
    }
    m_ended.notify_all();
}

bool HeldCoins::HeldByOther(const COutPoint& coin, Holder self) const
{
    LOCK(m_mutex);
    const auto it = m_coins.find(coin);
    return it != m_coins.end() && it->second.holder != self;
}

bool HeldCoins::HeldForCommit(const COutPoint& coin) const
{
    LOCK(m_mutex);
    const auto it = m_coins.find(coin);
    return it != m_coins.end() && it->second.for_commit;
}

bool HeldCoins::AnyHeldForCommitOf(const uint256& txid) const
{
    LOCK(m_mutex);
    // Outpoints sort by txid and then by index, so the outputs of txid lie together from index 0
    // on, and the walk ends at the first other txid.
    for (auto it = m_coins.lower_bound(COutPoint(txid, 0)); it != m_coins.end() && it->first.hash == txid; ++it) {
        if (it->second.for_commit) return true;
    }
    return false;
}

// The result is a copy, which may be out of date as soon as the mutex is let go. Holders with no
// change to come are left out, as there is nothing to wait for.
HeldCoins::ChangeToCome HeldCoins::ChangeToComeBesides(Holder self) const
{
    LOCK(m_mutex);
    ChangeToCome to_come;
    for (const auto& [holder, change] : m_holders) {
        if (holder != self && change > 0) to_come.emplace(holder, change);
    }
    return to_come;
}

void HeldCoins::AwaitEnd(const std::vector<Holder>& holders, UniqueLock<WalletLock>& lock)
{
    // Taken back in the place of the waiter's turn.
    const WalletLock::KeepPlace place(*lock.mutex());
    // End and Drop change the state with the wallet lock held, so no change slips in between this
    // test and the sleep. An empty list returns at once, and holders that begin later are not
    // waited for.
    m_ended.wait(lock, [&] {
        LOCK(m_mutex);
        return std::none_of(holders.begin(), holders.end(), [&](Holder h) {
            const auto it = m_holders.find(h);
            return it != m_holders.end() && it->second > 0;
        });
    });
}

HeldSpends::HeldSpends(CWallet& wallet) : m_wallet(wallet), m_id(wallet.m_held_coins.Begin()) {}

HeldSpends::~HeldSpends()
{
    // Under the wallet lock, which the waiters wait on; a hold that changes
    // nothing the wallet's views show.
    const WalletLock::ReadHold hold(m_wallet.m_wallet_lock);
    m_wallet.m_held_coins.End(m_id);
}

void HeldSpends::Hold(const std::vector<CTxIn>& inputs)
{
    AssertLockHeld(m_wallet.m_wallet_lock);
    std::vector<COutPoint> coins;
    coins.reserve(inputs.size());
    for (const CTxIn& in : inputs) coins.push_back(in.prevout);
    m_wallet.m_held_coins.HoldForCommit(m_id, coins);
}

bool HeldSpends::TryPick(const std::vector<COutPoint>& coins, CAmount change, std::set<COutPoint>& taken)
{
    return m_wallet.m_held_coins.TryPick(m_id, coins, change, taken);
}

void HeldSpends::SetChangeToCome(CAmount change) { m_wallet.m_held_coins.SetChangeToCome(m_id, change); }

void HeldSpends::Drop()
{
    AssertLockHeld(m_wallet.m_wallet_lock);
    m_wallet.m_held_coins.Drop(m_id);
}

std::string SpentElsewhere(const CWallet& wallet, const CTransaction& tx)
{
    AssertLockHeld(wallet.m_wallet_lock);
    // A record of tx itself (committed before) is no other payment.
    if (wallet.mapWallet.count(tx.GetHash())) return {};
    for (const CTxIn& in : tx.vin) {
        const std::string coin = strprintf("%s:%u", in.prevout.hash.GetHex(), in.prevout.n);
        const auto range = wallet.m_tx_spends.equal_range(in.prevout);
        for (auto it = range.first; it != range.second; ++it) {
            const auto spender = wallet.mapWallet.find(it->second);
            if (spender == wallet.mapWallet.end()) continue;
            const CWalletTx& other = spender->second;
            // Only an unconfirmed spender that is not abandoned counts. Out of the mempool it is
            // reported whether or not it signals replacement; in the mempool, only if it signals.
            if (other.GetDepthInMainChain() != 0 || other.isAbandoned()) continue;
            // Else the node refuses tx for the conflict itself.
            if (other.InMempool() && !SignalsOptInRBF(*other.tx)) continue;
            return "its input " + coin + " is spent already by another payment of the wallet, " +
                   other.GetHash().GetHex() + ", which it would replace";
        }
        // This asks about holds of any holder, the caller's own included, so the check belongs
        // before the payment holds its inputs for its commit. Mere picks do not stop tx.
        if (wallet.m_held_coins.HeldForCommit(in.prevout)) {
            return "its input " + coin + " is being spent by another payment of the wallet";
        }
    }
    return {};
}

} // namespace wallet
