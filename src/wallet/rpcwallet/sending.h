#ifndef ZELNO_WALLET_RPCWALLET_SENDING_H
#define ZELNO_WALLET_RPCWALLET_SENDING_H

// The routines every sending command of the wallet RPC shares: the fee arguments,
// the funding options, the recipient list and the one-step payment. Each failure
// is thrown as a JSON-RPC error object (or, for a value of the wrong JSON type
// read through an accessor, the accessor's std::runtime_error, which the RPC
// server reports as -1); none of them writes to the wallet before its last check.
//
// rpcwallet/fee_args.cpp: SetFeeEstimateMode.
// rpcwallet/fund_options.cpp: FundTransaction (the options object) and the
//   post-quantum gate.
// rpcwallet/payments.cpp: ParseRecipients, SendMoney and CommitPayment.

#include <consensus/amount.h>
#include <script/standard.h>
#include <sync.h>
#include <wallet/wallet/wallet_lock.h>
#include <wallet/transaction.h>

#include <univalue.h>

#include <string>
#include <vector>

struct CMutableTransaction;

namespace wallet {

class CCoinControl;
class HeldSpends;
class CWallet;
struct CRecipient;

/** Turns a command's three fee arguments (JSON null = not given) into coin_control.
 *  With fee_rate (zelnit/vB, three decimals; -3 amount errors): -8 with conf_target;
 *  -8 with an estimate_mode other than exactly "unset"; else the explicit rate (its
 *  integer at three decimals is the CFeeRate value), the minimum override when
 *  override_min_fee, and the replaceability signal true when still unset; the
 *  estimate mode is not read. Without fee_rate: estimate_mode by name, any case
 *  (-8 with the invalid-mode message), then conf_target in 1 to the chain's
 *  estimateMaxBlocks (-8). A failing call may have set the mode already. Takes no
 *  lock; reads only the wallet's chain interface. */
void SetFeeEstimateMode(const CWallet& wallet, CCoinControl& coin_control, const UniValue& conf_target,
                        const UniValue& estimate_mode, const UniValue& fee_rate, bool override_min_fee);

/** The help text of an estimate_mode argument or option: the mode names quoted, one
 *  per line, the first after indent spaces. */
std::string EstimateModeHelp(size_t indent = 7);

/** -8 "Post-quantum addresses are not available before PQR activation" when dest is
 *  a version 2 or 3 witness program and "pqr" is not active on the wallet's chain
 *  (or it has none): the mempool would refuse the output. Other kinds pass. */
void EnsurePostQuantumDestinationAllowed(const CWallet& wallet, const CTxDestination& dest);

/** Funds tx from the wallet under the options: null (watch-only inputs exactly for
 *  a wallet without private keys), a boolean (watch-only inputs or not) or an object
 *  of the 22 funding keys (-3 for another type, an unknown key or a wrongly typed
 *  value; nulls pass the type check). Where a key exists in two forms the snake_case
 *  one wins. change_address (-5 when it does not decode; a post-quantum one is
 *  gated as above), change_type (-8 with a change address, -5 unknown, -8 for the
 *  post-quantum types), include_watching, lock_unspents, include_unsafe, feeRate in
 *  ZLN/kvB (-8 with fee_rate, conf_target or estimate_mode; forces the rate),
 *  subtract_fee_from_outputs, replaceable, then SetFeeEstimateMode. Then -8 without
 *  outputs, for a post-quantum output before activation, for a change position
 *  other than -1 outside 0 to the output count, and for each repeated, negative or
 *  too large fee position (the first bad one decides); last the wallet's funding,
 *  -4 with its untranslated error. On success tx holds the given inputs first, the
 *  chosen ones after them and the change at change_position (-1: none), fee_out
 *  the fee; nothing is signed. Waits for the wallet's chain notifications first, so
 *  the caller must not hold the wallet lock; payments that hold coins as the
 *  funding begins are waited for. With hold, tx's inputs are held from other
 *  payments' selections for hold's life. coin_control keeps the caller's
 *  settings that no option overrides. */
void FundTransaction(CWallet& wallet, CMutableTransaction& tx, CAmount& fee_out, int& change_position,
                     const UniValue& options, CCoinControl& coin_control, bool override_min_fee,
                     HeldSpends* hold = nullptr);

/** Appends one recipient per key of address_amounts, in key order: -5 "Invalid Zelno
 *  address: <key>" when it does not decode, the post-quantum gate above, -8
 *  "Invalid parameter, duplicated address: <key>" for a destination seen before,
 *  -3 amount errors (eight decimals; 0 passes); the fee is subtracted from a
 *  recipient whose key text equals an entry of subtract_fee_outputs byte for byte
 *  (every entry is read as a string). Reads no wallet state but the chain's
 *  deployment state. */
void ParseRecipients(const CWallet& wallet, const UniValue& address_amounts, const UniValue& subtract_fee_outputs,
                     std::vector<CRecipient>& recipients);

/** Builds, signs, stores and broadcasts one transaction paying recipients (shuffled
 *  in place, so outputs do not follow the request): -13 while locked, -4 without
 *  private keys, -6 with the wallet's untranslated creation error (-4 when it is
 *  that the new change address could not be stored), then CommitPayment. Returns
 *  the txid text, or with verbose {"txid", "fee_reason"}. The caller holds the
 *  wallet lock; when it passes its hold of it (its only one), the lock is let go
 *  while the change address's and the record's commits sync. */
UniValue SendMoney(CWallet& wallet, const CCoinControl& coin_control, std::vector<CRecipient>& recipients,
                   mapValue_t map_value, bool verbose, UniqueLock<WalletLock>* held = nullptr);

/** CWallet::CommitTransaction for a command that answers with the txid only when
 *  the payment was made: -4 with TX_NOT_STORED_ERROR when the file refused it, -26
 *  with the mempool's reason when the node refused it (either way nothing of it is
 *  kept), -4 with the wallet's account when the node refused it and its record
 *  could not be erased. */
void CommitPayment(CWallet& wallet, const CTransactionRef& tx, mapValue_t map_value,
                   UniqueLock<WalletLock>* held = nullptr);

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_SENDING_H
