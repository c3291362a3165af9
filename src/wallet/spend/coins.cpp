/*
 * Measures what an input will weigh once signed, and builds the COutput entries that coin listing
 * and selection work on. Sizes come from dummy-signing a throwaway one-input transaction, with -1
 * when that fails. Two constructors measure the input themselves, while the third takes a size the
 * caller already has. An entry keeps a pointer to its wallet record, so the record must outlive
 * it.
 */
#include <wallet/spend.h>

#include <policy/policy.h>
#include <util/strprintf.h>
#include <util/moneystr.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

namespace wallet {

// A null wallet gives -1, like a script that cannot be dummy-signed, so callers must test for it
// before using the result as a size.
int CalculateMaximumSignedInputSize(const CTxOut& txout, const CWallet* wallet, bool use_max_sig)
{
    CMutableTransaction tx;
    // The outpoint is left empty because only the size of the input matters here; txout supplies
    // the script to sign for.
    tx.vin.emplace_back(COutPoint(), CScript(), CTxIn::SEQUENCE_FINAL);
    if (!wallet || !wallet->DummySignInput(tx.vin[0], txout, use_max_sig)) return -1;
    return static_cast<int>(GetVirtualTransactionInputSize(tx.vin[0], 0, 0));
}

// Signs with the provider the caller passes in, and takes the wallet by reference, so it has no
// null case.
int CalculateMaximumSignedInputSize(const CTxOut& txout, const CWallet& wallet, const SigningProvider* provider,
                                    bool use_max_sig)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(), CScript(), CTxIn::SEQUENCE_FINAL);
    if (!wallet.DummySignInput(tx.vin[0], txout, provider, use_max_sig)) return -1;
    return static_cast<int>(GetVirtualTransactionInputSize(tx.vin[0], 0, 0));
}

COutput::COutput(const CWallet& wallet, const CWalletTx& wtx, int index, int depth, bool spendable, bool solvable,
                 bool max_sig_size, bool safe)
    : m_wallet_tx(&wtx), m_index(index), m_depth(depth), m_spendable(spendable), m_solvable(solvable),
      m_max_sig_size(max_sig_size), m_safe(safe)
{
    // Sizing costs a dummy signature, so it is done for spendable outputs alone.
    if (m_spendable) {
        m_input_bytes = CalculateMaximumSignedInputSize(wtx.tx->vout[index], &wallet, m_max_sig_size);
    }
}

COutput::COutput(const CWallet& wallet, const CWalletTx& wtx, int index, int depth, bool spendable, bool solvable,
                 bool max_sig_size, bool safe, const SigningProvider* provider)
    : m_wallet_tx(&wtx), m_index(index), m_depth(depth), m_spendable(spendable), m_solvable(solvable),
      m_max_sig_size(max_sig_size), m_safe(safe)
{
    if (m_spendable) {
        m_input_bytes = CalculateMaximumSignedInputSize(wtx.tx->vout[index], wallet, provider, m_max_sig_size);
    }
}

// A size passed for an output that is not spendable is replaced by -1. The choice reads the
// parameter, not m_spendable, so it does not depend on member initialisation order.
COutput::COutput(const CWalletTx& wtx, int index, int depth, bool spendable, bool solvable, bool max_sig_size,
                 bool safe, int input_bytes)
    : m_wallet_tx(&wtx), m_index(index), m_depth(depth), m_input_bytes(spendable ? input_bytes : -1),
      m_spendable(spendable), m_solvable(solvable), m_max_sig_size(max_sig_size), m_safe(safe)
{
}

std::string COutput::ToString() const
{
    return strprintf("COutput(%s, %d, %d) [%s]", m_wallet_tx->GetHash().ToString(), m_index, m_depth,
                     FormatMoney(m_wallet_tx->tx->vout[m_index].nValue));
}

// Hands selection the transaction, the output index and the stored size, which may be -1.
CInputCoin COutput::GetInputCoin() const
{
    return CInputCoin(m_wallet_tx->tx, static_cast<unsigned int>(m_index), m_input_bytes);
}

} // namespace wallet
