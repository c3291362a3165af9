#ifndef ZELNO_WALLET_SPEND_H
#define ZELNO_WALLET_SPEND_H

// The coin records that funding works on, and the wallet's listing of the
// outputs it may spend.
//
// spend/coins.cpp: COutput, CInputCoin, the signed input size.
// spend/available.cpp: AvailableCoins, GetAvailableBalance, ListCoins and the
// non-change parent walk (members of CWallet).

#include <consensus/amount.h>
#include <primitives/transaction.h>

#include <stdexcept>
#include <string>

namespace wallet {

class CWallet;
class CWalletTx;

/** The virtual size of an input spending txout once signed, dummy-signed by the
 *  wallet (maximum-size signatures when use_max_sig); -1 when the wallet cannot
 *  sign for the script. */
int CalculateMaximumSignedInputSize(const CTxOut& txout, const CWallet* wallet, bool use_max_sig = false);

/** One coin as coin selection sees it. Ordered and compared by outpoint alone. */
class CInputCoin
{
public:
    /** Throws std::invalid_argument for a null tx, std::out_of_range for an index
     *  at or beyond its outputs. */
    CInputCoin(const CTransactionRef& tx, unsigned int i)
    {
        if (!tx) throw std::invalid_argument("tx should not be null");
        if (i >= tx->vout.size()) throw std::out_of_range("The output index is out of range");
        m_outpoint = COutPoint(tx->GetHash(), i);
        m_txout = tx->vout[i];
        m_effective_value = m_txout.nValue;
    }
    CInputCoin(const CTransactionRef& tx, unsigned int i, int input_bytes) : CInputCoin(tx, i)
    {
        m_input_bytes = input_bytes;
    }

    COutPoint m_outpoint;
    CTxOut m_txout;
    CAmount m_effective_value{0};
    CAmount m_fee{0};
    CAmount m_long_term_fee{0};
    /** Estimated signed size; -1 when it cannot be estimated. */
    int m_input_bytes{-1};

    bool operator<(const CInputCoin& rhs) const { return m_outpoint < rhs.m_outpoint; }
    bool operator!=(const CInputCoin& rhs) const { return m_outpoint != rhs.m_outpoint; }
    bool operator==(const CInputCoin& rhs) const { return m_outpoint == rhs.m_outpoint; }
};

/** One listed output of a wallet transaction. Points into the wallet's
 *  transactions: valid only while the wallet lock is held. */
class COutput
{
public:
    const CWalletTx* m_wallet_tx;
    int m_index;
    int m_depth;
    /** Estimated signed input size; -1 when not spendable or not estimable. */
    int m_input_bytes{-1};
    bool m_spendable;
    bool m_solvable;
    /** The size estimate assumes maximum-size signatures. */
    bool m_max_sig_size;
    bool m_safe;

    /** Computes the input size (through wallet) when spendable. */
    COutput(const CWallet& wallet, const CWalletTx& wtx, int index, int depth, bool spendable, bool solvable,
            bool max_sig_size, bool safe);

    /** "COutput(<txid>, <index>, <depth>) [<value>]". */
    std::string ToString() const;
    /** The coin of the transaction's output at m_index, carrying m_input_bytes. */
    CInputCoin GetInputCoin() const;
};

} // namespace wallet

#endif // ZELNO_WALLET_SPEND_H
