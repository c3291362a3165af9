#ifndef ZELNO_WALLET_INPUT_COIN_H
#define ZELNO_WALLET_INPUT_COIN_H

#include <consensus/amount.h>
#include <primitives/transaction.h>

#include <stdexcept>

namespace wallet {

/** One coin as coin selection sees it: its outpoint, a copy of the output, and
 *  the fees of spending it, which grouping fills in. Ordered by outpoint alone. */
class CInputCoin
{
public:
    COutPoint m_outpoint;
    CTxOut m_txout;
    /** Value minus the fee of spending it at the transaction's rate. */
    CAmount m_effective_value;
    CAmount m_fee{0};
    CAmount m_long_term_fee{0};
    /** Estimated signed input size; -1 when it cannot be estimated. */
    int m_input_bytes{-1};

    CInputCoin(const CTransactionRef& tx, unsigned int i, int input_bytes = -1)
    {
        if (!tx) throw std::invalid_argument("tx should not be null");
        if (i >= tx->vout.size()) throw std::out_of_range("The output index is out of range");
        m_outpoint = COutPoint(tx->GetHash(), i);
        m_txout = tx->vout[i];
        m_effective_value = m_txout.nValue;
        m_input_bytes = input_bytes;
    }

    friend bool operator<(const CInputCoin& a, const CInputCoin& b) { return a.m_outpoint < b.m_outpoint; }
    friend bool operator==(const CInputCoin& a, const CInputCoin& b) { return a.m_outpoint == b.m_outpoint; }
    friend bool operator!=(const CInputCoin& a, const CInputCoin& b) { return !(a == b); }
};

} // namespace wallet

#endif // ZELNO_WALLET_INPUT_COIN_H
