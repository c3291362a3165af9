// Building a new transaction for a list of recipients: one attempt at a time,
// and the public entry that retries with coins grouped by destination.

#include <wallet/spend.h>

#include <consensus/validation.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <policy/fees.h>
#include <policy/policy.h>
#include <random.h>
#include <rpc/check.h>
#include <script/script.h>
#include <script/standard.h>
#include <sync.h>
#include <util/args.h>
#include <util/error.h>
#include <util/fees.h>
#include <util/rbf.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>
#include <wallet/coinselection.h>
#include <wallet/fees.h>
#include <wallet/wallet.h>
#include <wallet/wallet/write_failure.h>
#include <wallet/walletdb/txn.h>

#include <algorithm>
#include <cassert>
#include <variant>

namespace wallet {

using interfaces::FoundBlock;

namespace {

/** A tip older than this is taken for a node still catching up. */
constexpr int64_t MAX_ANTI_FEE_SNIPING_TIP_AGE = 8 * 60 * 60;
/** Virtual size assumed for spending change the wallet cannot size. */
constexpr size_t DUMMY_CHANGE_SPEND_SIZE = 91;

bool IsCurrentForAntiFeeSniping(interfaces::Chain& chain, const uint256& block_hash)
{
    if (chain.isInitialBlockDownload()) return false;
    int64_t block_time;
    CHECK_NONFATAL(chain.findBlock(block_hash, FoundBlock().time(block_time)));
    return block_time >= GetTime() - MAX_ANTI_FEE_SNIPING_TIP_AGE;
}

/** The last processed height, so that a miner reorganising the tip to take the
 *  fee gains nothing; now and then a little lower, so that transactions that
 *  were held back do not stand out. 0 while the node is not current. */
uint32_t GetLocktimeForNewTransaction(interfaces::Chain& chain, const uint256& block_hash, int block_height)
{
    uint32_t locktime = 0;
    if (IsCurrentForAntiFeeSniping(chain, block_hash)) {
        int height = block_height;
        if (GetRandInt(10) == 0) height = std::max(0, height - GetRandInt(100));
        locktime = static_cast<uint32_t>(height);
    }
    assert(locktime < LOCKTIME_THRESHOLD);
    return locktime;
}

double Percentage(const EstimationRange& range)
{
    const double total = range.totalconfirmed + range.inmempool + range.leftmempool;
    return total > 0 ? 100 * range.withintarget / total : 0.0;
}

} // namespace

bool CreateTransactionInternal(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx,
                               CAmount& nFeeRet, int& nChangePosInOut, bilingual_str& error,
                               const CCoinControl& coin_control, FeeCalculation& fee_calc_out, bool sign)
{
    AssertLockHeld(wallet.m_wallet_lock);

    CMutableTransaction txNew;
    assert(wallet.m_last_block_processed_height >= 0);
    txNew.nLockTime = GetLocktimeForNewTransaction(wallet.chain(), wallet.GetLastBlockHash(), wallet.GetLastBlockHeight());

    CoinSelectionParams params;
    params.m_avoid_partial_spends = coin_control.m_avoid_partial_spends;

    const OutputType change_type = wallet.TransactionChangeType(
        coin_control.m_change_type ? coin_control.m_change_type : wallet.m_default_change_type, recipients);
    // Returned to the pool on every exit but success.
    ReserveDestination reservedest(&wallet, change_type);

    CAmount recipients_sum = 0;
    CAmount outputs_to_subtract_fee_from = 0;
    for (const CRecipient& recipient : recipients) {
        recipients_sum += recipient.nAmount;
        if (recipient.fSubtractFeeFromAmount) ++outputs_to_subtract_fee_from;
    }
    params.m_subtract_fee_outputs = outputs_to_subtract_fee_from != 0;

    CScript scriptChange;
    // The change address is reserved (which may write its top-up and its use)
    // only once nothing can refuse the payment any more, when it is known
    // without a write: a refused payment leaves the file as it was.
    bool reserve_at_end = false;
    if (!std::holds_alternative<CNoDestination>(coin_control.m_change_destination)) {
        scriptChange = GetScriptForDestination(coin_control.m_change_destination);
    } else if (const std::optional<CTxDestination> next = reservedest.PeekDestination(/*internal=*/true)) {
        scriptChange = GetScriptForDestination(*next);
        reserve_at_end = true;
    } else {
        CTxDestination dest;
        std::string dest_err;
        if (!reservedest.GetReservedDestination(dest, /*internal=*/true, dest_err)) {
            // Matters only when change turns out to be needed.
            error = strprintf(_("Transaction needs a change address, but we can't generate it. %s"), dest_err);
        }
        scriptChange = GetScriptForDestination(dest);
        CHECK_NONFATAL(IsValidDestination(dest) != scriptChange.empty());
    }

    const CTxOut change_prototype_txout(0, scriptChange);
    params.m_change_output_size = SerializedSize(change_prototype_txout, PROTOCOL_VERSION);
    const int change_spend_size = CalculateMaximumSignedInputSize(change_prototype_txout, &wallet);
    params.m_change_spend_size =
        change_spend_size == -1 ? DUMMY_CHANGE_SPEND_SIZE : static_cast<size_t>(change_spend_size);

    params.m_discard_fee_rate = GetDiscardRate(wallet);

    FeeCalculation feeCalc;
    params.m_effective_fee_rate = GetMinimumFeeRate(wallet, coin_control, &feeCalc);
    if (coin_control.m_fee_rate && params.m_effective_fee_rate > *coin_control.m_fee_rate) {
        error = strprintf(_("Fee rate (%s) is lower than the minimum fee rate setting (%s)"),
                          coin_control.m_fee_rate->ToString(FeeEstimateMode::ZELNIT_VB),
                          params.m_effective_fee_rate.ToString(FeeEstimateMode::ZELNIT_VB));
        return false;
    }
    if (feeCalc.reason == FeeReason::FALLBACK_FEE && !wallet.m_allow_fallback_fee) {
        error = _("Fee estimation failed. Fallbackfee is disabled. Wait a few blocks or enable -fallbackfee.");
        return false;
    }

    // What spending a coin will cost later, to weigh spending it now.
    CCoinControl long_term;
    long_term.m_conf_target = wallet.chain().estimateMaxBlocks();
    params.m_long_term_fee_rate = GetMinimumFeeRate(wallet, long_term, nullptr);
    params.m_change_fee = params.m_effective_fee_rate.GetFee(params.m_change_output_size);
    params.m_cost_of_change = params.m_discard_fee_rate.GetFee(params.m_change_spend_size) + params.m_change_fee;

    // Version, both counts and lock time: the rest of a transaction without inputs.
    if (!params.m_subtract_fee_outputs) params.m_tx_noinputs_size = 11;
    const CFeeRate dust_relay_fee = wallet.chain().relayDustFee();
    for (const CRecipient& recipient : recipients) {
        const CTxOut txout(recipient.nAmount, recipient.scriptPubKey);
        if (!params.m_subtract_fee_outputs) params.m_tx_noinputs_size += SerializedSize(txout, PROTOCOL_VERSION);
        if (IsDust(txout, dust_relay_fee)) {
            error = _("Transaction amount too small");
            return false;
        }
        txNew.vout.push_back(txout);
    }

    const CAmount selection_target =
        recipients_sum + params.m_effective_fee_rate.GetFee(params.m_tx_noinputs_size);

    std::vector<COutput> available;
    wallet.AvailableCoins(available, &coin_control, 1, MAX_MONEY, MAX_MONEY, 0);
    std::set<CInputCoin> selected;
    CAmount inputs_sum = 0;
    if (!SelectCoins(wallet, available, selection_target, selected, inputs_sum, coin_control, params)) {
        error = _("Insufficient funds");
        return false;
    }

    const CAmount change_and_fee = inputs_sum - recipients_sum;
    assert(change_and_fee >= 0);
    const CTxOut change_txout(change_and_fee, scriptChange);

    if (nChangePosInOut == -1) {
        nChangePosInOut = GetRandInt(static_cast<int>(txNew.vout.size()) + 1);
    } else if (static_cast<unsigned int>(nChangePosInOut) > txNew.vout.size()) {
        error = _("Change index out of range");
        return false;
    }
    assert(nChangePosInOut != -1);
    auto change_position = txNew.vout.insert(txNew.vout.begin() + nChangePosInOut, change_txout);

    // Selection's order would tell which coins were picked how.
    std::vector<CInputCoin> inputs(selected.begin(), selected.end());
    Shuffle(inputs.begin(), inputs.end(), FastRandomContext());
    // Below final either way, so that the lock time applies.
    const uint32_t sequence = coin_control.m_replaceable.value_or(wallet.m_signal_rbf) ? MAX_ZLP125_RBF_SEQUENCE
                                                                                      : CTxIn::SEQUENCE_FINAL - 1;
    for (const CInputCoin& coin : inputs) txNew.vin.emplace_back(coin.m_outpoint, CScript(), sequence);

    SignedTxSize tx_sizes = CalculateMaximumSignedTxSize(CTransaction(txNew), &wallet, coin_control.m_include_watching);
    int64_t nBytes = tx_sizes.vsize;
    if (nBytes < 0) {
        error = _("Signing transaction failed");
        return false;
    }
    CAmount fee_needed = params.m_effective_fee_rate.GetFee(nBytes);
    nFeeRet = fee_needed;

    if (!params.m_subtract_fee_outputs) change_position->nValue -= fee_needed;

    // Change that costs more to spend than it is worth goes to the fee.
    CAmount change_amount = change_position->nValue;
    if (IsDust(*change_position, params.m_discard_fee_rate) || change_amount <= params.m_cost_of_change) {
        nChangePosInOut = -1;
        change_amount = 0;
        txNew.vout.erase(change_position);
        tx_sizes = CalculateMaximumSignedTxSize(CTransaction(txNew), &wallet, coin_control.m_include_watching);
        nBytes = tx_sizes.vsize;
        fee_needed = params.m_effective_fee_rate.GetFee(nBytes);
    }

    // Selection covered the fee, so what the change does not keep is the fee.
    assert(params.m_subtract_fee_outputs || fee_needed <= change_and_fee - change_amount);
    if (!params.m_subtract_fee_outputs) nFeeRet = change_and_fee - change_amount;

    if (params.m_subtract_fee_outputs) {
        // Negative when dropped change left more than the fee: the outputs grow.
        const CAmount to_reduce = fee_needed + change_amount - change_and_fee;
        int i = 0;
        bool first = true;
        for (const CRecipient& recipient : recipients) {
            if (i == nChangePosInOut) ++i;
            CTxOut& txout = txNew.vout[i];
            if (recipient.fSubtractFeeFromAmount) {
                txout.nValue -= to_reduce / outputs_to_subtract_fee_from;
                if (first) {
                    first = false;
                    txout.nValue -= to_reduce % outputs_to_subtract_fee_from;
                }
                if (IsDust(txout, dust_relay_fee)) {
                    error = txout.nValue < 0 ? _("The transaction amount is too small to pay the fee")
                                             : _("The transaction amount is too small to send after the fee has been deducted");
                    return false;
                }
            }
            ++i;
        }
        nFeeRet = fee_needed;
    }

    // Change needed but no change address: error holds the reason already.
    if (scriptChange.empty() && nChangePosInOut != -1) return false;

    if (sign && !wallet.SignTransaction(txNew)) {
        error = _("Signing transaction failed");
        return false;
    }

    tx = MakeTransactionRef(std::move(txNew));

    const int64_t weight = sign ? GetTransactionWeight(*tx) : tx_sizes.weight;
    if (weight > MAX_STANDARD_TX_WEIGHT) {
        error = _("Transaction too large");
        return false;
    }
    if (nFeeRet > wallet.m_default_max_tx_fee) {
        error = TransactionErrorString(TransactionError::FEE_ABOVE_MAXIMUM);
        return false;
    }
    if (gArgs.GetBoolArg("-walletrejectlongchains", DEFAULT_WALLET_REJECT_LONG_CHAINS) &&
        !wallet.chain().checkChainLimits(tx)) {
        error = _("Transaction has too long of a mempool chain");
        return false;
    }

    if (reserve_at_end) {
        CTxDestination dest;
        std::string dest_err;
        // Known to exist: only its write can fail.
        if (!reservedest.GetReservedDestination(dest, /*internal=*/true, dest_err)) {
            tx.reset();
            error = _(ADDRESS_NOT_STORED_ERROR);
            return false;
        }
        CHECK_NONFATAL(GetScriptForDestination(dest) == scriptChange);
    }
    // Used up even when the change was dropped: the address may have been seen.
    if (!reservedest.KeepDestination()) {
        tx.reset();
        error = _(ADDRESS_NOT_STORED_ERROR) + Untranslated(WriteFailureDetail(wallet.GetDatabase()));
        return false;
    }
    fee_calc_out = feeCalc;

    const EstimationRange& pass = feeCalc.estimate.pass;
    const EstimationRange& fail = feeCalc.estimate.fail;
    wallet.WalletLogPrintf("Fee Calculation: Fee:%d Bytes:%u Tgt:%d (requested %d) Reason:\"%s\" Decay %.5f: "
                           "Estimation: (%g - %g) %.2f%% %.1f/(%.1f %d mem %.1f out) "
                           "Fail: (%g - %g) %.2f%% %.1f/(%.1f %d mem %.1f out)\n",
                           nFeeRet, nBytes, feeCalc.usedTarget, feeCalc.requestedTarget,
                           StringForFeeReason(feeCalc.reason), feeCalc.estimate.decay, pass.startrange,
                           pass.endrange, Percentage(pass), pass.withintarget, pass.totalconfirmed, pass.inmempool,
                           pass.leftmempool, fail.startrange, fail.endrange, Percentage(fail), fail.withintarget,
                           fail.totalconfirmed, fail.inmempool, fail.leftmempool);
    return true;
}

bool CreateTransaction(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx,
                       CAmount& nFeeRet, int& nChangePosInOut, bilingual_str& error, const CCoinControl& coin_control,
                       FeeCalculation& fee_calc_out, bool sign, UniqueLock<RecursiveMutex>* held)
{
    if (recipients.empty()) {
        error = _("Transaction must have at least one recipient");
        return false;
    }
    if (std::any_of(recipients.begin(), recipients.end(), [](const CRecipient& r) { return r.nAmount < 0; })) {
        error = _("Transaction amounts must not be negative");
        return false;
    }

    std::optional<UniqueLock<RecursiveMutex>> own;
    if (!held) own.emplace(wallet.m_wallet_lock);
    UniqueLock<RecursiveMutex>& lock = held ? *held : *own;
    AssertLockHeld(wallet.m_wallet_lock);
    // Both attempts' change reservations and top-ups in one commit.
    WalletTxn txn(wallet.GetDatabase());
    const int nChangePosIn = nChangePosInOut;
    assert(!tx);
    const bool res = CreateTransactionInternal(wallet, recipients, tx, nFeeRet, nChangePosInOut, error, coin_control,
                                               fee_calc_out, sign);
    // A zero fee means a zero rate: grouping could not make it cheaper.
    if (res && nFeeRet > 0 && wallet.m_max_aps_fee >= 0 && !coin_control.m_avoid_partial_spends) {
        CCoinControl grouped_control = coin_control;
        grouped_control.m_avoid_partial_spends = true;
        CTransactionRef tx2;
        CAmount nFeeRet2 = 0;
        int nChangePosInOut2 = nChangePosIn;
        bilingual_str error2; // the first attempt's result stands either way
        // Signed only when taken: its checks hold for the larger estimated
        // signatures, so they hold once it is signed.
        if (CreateTransactionInternal(wallet, recipients, tx2, nFeeRet2, nChangePosInOut2, error2, grouped_control,
                                      fee_calc_out, /*sign=*/false)) {
            // Detail for coin-selection debugging; never on standard output, which
            // may be closed or full while the wallet lock is held.
            if (LogAcceptCategory(BCLog::SELECTCOINS)) {
                wallet.WalletLogPrintf("nFeeRet2 = %d\n", nFeeRet2);
                wallet.WalletLogPrintf("m_max_aps_fee = %d\n", wallet.m_max_aps_fee);
                wallet.WalletLogPrintf("nFeeRet = %d\n", nFeeRet);
            }
            bool use_aps = nFeeRet2 <= nFeeRet + wallet.m_max_aps_fee;
            if (use_aps && sign) {
                CMutableTransaction signed_tx(*tx2);
                use_aps = wallet.SignTransaction(signed_tx);
                tx2 = MakeTransactionRef(std::move(signed_tx));
            }
            wallet.WalletLogPrintf("Fee non-grouped = %lld, grouped = %lld, using %s\n", nFeeRet, nFeeRet2,
                                   use_aps ? "grouped" : "non-grouped");
            if (use_aps) {
                tx = tx2;
                nFeeRet = nFeeRet2;
                nChangePosInOut = nChangePosInOut2;
            }
        }
    }
    const bool stored = res ? wallet.CommitHoldingSpends(lock, txn, *tx) : txn.Commit();
    if (!stored && res) {
        // The change address may not be used: it is not stored as handed out.
        tx.reset();
        error = _(ADDRESS_NOT_STORED_ERROR) + Untranslated(WriteFailureDetail(wallet.GetDatabase()));
        return false;
    }
    // A refusal answers its own reason, whatever happened to the writes.
    return res;
}

} // namespace wallet
