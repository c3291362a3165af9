#ifndef ZELNO_SCRIPT_SCRIPT_ERROR_H
#define ZELNO_SCRIPT_SCRIPT_ERROR_H

#include <cstdint>
#include <string>

/** Why a script check failed. The numbers are fixed: they are stored and
 *  compared across the script engine. */
enum ScriptError_t : uint32_t {
    SCRIPT_ERR_OK = 0,
    SCRIPT_ERR_UNKNOWN_ERROR = 1,
    SCRIPT_ERR_EVAL_FALSE = 2,
    SCRIPT_ERR_OP_RETURN = 3,

    // Limits
    SCRIPT_ERR_SCRIPT_SIZE = 4,
    SCRIPT_ERR_PUSH_SIZE = 5,
    SCRIPT_ERR_OP_COUNT = 6,
    SCRIPT_ERR_STACK_SIZE = 7,
    SCRIPT_ERR_SIG_COUNT = 8,
    SCRIPT_ERR_PUBKEY_COUNT = 9,

    // Failed verify operations
    SCRIPT_ERR_VERIFY = 10,
    SCRIPT_ERR_EQUALVERIFY = 11,
    SCRIPT_ERR_CHECKMULTISIGVERIFY = 12,
    SCRIPT_ERR_CHECKSIGVERIFY = 13,
    SCRIPT_ERR_NUMEQUALVERIFY = 14,

    // Logical and script errors
    SCRIPT_ERR_BAD_OPCODE = 15,
    SCRIPT_ERR_DISABLED_OPCODE = 16,
    SCRIPT_ERR_INVALID_STACK_OPERATION = 17,
    SCRIPT_ERR_INVALID_ALTSTACK_OPERATION = 18,
    SCRIPT_ERR_UNBALANCED_CONDITIONAL = 19,

    // Lock times
    SCRIPT_ERR_NEGATIVE_LOCKTIME = 20,
    SCRIPT_ERR_UNSATISFIED_LOCKTIME = 21,

    // Malleability
    SCRIPT_ERR_SIG_HASHTYPE = 22,
    SCRIPT_ERR_SIG_DER = 23,
    SCRIPT_ERR_MINIMALDATA = 24,
    SCRIPT_ERR_SIG_PUSHONLY = 25,
    SCRIPT_ERR_SIG_HIGH_S = 26,
    SCRIPT_ERR_SIG_NULLDUMMY = 27,
    SCRIPT_ERR_PUBKEYTYPE = 28,
    SCRIPT_ERR_CLEANSTACK = 29,
    SCRIPT_ERR_MINIMALIF = 30,
    SCRIPT_ERR_SIG_NULLFAIL = 31,

    // Soft-fork safeness
    SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS = 32,
    SCRIPT_ERR_DISCOURAGE_UPGRADABLE_WITNESS_PROGRAM = 33,
    SCRIPT_ERR_DISCOURAGE_UPGRADABLE_TAPROOT_VERSION = 34,
    SCRIPT_ERR_DISCOURAGE_OP_SUCCESS = 35,
    SCRIPT_ERR_DISCOURAGE_UPGRADABLE_PUBKEYTYPE = 36,

    // Witness programs
    SCRIPT_ERR_WITNESS_PROGRAM_WRONG_LENGTH = 37,
    SCRIPT_ERR_WITNESS_PROGRAM_WITNESS_EMPTY = 38,
    SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH = 39,
    SCRIPT_ERR_WITNESS_MALLEATED = 40,
    SCRIPT_ERR_WITNESS_MALLEATED_P2SH = 41,
    SCRIPT_ERR_WITNESS_UNEXPECTED = 42,
    SCRIPT_ERR_WITNESS_PUBKEYTYPE = 43,

    // Post-quantum witness versions 2 and 3
    SCRIPT_ERR_PQR_SIG = 44,

    // Taproot
    SCRIPT_ERR_SCHNORR_SIG_SIZE = 45,
    SCRIPT_ERR_SCHNORR_SIG_HASHTYPE = 46,
    SCRIPT_ERR_SCHNORR_SIG = 47,
    SCRIPT_ERR_TAPROOT_WRONG_CONTROL_SIZE = 48,
    SCRIPT_ERR_TAPSCRIPT_VALIDATION_WEIGHT = 49,
    SCRIPT_ERR_TAPSCRIPT_CHECKMULTISIG = 50,
    SCRIPT_ERR_TAPSCRIPT_MINIMALIF = 51,

    // Constant scriptCode
    SCRIPT_ERR_OP_CODESEPARATOR = 52,
    SCRIPT_ERR_SIG_FINDANDDELETE = 53,

    SCRIPT_ERR_ERROR_COUNT = 54,
};

typedef ScriptError_t ScriptError;

/** Stores code in *serror when serror is given and returns false, so a failing
 *  check can end with `return SetScriptError(serror, code);`. */
inline bool SetScriptError(ScriptError* serror, ScriptError code)
{
    if (serror) *serror = code;
    return false;
}

/** Stores SCRIPT_ERR_OK in *serror when serror is given and returns true. */
inline bool SetScriptSuccess(ScriptError* serror)
{
    if (serror) *serror = SCRIPT_ERR_OK;
    return true;
}

/** The English sentence for a code; "unknown error" for SCRIPT_ERR_UNKNOWN_ERROR
 *  and for every value from SCRIPT_ERR_ERROR_COUNT up. */
std::string ScriptErrorString(ScriptError_t serror);

#endif // ZELNO_SCRIPT_SCRIPT_ERROR_H
