// What a payment made as a PSBT may spend: a PSBT has no fields for post-quantum
// keys and signatures, so such a payment never spends a post-quantum coin.

#include <wallet/spend.h>

#include <consensus/amount.h>
#include <psbt.h>
#include <util/moneystr.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>
#include <wallet/wallet.h>

#include <vector>

namespace wallet {

// Looks only at the coins picked in coin_control and stops at the first one a PSBT cannot spend.
// error is written just before returning false, so a true result leaves it as it was.
bool CheckPSBTInputs(const CWallet& wallet, const CCoinControl& coin_control, bilingual_str& error)
{
    AssertLockHeld(wallet.m_wallet_lock);
    if (!coin_control.m_for_psbt) return true;
    std::vector<COutPoint> selected;
    coin_control.ListSelectedInputs(selected);
    for (const COutPoint& outpoint : selected) {
        const CWalletTx* wtx = wallet.GetWalletTx(outpoint.hash);
        // An outpoint without a wallet transaction, or with an index past its outputs, has no
        // script to judge here and does not fail this check. Both tests must come before vout is
        // indexed.
        if (!wtx || outpoint.n >= wtx->tx->vout.size() || PSBTCanSpend(wtx->tx->vout[outpoint.n].scriptPubKey)) continue;
        error = strprintf(_("Input %s:%u spends a post-quantum coin, which cannot be spent in a PSBT: a PSBT has no "
                            "fields for post-quantum keys and signatures, so the transaction could never be signed. "
                            "Spend it with sendtoaddress or sendmany, which sign it in the wallet."),
                          outpoint.hash.GetHex(), outpoint.n);
        return false;
    }
    return true;
}

// Adds to the message already in error instead of replacing it; FundTransaction calls it once coin
// selection has ended in insufficient funds.
void TellPostQuantumLeftOut(const CWallet& wallet, const CCoinControl& coin_control, bilingual_str& error)
{
    AssertLockHeld(wallet.m_wallet_lock);
    if (!coin_control.m_for_psbt) return;
    CCoinControl any = coin_control;
    // The coins are listed again through a copy with the PSBT limit lifted, so the caller's
    // settings stay unchanged.
    any.m_for_psbt = false;
    std::vector<COutput> coins;
    wallet.AvailableCoins(coins, &any);
    CAmount left_out = 0;
    for (const COutput& coin : coins) {
        const CTxOut& txout = coin.m_wallet_tx->tx->vout[coin.m_index];
        if (coin.m_spendable && !PSBTCanSpend(txout.scriptPubKey)) left_out += txout.nValue;
    }
    // With nothing left out, post-quantum coins do not explain the shortfall and error stays as it
    // is.
    if (left_out == 0) return;
    error = error + Untranslated(" ") +
            strprintf(_("Post-quantum coins (%s %s) are not spent in a PSBT: a PSBT has no fields for post-quantum "
                        "keys and signatures. Spend them with sendtoaddress or sendmany, which sign them in the "
                        "wallet."),
                      FormatMoney(left_out), CURRENCY_UNIT);
}

} // namespace wallet
