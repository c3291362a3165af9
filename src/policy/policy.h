#ifndef ZELNO_POLICY_POLICY_H
#define ZELNO_POLICY_POLICY_H

#include <consensus/amount.h>
#include <consensus/consensus.h>
#include <policy/feerate.h>
#include <script/standard.h>
#include <script/verify_flags.h>

#include <cstdint>
#include <string>

class CCoinsViewCache;
class CTransaction;
class CTxIn;
class CTxOut;

// Relay policy: the node's own, stricter-than-consensus judgement of which
// unconfirmed transactions it accepts, relays and mines. The functions answer yes
// or no; mempool acceptance turns a no into a reject reason.

/** Transaction versions 1 up to this are standard. */
static constexpr int32_t TX_MAX_STANDARD_VERSION = 2;
/** Default of -maxmempool: the mempool's memory budget in megabytes. */
static constexpr unsigned int DEFAULT_MAX_MEMPOOL_SIZE = 300;
/** The largest standard transaction, in weight units. */
static constexpr int64_t MAX_STANDARD_TX_WEIGHT = 400'000;
/** The longest standard scriptSig: enough for a 15-of-15 P2SH multisig with
 *  compressed keys. */
static constexpr unsigned int MAX_STANDARD_SCRIPTSIG_SIZE = 1650;
/** The most signature operations a standard P2SH redeem script may have. */
static constexpr unsigned int MAX_P2SH_SIGOPS = 15;
/** Limits of standard P2WSH spends: the witness script, the items before it, and
 *  each of those items. */
static constexpr unsigned int MAX_STANDARD_P2WSH_SCRIPT_SIZE = 3600;
static constexpr unsigned int MAX_STANDARD_P2WSH_STACK_ITEMS = 100;
static constexpr unsigned int MAX_STANDARD_P2WSH_STACK_ITEM_SIZE = 80;
/** The longest standard tapscript stack item (the script and control block aside). */
static constexpr unsigned int MAX_STANDARD_TAPSCRIPT_STACK_ITEM_SIZE = 80;

/** Default rates, in zelnits per 1,000 virtual bytes: the dust limit's rate, the
 *  increment a replacement or a full pool asks for, and the minimum relay fee. */
static constexpr CAmount DUST_RELAY_TX_FEE = 30'000;
static constexpr CAmount DEFAULT_INCREMENTAL_RELAY_FEE = 10'000;
static constexpr CAmount DEFAULT_MIN_RELAY_TX_FEE = 100'000;
/** Default virtual bytes charged per signature operation. */
static constexpr unsigned int DEFAULT_BYTES_PER_SIGOP = 20;
/** Defaults of the null-data rules: accepted, up to this many bytes of script. */
static constexpr bool DEFAULT_ACCEPT_DATACARRIER = true;
static constexpr unsigned int MAX_OP_RETURN_RELAY = 83;
/** Default: bare multisig outputs are relayed. */
static constexpr bool DEFAULT_PERMIT_BAREMULTISIG = true;
/** The highest signature-operation cost of a standard transaction: a fifth of a
 *  block's. */
static constexpr int64_t MAX_STANDARD_TX_SIGOPS_COST = MAX_BLOCK_SIGOPS_COST / 5;
/** The smallest standard serialized size without the witness, in bytes: one input
 *  and one witness key-hash output. */
static constexpr unsigned int MIN_STANDARD_TX_NONWITNESS_SIZE = 82;

/** What every block must meet; mempool acceptance never relaxes it. */
static constexpr uint32_t MANDATORY_SCRIPT_VERIFY_FLAGS = SCRIPT_VERIFY_P2SH;

/** The rules unconfirmed transactions are checked under: every rule of bits 0 to 20
 *  except SCRIPT_VERIFY_SIGPUSHONLY. Mempool acceptance adds SCRIPT_VERIFY_PQR while
 *  the "pqr" deployment is active at the tip. */
