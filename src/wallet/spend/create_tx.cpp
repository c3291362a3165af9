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
#include <coins.h>
#include <wallet/fees.h>
#include <wallet/wallet.h>
#include <wallet/wallet/write_failure.h>
#include <wallet/walletdb/txn.h>

#include <algorithm>
#include <cassert>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

namespace {

/** What the attempts of one payment read of the wallet, taken under the wallet
 *  lock and holding nothing it guards, so that selection, size estimates and
 *  signing may run with the lock let go: the listed coins, the preset picks, the
 *  spent outputs with their solving providers, the attempt limits and the
 *  managers' signing order. */
struct PaymentCoins {
    std::vector<SelectionCoin> listed;
    std::map<COutPoint, std::optional<CInputCoin>> presets;
    struct Spent {
        Coin coin;
        std::shared_ptr<const SigningProvider> provider;
    };
    std::map<COutPoint, Spent> spent;
    SelectionAttemptLimits limits;
    std::vector<ScriptPubKeyMan*> signing_order;
};

/** The coins coin_control lets a payment select, but for those another
 *  payment holds (only_txs: of those records alone). Wallet lock held. */
std::vector<COutput> SelectableCoins(const CWallet& wallet, const CCoinControl& coin_control,
                                     const std::set<uint256>* only_txs = nullptr)
{
    AssertLockHeld(wallet.m_wallet_lock);
    std::vector<COutput> coins;
    wallet.AvailableCoins(coins, &coin_control, 1, MAX_MONEY, MAX_MONEY, 0, nullptr, only_txs);
    coins.erase(std::remove_if(coins.begin(), coins.end(), [&](const COutput& c) {
                    return wallet.m_spends_in_commit.count(COutPoint(c.m_wallet_tx->GetHash(), c.m_index)) > 0;
                }),
                coins.end());
    return coins;
}

PaymentCoins TakePaymentCoins(const CWallet& wallet, const CCoinControl& coin_control)
{
    AssertLockHeld(wallet.m_wallet_lock);
    PaymentCoins coins;
    std::vector<COutput> available = SelectableCoins(wallet, coin_control);
    coins.listed = SelectionCoinsOf(wallet, available);
    std::map<CScript, std::shared_ptr<const SigningProvider>> providers;
    const auto keep = [&](const CWalletTx& wtx, uint32_t n) {
        const CTxOut& txout = wtx.tx->vout[n];
        auto provider = providers.find(txout.scriptPubKey);
        if (provider == providers.end()) {
            provider = providers.emplace(txout.scriptPubKey, wallet.GetSolvingProvider(txout.scriptPubKey)).first;
        }
        coins.spent[COutPoint(wtx.GetHash(), n)] = {Coin(txout, wtx.m_confirm.block_height, wtx.IsCoinBase()),
                                                    provider->second};
    };
    for (const COutput& output : available) keep(*output.m_wallet_tx, static_cast<uint32_t>(output.m_index));
    std::vector<COutPoint> selected;
    coin_control.ListSelectedInputs(selected);
    for (const COutPoint& outpoint : selected) {
        coins.presets[outpoint] = PresetCoinOf(wallet, outpoint);
        if (coins.presets[outpoint]) keep(wallet.mapWallet.at(outpoint.hash), outpoint.n);
    }
    coins.limits = SelectionLimitsOf(wallet);
    coins.signing_order = wallet.SigningOrder();
    return coins;
}

/** The spent outputs of tx's inputs, in order, with their providers; false when
 *  one is not among coins. */
bool SpentOutputs(const PaymentCoins& coins, const CMutableTransaction& tx, std::vector<CTxOut>& txouts,
                  std::vector<const SigningProvider*>& providers, std::map<COutPoint, Coin>* signing = nullptr)
{
    for (const CTxIn& in : tx.vin) {
        const auto it = coins.spent.find(in.prevout);
        if (it == coins.spent.end()) return false;
        txouts.push_back(it->second.coin.out);
        providers.push_back(it->second.provider.get());
        if (signing) (*signing)[in.prevout] = it->second.coin;
    }
    return true;
}

SignedTxSize MaximumSignedSize(const CWallet& wallet, const PaymentCoins& coins, const CMutableTransaction& tx,
                               bool use_max_sig)
{
    std::vector<CTxOut> txouts;
    std::vector<const SigningProvider*> providers;
    // Without the previous transaction nothing is known of the script to sign.
    if (!SpentOutputs(coins, tx, txouts, providers)) return {};
    return CalculateMaximumSignedTxSize(CTransaction(tx), wallet, txouts, providers, use_max_sig);
}

/** One attempt at a payment, from what it settles under the wallet lock to the
 *  transaction it makes and the change address it keeps. */
struct Attempt {
    Attempt(CWallet& wallet, OutputType change_type, int change_pos)
        : reservedest(&wallet, change_type), change_pos(change_pos)
    {
    }

