#ifndef ZELNO_SCRIPT_EXECUTION_DATA_H
#define ZELNO_SCRIPT_EXECUTION_DATA_H

#include <uint256.h>

#include <cstdint>

/** Context of one input's verification that the witness checks, the interpreter
 *  and the taproot digest pass between them. A field may be read only when its
 *  init flag is true; a new record has every init flag false. One record belongs
 *  to one verification call on one thread. */
struct ScriptExecutionData {
    /** The leaf hash of a script-path spend, set once its commitment is proven. */
    bool m_tapleaf_hash_init = false;
    uint256 m_tapleaf_hash;

    /** Index (over all opcodes, from 0) of the last executed OP_CODESEPARATOR, or
     *  0xFFFFFFFF; the interpreter resets it at the start of every run. */
    bool m_codeseparator_pos_init = false;
    uint32_t m_codeseparator_pos = 0;

    /** Whether a taproot witness carries an annex, and SHA-256 of its encoding. */
    bool m_annex_init = false;
    bool m_annex_present = false;
    uint256 m_annex_hash;

    /** Tapscript signature budget left; below zero fails the script. */
    bool m_validation_weight_left_init = false;
    int64_t m_validation_weight_left = 0;
};

#endif // ZELNO_SCRIPT_EXECUTION_DATA_H
