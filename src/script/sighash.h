#ifndef ZELNO_SCRIPT_SIGHASH_H
#define ZELNO_SCRIPT_SIGHASH_H

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <script/execution_data.h>
#include <script/script.h>
#include <script/verify_flags.h>
#include <span.h>
#include <uint256.h>

#include <cstdint>
#include <vector>

// The digests that signatures sign. Signers and verifiers must agree on them byte
// for byte; each exists for CTransaction and CMutableTransaction alike. All are
// pure functions of their arguments and safe to call from any thread.

/** Hash types: the byte after an ECDSA signature, or the 65th byte of a Schnorr one. */
enum {
    SIGHASH_ALL = 1,
    SIGHASH_NONE = 2,
    SIGHASH_SINGLE = 3,
    SIGHASH_ANYONECANPAY = 0x80,

    /** Taproot only: like SIGHASH_ALL, written by leaving the hash-type byte off. */
    SIGHASH_DEFAULT = 0,
    SIGHASH_OUTPUT_MASK = 3,
    SIGHASH_INPUT_MASK = 0x80,
};

/** What a digest or checker does when precomputed data it needs is not there. */
enum class MissingDataBehavior {
    ASSERT_FAIL = 0, //!< a fatal internal error: the caller promised the data
    FAIL = 1,        //!< the check fails (returns false)
};

/** False for MissingDataBehavior::FAIL; a fatal assertion for ASSERT_FAIL and for
 *  any other value. */
bool HandleMissingData(MissingDataBehavior mdb);

/** Transaction-wide hashes, computed once by Init and then shared, read-only and
 *  without locking, by every input check of the transaction on any thread. */
struct PrecomputedTransactionData {
    // Single SHA-256 of the concatenated outpoints, sequences, serialized outputs,
    // spent amounts and spent scripts (each with its length).
    uint256 m_prevouts_single_hash;
    uint256 m_sequences_single_hash;
    uint256 m_outputs_single_hash;
    uint256 m_spent_amounts_single_hash;
    uint256 m_spent_scripts_single_hash;
    /** The five single hashes are valid (taproot digests). */
    bool m_zlp341_taproot_ready = false;

    // SHA-256 of the first three single hashes: the double hashes of the witness
    // version 0 digest (and of the post-quantum one).
    uint256 hashPrevouts, hashSequence, hashOutputs;
    /** hashPrevouts, hashSequence and hashOutputs are valid. */
    bool m_zlp143_segwit_ready = false;

    /** The output each input spends, in input order. */
    std::vector<CTxOut> m_spent_outputs;
    bool m_spent_outputs_ready = false;

    PrecomputedTransactionData() = default;

    /** Init(tx, {}, false). */
    template <class T>
    explicit PrecomputedTransactionData(const T& tx);

    /** Takes the spent outputs (none, or exactly one per input) and computes the
     *  hash sets the transaction's inputs need: none for inputs without a witness,
     *  the taproot set for a witness input whose known spent script is 34 bytes
     *  starting with OP_1, the version 0 set for every other witness input. force
     *  computes both sets. Giving spent outputs a second time, or a count that does
     *  not match the inputs, is a fatal assertion. */
    template <class T>
    void Init(const T& tx, std::vector<CTxOut>&& spent_outputs, bool force = false);
};

/** Single SHA-256 of the transaction's outpoints, of its sequences, of its
 *  serialized outputs, and of the amounts of the spent outputs. */
template <class T>
uint256 GetPrevoutsSHA256(const T& tx);
template <class T>
uint256 GetSequencesSHA256(const T& tx);
template <class T>
uint256 GetOutputsSHA256(const T& tx);
uint256 GetSpentAmountsSHA256(const std::vector<CTxOut>& outputs_spent);

/** The legacy digest (any sigversion but WITNESS_V0) or the witness version 0
 *  digest (WITNESS_V0; amount is the spent output's value) of input nIn, which must
 *  exist (asserted). cache may be null; the version 0 hashes are then computed
 *  here. Never fails: the legacy SIGHASH_SINGLE without a matching output gives
 *  uint256::ONE. */
template <class T>
uint256 SignatureHash(const CScript& scriptCode, const T& txTo, unsigned int nIn, int nHashType, const CAmount& amount,
                      SigVersion sigversion, const PrecomputedTransactionData* cache = nullptr);

/** The taproot digest of input in_pos (which must exist) for the key path
 *  (SigVersion::TAPROOT) or a tapscript (SigVersion::TAPSCRIPT; execdata must hold
 *  the leaf hash and code-separator position). False for an undefined hash type,
 *  SIGHASH_SINGLE without a matching output, and missing taproot data under
 *  MissingDataBehavior::FAIL. */
template <class T>
bool SignatureHashSchnorr(uint256& hash_out, const ScriptExecutionData& execdata, const T& tx_to, uint32_t in_pos,
                          uint8_t hash_type, SigVersion sigversion, const PrecomputedTransactionData& cache,
                          MissingDataBehavior mdb);

/** The digest a post-quantum signature of input nIn signs: the version 0 digest
 *  form with SIGHASH_ALL, a leading zero byte, and the script code OP_2 or OP_3
 *  followed by a push of the 32-byte program. witness_version must be 2 or 3, the
 *  program 32 bytes and cache's version 0 hashes ready (all asserted). */
template <class T>
uint256 SignatureHashPQR(const T& tx, unsigned int nIn, int witness_version, Span<const unsigned char> program,
                         const CAmount& amount, const PrecomputedTransactionData* cache);

#endif // ZELNO_SCRIPT_SIGHASH_H
