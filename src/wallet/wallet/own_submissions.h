#ifndef ZELNO_WALLET_WALLET_OWN_SUBMISSIONS_H
#define ZELNO_WALLET_WALLET_OWN_SUBMISSIONS_H

// The transactions a wallet hands the node itself (its payments, recorded as
// sent before they go), noted until the node's mempool notice of each comes
// back. That notice tells the wallet nothing its caller does not already see,
// so it need not hold back the views readers answer from without the lock; any
// other mempool notice may be news a caller waited for (wallet/notice_gate.h).
//
// A note whose notice never comes (the node had the transaction already) is
// dropped at the next block notice, so that a later notice of the same
// transaction, news then, is not taken for the wallet's own. Any thread.

#include <sync.h>
#include <uint256.h>

#include <set>

namespace wallet {

class OwnSubmissions
{
public:
    /** Before the wallet hands txid to the node. */
    void Note(const uint256& txid)
    {
        LOCK(m_mutex);
        m_txids.insert(txid);
    }
    /** After the node refused it: no notice comes. */
    void Forget(const uint256& txid)
    {
        LOCK(m_mutex);
        if (const auto it = m_txids.find(txid); it != m_txids.end()) m_txids.erase(it);
    }
    /** True, once per note, when the mempool's notice of txid is the wallet's own. */
    bool TakeNotice(const uint256& txid)
    {
        LOCK(m_mutex);
        const auto it = m_txids.find(txid);
        if (it == m_txids.end()) return false;
        m_txids.erase(it);
        return true;
    }
    /** At a block notice: the notes of that block's time have had their notices. */
    void ForgetAll()
    {
        LOCK(m_mutex);
        m_txids.clear();
    }

private:
    Mutex m_mutex;
    std::multiset<uint256> m_txids; //!< m_mutex
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_OWN_SUBMISSIONS_H
