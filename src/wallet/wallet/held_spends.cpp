// The coins payments hold while they commit, the wait of a payment for them,
// and the check of a late commit against what other payments spend.

#include <wallet/wallet/held_spends.h>

#include <util/rbf.h>
#include <util/strprintf.h>
#include <wallet/wallet.h>

#include <algorithm>

namespace wallet {

void HeldSpends::Hold(const std::vector<CTxIn>& inputs)
{
    AssertLockHeld(m_wallet.m_wallet_lock);
    for (const CTxIn& in : inputs) {
        if (m_wallet.m_spends_in_commit.insert(in.prevout).second) m_held.push_back(in.prevout);
    }
}

HeldSpends::~HeldSpends()
{
    if (m_held.empty()) return;
    LOCK(m_wallet.m_wallet_lock);
    for (const COutPoint& coin : m_held) m_wallet.m_spends_in_commit.erase(coin);
    m_wallet.m_spends_released.notify_all();
}

void CWallet::AwaitSpendsInCommit(UniqueLock<WalletLock>& lock)
{
    AssertLockHeld(m_wallet_lock);
    if (m_spends_in_commit.empty()) return;
    if (m_payment_stage_hook_for_test) m_payment_stage_hook_for_test("waiting");
    const std::vector<COutPoint> held(m_spends_in_commit.begin(), m_spends_in_commit.end());
    m_spends_released.wait(lock, [&] {
        AssertLockHeld(m_wallet_lock);
        return std::none_of(held.begin(), held.end(), [&](const COutPoint& coin) {
            return m_spends_in_commit.count(coin) > 0;
        });
    });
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
            if (other.GetDepthInMainChain() != 0 || other.isAbandoned()) continue;
            // Else the node refuses tx for the conflict itself.
            if (other.InMempool() && !SignalsOptInRBF(*other.tx)) continue;
            return "its input " + coin + " is spent already by another payment of the wallet, " +
                   other.GetHash().GetHex() + ", which it would replace";
        }
        if (wallet.m_spends_in_commit.count(in.prevout)) {
            return "its input " + coin + " is being spent by another payment of the wallet";
        }
    }
    return {};
}

} // namespace wallet
