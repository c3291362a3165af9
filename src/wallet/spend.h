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
#include <sync.h>
#include <wallet/wallet/wallet_lock.h>

#include <stdexcept>
#include <string>

class SigningProvider;

namespace wallet {

class CWallet;
class CWalletTx;
class HeldSpends;

/** The virtual size of an input spending txout once signed, dummy-signed by the
 *  wallet (maximum-size signatures when use_max_sig); -1 when the wallet cannot
 *  sign for the script. */
int CalculateMaximumSignedInputSize(const CTxOut& txout, const CWallet* wallet, bool use_max_sig = false);
/** The same with txout's solving provider looked up already (null: none). */
int CalculateMaximumSignedInputSize(const CTxOut& txout, const CWallet& wallet, const SigningProvider* provider,
                                    bool use_max_sig);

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
    /** The same with the output's solving provider looked up already (null: none). */
    COutput(const CWallet& wallet, const CWalletTx& wtx, int index, int depth, bool spendable, bool solvable,
            bool max_sig_size, bool safe, const SigningProvider* provider);

    /** The same with the input size computed already (kept when spendable). */
    COutput(const CWalletTx& wtx, int index, int depth, bool spendable, bool solvable, bool max_sig_size, bool safe,
            int input_bytes);

    /** "COutput(<txid>, <index>, <depth>) [<value>]". */
    std::string ToString() const;
    /** The coin of the transaction's output at m_index, carrying m_input_bytes. */
    CInputCoin GetInputCoin() const;
};

} // namespace wallet

// ---- Coin selection driver (spend/select_coins.cpp) ----
// The selection attempts from the strictest eligibility to the most relaxed, the
// grouping of listed coins, and the preset coins the user picked. The wallet
// hands each listed coin over with what eligibility asks of its transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace wallet {

class CCoinControl;
struct CoinEligibilityFilter;
struct CoinSelectionParams;
struct OutputGroup;

/** The most coins in one group of a script; also the listing size above which
 *  the coins are shuffled when partial spends are avoided. */
static constexpr size_t OUTPUT_GROUP_MAX_ENTRIES{100};
/** Default of -walletrejectlongchains. */
static constexpr bool DEFAULT_WALLET_REJECT_LONG_CHAINS{false};

/** A listed coin as the driver sees it. */
struct SelectionCoin {
    /** The coin, carrying its estimated input size. */
    CInputCoin coin;
    int depth{0};
    bool spendable{false};
    /** Its transaction's debit under the all filter is above 0. */
    bool from_me{false};
    /** Unconfirmed ancestors in the mempool, its own transaction included; 0 outside it. */
    uint64_t ancestors{0};
    uint64_t descendants{0};
};

/** What decides which selection attempts run. */
struct SelectionAttemptLimits {
    bool spend_zero_conf_change{true};
    bool reject_long_chains{DEFAULT_WALLET_REJECT_LONG_CHAINS};
    /** The node's mempool chain limits (-limitancestorcount, -limitdescendantcount). */
    unsigned int ancestor_limit{25};
    unsigned int descendant_limit{25};
};

/** The eligibility filters of the attempts that run, in order; others'
 *  unconfirmed coins are tried only with include_unsafe. */
std::vector<CoinEligibilityFilter> SelectionAttempts(const SelectionAttemptLimits& limits, bool include_unsafe);

/** Groups the spendable coins: one group per coin, or with partial-spend
 *  avoidance every coin of one script together, OUTPUT_GROUP_MAX_ENTRIES at most
 *  per group, the script's last incomplete group only when the filter includes
 *  partial groups. Only groups eligible under filter are returned. */
std::vector<OutputGroup> GroupOutputs(const std::vector<SelectionCoin>& coins, const CoinSelectionParams& params,
                                      const CoinEligibilityFilter& filter, bool positive_only);

/** Branch and bound over positive groups within the cost of change, else the
 *  knapsack solver aiming at target plus the change fee. Empties out first. */
bool AttemptSelection(const CAmount& target, const CoinEligibilityFilter& filter, std::vector<SelectionCoin> coins,
                      std::set<CInputCoin>& out, CAmount& value, const CoinSelectionParams& params);

