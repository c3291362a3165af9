// The signed size of a transaction under construction, from dummy signatures of
// the largest size each input can take.

#include <wallet/spend.h>

#include <consensus/validation.h>
#include <policy/policy.h>
#include <wallet/wallet.h>

#include <cassert>

namespace wallet {

namespace {
SignedTxSize SizeOf(const CMutableTransaction& signed_tx)
{
    const CTransaction sized(signed_tx);
    // No signature-operation adjustment: the wallet prices by weight alone.
    return {GetVirtualTransactionSize(sized, 0, 0), GetTransactionWeight(sized)};
}
} // namespace

SignedTxSize CalculateMaximumSignedTxSize(const CTransaction& tx, const CWallet* wallet,
                                          const std::vector<CTxOut>& txouts, bool use_max_sig)
{
    CMutableTransaction signed_tx(tx);
    if (!wallet || !wallet->DummySignTx(signed_tx, txouts, use_max_sig)) return {};
    return SizeOf(signed_tx);
}

SignedTxSize CalculateMaximumSignedTxSize(const CTransaction& tx, const CWallet& wallet, const std::vector<CTxOut>& txouts,
                                          const std::vector<const SigningProvider*>& providers, bool use_max_sig)
{
    CMutableTransaction signed_tx(tx);
    if (!wallet.DummySignTx(signed_tx, txouts, providers, use_max_sig)) return {};
    return SizeOf(signed_tx);
}

SignedTxSize CalculateMaximumSignedTxSize(const CTransaction& tx, const CWallet* wallet, bool use_max_sig)
{
    if (!wallet) return {};
    AssertLockHeld(wallet->m_wallet_lock);
    std::vector<CTxOut> txouts;
    txouts.reserve(tx.vin.size());
    for (const CTxIn& input : tx.vin) {
        const auto mi = wallet->mapWallet.find(input.prevout.hash);
        // Without the previous transaction nothing is known of the script to sign.
        if (mi == wallet->mapWallet.end()) return {};
        assert(input.prevout.n < mi->second.tx->vout.size());
        txouts.emplace_back(mi->second.tx->vout[input.prevout.n]);
    }
    return CalculateMaximumSignedTxSize(tx, wallet, txouts, use_max_sig);
}

} // namespace wallet
