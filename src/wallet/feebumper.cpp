// Checking and building fee-bump replacements; the commit is in
// feebumper/commit.cpp.

#include <wallet/feebumper.h>

#include <policy/fees.h>
#include <policy/policy.h>
#include <script/standard.h>
#include <util/strprintf.h>
#include <util/moneystr.h>
#include <util/rbf.h>
#include <wallet/coincontrol.h>
#include <wallet/fees.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

namespace wallet {
namespace feebumper {

namespace {

/** Watch-only for a legacy wallet without private keys, spendable otherwise. */
isminetype FeeFilter(const CWallet& wallet)
{
    return wallet.GetLegacyScriptPubKeyMan() && wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)
               ? ISMINE_WATCH_ONLY
               : ISMINE_SPENDABLE;
}

Result Fail(std::vector<bilingual_str>& errors, Result result, const std::string& message)
{
    errors.push_back(Untranslated(message));
    return result;
}

/** An explicit rate against the mempool minimum, the replaced fee plus the
 *  incremental fee, the required fee and -maxtxfee, all at the replaced
 *  transaction's maximum signed size. */
Result CheckFeeRate(const CWallet& wallet, const CWalletTx& wtx, const CFeeRate& new_rate,
                    const CFeeRate& old_rate, const CFeeRate& incremental, std::vector<bilingual_str>& errors)
{
    const int64_t size = CalculateMaximumSignedTxSize(*wtx.tx, &wallet).vsize;
    // No fee rule can be judged against an unknown size.
    if (size < 0) {
        return Fail(errors, Result::WALLET_ERROR, "Unable to estimate the signed size of the transaction being replaced");
    }
    const CFeeRate min_mempool = wallet.chain().mempoolMinFee();
    if (new_rate.GetFeePerK() < min_mempool.GetFeePerK()) {
        return Fail(errors, Result::WALLET_ERROR,
                    strprintf("New fee rate (%s) is lower than the minimum fee rate (%s) to get into the mempool -- ",
                              FormatMoney(new_rate.GetFeePerK()), FormatMoney(min_mempool.GetFeePerK())));
    }
    const CAmount new_total = new_rate.GetFee(size);
    const CAmount old_part = old_rate.GetFee(size);
    const CAmount incremental_part = incremental.GetFee(size);
    if (new_total < old_part + incremental_part) {
        return Fail(errors, Result::INVALID_PARAMETER,
                    strprintf("Insufficient total fee %s, must be at least %s (oldFee %s + incrementalFee %s)",
                              FormatMoney(new_total), FormatMoney(old_part + incremental_part),
                              FormatMoney(old_part), FormatMoney(incremental_part)));
    }
    const CAmount required = GetRequiredFee(wallet, size);
    if (new_total < required) {
        return Fail(errors, Result::INVALID_PARAMETER,
                    strprintf("Insufficient total fee (cannot be less than required fee %s)", FormatMoney(required)));
    }
    if (new_total > wallet.m_default_max_tx_fee) {
        return Fail(errors, Result::WALLET_ERROR,
                    strprintf("Specified or calculated fee %s is too high (cannot be higher than -maxtxfee %s)",
                              FormatMoney(new_total), FormatMoney(wallet.m_default_max_tx_fee)));
    }
    return Result::OK;
}

} // namespace

Result PreconditionChecks(const CWallet& wallet, const CWalletTx& wtx, std::vector<bilingual_str>& errors)
{
    AssertLockHeld(wallet.m_wallet_lock);
    if (wallet.HasWalletSpend(wtx.GetHash())) {
        return Fail(errors, Result::INVALID_PARAMETER, "Transaction has descendants in the wallet");
    }
    if (wallet.chain().hasDescendantsInMempool(wtx.GetHash())) {
        return Fail(errors, Result::INVALID_PARAMETER, "Transaction has descendants in the mempool");
    }
    if (wtx.GetDepthInMainChain() != 0) {
        return Fail(errors, Result::WALLET_ERROR, "Transaction has been mined, or is conflicted with a mined transaction");
    }
    if (!SignalsOptInRBF(*wtx.tx)) {
        return Fail(errors, Result::WALLET_ERROR, "Transaction is not ZLP 125 replaceable");
    }
    if (const auto it = wtx.mapValue.find("replaced_by_txid"); it != wtx.mapValue.end()) {
        return Fail(errors, Result::WALLET_ERROR,
                    strprintf("Cannot bump transaction %s which was already bumped by transaction %s",
                              wtx.GetHash().ToString(), it->second));
    }
    if (!wallet.IsAllFromMe(*wtx.tx, FeeFilter(wallet))) {
        return Fail(errors, Result::WALLET_ERROR, "Transaction contains inputs that don't belong to this wallet");
    }
    return Result::OK;
}

bool TransactionCanBeBumped(const CWallet& wallet, const uint256& txid)
{
    LOCK(wallet.m_wallet_lock);
    const CWalletTx* wtx = wallet.GetWalletTx(txid);
    if (!wtx) return false;
    std::vector<bilingual_str> scratch;
    return PreconditionChecks(wallet, *wtx, scratch) == Result::OK;
}

Result CreateRateBumpTransaction(CWallet& wallet, const uint256& txid, const CCoinControl& coin_control,
                                 std::vector<bilingual_str>& errors, CAmount& old_fee, CAmount& new_fee,
                                 CMutableTransaction& mtx)
{
    CCoinControl control = coin_control;
    LOCK(wallet.m_wallet_lock);
    errors.clear();
    const CWalletTx* wtx = wallet.GetWalletTx(txid);
    if (!wtx) return Fail(errors, Result::INVALID_ADDRESS_OR_KEY, "Invalid or non-wallet transaction id");
    if (const Result checked = PreconditionChecks(wallet, *wtx, errors); checked != Result::OK) return checked;

    // Every output but the change is kept as it is; the change goes back to
    // where the replaced one sent it.
    std::vector<CRecipient> recipients;
    for (const CTxOut& out : wtx->tx->vout) {
        if (wallet.IsChange(out)) {
            CTxDestination dest;
            if (!ExtractDestination(out.scriptPubKey, dest)) dest = CNoDestination();
            control.m_change_destination = dest;
        } else {
            recipients.push_back(CRecipient{out.scriptPubKey, out.nValue, false});
        }
    }

    old_fee = wtx->GetDebit(FeeFilter(wallet)) - wtx->tx->GetValueOut();
    const CFeeRate old_rate(old_fee, static_cast<uint32_t>(GetVirtualTransactionSize(*wtx->tx, 0, 0)));
    const CFeeRate incremental(
        std::max(WALLET_INCREMENTAL_RELAY_FEE, wallet.chain().relayIncrementalFee().GetFeePerK()));

    if (!coin_control.m_fee_rate) {
        const CFeeRate bumped(old_rate.GetFeePerK() + 1 + incremental.GetFeePerK());
        control.m_fee_rate = std::max(bumped, GetMinimumFeeRate(wallet, control, nullptr));
    } else if (const Result checked = CheckFeeRate(wallet, *wtx, *coin_control.m_fee_rate, old_rate, incremental, errors);
               checked != Result::OK) {
        return checked;
    }

    // All of the replaced inputs, plus confirmed coins when the change falls short.
    for (const CTxIn& in : wtx->tx->vin) control.SelectInput(in.prevout);
    control.m_allow_other_inputs = true;
    control.m_min_depth = 1;

    CTransactionRef tx_new;
    CAmount fee_ret = 0;
    int change_pos = -1;
    bilingual_str error;
    FeeCalculation fee_calc;
    if (!CreateTransaction(wallet, recipients, tx_new, fee_ret, change_pos, error, control, fee_calc, false)) {
        errors.push_back(Untranslated("Unable to create transaction.") + Untranslated(" ") + error);
        return Result::WALLET_ERROR;
    }
    new_fee = fee_ret;
    mtx = CMutableTransaction(*tx_new);

    const bool replaceable = coin_control.m_replaceable.value_or(wallet.m_signal_rbf);
    if (!replaceable) {
        for (CTxIn& in : mtx.vin) {
            if (in.nSequence < 0xfffffffe) in.nSequence = 0xfffffffe;
        }
    }
    return Result::OK;
}

bool SignTransaction(CWallet& wallet, CMutableTransaction& mtx)
{
    LOCK(wallet.m_wallet_lock);
    return wallet.SignTransaction(mtx);
}

} // namespace feebumper
} // namespace wallet