/** A selected outpoint's coin with its input size, or nothing when the outpoint is
 *  not an output of a wallet transaction. */
using PresetCoinLookup = std::function<std::optional<CInputCoin>(const COutPoint&)>;

/** Selects coins for target: the user's picks alone when coin control allows no
 *  others; otherwise the preset picks first and the attempts for the rest.
 *  out and value are added to, not reset. False when a preset pick is unknown or
 *  cannot be signed for, or when no attempt funds the target. */
bool SelectCoins(const std::vector<SelectionCoin>& listed, const CAmount& target, std::set<CInputCoin>& out, CAmount& value,
                 const CCoinControl& coin_control, const CoinSelectionParams& params, const PresetCoinLookup& presets,
                 const SelectionAttemptLimits& limits);

/** The listed coins as the driver sees them: their mempool ancestry from the
 *  chain, their origin from the wallet. The caller holds the wallet lock. */
std::vector<SelectionCoin> SelectionCoinsOf(const CWallet& wallet, const std::vector<COutput>& listed);
/** A preset pick's coin, from the wallet's transactions, with its signed input
 *  size; nothing when it is not an output of one. Wallet lock held. */
std::optional<CInputCoin> PresetCoinOf(const CWallet& wallet, const COutPoint& outpoint);
/** The node's chain limits, -spendzeroconfchange as set on the wallet and
 *  -walletrejectlongchains. */
SelectionAttemptLimits SelectionLimitsOf(const CWallet& wallet);

/** SelectCoins over the wallet's listed coins: their mempool ancestry and origin
 *  from the chain and the wallet, preset picks from its transactions with their
 *  signed input sizes, the node's chain limits, -spendzeroconfchange as set on the
 *  wallet and -walletrejectlongchains. The caller holds the wallet lock. */
bool SelectCoins(const CWallet& wallet, const std::vector<COutput>& listed, const CAmount& target, std::set<CInputCoin>& out,
                 CAmount& value, const CCoinControl& coin_control, const CoinSelectionParams& params);

} // namespace wallet
// ---- end of coin selection driver ----

// ---- Transaction creation and funding (spend/tx_size.cpp, spend/create_tx.cpp,
// spend/fund_tx.cpp) ----
// Building a new transaction for a list of recipients from the wallet's coins,
// its signed size estimated by dummy signing, and completing a transaction the
// caller started. Like the driver, these take the wallet as first argument.

struct FeeCalculation;
struct bilingual_str;

