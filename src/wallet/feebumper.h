#ifndef ZELNO_WALLET_FEEBUMPER_H
#define ZELNO_WALLET_FEEBUMPER_H

// Replacing an unconfirmed, replaceable wallet transaction by one paying the same
// recipients from all of the same inputs at a higher fee. Three steps, each under
// the wallet lock for its whole run and free between them: build the unsigned
// replacement, sign it, commit it (which checks again).

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <uint256.h>
#include <util/translation.h>

#include <vector>

namespace wallet {

class CCoinControl;
class CWallet;
class CWalletTx;

/** The wallet's own step between a replaced rate and its replacement (per 1,000
 *  vbytes); the node's incremental relay rate is used when higher. */
constexpr CAmount WALLET_INCREMENTAL_RELAY_FEE = 1000000;

namespace feebumper {

/** Outcome of every operation; values are fixed (the RPC layer maps them). */
enum class Result {
    OK = 0,
    INVALID_ADDRESS_OR_KEY,
    INVALID_REQUEST,
    INVALID_PARAMETER,
    WALLET_ERROR,
    MISC_ERROR,
};

/** The checks shared by the operations, in order; the first failure appends its
 *  message. The caller holds the wallet lock. */
Result PreconditionChecks(const CWallet& wallet, const CWalletTx& wtx, std::vector<bilingual_str>& errors);

/** Takes the wallet lock; false for an unknown txid or one the checks refuse. */
bool TransactionCanBeBumped(const CWallet& wallet, const uint256& txid);

/** The unsigned replacement of txid. Clears errors first; every failure appends
 *  one message. old_fee is written once the record passed the checks, also when
 *  a later step fails. Without coin_control's m_fee_rate the rate is the old rate
 *  plus 1 plus the incremental rate (at least the wallet minimum); an explicit
 *  rate is checked against the mempool minimum, the old fee plus the incremental
 *  fee at the replaced transaction's maximum signed size, the required fee and
 *  -maxtxfee. An unknown signed size fails with WALLET_ERROR before those checks. */
Result CreateRateBumpTransaction(CWallet& wallet, const uint256& txid, const CCoinControl& coin_control,
                                 std::vector<bilingual_str>& errors, CAmount& old_fee, CAmount& new_fee,
                                 CMutableTransaction& mtx);

/** Takes the wallet lock; the wallet's own signing (post-quantum inputs included). */
bool SignTransaction(CWallet& wallet, CMutableTransaction& mtx);

/** Commits the signed replacement of txid (checked again first), carrying the
 *  replaced record's metadata plus "replaces_txid", and marks the replaced record.
 *  MISC_ERROR without a message while errors is not empty. A replacement the node
 *  refuses is WALLET_ERROR with the node's reason; nothing is recorded or marked
 *  then. A replacement the node took but the file did not is WALLET_ERROR saying
 *  so, bumped_txid set and the original unmarked. A failed mark leaves the result
 *  OK with a message. */
Result CommitTransaction(CWallet& wallet, const uint256& txid, CMutableTransaction&& mtx,
                         std::vector<bilingual_str>& errors, uint256& bumped_txid);

} // namespace feebumper
} // namespace wallet

#endif // ZELNO_WALLET_FEEBUMPER_H