    CMutableTransaction tx;
    CoinSelectionParams params;
    ReserveDestination reservedest;
    CScript change_script;
    /** The peeked change address is reserved only at the end. */
    bool reserve_at_end{false};
    FeeCalculation fee_calc;
    CAmount recipients_sum{0};
    CAmount outputs_to_subtract_fee_from{0};
    CAmount selection_target{0};
    CFeeRate dust_relay_fee;
    uint32_t sequence{0};
    CAmount max_tx_fee{0};
    bool reject_long_chains{false};

    bilingual_str error;
    CAmount fee{0};
    int change_pos;
    int64_t bytes{-1};
    SignedTxSize sizes;
    CTransactionRef made;
};

enum class Prepared { OK, REFUSED, WOULD_WRITE };

/** What the attempt settles under the wallet lock: lock time, change address
 *  (peeked ahead places past the next one, for an attempt made after others
 *  reserved theirs), fee rates, outputs. REFUSED with error set; WOULD_WRITE
 *  when not may_write and the change address is known only by reserving it. */
Prepared Prepare(CWallet& wallet, const std::vector<CRecipient>& recipients, const CCoinControl& coin_control,
                 unsigned int ahead, bool may_write, Attempt& a)
{
    AssertLockHeld(wallet.m_wallet_lock);
    assert(wallet.m_last_block_processed_height >= 0);
    a.tx.nLockTime = GetLocktimeForNewTransaction(wallet.chain(), wallet.GetLastBlockHash(), wallet.GetLastBlockHeight());
    CoinSelectionParams& params = a.params;
    params.m_avoid_partial_spends = coin_control.m_avoid_partial_spends;

    for (const CRecipient& recipient : recipients) {
        a.recipients_sum += recipient.nAmount;
        if (recipient.fSubtractFeeFromAmount) ++a.outputs_to_subtract_fee_from;
    }
    params.m_subtract_fee_outputs = a.outputs_to_subtract_fee_from != 0;

    // The change address is reserved (which may write its top-up and its use)
    // only once nothing can refuse the payment any more, when it is known
    // without a write: a refused payment leaves the file as it was.
    if (!std::holds_alternative<CNoDestination>(coin_control.m_change_destination)) {
        a.change_script = GetScriptForDestination(coin_control.m_change_destination);
    } else if (const std::optional<CTxDestination> next = a.reservedest.PeekDestination(/*internal=*/true, ahead)) {
        a.change_script = GetScriptForDestination(*next);
        a.reserve_at_end = true;
    } else if (!may_write || ahead > 0) {
        return Prepared::WOULD_WRITE;
    } else {
        CTxDestination dest;
        std::string dest_err;
        if (!a.reservedest.GetReservedDestination(dest, /*internal=*/true, dest_err)) {
            // Matters only when change turns out to be needed.
            a.error = strprintf(_("Transaction needs a change address, but we can't generate it. %s"), dest_err);
        }
        a.change_script = GetScriptForDestination(dest);
        CHECK_NONFATAL(IsValidDestination(dest) != a.change_script.empty());
    }

    const CTxOut change_prototype_txout(0, a.change_script);
    params.m_change_output_size = SerializedSize(change_prototype_txout, PROTOCOL_VERSION);
    const int change_spend_size = CalculateMaximumSignedInputSize(change_prototype_txout, &wallet);
    params.m_change_spend_size =
        change_spend_size == -1 ? DUMMY_CHANGE_SPEND_SIZE : static_cast<size_t>(change_spend_size);

    params.m_discard_fee_rate = GetDiscardRate(wallet);

    params.m_effective_fee_rate = GetMinimumFeeRate(wallet, coin_control, &a.fee_calc);
    if (coin_control.m_fee_rate && params.m_effective_fee_rate > *coin_control.m_fee_rate) {
        a.error = strprintf(_("Fee rate (%s) is lower than the minimum fee rate setting (%s)"),
                            coin_control.m_fee_rate->ToString(FeeEstimateMode::ZELNIT_VB),
                            params.m_effective_fee_rate.ToString(FeeEstimateMode::ZELNIT_VB));
        return Prepared::REFUSED;
    }
    if (a.fee_calc.reason == FeeReason::FALLBACK_FEE && !wallet.m_allow_fallback_fee) {
        a.error = _("Fee estimation failed. Fallbackfee is disabled. Wait a few blocks or enable -fallbackfee.");
        return Prepared::REFUSED;
    }

    // What spending a coin will cost later, to weigh spending it now.
    CCoinControl long_term;
    long_term.m_conf_target = wallet.chain().estimateMaxBlocks();
    params.m_long_term_fee_rate = GetMinimumFeeRate(wallet, long_term, nullptr);
    params.m_change_fee = params.m_effective_fee_rate.GetFee(params.m_change_output_size);
    params.m_cost_of_change = params.m_discard_fee_rate.GetFee(params.m_change_spend_size) + params.m_change_fee;

    // Version, both counts and lock time: the rest of a transaction without inputs.
    if (!params.m_subtract_fee_outputs) params.m_tx_noinputs_size = 11;
    a.dust_relay_fee = wallet.chain().relayDustFee();
    for (const CRecipient& recipient : recipients) {
        const CTxOut txout(recipient.nAmount, recipient.scriptPubKey);
        if (!params.m_subtract_fee_outputs) params.m_tx_noinputs_size += SerializedSize(txout, PROTOCOL_VERSION);
        if (IsDust(txout, a.dust_relay_fee)) {
            a.error = _("Transaction amount too small");
            return Prepared::REFUSED;
        }
        a.tx.vout.push_back(txout);
    }

    a.selection_target = a.recipients_sum + params.m_effective_fee_rate.GetFee(params.m_tx_noinputs_size);
    // Below final either way, so that the lock time applies.
    a.sequence = coin_control.m_replaceable.value_or(wallet.m_signal_rbf) ? MAX_ZLP125_RBF_SEQUENCE
                                                                         : CTxIn::SEQUENCE_FINAL - 1;
    a.max_tx_fee = wallet.m_default_max_tx_fee;
    a.reject_long_chains = gArgs.GetBoolArg("-walletrejectlongchains", DEFAULT_WALLET_REJECT_LONG_CHAINS);
    return Prepared::OK;
}

/** Tells a test where a payment is. */
void Stage(const CWallet& wallet, const std::string& name)
{
    if (wallet.m_payment_stage_hook_for_test) wallet.m_payment_stage_hook_for_test(name);
}

/** Selection, change, fee and the fee's deduction, on coins alone: needs no
 *  lock of the wallet's. False with the attempt's error set. */
bool Build(const CWallet& wallet, const PaymentCoins& coins, const std::vector<CRecipient>& recipients,
           const CCoinControl& coin_control, Attempt& a)
{
    Stage(wallet, "selection");
    CoinSelectionParams& params = a.params;
    CMutableTransaction& txNew = a.tx;
    std::set<CInputCoin> selected;
    CAmount inputs_sum = 0;
    const PresetCoinLookup presets = [&coins](const COutPoint& outpoint) -> std::optional<CInputCoin> {
        const auto it = coins.presets.find(outpoint);
        return it == coins.presets.end() ? std::nullopt : it->second;
    };
    if (!SelectCoins(coins.listed, a.selection_target, selected, inputs_sum, coin_control, params, presets, coins.limits)) {
        a.error = _("Insufficient funds");
        return false;
    }

    const CAmount change_and_fee = inputs_sum - a.recipients_sum;
    assert(change_and_fee >= 0);
    const CTxOut change_txout(change_and_fee, a.change_script);

    if (a.change_pos == -1) {
        a.change_pos = GetRandInt(static_cast<int>(txNew.vout.size()) + 1);
    } else if (static_cast<unsigned int>(a.change_pos) > txNew.vout.size()) {
        a.error = _("Change index out of range");
        return false;
    }
    assert(a.change_pos != -1);
    auto change_position = txNew.vout.insert(txNew.vout.begin() + a.change_pos, change_txout);

    // Selection's order would tell which coins were picked how.
    std::vector<CInputCoin> inputs(selected.begin(), selected.end());
    Shuffle(inputs.begin(), inputs.end(), FastRandomContext());
    for (const CInputCoin& coin : inputs) txNew.vin.emplace_back(coin.m_outpoint, CScript(), a.sequence);

    a.sizes = MaximumSignedSize(wallet, coins, txNew, coin_control.m_include_watching);
    a.bytes = a.sizes.vsize;
    if (a.bytes < 0) {
        a.error = _("Signing transaction failed");
        return false;
    }
    CAmount fee_needed = params.m_effective_fee_rate.GetFee(a.bytes);
    a.fee = fee_needed;

    if (!params.m_subtract_fee_outputs) change_position->nValue -= fee_needed;

    // Change that costs more to spend than it is worth goes to the fee.
    CAmount change_amount = change_position->nValue;
    if (IsDust(*change_position, params.m_discard_fee_rate) || change_amount <= params.m_cost_of_change) {
        a.change_pos = -1;
        change_amount = 0;
        txNew.vout.erase(change_position);
        a.sizes = MaximumSignedSize(wallet, coins, txNew, coin_control.m_include_watching);
        a.bytes = a.sizes.vsize;
        fee_needed = params.m_effective_fee_rate.GetFee(a.bytes);
    }

    // Selection covered the fee, so what the change does not keep is the fee.
    assert(params.m_subtract_fee_outputs || fee_needed <= change_and_fee - change_amount);
    if (!params.m_subtract_fee_outputs) a.fee = change_and_fee - change_amount;

    if (params.m_subtract_fee_outputs) {
        // Negative when dropped change left more than the fee: the outputs grow.
        const CAmount to_reduce = fee_needed + change_amount - change_and_fee;
        int i = 0;
        bool first = true;
        for (const CRecipient& recipient : recipients) {
            if (i == a.change_pos) ++i;
            CTxOut& txout = txNew.vout[i];
            if (recipient.fSubtractFeeFromAmount) {
                txout.nValue -= to_reduce / a.outputs_to_subtract_fee_from;
                if (first) {
                    first = false;
                    txout.nValue -= to_reduce % a.outputs_to_subtract_fee_from;
                }
                if (IsDust(txout, a.dust_relay_fee)) {
                    a.error = txout.nValue < 0 ? _("The transaction amount is too small to pay the fee")
                                               : _("The transaction amount is too small to send after the fee has been deducted");
                    return false;
                }
            }
            ++i;
        }
        a.fee = fee_needed;
    }

    // Change needed but no change address: error holds the reason already.
    return !(a.change_script.empty() && a.change_pos != -1);
}

/** Signs the built transaction through sign unless that is null (or the
 *  transaction is signed already), then the weight, maximum-fee and
 *  mempool-chain checks. False with the attempt's error set. */
bool Complete(const CWallet& wallet, const std::function<bool(CMutableTransaction&)>& sign, Attempt& a)
{
    if (sign && !sign(a.tx)) {
        a.error = _("Signing transaction failed");
        return false;
    }
    a.made = MakeTransactionRef(a.tx);
    const int64_t weight = sign ? GetTransactionWeight(*a.made) : a.sizes.weight;
    if (weight > MAX_STANDARD_TX_WEIGHT) {
        a.error = _("Transaction too large");
        return false;
    }
    if (a.fee > a.max_tx_fee) {
        a.error = TransactionErrorString(TransactionError::FEE_ABOVE_MAXIMUM);
        return false;
    }
    if (a.reject_long_chains && !wallet.chain().checkChainLimits(a.made)) {
        a.error = _("Transaction has too long of a mempool chain");
        return false;
    }
    return true;
}

/** Reserves and keeps the change address under the wallet lock, and logs the fee. */
bool Finish(CWallet& wallet, Attempt& a, FeeCalculation& fee_calc_out)
{
    AssertLockHeld(wallet.m_wallet_lock);
    if (a.reserve_at_end) {
        CTxDestination dest;
        std::string dest_err;
        // Known to exist: only its write can fail.
        if (!a.reservedest.GetReservedDestination(dest, /*internal=*/true, dest_err)) {
            a.made.reset();
            a.error = _(ADDRESS_NOT_STORED_ERROR);
            return false;
        }
        CHECK_NONFATAL(GetScriptForDestination(dest) == a.change_script);
    }
    // Used up even when the change was dropped: the address may have been seen.
    if (!a.reservedest.KeepDestination()) {
        a.made.reset();
        a.error = _(ADDRESS_NOT_STORED_ERROR) + Untranslated(WriteFailureDetail(wallet.GetDatabase()));
        return false;
    }
    fee_calc_out = a.fee_calc;

    const FeeCalculation& feeCalc = a.fee_calc;
    const EstimationRange& pass = feeCalc.estimate.pass;
    const EstimationRange& fail = feeCalc.estimate.fail;
    wallet.WalletLogPrintf("Fee Calculation: Fee:%d Bytes:%u Tgt:%d (requested %d) Reason:\"%s\" Decay %.5f: "
                           "Estimation: (%g - %g) %.2f%% %.1f/(%.1f %d mem %.1f out) "
                           "Fail: (%g - %g) %.2f%% %.1f/(%.1f %d mem %.1f out)\n",
                           a.fee, a.bytes, feeCalc.usedTarget, feeCalc.requestedTarget,
                           StringForFeeReason(feeCalc.reason), feeCalc.estimate.decay, pass.startrange,
                           pass.endrange, Percentage(pass), pass.withintarget, pass.totalconfirmed, pass.inmempool,
                           pass.leftmempool, fail.startrange, fail.endrange, Percentage(fail), fail.withintarget,
                           fail.totalconfirmed, fail.inmempool, fail.leftmempool);
    return true;
}

/** Whether the grouped attempt (fee2) replaces the first (fee), as logged. */
bool GroupedIsCheaper(const CWallet& wallet, CAmount fee, CAmount fee2)
{
    // Detail for coin-selection debugging; never on standard output, which
    // may be closed or full while the wallet lock is held.
    if (LogAcceptCategory(BCLog::SELECTCOINS)) {
        wallet.WalletLogPrintf("nFeeRet2 = %d\n", fee2);
        wallet.WalletLogPrintf("m_max_aps_fee = %d\n", wallet.m_max_aps_fee);
        wallet.WalletLogPrintf("nFeeRet = %d\n", fee);
    }
    return fee2 <= fee + wallet.m_max_aps_fee;
}

void LogGroupedChoice(const CWallet& wallet, CAmount fee, CAmount fee2, bool use_aps)
{
    wallet.WalletLogPrintf("Fee non-grouped = %lld, grouped = %lld, using %s\n", fee, fee2,
                           use_aps ? "grouped" : "non-grouped");
}

/** Whether every input of tx is still listed spendable under coin_control as
 *  when the coins were taken: not spent, locked, held by another payment's
 *  commit, conflicted, abandoned or out of the mempool since. Wallet lock held. */
bool StillSpendable(const CWallet& wallet, const CCoinControl& coin_control, const CMutableTransaction& tx)
{
    AssertLockHeld(wallet.m_wallet_lock);
    std::set<uint256> txids;
    for (const CTxIn& in : tx.vin) txids.insert(in.prevout.hash);
    const std::vector<COutput> relisted = SelectableCoins(wallet, coin_control, &txids);
    std::set<COutPoint> spendable;
    for (const COutput& c : relisted) {
        if (c.m_spendable) spendable.emplace(c.m_wallet_tx->GetHash(), static_cast<uint32_t>(c.m_index));
    }
    return std::all_of(tx.vin.begin(), tx.vin.end(), [&](const CTxIn& in) { return spendable.count(in.prevout) > 0; });
}

/** Commits the change reservations, the coins of tx (when res: made) held back
 *  from other selections meanwhile; res, or false when the commit failed. */
bool CommitReservations(CWallet& wallet, UniqueLock<WalletLock>& lock, WalletTxn& txn, bool res,
                        CTransactionRef& tx, bilingual_str& error)
{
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

/** Tries on a payment with its coins picked and its transactions signed while
 *  the wallet lock is let go. */
constexpr int OFF_LOCK_TRIES = 3;

enum class OffLock { PAID, REFUSED, CHANGED, NOT_HERE };

/** The payment of CreateTransaction with selection and signing done with lock
 *  (the caller's only hold of the wallet lock, or the lock stays) let go: the
 *  coins and settings taken under it first; under it again, the chosen coins
 *  and change addresses checked to be as they were (CHANGED when not, for a try
 *  on fresh coins), then reserved and committed as on the locked path. NOT_HERE
 *  when the payment needs the locked path: a write before the end, preset
 *  picks, or signing that plain descriptor managers cannot do. */
OffLock PayOffLock(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx, CAmount& nFeeRet,
                   int& nChangePosInOut, bilingual_str& error, const CCoinControl& coin_control,
                   FeeCalculation& fee_calc_out, bool sign, UniqueLock<WalletLock>& lock)
{
    AssertLockHeld(wallet.m_wallet_lock);
    if (coin_control.HasSelectedInputs()) return OffLock::NOT_HERE;
    const OutputType change_type = wallet.TransactionChangeType(
        coin_control.m_change_type ? coin_control.m_change_type : wallet.m_default_change_type, recipients);
    auto first = std::make_unique<Attempt>(wallet, change_type, nChangePosInOut);
    switch (Prepare(wallet, recipients, coin_control, /*ahead=*/0, /*may_write=*/false, *first)) {
    case Prepared::OK: break;
    case Prepared::WOULD_WRITE: return OffLock::NOT_HERE;
    case Prepared::REFUSED: error = first->error; return OffLock::REFUSED;
    }
    // The grouped attempt's change address is the one after the first's.
    CCoinControl grouped_control = coin_control;
    grouped_control.m_avoid_partial_spends = true;
    std::unique_ptr<Attempt> grouped;
    if (wallet.m_max_aps_fee >= 0 && !coin_control.m_avoid_partial_spends) {
        grouped = std::make_unique<Attempt>(wallet, change_type, nChangePosInOut);
        if (Prepare(wallet, recipients, grouped_control, first->reserve_at_end ? 1 : 0, /*may_write=*/false, *grouped) !=
            Prepared::OK) {
            return OffLock::NOT_HERE;
        }
    }
    const PaymentCoins coins = TakePaymentCoins(wallet, coin_control);

    bool res = false, res2 = false, use_aps = false, signed_all = true;
    {
        KeyUseHold key_use(wallet);
        lock.unlock();
        // Taken again (the hold on the keys ended first) whatever happens here.
        struct Relock {
            UniqueLock<WalletLock>& lock;
            KeyUseHold& key_use;
            ~Relock()
            {
                key_use.Release();
                lock.lock();
            }
        } relock{lock, key_use};
        const auto sign_off_lock = [&](Attempt& a) {
            std::vector<CTxOut> txouts;
            std::vector<const SigningProvider*> providers;
            std::map<COutPoint, Coin> spent;
            Stage(wallet, "signing");
            return SpentOutputs(coins, a.tx, txouts, providers, &spent) &&
                   wallet.SignWithoutLock(a.tx, coins.signing_order, spent);
        };
        const auto signed_already = [](CMutableTransaction&) { return true; };
        res = Build(wallet, coins, recipients, coin_control, *first);
        if (res && sign && !sign_off_lock(*first)) signed_all = false;
        if (res && signed_all) {
            res = Complete(wallet, sign ? std::function<bool(CMutableTransaction&)>(signed_already) : nullptr, *first);
        }
        // A zero fee means a zero rate: grouping could not make it cheaper.
        if (res && first->fee > 0 && grouped) {
            res2 = Build(wallet, coins, recipients, grouped_control, *grouped) && Complete(wallet, nullptr, *grouped);
            if (res2) {
                use_aps = GroupedIsCheaper(wallet, first->fee, grouped->fee);
                // Signed only when taken: its checks hold for the larger estimated
                // signatures, so they hold once it is signed.
                if (use_aps && sign && !sign_off_lock(*grouped)) signed_all = false;
                if (use_aps && sign) grouped->made = MakeTransactionRef(grouped->tx);
            }
        }
    }
    if (!signed_all) return OffLock::NOT_HERE;
    if (!res) {
        tx = first->made;
        nChangePosInOut = first->change_pos;
        nFeeRet = first->fee;
        error = first->error;
        return OffLock::REFUSED;
    }
    if (!StillSpendable(wallet, coin_control, first->tx) || (use_aps && !StillSpendable(wallet, coin_control, grouped->tx))) {
        return OffLock::CHANGED;
    }
    // Another payment may have reserved the peeked change addresses meanwhile.
    const auto peeked = [&](const Attempt& a, unsigned int ahead) {
        const std::optional<CTxDestination> next = a.reservedest.PeekDestination(/*internal=*/true, ahead);
        return next && GetScriptForDestination(*next) == a.change_script;
    };
    if ((first->reserve_at_end && !peeked(*first, 0)) ||
        (res2 && grouped->reserve_at_end && !peeked(*grouped, first->reserve_at_end ? 1 : 0))) {
        return OffLock::CHANGED;
    }

    // Both attempts' change reservations and top-ups in one commit.
    WalletTxn txn(wallet.GetDatabase());
    res = Finish(wallet, *first, fee_calc_out);
    Attempt* taken = first.get();
    if (res && res2) {
        if (Finish(wallet, *grouped, fee_calc_out)) {
            LogGroupedChoice(wallet, first->fee, grouped->fee, use_aps);
            if (use_aps) taken = grouped.get();
        }
    }
    tx = taken->made;
    nFeeRet = taken->fee;
    nChangePosInOut = taken->change_pos;
    if (!res) error = taken->error;
    // What a failed reservation left reserved goes back within this commit.
    first.reset();
    grouped.reset();
    return CommitReservations(wallet, lock, txn, res, tx, error) ? OffLock::PAID : OffLock::REFUSED;
}

} // namespace

bool CreateTransactionInternal(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx,
                               CAmount& nFeeRet, int& nChangePosInOut, bilingual_str& error,
                               const CCoinControl& coin_control, FeeCalculation& fee_calc_out, bool sign)
{
    AssertLockHeld(wallet.m_wallet_lock);
    const OutputType change_type = wallet.TransactionChangeType(
        coin_control.m_change_type ? coin_control.m_change_type : wallet.m_default_change_type, recipients);
    // Returned to the pool on every exit but success.
    Attempt a(wallet, change_type, nChangePosInOut);
    const auto done = [&](bool res) {
        tx = a.made;
        nFeeRet = a.fee;
        nChangePosInOut = a.change_pos;
        if (!a.error.empty()) error = a.error;
        return res;
    };
    if (Prepare(wallet, recipients, coin_control, /*ahead=*/0, /*may_write=*/true, a) != Prepared::OK) return done(false);
    const PaymentCoins coins = TakePaymentCoins(wallet, coin_control);
    if (!Build(wallet, coins, recipients, coin_control, a)) return done(false);
    const auto sign_locked = [&wallet](CMutableTransaction& mtx) {
        Stage(wallet, "signing");
        return wallet.SignTransaction(mtx);
    };
    if (!Complete(wallet, sign ? std::function<bool(CMutableTransaction&)>(sign_locked) : nullptr, a)) return done(false);
    return done(Finish(wallet, a, fee_calc_out));
}

bool CreateTransaction(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx,
                       CAmount& nFeeRet, int& nChangePosInOut, bilingual_str& error, const CCoinControl& coin_control,
                       FeeCalculation& fee_calc_out, bool sign, UniqueLock<WalletLock>* held)
{
    if (recipients.empty()) {
        error = _("Transaction must have at least one recipient");
        return false;
    }
    if (std::any_of(recipients.begin(), recipients.end(), [](const CRecipient& r) { return r.nAmount < 0; })) {
        error = _("Transaction amounts must not be negative");
        return false;
    }

    std::optional<UniqueLock<WalletLock>> own;
    if (!held) own.emplace(wallet.m_wallet_lock);
    UniqueLock<WalletLock>& lock = held ? *held : *own;
    AssertLockHeld(wallet.m_wallet_lock);
    assert(!tx);
    // Other calls on the wallet go on while coins are picked and signed for;
    // when they change what was picked, the payment starts again on fresh coins,
    // and in the end goes the locked way.
    // Each try holds the keys only until it takes the wallet lock back: a lock
    // (walletlock, the unlock's end, encryption) may come in between, and what
    // signs after it would fail as a lack of funds.
    const bool began_unlocked = !wallet.IsLocked();
    const auto locked_since = [&] {
        if (!sign || !began_unlocked || !wallet.IsLocked()) return false;
        error = _(WALLET_LOCKED_ERROR);
        return true;
    };
    // A payment made while others commit is made on the wallet after them, when
    // it can wait for them: their change may be what funds it.
    const auto await_commits = [&] {
        if (held) wallet.AwaitSpendsInCommit(*held);
    };
    for (int i = 0; i < OFF_LOCK_TRIES; ++i) {
        await_commits();
        if (locked_since()) return false;
        const OffLock paid = PayOffLock(wallet, recipients, tx, nFeeRet, nChangePosInOut, error, coin_control,
                                        fee_calc_out, sign, lock);
        if (paid == OffLock::PAID) return true;
        if (paid == OffLock::REFUSED) return false;
        if (paid == OffLock::NOT_HERE) break;
    }
    await_commits();
    if (locked_since()) return false;

    // Both attempts' change reservations and top-ups in one commit.
    WalletTxn txn(wallet.GetDatabase());
    const int nChangePosIn = nChangePosInOut;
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
            bool use_aps = GroupedIsCheaper(wallet, nFeeRet, nFeeRet2);
            if (use_aps && sign) {
                CMutableTransaction signed_tx(*tx2);
                use_aps = wallet.SignTransaction(signed_tx);
                tx2 = MakeTransactionRef(std::move(signed_tx));
            }
            LogGroupedChoice(wallet, nFeeRet, nFeeRet2, use_aps);
            if (use_aps) {
                tx = tx2;
                nFeeRet = nFeeRet2;
                nChangePosInOut = nChangePosInOut2;
            }
        }
    }
    return CommitReservations(wallet, lock, txn, res, tx, error);
}

} // namespace wallet
