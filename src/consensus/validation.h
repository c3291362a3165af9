#ifndef ZELNO_CONSENSUS_VALIDATION_H
#define ZELNO_CONSENSUS_VALIDATION_H

#include <consensus/consensus.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <version.h>

#include <cstdint>
#include <string>

/** Why a transaction was refused. The numbers are fixed; 0 means not set. */
enum class TxValidationResult {
    TX_RESULT_UNSET = 0,
    TX_CONSENSUS = 1,           //!< invalid under the consensus rules
    TX_INPUTS_NOT_STANDARD = 3, //!< an input breaks the input standardness rules
    TX_NOT_STANDARD = 4,        //!< breaks the local standardness policy
    TX_MISSING_INPUTS = 5,      //!< inputs missing or already spent
    TX_PREMATURE_SPEND = 6,     //!< not yet final: lock time or sequence locks
    TX_WITNESS_MUTATED = 7,     //!< non-standard witness
    TX_WITNESS_STRIPPED = 8,    //!< the witness was stripped
    TX_CONFLICT = 9,            //!< already known, or one with the same non-witness data
    TX_MEMPOOL_POLICY = 10,     //!< the pool's own policy: fees, chain limits, replacement
};

/** Why a block was refused. The numbers are fixed; 0 means not set. */
enum class BlockValidationResult {
    BLOCK_RESULT_UNSET = 0,
    BLOCK_CONSENSUS = 1,      //!< a consensus rule of the block body is broken
    BLOCK_CACHED_INVALID = 3, //!< already known to be invalid
    BLOCK_INVALID_HEADER = 4, //!< proof of work, difficulty, algorithm, time or version
    BLOCK_MUTATED = 5,        //!< the data may have been altered in transit; the header may be good
    BLOCK_MISSING_PREV = 6,   //!< the previous block is unknown
    BLOCK_INVALID_PREV = 7,   //!< the previous block or an ancestor is invalid
    BLOCK_TIME_FUTURE = 8,    //!< timestamp too far in the future
    BLOCK_CHECKPOINT = 9,     //!< forks below the last checkpoint
};

/** The outcome of a check: valid (the initial mode), invalid with a result
 *  category, or an error of the node itself; plus a short reject reason (the
 *  kebab-case text peers and RPC report) and an optional debug message. */
template <typename Result>
class ValidationState
{
    enum class ModeState {
        M_VALID = 0,
        M_INVALID = 1,
        M_ERROR = 2,
    } m_mode{ModeState::M_VALID};
    Result m_result{};
    std::string m_reject_reason;
    std::string m_debug_message;

public:
    /** Records the three values; the mode becomes invalid unless it is already an
     *  error. Returns false, so that checks can "return state.Invalid(...)". */
    bool Invalid(Result result, const std::string& reject_reason = "", const std::string& debug_message = "")
    {
        m_result = result;
        m_reject_reason = reject_reason;
        m_debug_message = debug_message;
        if (m_mode != ModeState::M_ERROR) m_mode = ModeState::M_INVALID;
        return false;
    }
    /** Switches to the error mode; the reason is kept only when the state was
     *  still valid, and the result is left as it was. Returns false. */
    bool Error(const std::string& reject_reason)
    {
        if (m_mode == ModeState::M_VALID) m_reject_reason = reject_reason;
        m_mode = ModeState::M_ERROR;
        return false;
    }

    bool IsValid() const { return m_mode == ModeState::M_VALID; }
    bool IsInvalid() const { return m_mode == ModeState::M_INVALID; }
    bool IsError() const { return m_mode == ModeState::M_ERROR; }
    Result GetResult() const { return m_result; }
    const std::string& GetRejectReason() const { return m_reject_reason; }
    const std::string& GetDebugMessage() const { return m_debug_message; }

    /** "Valid", or the reject reason followed by ", " and the debug message when
     *  there is one. */
    std::string ToString() const
    {
        if (IsValid()) return "Valid";
        if (m_debug_message.empty()) return m_reject_reason;
        return m_reject_reason + ", " + m_debug_message;
    }
};

class TxValidationState : public ValidationState<TxValidationResult>
{
};
class BlockValidationState : public ValidationState<BlockValidationResult>
{
};

/** A transaction's weight: its encoding without witness data counts
 *  WITNESS_SCALE_FACTOR units a byte, the witness data one. */
inline int64_t GetTransactionWeight(const CTransaction& tx)
{
    return static_cast<int64_t>(SerializedSize(tx, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS) * (WITNESS_SCALE_FACTOR - 1) +
                                SerializedSize(tx, PROTOCOL_VERSION));
}

/** One input's share of that weight: its encoding (prevout, scriptSig, sequence) at
 *  WITNESS_SCALE_FACTOR units a byte, plus its encoded witness stack. */
inline int64_t GetTransactionInputWeight(const CTxIn& txin)
{
    return static_cast<int64_t>(SerializedSize(txin, PROTOCOL_VERSION) * WITNESS_SCALE_FACTOR +
                                SerializedSize(txin.scriptWitness.stack, PROTOCOL_VERSION));
}

/** A block's weight by the transaction measure: header, transaction count and
 *  transactions. */
inline int64_t GetBlockWeight(const CBlock& block)
{
    return static_cast<int64_t>(SerializedSize(block, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS) * (WITNESS_SCALE_FACTOR - 1) +
                                SerializedSize(block, PROTOCOL_VERSION));
}

#endif // ZELNO_CONSENSUS_VALIDATION_H
