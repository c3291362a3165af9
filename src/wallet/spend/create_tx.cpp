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
#include <wallet/wallet/held_spends.h>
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
    /** The change other payments in flight brought as the coins were taken. */
    HeldCoins::ChangeToCome to_come;
};

/** The coins coin_control lets the payment of holder self select, but for
 *  those another payment picked or holds (only_txs: of those records alone).
 *  Wallet lock held. */
std::vector<COutput> SelectableCoins(const CWallet& wallet, const CCoinControl& coin_control, HeldCoins::Holder self,
                                     const std::set<uint256>* only_txs = nullptr)
{
    AssertLockHeld(wallet.m_wallet_lock);
    std::vector<COutput> coins;
    wallet.AvailableCoins(coins, &coin_control, 1, MAX_MONEY, MAX_MONEY, 0, nullptr, only_txs);
    coins.erase(std::remove_if(coins.begin(), coins.end(), [&](const COutput& c) {
                    return wallet.m_held_coins.HeldByOther(COutPoint(c.m_wallet_tx->GetHash(), c.m_index), self);
                }),
                coins.end());
    return coins;
}

PaymentCoins TakePaymentCoins(const CWallet& wallet, const CCoinControl& coin_control, HeldCoins::Holder self)
{
    AssertLockHeld(wallet.m_wallet_lock);
    PaymentCoins coins;
    std::vector<COutput> available = SelectableCoins(wallet, coin_control, self);
    coins.listed = SelectionCoinsOf(wallet, available);
    std::map<CScript, std::shared_ptr<const SigningProvider>> providers;
    const auto keep = [&](const CWalletTx& wtx, uint32_t n) {
        const CTxOut& txout = wtx.tx->vout[n];
        auto provider = providers.find(txout.scriptPubKey);
        if (provider == providers.end()) {
            provider = providers.emplace(txout.scriptPubKey, wallet.m_script_facts.Get(wallet, txout.scriptPubKey).provider).first;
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
    coins.to_come = wallet.m_held_coins.ChangeToComeBesides(self);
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
    /** tx as Prepare leaves it, and the change position asked: each Build starts from them. */
    CMutableTransaction prepared;
    int change_pos_asked{-1};
    CoinSelectionParams params;
    ReserveDestination reservedest;
    CScript change_script;
    FeeCalculation fee_calc;
    CAmount recipients_sum{0};
    CAmount outputs_to_subtract_fee_from{0};
    CAmount selection_target{0};
    CFeeRate dust_relay_fee;
    uint32_t sequence{0};
    CAmount max_tx_fee{0};
    bool reject_long_chains{false};

    bilingual_str error;
    /** Build found too few coins. */
    bool short_of_funds{false};
    CAmount fee{0};
    int change_pos;
    int64_t bytes{-1};
    SignedTxSize sizes;
    CTransactionRef made;
};

enum class Prepared { OK, REFUSED, WOULD_WRITE };

/** The fee rates of one try of a payment, asked of the estimator once: both its
 *  attempts are built and weighed at them (the grouped one differs only in its
 *  grouping and change address, which no rate depends on). */
struct TryRates {
    CFeeRate discard;
    CFeeRate effective;
    FeeCalculation fee_calc;
    /** What spending a coin will cost later, to weigh spending it now. */
    CFeeRate long_term;
};

TryRates RatesOf(const CWallet& wallet, const CCoinControl& coin_control)
{
    TryRates rates;
    rates.discard = GetDiscardRate(wallet);
    rates.effective = GetMinimumFeeRate(wallet, coin_control, &rates.fee_calc);
    CCoinControl long_term;
    long_term.m_conf_target = wallet.chain().estimateMaxBlocks();
    rates.long_term = GetMinimumFeeRate(wallet, long_term, nullptr);
    return rates;
}

/** What the attempt settles under the wallet lock: lock time, change address
 *  (reserved in memory when that writes nothing: no other payment gets it),
 *  fee rates (the try's: asked into rates when it has none yet), outputs.
 *  REFUSED with error set; WOULD_WRITE when not may_write and the change
 *  address can be reserved only with a write. */
Prepared Prepare(CWallet& wallet, const std::vector<CRecipient>& recipients, const CCoinControl& coin_control,
                 std::optional<TryRates>& try_rates, bool may_write, Attempt& a)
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

    // The change address's use (and its top-up) is written only once nothing
    // can refuse the payment any more, when it can be reserved without a write:
    // a refused payment leaves the file as it was.
    CTxDestination reserved;
    if (!std::holds_alternative<CNoDestination>(coin_control.m_change_destination)) {
        a.change_script = GetScriptForDestination(coin_control.m_change_destination);
    } else if (a.reservedest.ReserveWithoutWrite(reserved, /*internal=*/true)) {
        a.change_script = GetScriptForDestination(reserved);
    } else if (!may_write) {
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

    if (!try_rates) try_rates = RatesOf(wallet, coin_control);
    const TryRates& rates = *try_rates;
    params.m_discard_fee_rate = rates.discard;
    params.m_effective_fee_rate = rates.effective;
    a.fee_calc = rates.fee_calc;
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

    params.m_long_term_fee_rate = rates.long_term;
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
    a.prepared = a.tx;
    a.change_pos_asked = a.change_pos;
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
    a.tx = a.prepared;
    a.change_pos = a.change_pos_asked;
    a.short_of_funds = false;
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
        a.short_of_funds = true;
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

/** Keeps the change address reserved (in change, a's own unless given) under
 *  the wallet lock, and logs the fee. */
bool Finish(CWallet& wallet, Attempt& a, FeeCalculation& fee_calc_out, ReserveDestination* change = nullptr)
{
    AssertLockHeld(wallet.m_wallet_lock);
    // Used up even when the change was dropped: the address may have been seen.
    if (!(change ? *change : a.reservedest).KeepDestination()) {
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
 *  when the coins were taken: not spent, locked, taken over by another
 *  payment's commit, conflicted, abandoned or out of the mempool since. Wallet
 *  lock held. */
bool StillSpendable(const CWallet& wallet, const CCoinControl& coin_control, const CMutableTransaction& tx,
                    HeldCoins::Holder self)
{
    AssertLockHeld(wallet.m_wallet_lock);
    std::set<uint256> txids;
    for (const CTxIn& in : tx.vin) txids.insert(in.prevout.hash);
    const std::vector<COutput> relisted = SelectableCoins(wallet, coin_control, self, &txids);
    std::set<COutPoint> spendable;
    for (const COutput& c : relisted) {
        if (c.m_spendable) spendable.emplace(c.m_wallet_tx->GetHash(), static_cast<uint32_t>(c.m_index));
    }
    return std::all_of(tx.vin.begin(), tx.vin.end(), [&](const CTxIn& in) { return spendable.count(in.prevout) > 0; });
}

std::vector<COutPoint> InputsOf(const CMutableTransaction& tx)
{
    std::vector<COutPoint> coins;
    coins.reserve(tx.vin.size());
    for (const CTxIn& in : tx.vin) coins.push_back(in.prevout);
    return coins;
}

CAmount ChangeAmount(const CTransaction& tx, int change_pos) { return change_pos < 0 ? 0 : tx.vout[change_pos].nValue; }
CAmount ChangeOf(const Attempt& a) { return a.change_pos < 0 ? 0 : a.tx.vout[a.change_pos].nValue; }

/** Builds a on coins and picks its inputs for the payment (picks): an input
 *  another payment picked or holds first leaves coins, and a is built again
 *  on what is left, so that payments at once choose apart and none signs for
 *  coins another spends. An input given by hand is not picked. False with a's
 *  error set when a cannot be built. */
bool BuildAndPick(const CWallet& wallet, PaymentCoins& coins, const std::vector<CRecipient>& recipients,
                  const CCoinControl& coin_control, Attempt& a, HeldSpends& picks)
{
    for (;;) {
        if (!Build(wallet, coins, recipients, coin_control, a)) return false;
        std::set<COutPoint> taken;
        if (picks.TryPick(InputsOf(a.tx), ChangeOf(a), taken)) return true;
        const size_t listed = coins.listed.size();
        coins.listed.erase(std::remove_if(coins.listed.begin(), coins.listed.end(),
                                          [&](const SelectionCoin& c) { return taken.count(c.coin.m_outpoint) > 0; }),
                           coins.listed.end());
        if (coins.listed.size() == listed) return true;
    }
}

/** A payment short of funds waits for no more than this many payments in turn:
 *  one that others keep taking the change from before it gets it gives up. */
constexpr int MAX_CHANGE_WAITS = 100;

/** The payments in flight that a payment short of funds on coins waits for:
 *  those that brought change as the coins were taken or bring it now (one
 *  that ended since brought its change in, which fresh coins will hold), when
 *  it may spend unconfirmed change and its coins and all that change together
 *  reach target; none, when even so it could not be funded (then it is refused
 *  at once). */
std::vector<HeldCoins::Holder> ChangeToWaitFor(const CWallet& wallet, const CCoinControl& coin_control,
                                               HeldCoins::Holder self, const PaymentCoins& coins, CAmount target)
{
    if (!coins.limits.spend_zero_conf_change || coin_control.m_min_depth > 0) return {};
    HeldCoins::ChangeToCome to_come = coins.to_come;
    for (const auto& [holder, change] : wallet.m_held_coins.ChangeToComeBesides(self)) to_come[holder] = change;
    CAmount total = 0;
    for (const SelectionCoin& c : coins.listed) total += c.coin.m_txout.nValue;
    std::vector<HeldCoins::Holder> holders;
    for (const auto& [holder, change] : to_come) {
        holders.push_back(holder);
        total += change;
    }
    if (holders.empty() || total < target) return {};
    return holders;
}

/** Keeps the change reservations and commits them, the coins of tx (when res:
 *  made) held for the commit meanwhile through picks, which holds them on;
 *  res, or false when the commit failed. */
bool CommitReservations(CWallet& wallet, UniqueLock<WalletLock>& lock, WalletTxn& txn, bool res, CTransactionRef& tx,
                        bilingual_str& error, HeldSpends& picks)
{
    bool stored;
    if (res) {
        picks.Hold(tx->vin);
        // What the payment's hold changed (the address kept, a top-up's new
        // scripts) shows with its record, whose release counts.
        const WalletLock::QuietRelease quiet(wallet.m_wallet_lock);
        stored = txn.CommitReleasing(lock);
    } else {
        stored = txn.Commit();
    }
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

enum class OffLock { PAID, REFUSED, CHANGED, WAIT, NOT_HERE };

/** The payment of CreateTransaction with selection and signing done with lock
 *  (the caller's only hold of the wallet lock, or the lock stays) let go: the
 *  change addresses reserved in memory and the coins and settings taken under
 *  it first; off it, both attempts built, their inputs picked (picks), the one
 *  taken signed; under it again, its coins checked to be as they were (CHANGED
 *  when not, for a try on fresh coins), then its change address kept and
 *  committed as on the locked path. WAIT, error set, when it is short of funds
 *  that the change of payments in flight would give (wait_for: them).
 *  NOT_HERE when the payment needs the locked path: a write before the end,
 *  preset picks, or signing that plain descriptor managers cannot do. */
OffLock PayOffLock(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx, CAmount& nFeeRet,
                   int& nChangePosInOut, bilingual_str& error, const CCoinControl& coin_control,
                   FeeCalculation& fee_calc_out, bool sign, UniqueLock<WalletLock>& lock, HeldSpends& picks,
                   std::vector<HeldCoins::Holder>& wait_for)
{
    AssertLockHeld(wallet.m_wallet_lock);
    if (coin_control.HasSelectedInputs()) return OffLock::NOT_HERE;
    const OutputType change_type = wallet.TransactionChangeType(
        coin_control.m_change_type ? coin_control.m_change_type : wallet.m_default_change_type, recipients);
    std::optional<TryRates> rates;
    auto first = std::make_unique<Attempt>(wallet, change_type, nChangePosInOut);
    switch (Prepare(wallet, recipients, coin_control, rates, /*may_write=*/false, *first)) {
    case Prepared::OK: break;
    case Prepared::WOULD_WRITE: return OffLock::NOT_HERE;
    case Prepared::REFUSED: error = first->error; return OffLock::REFUSED;
    }
    // The grouped attempt pays its change to the first one's address: only the
    // one taken is signed and sent.
    CCoinControl grouped_control = coin_control;
    grouped_control.m_avoid_partial_spends = true;
    CTxDestination change_dest;
    if (std::holds_alternative<CNoDestination>(coin_control.m_change_destination) &&
        ExtractDestination(first->change_script, change_dest)) {
        grouped_control.m_change_destination = change_dest;
    }
    std::unique_ptr<Attempt> grouped;
    if (wallet.m_max_aps_fee >= 0 && !coin_control.m_avoid_partial_spends) {
        grouped = std::make_unique<Attempt>(wallet, change_type, nChangePosInOut);
        if (Prepare(wallet, recipients, grouped_control, rates, /*may_write=*/false, *grouped) != Prepared::OK) {
            return OffLock::NOT_HERE;
        }
    }
    PaymentCoins coins = TakePaymentCoins(wallet, coin_control, picks.Id());

    bool res = false, res2 = false, use_aps = false, signed_all = true;
    {
        // Taken back in the place of this turn, before those who came meanwhile.
        const WalletLock::KeepPlace place(wallet.m_wallet_lock);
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
                // Up to the reservation's commit this hold changes nothing a view
                // shows (a top-up that finds new scripts notes it).
                lock.mutex()->HoldShowsNoChange();
            }
        } relock{lock, key_use};
        res = BuildAndPick(wallet, coins, recipients, coin_control, *first, picks);
        if (!res && first->short_of_funds) wait_for = ChangeToWaitFor(wallet, coin_control, picks.Id(), coins, first->selection_target);
        // A zero fee means a zero rate: grouping could not make it cheaper.
        if (res && first->fee > 0 && grouped) {
            res2 = BuildAndPick(wallet, coins, recipients, grouped_control, *grouped, picks) &&
                   Complete(wallet, nullptr, *grouped);
            use_aps = res2 && GroupedIsCheaper(wallet, first->fee, grouped->fee);
        }
        // Only the attempt taken is signed: its checks hold for the larger
        // estimated signatures, so the other's hold for its own.
        Attempt* taken = use_aps ? grouped.get() : first.get();
        if (res) picks.SetChangeToCome(ChangeOf(*taken));
        if (res && use_aps && !Complete(wallet, nullptr, *first)) res = false;
        if (res && sign) {
            std::vector<CTxOut> txouts;
            std::vector<const SigningProvider*> providers;
            std::map<COutPoint, Coin> spent;
            Stage(wallet, "signing");
            signed_all = SpentOutputs(coins, taken->tx, txouts, providers, &spent) &&
                         wallet.SignWithoutLock(taken->tx, coins.signing_order, spent);
        }
        const auto signed_already = [](CMutableTransaction&) { return true; };
        if (res && signed_all && !use_aps) {
            res = Complete(wallet, sign ? std::function<bool(CMutableTransaction&)>(signed_already) : nullptr, *first);
        }
        if (res && signed_all && use_aps && sign) grouped->made = MakeTransactionRef(grouped->tx);
    }
    if (!signed_all) return OffLock::NOT_HERE;
    if (!res) {
        tx = first->made;
        nChangePosInOut = first->change_pos;
        nFeeRet = first->fee;
        error = first->error;
        return wait_for.empty() ? OffLock::REFUSED : OffLock::WAIT;
    }
    Attempt* taken = use_aps ? grouped.get() : first.get();
    // Its coins as they were, and its change address of a manager still active
    // (an encryption meanwhile replaced the seeds, whose old keys get no change).
    if (!StillSpendable(wallet, coin_control, taken->tx, picks.Id()) || !first->reservedest.FromActiveManager()) {
        return OffLock::CHANGED;
    }

    // The change reservation and top-up in one commit.
    WalletTxn txn(wallet.GetDatabase());
    res = Finish(wallet, *taken, fee_calc_out, &first->reservedest);
    if (res2) LogGroupedChoice(wallet, first->fee, grouped->fee, use_aps);
    tx = taken->made;
    nFeeRet = taken->fee;
    nChangePosInOut = taken->change_pos;
    if (!res) error = taken->error;
    // What a failed reservation left reserved goes back within this commit.
    first.reset();
    grouped.reset();
    return CommitReservations(wallet, lock, txn, res, tx, error, picks) ? OffLock::PAID : OffLock::REFUSED;
}

/** CreateTransactionInternal at the try's rates with the inputs picked for the
 *  payment (picks); short of funds that the change of payments in flight would
 *  give, wait_for (when given) gets them. */
bool CreateLocked(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx, CAmount& nFeeRet,
                  int& nChangePosInOut, bilingual_str& error, const CCoinControl& coin_control,
                  std::optional<TryRates>& rates, FeeCalculation& fee_calc_out, bool sign, HeldSpends& picks,
                  std::vector<HeldCoins::Holder>* wait_for)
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
    if (Prepare(wallet, recipients, coin_control, rates, /*may_write=*/true, a) != Prepared::OK) return done(false);
    PaymentCoins coins = TakePaymentCoins(wallet, coin_control, picks.Id());
    if (!BuildAndPick(wallet, coins, recipients, coin_control, a, picks)) {
        if (a.short_of_funds && wait_for) {
            *wait_for = ChangeToWaitFor(wallet, coin_control, picks.Id(), coins, a.selection_target);
        }
        return done(false);
    }
    const auto sign_locked = [&wallet](CMutableTransaction& mtx) {
        Stage(wallet, "signing");
        return wallet.SignTransaction(mtx);
    };
    if (!Complete(wallet, sign ? std::function<bool(CMutableTransaction&)>(sign_locked) : nullptr, a)) return done(false);
    return done(Finish(wallet, a, fee_calc_out));
}

} // namespace

bool CreateTransactionInternal(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx,
                               CAmount& nFeeRet, int& nChangePosInOut, bilingual_str& error,
                               const CCoinControl& coin_control, FeeCalculation& fee_calc_out, bool sign)
{
    HeldSpends picks(wallet);
    std::optional<TryRates> rates;
    return CreateLocked(wallet, recipients, tx, nFeeRet, nChangePosInOut, error, coin_control, rates, fee_calc_out,
                        sign, picks, nullptr);
}

bool CreateTransaction(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx,
                       CAmount& nFeeRet, int& nChangePosInOut, bilingual_str& error, const CCoinControl& coin_control,
                       FeeCalculation& fee_calc_out, bool sign, UniqueLock<WalletLock>* held, HeldSpends* hold)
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
    if (!CheckPSBTInputs(wallet, coin_control, error)) return false;
    // The coins this payment picks, held on by the caller's hold when given.
    std::optional<HeldSpends> own_picks;
    HeldSpends& picks = hold ? *hold : own_picks.emplace(wallet);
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
    // A payment short of the funds that the change of payments in flight brings
    // waits for them, when it can let the lock go: that change may fund it.
    int waits = 0;
    const auto await_change = [&](const std::vector<HeldCoins::Holder>& wait_for) {
        if (!held || wait_for.empty() || ++waits > MAX_CHANGE_WAITS) return false;
        // Waiting, it brings nothing another payment might wait for.
        picks.Drop();
        Stage(wallet, "waiting");
        wallet.m_held_coins.AwaitEnd(wait_for, *held);
        // Taken again for the next try, which changes nothing a view shows
        // before its coins are picked with the lock let go.
        wallet.m_wallet_lock.HoldShowsNoChange();
        return true;
    };
    for (int i = 0; i < OFF_LOCK_TRIES;) {
        if (locked_since()) return false;
        // A try starts afresh: what an earlier one picked comes free.
        picks.Drop();
        std::vector<HeldCoins::Holder> wait_for;
        const OffLock paid = PayOffLock(wallet, recipients, tx, nFeeRet, nChangePosInOut, error, coin_control,
                                        fee_calc_out, sign, lock, picks, wait_for);
        if (paid == OffLock::PAID) return true;
        if (paid == OffLock::WAIT && await_change(wait_for)) {
            tx.reset();
            continue;
        }
        if (paid == OffLock::REFUSED || paid == OffLock::WAIT) return false;
        if (paid == OffLock::NOT_HERE) break;
        ++i;
    }

    for (;;) {
        if (locked_since()) return false;
        picks.Drop();
        // Both attempts' change reservations and top-ups in one commit.
        WalletTxn txn(wallet.GetDatabase());
        const int nChangePosIn = nChangePosInOut;
        std::vector<HeldCoins::Holder> wait_for;
        std::optional<TryRates> rates;
        const bool res = CreateLocked(wallet, recipients, tx, nFeeRet, nChangePosInOut, error, coin_control, rates,
                                      fee_calc_out, sign, picks, &wait_for);
        if (!res && !wait_for.empty() && held) {
            // Its writes (a top-up, a reservation given back) committed first:
            // the lock is let go while it waits.
            txn.Commit();
            if (await_change(wait_for)) {
                tx.reset();
                nChangePosInOut = nChangePosIn;
                continue;
            }
        }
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
            if (CreateLocked(wallet, recipients, tx2, nFeeRet2, nChangePosInOut2, error2, grouped_control, rates,
                             fee_calc_out, /*sign=*/false, picks, nullptr)) {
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
        if (res) picks.SetChangeToCome(ChangeAmount(*tx, nChangePosInOut));
        return CommitReservations(wallet, lock, txn, res, tx, error, picks);
    }
}

} // namespace wallet
