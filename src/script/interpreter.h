#ifndef ZELNO_SCRIPT_INTERPRETER_H
#define ZELNO_SCRIPT_INTERPRETER_H

// The script engine's entry point: the interpreter, and through the headers below
// the checker interface, the signature digests, the transaction checkers and
// input verification.
#include <script/execution_data.h>
#include <script/script.h>
#include <script/script_error.h>
#include <script/sighash.h>
#include <script/signature_checker.h>
#include <script/transaction_checker.h>
#include <script/verify_flags.h>
#include <script/verify_script.h>

#include <cstdint>
#include <vector>

/** Counted opcodes (above OP_16, and the keys of each multisig check) of a legacy
 *  or witness version 0 script. */
static constexpr int MAX_OPS_PER_SCRIPT = 201;

/** Elements on the main and alternate stacks together, after any opcode; also the
 *  largest initial tapscript stack. */
static constexpr unsigned int MAX_STACK_SIZE = 1000;

/** Tapscript budget used by each signature check with a non-empty signature. */
static constexpr int64_t VALIDATION_WEIGHT_PER_SIGOP_PASSED = 50;

/** Runs script on stack (changed in place, top at the back) under sigversion BASE,
 *  WITNESS_V0 or TAPSCRIPT (any other is a fatal assertion). Signatures, lock
 *  times and sequences are asked of checker; execdata receives the last
 *  code-separator position and, in tapscript, supplies the signature budget (whose
 *  init flag must be set before a tapscript signature check). On true *serror is
 *  SCRIPT_ERR_OK; on false it holds the reason, and the stack is left as it was
 *  when the failure was found. Never throws: an exception inside a run (an
 *  oversized or non-minimal number, say) is reported as SCRIPT_ERR_UNKNOWN_ERROR.
 *  Re-entrant: all state lives in the arguments and the run's locals. */
bool EvalScript(std::vector<std::vector<unsigned char>>& stack, const CScript& script, unsigned int flags,
                const BaseSignatureChecker& checker, SigVersion sigversion, ScriptExecutionData& execdata,
                ScriptError* serror = nullptr);

/** The same with a fresh ScriptExecutionData; for SigVersion::BASE. */
bool EvalScript(std::vector<std::vector<unsigned char>>& stack, const CScript& script, unsigned int flags,
                const BaseSignatureChecker& checker, SigVersion sigversion, ScriptError* serror = nullptr);

/** Removes from script every occurrence of pattern that starts at an opcode
 *  boundary (matches may follow each other directly) and returns how many went.
 *  An empty pattern removes nothing; bytes after an unreadable opcode stay. */
int FindAndDelete(CScript& script, const CScript& pattern);

#endif // ZELNO_SCRIPT_INTERPRETER_H