namespace wallet {

struct CRecipient;

/** A transaction's size once signed; both -1 when it cannot be estimated. */
struct SignedTxSize {
    int64_t vsize{-1};
    int64_t weight{-1};
};

/** The size of tx with every input dummy-signed at its largest, input i
 *  spending txouts[i]; -1/-1 without a wallet or when an input cannot be
 *  dummy-signed. */
SignedTxSize CalculateMaximumSignedTxSize(const CTransaction& tx, const CWallet* wallet,
                                          const std::vector<CTxOut>& txouts, bool use_max_sig = false);
/** The same with each output's solving provider looked up already (null: none);
 *  needs no lock of the wallet's. */
SignedTxSize CalculateMaximumSignedTxSize(const CTransaction& tx, const CWallet& wallet, const std::vector<CTxOut>& txouts,
                                          const std::vector<const SigningProvider*>& providers, bool use_max_sig);
/** The same, the spent outputs looked up among the wallet's transactions; -1/-1
 *  when one is not there. The caller holds the wallet lock. */
SignedTxSize CalculateMaximumSignedTxSize(const CTransaction& tx, const CWallet* wallet, bool use_max_sig = false);

/** One attempt at a transaction paying recipients (none negative, at least one)
 *  from the wallet's coins: lock time, change, fee rates, selection, change
 *  placement, fee from the change or from the chosen recipients, signing when
 *  sign, then the weight, maximum-fee and mempool-chain checks. tx must be empty.
 *  nChangePosInOut: -1 asks for a random place; on success the change's place or
 *  -1 without change. On failure error is set and the outputs hold whatever was
 *  written before it; on success error may still hold the change-address message
 *  (no change was needed). The caller holds the wallet lock. */
bool CreateTransactionInternal(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx,
                               CAmount& nFeeRet, int& nChangePosInOut, bilingual_str& error,
                               const CCoinControl& coin_control, FeeCalculation& fee_calc_out, bool sign);

/** CreateTransactionInternal after the recipient checks, under the wallet lock
 *  (taken, or held, the caller's only hold of it); unless partial spends are
 *  avoided already (or -maxapsfee is negative) a second attempt grouped by
 *  destination replaces the first when its fee is at most the first one's plus
 *  -maxapsfee. The change reservation and top-up are committed with the coins
 *  of tx held for the commit through hold (the caller's, which holds them on;
 *  without it, one of its own until the return).
 *  Coins other payments picked or hold (CWallet::m_held_coins) are never
 *  selected. Without coins picked by hand, and with change addresses that can
 *  be reserved without a write (in memory: no other payment gets them), both
 *  attempts select on a copy of the coins taken under the lock, with that hold
 *  let go, picking their inputs (a coin another payment picked first is
 *  dropped and the attempt selects again), and the one taken is signed; under
 *  the lock again its coins must still be listed, else the payment starts
 *  again (three times at most, then all of it under the lock). Signing that
 *  needs other than plain descriptor managers is done all under the lock. The
 *  result is the one the locked way gives on the coins as they were taken. A
 *  payment short of funds waits, with held, for the payments in flight whose
 *  change with its coins would fund it (HeldCoins::AwaitEnd), then tries again;
 *  "Insufficient funds" comes at once when its coins and every change to come
 *  together cannot fund it. A wallet found locked, when it was not as the
 *  payment began, before a try or the locked way of a payment that signs
 *  refuses with WALLET_LOCKED_ERROR: the lock (walletlock, the unlock's end,
 *  encryption) came while the hold was let go, and waits only for a try's
 *  signature, not for the whole payment. */
bool CreateTransaction(CWallet& wallet, const std::vector<CRecipient>& recipients, CTransactionRef& tx,
                       CAmount& nFeeRet, int& nChangePosInOut, bilingual_str& error, const CCoinControl& coin_control,
                       FeeCalculation& fee_calc_out, bool sign = true, UniqueLock<WalletLock>* held = nullptr,
                       HeldSpends* hold = nullptr);

/** With coin_control.m_for_psbt: false with error set when a selected input
 *  spends one of the wallet's post-quantum coins, which a PSBT cannot carry
 *  (PSBTCanSpend). True otherwise. The caller holds the wallet lock. */
bool CheckPSBTInputs(const CWallet& wallet, const CCoinControl& coin_control, bilingual_str& error);
/** With coin_control.m_for_psbt, after a payment failed for want of funds: error
 *  gets a sentence telling the spendable post-quantum coins a PSBT left out, when
 *  there are any. The caller holds the wallet lock. */
void TellPostQuantumLeftOut(const CWallet& wallet, const CCoinControl& coin_control, bilingual_str& error);

/** Adds coins and change to tx, unsigned: its outputs stay in order (the fee
 *  taken from those listed in subtract_fee_outputs), its inputs stay first and
 *  keep their scripts, its version and lock time stay. With lockUnspents every
 *  input is locked in memory, and with hold every input is held from other
 *  payments' selections for hold's life. tx is untouched on failure. Takes the
 *  wallet lock, or uses held, the caller's only hold of it (CreateTransaction). */
bool FundTransaction(CWallet& wallet, CMutableTransaction& tx, CAmount& nFeeRet, int& nChangePosInOut,
                     bilingual_str& error, bool lockUnspents, const std::set<int>& subtract_fee_outputs,
                     CCoinControl coin_control, UniqueLock<WalletLock>* held = nullptr,
                     HeldSpends* hold = nullptr);

} // namespace wallet
// ---- end of transaction creation and funding ----

#endif // ZELNO_WALLET_SPEND_H