static constexpr uint32_t STANDARD_SCRIPT_VERIFY_FLAGS =
    MANDATORY_SCRIPT_VERIFY_FLAGS | SCRIPT_VERIFY_STRICTENC | SCRIPT_VERIFY_DERSIG | SCRIPT_VERIFY_LOW_S |
    SCRIPT_VERIFY_NULLDUMMY | SCRIPT_VERIFY_MINIMALDATA | SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_NOPS |
    SCRIPT_VERIFY_CLEANSTACK | SCRIPT_VERIFY_CHECKLOCKTIMEVERIFY | SCRIPT_VERIFY_CHECKSEQUENCEVERIFY |
    SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_WITNESS_PROGRAM | SCRIPT_VERIFY_MINIMALIF |
    SCRIPT_VERIFY_NULLFAIL | SCRIPT_VERIFY_WITNESS_PUBKEYTYPE | SCRIPT_VERIFY_CONST_SCRIPTCODE |
    SCRIPT_VERIFY_TAPROOT | SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_TAPROOT_VERSION | SCRIPT_VERIFY_DISCOURAGE_OP_SUCCESS |
    SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_PUBKEYTYPE;
static_assert(STANDARD_SCRIPT_VERIFY_FLAGS == 0x1FFFDF);

/** The lock-time rules unconfirmed transactions are checked under: relative lock
 *  times, and absolute ones against the median time past. */
static constexpr unsigned int STANDARD_LOCKTIME_VERIFY_FLAGS = LOCKTIME_VERIFY_SEQUENCE | LOCKTIME_MEDIAN_TIME_PAST;

/** The standard rules that blocks need not meet. */
static constexpr uint32_t STANDARD_NOT_MANDATORY_VERIFY_FLAGS = STANDARD_SCRIPT_VERIFY_FLAGS & ~MANDATORY_SCRIPT_VERIFY_FLAGS;

/** The value below which txout costs more to spend than it is worth at
 *  dustRelayFee: the fee of its own encoding plus that of the input spending it
 *  (148 bytes, or 67 with the witness discount for any witness program). 0 for
 *  an unspendable script. */
CAmount GetDustThreshold(const CTxOut& txout, const CFeeRate& dustRelayFee);

/** txout.nValue < GetDustThreshold(txout, dustRelayFee). */
bool IsDust(const CTxOut& txout, const CFeeRate& dustRelayFee);

/** Whether scriptPubKey is a standard output: any template Solver knows except
 *  NONSTANDARD; multisig only 1-of-1 up to 3-of-3 (m <= n); null data only while
 *  fAcceptDatacarrier and up to nMaxDatacarrierBytes of script. whichType is always
 *  set to the template. */
bool IsStandard(const CScript& scriptPubKey, TxoutType& whichType);

/** Whether tx has a standard shape: version, weight, scriptSigs, output scripts
 *  (no witness version 2 or 3 program of another length than 32 bytes, which no
 *  one can ever spend), dust and at most one null-data output. On false, reason
 *  is "version", "tx-size", "scriptsig-size", "scriptsig-not-pushonly",
 *  "scriptpubkey", "pqr-program-wrong-length", "bare-multisig", "dust" or
 *  "multi-op-return" (the first rule broken); on true it is left alone. Blocks
 *  holding such outputs stay valid: this is relay policy only. */
bool IsStandardTx(const CTransaction& tx, bool permit_bare_multisig, const CFeeRate& dust_relay_fee, std::string& reason);

/** Whether every input spends a standard output in a standard way: no
 *  non-standard or unknown witness outputs, P2SH redeem scripts of at most
 *  MAX_P2SH_SIGOPS operations, and taproot only once it is active. Every input's
 *  coin must be in mapInputs. */
bool AreInputsStandard(const CTransaction& tx, const CCoinsViewCache& mapInputs, bool taproot_active);

/** Whether every witness keeps the P2WSH and tapscript size limits and carries no
 *  taproot annex. Every input's coin must be in mapInputs. */
bool IsWitnessStandard(const CTransaction& tx, const CCoinsViewCache& mapInputs);

/** (max(nWeight, nSigOpCost * bytes_per_sigop) + 3) / 4: the size fees are measured
 *  against. Pass 0 and 0 for the plain virtual size. */
int64_t GetVirtualTransactionSize(int64_t nWeight, int64_t nSigOpCost, unsigned int bytes_per_sigop);
int64_t GetVirtualTransactionSize(const CTransaction& tx, int64_t nSigOpCost, unsigned int bytes_per_sigop);
int64_t GetVirtualTransactionInputSize(const CTxIn& tx, int64_t nSigOpCost, unsigned int bytes_per_sigop);

#endif // ZELNO_POLICY_POLICY_H
