// Completing a transaction the caller started: its outputs and inputs kept,
// coins and change added, nothing signed.

#include <wallet/spend.h>

#include <policy/fees.h>
#include <sync.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>
#include <wallet/wallet.h>
#include <wallet/wallet/held_spends.h>

#include <optional>

namespace wallet {

bool FundTransaction(CWallet& wallet, CMutableTransaction& tx, CAmount& nFeeRet, int& nChangePosInOut,
                     bilingual_str& error, bool lockUnspents, const std::set<int>& subtract_fee_outputs,
                     CCoinControl coin_control, UniqueLock<WalletLock>* held, HeldSpends* hold)
{
    std::vector<CRecipient> recipients;
    recipients.reserve(tx.vout.size());
    for (size_t idx = 0; idx < tx.vout.size(); ++idx) {
        const CTxOut& txout = tx.vout[idx];
        recipients.push_back({txout.scriptPubKey, txout.nValue, subtract_fee_outputs.count(static_cast<int>(idx)) == 1});
    }

    // The caller's inputs are presets; selection may add to them.
    coin_control.m_allow_other_inputs = true;
    for (const CTxIn& txin : tx.vin) coin_control.SelectInput(txin.prevout);

    // Held until the chosen coins are locked, so that no other call takes them.
    std::optional<UniqueLock<WalletLock>> own;
    if (!held) own.emplace(wallet.m_wallet_lock);
    AssertLockHeld(wallet.m_wallet_lock);

    CTransactionRef tx_new;
    FeeCalculation fee_calc_out;
    if (!CreateTransaction(wallet, recipients, tx_new, nFeeRet, nChangePosInOut, error, coin_control, fee_calc_out,
                           /*sign=*/false, held, hold)) {
        if (error.original == "Insufficient funds") TellPostQuantumLeftOut(wallet, coin_control, error);
        return false;
    }

    if (nChangePosInOut != -1) tx.vout.insert(tx.vout.begin() + nChangePosInOut, tx_new->vout[nChangePosInOut]);
    // The fee may have been taken from the caller's outputs.
    for (size_t idx = 0; idx < tx.vout.size(); ++idx) tx.vout[idx].nValue = tx_new->vout[idx].nValue;

    for (const CTxIn& txin : tx_new->vin) {
        if (!coin_control.IsInputSelected(txin.prevout)) tx.vin.emplace_back(txin.prevout, CScript(), txin.nSequence);
        if (lockUnspents) wallet.LockCoin(txin.prevout);
    }
    if (hold) hold->Hold(tx.vin);
    return true;
}

} // namespace wallet
