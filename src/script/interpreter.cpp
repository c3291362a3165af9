/*
 * Runs a script one opcode at a time over a stack of byte vectors and reports success or the rule
 * that was broken. EvalScript owns the loop: it decodes an opcode, applies the limits that hold
 * even in unexecuted branches, then executes it if no enclosing branch is false. Single-signature
 * opcodes go through EvalChecksig, which splits by SigVersion, while multisig matches signatures
 * to keys itself; both leave the cryptography to the checker. The alternate stack, opcode count
 * and branch state last for one run, but the caller's stack and ScriptExecutionData are changed in
 * place and keep those changes on failure.
 */
#include <script/interpreter.h>

#include <crypto/ripemd160.h>
#include <crypto/sha1.h>
#include <crypto/sha256.h>
#include <script/encoding_checks.h>

#include <cassert>
#include <stdexcept>

typedef std::vector<unsigned char> valtype;

namespace {

// False is the empty element, not a zero byte; true is the single byte 0x01. Scripts can compare
// or measure these results, so their exact bytes matter.
const valtype vchFalse(0);
const valtype vchTrue(1, 1);
const CScriptNum bnZero(0);
const CScriptNum bnOne(1);

// Callers test the depth before popping. Should the stack be empty all the same, the exception
// ends in EvalScript's catch block and fails the script instead of popping from an empty vector.
void popstack(std::vector<valtype>& stack)
{
    if (stack.empty()) throw std::runtime_error("popstack(): stack empty");
    stack.pop_back();
}

/** The open OP_IF branches as their count and the position of the lowest false
 *  one, so that "all executing" is a constant-time test at any nesting depth. */
class ExecBranchStack
{
    // Marks that no open branch is false. It can't be confused with a position, because positions
    // count up from 0 with the nesting depth.
    static constexpr uint32_t NO_FALSE = 0xFFFFFFFF;
    uint32_t m_open_count = 0;
    uint32_t m_first_false_index = NO_FALSE;

public:
    bool empty() const { return m_open_count == 0; }
    bool all_true() const { return m_first_false_index == NO_FALSE; }
    void push_back(bool value)
    {
        // Only the lowest false entry is recorded. After pushing true, false, true the count is 3
        // and the index 1; the value of the third entry is not kept, as it can't matter while
        // entry 1 is false. The index is taken before the count grows, so it is the new entry's
        // own position.
        if (m_first_false_index == NO_FALSE && !value) m_first_false_index = m_open_count;
        ++m_open_count;
    }
    /** Requires a non-empty stack. */
    void pop_back()
    {
        assert(m_open_count > 0);
        --m_open_count;
        // After the decrement the count equals the position of the entry just removed. If that was
        // the lowest false one, the entries below it are all true.
        if (m_first_false_index == m_open_count) m_first_false_index = NO_FALSE;
    }
    /** Requires a non-empty stack. An outer false branch keeps everything inside it
     *  unexecuted, so only the top entry's own state can change. */
    void toggle_top()
    {
        assert(m_open_count > 0);
        // With entries true, false the index is 1 and the top is entry 1, so toggling makes
        // everything true again. With true, false, true the top is entry 2, the index stays 1 and
        // nothing changes.
        if (m_first_false_index == NO_FALSE) {
            m_first_false_index = m_open_count - 1;
        } else if (m_first_false_index == m_open_count - 1) {
            m_first_false_index = NO_FALSE;
        }
    }
};

/** Opcodes that fail a script wherever they appear, executed or not. */
bool IsDisabledOpcode(opcodetype opcode)
{
    return opcode == OP_CAT || opcode == OP_SUBSTR || opcode == OP_LEFT || opcode == OP_RIGHT ||
           opcode == OP_INVERT || opcode == OP_AND || opcode == OP_OR || opcode == OP_XOR || opcode == OP_2MUL ||
           opcode == OP_2DIV || opcode == OP_MUL || opcode == OP_DIV || opcode == OP_MOD || opcode == OP_LSHIFT ||
           opcode == OP_RSHIFT;
}

bool EvalChecksigPreTapscript(const valtype& vchSig, const valtype& vchPubKey, CScript::const_iterator pbegincodehash,
                              CScript::const_iterator pend, unsigned int flags, const BaseSignatureChecker& checker,
                              SigVersion sigversion, ScriptError* serror, bool& fSuccess)
{
    // The SCRIPT_VERIFY_CONST_SCRIPTCODE and signature-deletion rules below belong to these two
    // versions; tapscript signatures take the other path.
    assert(sigversion == SigVersion::BASE || sigversion == SigVersion::WITNESS_V0);

    // The signed script runs from just after the last executed OP_CODESEPARATOR.
    CScript scriptCode(pbegincodehash, pend);

    // A signature cannot sign itself: legacy scripts drop it from the signed code.
    if (sigversion == SigVersion::BASE) {
        // The pattern is the signature written as a push, so it is matched in its serialized form,
        // not as loose bytes inside some other push. Only the local copy changes; the script being
        // run stays whole.
        const int found = FindAndDelete(scriptCode, CScript() << vchSig);
        if (found > 0 && (flags & SCRIPT_VERIFY_CONST_SCRIPTCODE)) return SetScriptError(serror, SCRIPT_ERR_SIG_FINDANDDELETE);
    }

    // Returning false here ends the whole script. A well-formed signature that merely does not
    // verify is different: the function returns true with fSuccess false, and the script may go on
    // to branch on that result.
    if (!CheckSignatureEncoding(vchSig, flags, serror) || !CheckPubKeyEncoding(vchPubKey, flags, sigversion, serror)) {
        return false;
    }
    fSuccess = checker.CheckECDSASignature(vchSig, vchPubKey, scriptCode, sigversion);

    // Under NULLFAIL the only signature that may fail and let the script continue is the empty
    // one.
    if (!fSuccess && (flags & SCRIPT_VERIFY_NULLFAIL) && !vchSig.empty()) return SetScriptError(serror, SCRIPT_ERR_SIG_NULLFAIL);
    return true;
}

bool EvalChecksigTapscript(const valtype& sig, const valtype& pubkey, ScriptExecutionData& execdata,
                           unsigned int flags, const BaseSignatureChecker& checker, SigVersion sigversion,
                           ScriptError* serror, bool& success)
{
    assert(sigversion == SigVersion::TAPSCRIPT);

    // The order of these rules is consensus: the budget is charged before the key
    // is looked at, and only for a non-empty signature.
    success = !sig.empty();
    if (success) {
        assert(execdata.m_validation_weight_left_init);
        // The charge stays in execdata, so later signatures draw on what is left. A remainder of
        // exactly zero still passes.
        execdata.m_validation_weight_left -= VALIDATION_WEIGHT_PER_SIGOP_PASSED;
        if (execdata.m_validation_weight_left < 0) return SetScriptError(serror, SCRIPT_ERR_TAPSCRIPT_VALIDATION_WEIGHT);
    }
    // An empty key fails the script even when the signature is empty too.
    if (pubkey.empty()) return SetScriptError(serror, SCRIPT_ERR_PUBKEYTYPE);
    if (pubkey.size() == 32) {
        // A non-empty signature must be valid: a bad one fails the script.
        if (success && !checker.CheckSchnorrSignature(sig, pubkey, sigversion, execdata, serror)) return false;
    } else {
        // Other key sizes are left for future rules: they pass unchecked.
        if (flags & SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_PUBKEYTYPE) {
            return SetScriptError(serror, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_PUBKEYTYPE);
        }
    }
    // An empty signature with a 32-byte key arrives here with success false and without a call to
    // the checker. With a key of another non-zero size, a non-empty signature counts as accepted.
    return true;
}

/** False when the script must fail (reason in *serror); success reports whether
 *  the signature was accepted. */
bool EvalChecksig(const valtype& sig, const valtype& pubkey, CScript::const_iterator pbegincodehash,
                  CScript::const_iterator pend, ScriptExecutionData& execdata, unsigned int flags,
                  const BaseSignatureChecker& checker, SigVersion sigversion, ScriptError* serror, bool& success)
{
    // The code range is passed on only for the older versions, which build the signed script from
    // it. Tapscript gets execdata instead, which carries the separator position and the budget.
    switch (sigversion) {
    case SigVersion::BASE:
    case SigVersion::WITNESS_V0:
        return EvalChecksigPreTapscript(sig, pubkey, pbegincodehash, pend, flags, checker, sigversion, serror, success);
    case SigVersion::TAPSCRIPT:
        return EvalChecksigTapscript(sig, pubkey, execdata, flags, checker, sigversion, serror, success);
    case SigVersion::TAPROOT:
        break;
    }
    // A key-path spend has no script to run, so reaching this point is a programming error, not a
    // script failure.
    assert(false);
    return false;
}

} // namespace

// Removes each occurrence of pattern that starts at an opcode boundary and returns how many were
// removed. With pattern 01 AA, the script 01 AA 01 AA 51 becomes 51 and the result is 2. In 02 01
// AA the same bytes are push data, so they stay.
int FindAndDelete(CScript& script, const CScript& pattern)
{
    int found = 0;
    // An empty pattern would match at any position without advancing, and the inner loop would
    // never end.
    if (pattern.empty()) return found;
    CScript result;
    CScript::const_iterator pc = script.begin(), copied = pc, end = script.end();
    opcodetype opcode;
    do {
        // Copies the opcode that the last GetOp stepped over. On the first pass the range is
        // empty.
        result.insert(result.end(), copied, pc);
        // The length test must come first, since std::equal would otherwise read past the end of
        // the script. Repeating the test removes adjacent copies before the next opcode is
        // decoded.
        while (static_cast<size_t>(end - pc) >= pattern.size() && std::equal(pattern.begin(), pattern.end(), pc)) {
            pc = pc + pattern.size();
            ++found;
        }
        // Skips the removed bytes, so the next insertion starts after them.
        copied = pc;
    } while (script.GetOp(pc, opcode));

    // Decoding stops at the end or at an opcode that can't be read. In the second case the
    // undecodable tail is kept as it is. When nothing matched, script is not touched at all.
    if (found > 0) {
        result.insert(result.end(), copied, end);
        script = std::move(result);
    }
    return found;
}

// Returns true when the script ran to its end with balanced conditionals. It does not look at what
// is left on the stack, so judging the final top element is up to the caller.
bool EvalScript(std::vector<valtype>& stack, const CScript& script, unsigned int flags,
                const BaseSignatureChecker& checker, SigVersion sigversion, ScriptExecutionData& execdata,
                ScriptError* serror)
{
    assert(sigversion == SigVersion::BASE || sigversion == SigVersion::WITNESS_V0 ||
           sigversion == SigVersion::TAPSCRIPT);
    const bool pre_tapscript = sigversion == SigVersion::BASE || sigversion == SigVersion::WITNESS_V0;

    // Stands until a specific outcome replaces it, so a path that returns false without storing a
    // reason does not leave a stale value from an earlier call.
    SetScriptError(serror, SCRIPT_ERR_UNKNOWN_ERROR);
    // The size limit, like the opcode limit below, does not apply to tapscript.
    if (pre_tapscript && script.size() > MAX_SCRIPT_SIZE) return SetScriptError(serror, SCRIPT_ERR_SCRIPT_SIZE);

    CScript::const_iterator pc = script.begin();
    const CScript::const_iterator pend = script.end();
    // Start of the code that signatures commit to; an executed OP_CODESEPARATOR moves it forward.
    CScript::const_iterator pbegincodehash = script.begin();
    opcodetype opcode;
    valtype vchPushValue;
    ExecBranchStack vfExec;
    std::vector<valtype> altstack;
    int nOpCount = 0;
    const bool fRequireMinimal = (flags & SCRIPT_VERIFY_MINIMALDATA) != 0;
    uint32_t opcode_index = 0;
    // Only the separator position is reset. The signature budget is left as the caller set it, so
    // a record used again goes on with what remains.
    execdata.m_codeseparator_pos = 0xFFFFFFFFUL;
    execdata.m_codeseparator_pos_init = true;

    // Element at depth d (1 is the top); callers check the depth first.
    const auto stacktop = [&stack](int depth) -> valtype& { return stack[stack.size() - depth]; };

    try {
        // The index advances for pushes and unexecuted opcodes as well, because the separator
        // position is counted over all opcodes.
        for (; pc < pend; ++opcode_index) {
            // Taken before the opcode acts: an OP_IF or OP_ELSE changes the branches for the
            // opcodes after it, not for itself.
            const bool fExec = vfExec.all_true();

            // GetOp moves pc past the opcode and its data. A push that runs beyond the end of the
            // script fails here, even in a branch that is not taken.
            if (!script.GetOp(pc, opcode, vchPushValue)) return SetScriptError(serror, SCRIPT_ERR_BAD_OPCODE);
            // Applies to unexecuted pushes too, since it stands before the test of fExec.
            if (vchPushValue.size() > MAX_SCRIPT_ELEMENT_SIZE) return SetScriptError(serror, SCRIPT_ERR_PUSH_SIZE);

            if (pre_tapscript) {
                // Unexecuted opcodes count too; pushes and small integers never do.
                if (opcode > OP_16 && ++nOpCount > MAX_OPS_PER_SCRIPT) return SetScriptError(serror, SCRIPT_ERR_OP_COUNT);
            }

            if (IsDisabledOpcode(opcode)) return SetScriptError(serror, SCRIPT_ERR_DISABLED_OPCODE);

            // Checked ahead of the execution test, so under this flag the opcode fails a legacy
            // script even inside a branch that is not taken.
            if (opcode == OP_CODESEPARATOR && sigversion == SigVersion::BASE && (flags & SCRIPT_VERIFY_CONST_SCRIPTCODE)) {
                return SetScriptError(serror, SCRIPT_ERR_OP_CODESEPARATOR);
            }

            // The minimal-push rule covers executed pushes only. An unexecuted push matches
            // neither this test nor the next one and is skipped.
            if (fExec && 0 <= opcode && opcode <= OP_PUSHDATA4) {
                if (fRequireMinimal && !CheckMinimalPush(vchPushValue, opcode)) {
                    return SetScriptError(serror, SCRIPT_ERR_MINIMALDATA);
                }
                stack.push_back(vchPushValue);
            } else if (fExec || (OP_IF <= opcode && opcode <= OP_ENDIF)) {
                // Opcodes from OP_IF to OP_ENDIF come here even when unexecuted, because the
                // nesting must be followed through skipped code. Codes in that range without a
                // case of their own reach the default and fail the script, taken or not.
                switch (opcode) {
                // Constants
                case OP_1NEGATE:
                case OP_1:
                case OP_2:
                case OP_3:
                case OP_4:
                case OP_5:
                case OP_6:
                case OP_7:
                case OP_8:
                case OP_9:
                case OP_10:
                case OP_11:
                case OP_12:
                case OP_13:
                case OP_14:
                case OP_15:
                case OP_16: {
                    // OP_1 - 1 is the zero point: OP_1 gives 1, OP_16 gives 16, and OP_1NEGATE,
                    // two below OP_1, gives -1.
                    const CScriptNum bn(static_cast<int>(opcode) - static_cast<int>(OP_1 - 1));
                    stack.push_back(bn.getvch());
                    break;
                }

                // Flow control
                case OP_NOP:
                    break;

                case OP_CHECKLOCKTIMEVERIFY: {
                    // Without the flag this is a plain no-op that does not even need an operand.
                    // With it, the operand is read but left on the stack, so scripts usually drop
                    // it afterwards.
                    if (!(flags & SCRIPT_VERIFY_CHECKLOCKTIMEVERIFY)) break;
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Five bytes: lock times reach 2^32 - 1, beyond the 4-byte operands.
                    const CScriptNum nLockTime(stacktop(1), fRequireMinimal, 5);
                    if (nLockTime < 0) return SetScriptError(serror, SCRIPT_ERR_NEGATIVE_LOCKTIME);
                    if (!checker.CheckLockTime(nLockTime)) return SetScriptError(serror, SCRIPT_ERR_UNSATISFIED_LOCKTIME);
                    break;
                }

                case OP_CHECKSEQUENCEVERIFY: {
                    if (!(flags & SCRIPT_VERIFY_CHECKSEQUENCEVERIFY)) break;
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Five bytes again: the disable flag is bit 31, which in a four-byte script
                    // number is the sign.
                    const CScriptNum nSequence(stacktop(1), fRequireMinimal, 5);
                    if (nSequence < 0) return SetScriptError(serror, SCRIPT_ERR_NEGATIVE_LOCKTIME);
                    // With the disable bit the operand demands nothing, left for future rules.
                    if ((nSequence.GetInt64() & CTxIn::SEQUENCE_LOCKTIME_DISABLE_FLAG) != 0) break;
                    if (!checker.CheckSequence(nSequence)) return SetScriptError(serror, SCRIPT_ERR_UNSATISFIED_LOCKTIME);
                    break;
                }

                // These do nothing, yet they count towards the opcode limit of the older versions.
                // The flag turns them into failures, so that a later meaning can't surprise a
                // script that uses them now.
                case OP_NOP1:
                case OP_NOP4:
                case OP_NOP5:
                case OP_NOP6:
                case OP_NOP7:
                case OP_NOP8:
                case OP_NOP9:
                case OP_NOP10:
                    if (flags & SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_NOPS) {
                        return SetScriptError(serror, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS);
                    }
                    break;

                case OP_IF:
                case OP_NOTIF: {
                    // In skipped code the condition is neither read nor popped. A false entry is
                    // still pushed, so that the matching OP_ENDIF has something to close.
                    bool fValue = false;
                    if (fExec) {
                        if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_UNBALANCED_CONDITIONAL);
                        const valtype& vch = stacktop(1);
                        // Only the empty element and the single byte 0x01 count as minimal.
                        // Tapscript demands this without a flag; WITNESS_V0 does so only under
                        // SCRIPT_VERIFY_MINIMALIF, and legacy scripts accept any truth value.
                        const bool minimal = vch.empty() || (vch.size() == 1 && vch[0] == 1);
                        if (sigversion == SigVersion::TAPSCRIPT && !minimal) {
                            return SetScriptError(serror, SCRIPT_ERR_TAPSCRIPT_MINIMALIF);
                        }
                        if (sigversion == SigVersion::WITNESS_V0 && (flags & SCRIPT_VERIFY_MINIMALIF) && !minimal) {
                            return SetScriptError(serror, SCRIPT_ERR_MINIMALIF);
                        }
                        // Must come before the pop, because vch refers to the element being
                        // removed.
                        fValue = CastToBool(vch);
                        if (opcode == OP_NOTIF) fValue = !fValue;
                        popstack(stack);
                    }
                    vfExec.push_back(fValue);
                    break;
                }

                case OP_ELSE:
                    // More than one OP_ELSE per OP_IF is accepted and each one flips the branch: 1
                    // IF a ELSE b ELSE c ENDIF runs a and c.
                    if (vfExec.empty()) return SetScriptError(serror, SCRIPT_ERR_UNBALANCED_CONDITIONAL);
                    vfExec.toggle_top();
                    break;

                case OP_ENDIF:
                    // An OP_ENDIF with nothing open fails here; an OP_IF left open is found after
                    // the loop.
                    if (vfExec.empty()) return SetScriptError(serror, SCRIPT_ERR_UNBALANCED_CONDITIONAL);
                    vfExec.pop_back();
                    break;

                case OP_VERIFY:
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // On failure the false element stays on the stack; it is popped only once it
                    // has passed.
                    if (!CastToBool(stacktop(1))) return SetScriptError(serror, SCRIPT_ERR_VERIFY);
                    popstack(stack);
                    break;

                case OP_RETURN:
                    return SetScriptError(serror, SCRIPT_ERR_OP_RETURN);

                // Stack operations
                case OP_TOALTSTACK:
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // The element is copied before the pop that destroys the original. Whatever is
                    // still on the alternate stack when the run ends is discarded with it.
                    altstack.push_back(stacktop(1));
                    popstack(stack);
                    break;

                case OP_FROMALTSTACK:
                    if (altstack.empty()) return SetScriptError(serror, SCRIPT_ERR_INVALID_ALTSTACK_OPERATION);
                    stack.push_back(altstack.back());
                    popstack(altstack);
                    break;

                case OP_2DROP:
                    if (stack.size() < 2) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    popstack(stack);
                    popstack(stack);
                    break;

                case OP_2DUP: {
                    if (stack.size() < 2) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Copies are taken before either push, since a push shifts the depths that
                    // stacktop counts from. The same holds for the other duplicating opcodes
                    // below.
                    valtype vch1 = stacktop(2);
                    valtype vch2 = stacktop(1);
                    stack.push_back(std::move(vch1));
                    stack.push_back(std::move(vch2));
                    break;
                }

                case OP_3DUP: {
                    if (stack.size() < 3) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch1 = stacktop(3);
                    valtype vch2 = stacktop(2);
                    valtype vch3 = stacktop(1);
                    stack.push_back(std::move(vch1));
                    stack.push_back(std::move(vch2));
                    stack.push_back(std::move(vch3));
                    break;
                }

                case OP_2OVER: {
                    if (stack.size() < 4) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch1 = stacktop(4);
                    valtype vch2 = stacktop(3);
                    stack.push_back(std::move(vch1));
                    stack.push_back(std::move(vch2));
                    break;
                }

                case OP_2ROT: {
                    if (stack.size() < 6) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch1 = stacktop(6);
                    valtype vch2 = stacktop(5);
                    // Removes the two lowest of the six after copying them: x1 x2 x3 x4 x5 x6
                    // becomes x3 x4 x5 x6 x1 x2.
                    stack.erase(stack.end() - 6, stack.end() - 4);
                    stack.push_back(std::move(vch1));
                    stack.push_back(std::move(vch2));
                    break;
                }

                case OP_2SWAP:
                    if (stack.size() < 4) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Swaps pairs and keeps the order inside each: x1 x2 x3 x4 becomes x3 x4 x1
                    // x2.
                    std::swap(stacktop(4), stacktop(2));
                    std::swap(stacktop(3), stacktop(1));
                    break;

                case OP_IFDUP: {
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // A false top, including negative zero, is left single; that is not an error.
                    if (CastToBool(stacktop(1))) {
                        valtype vch = stacktop(1);
                        stack.push_back(std::move(vch));
                    }
                    break;
                }

                case OP_DEPTH: {
                    // The depth is measured before the result is pushed, and the alternate stack
                    // is not included.
                    const CScriptNum bn(static_cast<int64_t>(stack.size()));
                    stack.push_back(bn.getvch());
                    break;
                }

                case OP_DROP:
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    popstack(stack);
                    break;

                case OP_DUP: {
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch = stacktop(1);
                    stack.push_back(std::move(vch));
                    break;
                }

                case OP_NIP:
                    if (stack.size() < 2) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    stack.erase(stack.end() - 2);
                    break;

                case OP_OVER: {
                    if (stack.size() < 2) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch = stacktop(2);
                    stack.push_back(std::move(vch));
                    break;
                }

                case OP_PICK:
                case OP_ROLL: {
                    // At least two: the index itself and one element for it to select.
                    if (stack.size() < 2) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    const int n = CScriptNum(stacktop(1), fRequireMinimal).getint();
                    popstack(stack);
                    // The index is popped first, so n counts from 0 at the new top and must be
                    // below the remaining size. With a b c 2, n is 2 and selects a: OP_PICK leaves
                    // a b c a and OP_ROLL leaves b c a.
                    if (n < 0 || static_cast<size_t>(n) >= stack.size()) {
                        return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    }
                    valtype vch = stacktop(n + 1);
                    // Addresses the same element as stacktop(n + 1), so it must run after the copy
                    // and before the push.
                    if (opcode == OP_ROLL) stack.erase(stack.end() - n - 1);
                    stack.push_back(std::move(vch));
                    break;
                }

                case OP_ROT:
                    // x1 x2 x3 -> x2 x3 x1
                    if (stack.size() < 3) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Two swaps do the rotation: x1 x2 x3, then x2 x1 x3, then x2 x3 x1.
                    std::swap(stacktop(3), stacktop(2));
                    std::swap(stacktop(2), stacktop(1));
                    break;

                case OP_SWAP:
                    if (stack.size() < 2) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    std::swap(stacktop(2), stacktop(1));
                    break;

                case OP_TUCK: {
                    // x1 x2 -> x2 x1 x2
                    if (stack.size() < 2) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    valtype vch = stacktop(1);
                    stack.insert(stack.end() - 2, std::move(vch));
                    break;
                }

                case OP_SIZE: {
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // The measured element stays on the stack below its size.
                    const CScriptNum bn(static_cast<int64_t>(stacktop(1).size()));
                    stack.push_back(bn.getvch());
                    break;
                }

                // Bitwise logic
                case OP_EQUAL:
                case OP_EQUALVERIFY: {
                    if (stack.size() < 2) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Compares bytes, not truth or number: an empty element and a single zero byte
                    // differ here although both are false.
                    const bool fEqual = stacktop(2) == stacktop(1);
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(fEqual ? vchTrue : vchFalse);
                    // The result is pushed first and taken off again on success, so a failing
                    // script ends with false on top.
                    if (opcode == OP_EQUALVERIFY) {
                        if (!fEqual) return SetScriptError(serror, SCRIPT_ERR_EQUALVERIFY);
                        popstack(stack);
                    }
                    break;
                }

                // Numeric
                case OP_1ADD:
                case OP_1SUB:
                case OP_NEGATE:
                case OP_ABS:
                case OP_NOT:
                case OP_0NOTEQUAL: {
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // An operand that is too long, or not minimally encoded when that is required,
                    // makes the constructor throw; the catch block then fails the script with
                    // SCRIPT_ERR_UNKNOWN_ERROR.
                    CScriptNum bn(stacktop(1), fRequireMinimal);
                    switch (opcode) {
                    case OP_1ADD: bn += bnOne; break;
                    case OP_1SUB: bn -= bnOne; break;
                    case OP_NEGATE: bn = -bn; break;
                    case OP_ABS: if (bn < bnZero) bn = -bn; break;
                    case OP_NOT: bn = CScriptNum(bn == bnZero); break;
                    case OP_0NOTEQUAL: bn = CScriptNum(bn != bnZero); break;
                    default: assert(!"invalid opcode"); break;
                    }
                    popstack(stack);
                    stack.push_back(bn.getvch());
                    break;
                }

                case OP_ADD:
                case OP_SUB:
                case OP_BOOLAND:
                case OP_BOOLOR:
                case OP_NUMEQUAL:
                case OP_NUMEQUALVERIFY:
                case OP_NUMNOTEQUAL:
                case OP_LESSTHAN:
                case OP_GREATERTHAN:
                case OP_LESSTHANOREQUAL:
                case OP_GREATERTHANOREQUAL:
                case OP_MIN:
                case OP_MAX: {
                    if (stack.size() < 2) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // Both operands are decoded before anything is popped, and bn1 is the deeper
                    // one: a b OP_SUB gives a - b.
                    const CScriptNum bn1(stacktop(2), fRequireMinimal);
                    const CScriptNum bn2(stacktop(1), fRequireMinimal);
                    CScriptNum bn(0);
                    switch (opcode) {
                    // A result may outgrow the four-byte operand limit: 2147483647 + 1 takes five
                    // bytes. It can be pushed, but a later arithmetic opcode would reject it as an
                    // operand.
                    case OP_ADD: bn = bn1 + bn2; break;
                    case OP_SUB: bn = bn1 - bn2; break;
                    case OP_BOOLAND: bn = CScriptNum(bn1 != bnZero && bn2 != bnZero); break;
                    case OP_BOOLOR: bn = CScriptNum(bn1 != bnZero || bn2 != bnZero); break;
                    case OP_NUMEQUAL:
                    case OP_NUMEQUALVERIFY: bn = CScriptNum(bn1 == bn2); break;
                    case OP_NUMNOTEQUAL: bn = CScriptNum(bn1 != bn2); break;
                    case OP_LESSTHAN: bn = CScriptNum(bn1 < bn2); break;
                    case OP_GREATERTHAN: bn = CScriptNum(bn1 > bn2); break;
                    case OP_LESSTHANOREQUAL: bn = CScriptNum(bn1 <= bn2); break;
                    case OP_GREATERTHANOREQUAL: bn = CScriptNum(bn1 >= bn2); break;
                    case OP_MIN: bn = (bn1 < bn2 ? bn1 : bn2); break;
                    case OP_MAX: bn = (bn1 > bn2 ? bn1 : bn2); break;
                    default: assert(!"invalid opcode"); break;
                    }
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(bn.getvch());
                    if (opcode == OP_NUMEQUALVERIFY) {
                        if (!CastToBool(stacktop(1))) return SetScriptError(serror, SCRIPT_ERR_NUMEQUALVERIFY);
                        popstack(stack);
                    }
                    break;
                }

                case OP_WITHIN: {
                    // x min max -> min <= x < max
                    if (stack.size() < 3) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    const CScriptNum bn1(stacktop(3), fRequireMinimal);
                    const CScriptNum bn2(stacktop(2), fRequireMinimal);
                    const CScriptNum bn3(stacktop(1), fRequireMinimal);
                    // The upper bound is excluded: with 5 and 10, 5 is inside and 10 is not. If
                    // min is not below max, the result is false for any x.
                    const bool fValue = (bn2 <= bn1 && bn1 < bn3);
                    popstack(stack);
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(fValue ? vchTrue : vchFalse);
                    break;
                }

                // Crypto
                case OP_RIPEMD160:
                case OP_SHA1:
                case OP_SHA256:
                case OP_HASH160:
                case OP_HASH256: {
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    const valtype& vch = stacktop(1);
                    // RIPEMD-160 and SHA-1 give 20 bytes and so does OP_HASH160, whose last step
                    // is RIPEMD-160; the others give 32. Finalize writes straight into this
                    // buffer, so its size has to match the hash.
                    valtype vchHash((opcode == OP_RIPEMD160 || opcode == OP_SHA1 || opcode == OP_HASH160) ? 20 : 32);
                    if (opcode == OP_RIPEMD160) {
                        CRIPEMD160().Write(vch.data(), vch.size()).Finalize(vchHash.data());
                    } else if (opcode == OP_SHA1) {
                        CSHA1().Write(vch.data(), vch.size()).Finalize(vchHash.data());
                    } else if (opcode == OP_SHA256) {
                        CSHA256().Write(vch.data(), vch.size()).Finalize(vchHash.data());
                    } else {
                        // Both two-step hashes begin with SHA-256: OP_HASH160 then applies
                        // RIPEMD-160, and OP_HASH256 applies SHA-256 once more.
                        unsigned char sha[CSHA256::OUTPUT_SIZE];
                        CSHA256().Write(vch.data(), vch.size()).Finalize(sha);
                        if (opcode == OP_HASH160) {
                            CRIPEMD160().Write(sha, sizeof(sha)).Finalize(vchHash.data());
                        } else {
                            CSHA256().Write(sha, sizeof(sha)).Finalize(vchHash.data());
                        }
                    }
                    // Only now may the input go, since vch refers to it throughout the hashing.
                    popstack(stack);
                    stack.push_back(std::move(vchHash));
                    break;
                }

                case OP_CODESEPARATOR:
                    // Signatures from here on sign only the code after this opcode.
                    pbegincodehash = pc;
                    // pbegincodehash serves the older signatures and this position serves
                    // tapscript. Both are recorded whatever the version, and only for an executed
                    // separator.
                    execdata.m_codeseparator_pos = opcode_index;
                    break;

                case OP_CHECKSIG:
                case OP_CHECKSIGVERIFY: {
                    if (stack.size() < 2) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    // These refer to elements still on the stack, so the pops wait until
                    // EvalChecksig has returned.
                    const valtype& vchSig = stacktop(2);
                    const valtype& vchPubKey = stacktop(1);
                    bool fSuccess = true;
                    if (!EvalChecksig(vchSig, vchPubKey, pbegincodehash, pend, execdata, flags, checker, sigversion,
                                      serror, fSuccess)) {
                        // The reason has been stored further down; setting another one here would
                        // hide it.
                        return false;
                    }
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(fSuccess ? vchTrue : vchFalse);
                    if (opcode == OP_CHECKSIGVERIFY) {
                        if (!fSuccess) return SetScriptError(serror, SCRIPT_ERR_CHECKSIGVERIFY);
                        popstack(stack);
                    }
                    break;
                }

                case OP_CHECKSIGADD: {
                    // For the older versions this is an unknown opcode, and it is reported as such
                    // before the stack depth is looked at.
                    if (pre_tapscript) return SetScriptError(serror, SCRIPT_ERR_BAD_OPCODE);
                    // sig n pubkey -> n + (signature accepted)
                    if (stack.size() < 3) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    const valtype& sig = stacktop(3);
                    // Decoded before the signature is checked, so a malformed count fails the
                    // script without any charge to the budget.
                    const CScriptNum num(stacktop(2), fRequireMinimal);
                    const valtype& pubkey = stacktop(1);
                    bool success = true;
                    if (!EvalChecksig(sig, pubkey, pbegincodehash, pend, execdata, flags, checker, sigversion, serror,
                                      success)) {
                        return false;
                    }
                    popstack(stack);
                    popstack(stack);
                    popstack(stack);
                    // An empty signature leaves the count as it was, while an accepted one turns 1
                    // into 2. A threshold script chains this opcode and compares the final count.
                    stack.push_back((num + (success ? 1 : 0)).getvch());
                    break;
                }

                case OP_CHECKMULTISIG:
                case OP_CHECKMULTISIGVERIFY: {
                    if (sigversion == SigVersion::TAPSCRIPT) return SetScriptError(serror, SCRIPT_ERR_TAPSCRIPT_CHECKMULTISIG);

                    // [dummy] [sig ...] <sig count> [pubkey ...] <key count>
                    int i = 1;
                    // i is the depth needed so far. It grows as each count is read, and the stack
                    // is tested against it before anything at that depth is touched.
                    if (static_cast<int>(stack.size()) < i) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);

                    int nKeysCount = CScriptNum(stacktop(i), fRequireMinimal).getint();
                    if (nKeysCount < 0 || nKeysCount > MAX_PUBKEYS_PER_MULTISIG) {
                        return SetScriptError(serror, SCRIPT_ERR_PUBKEY_COUNT);
                    }
                    // Each listed key costs one operation on top of the opcode itself, whether or
                    // not it is tried: a 2-of-3 adds 4 in all. The range test above keeps a
                    // negative count from lowering the total.
                    nOpCount += nKeysCount;
                    if (nOpCount > MAX_OPS_PER_SCRIPT) return SetScriptError(serror, SCRIPT_ERR_OP_COUNT);
                    // Depth of the topmost key. For a 2-of-3 the key count is at depth 1, the keys
                    // at 2 to 4, the signature count at 5, the signatures at 6 and 7 and the extra
                    // element at 8.
                    int ikey = ++i;
                    // The key count, the keys and the signature count may be popped
                    // whatever the outcome; only signatures fall under NULLFAIL.
                    int ikey2 = nKeysCount + 2;
                    i += nKeysCount;
                    if (static_cast<int>(stack.size()) < i) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);

                    int nSigsCount = CScriptNum(stacktop(i), fRequireMinimal).getint();
                    // Zero signatures are allowed: the matching loop is then skipped and the check
                    // succeeds without looking at a key.
                    if (nSigsCount < 0 || nSigsCount > nKeysCount) return SetScriptError(serror, SCRIPT_ERR_SIG_COUNT);
                    int isig = ++i;
                    i += nSigsCount;
                    // i now reaches one past the last signature, so this also requires the extra
                    // element to be present.
                    if (static_cast<int>(stack.size()) < i) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);

                    // All signatures are removed from the code before the first is verified, so
                    // each is checked against the same script.
                    CScript scriptCode(pbegincodehash, pend);
                    if (sigversion == SigVersion::BASE) {
                        for (int k = 0; k < nSigsCount; ++k) {
                            const valtype& vchSig = stacktop(isig + k);
                            const int found = FindAndDelete(scriptCode, CScript() << vchSig);
                            if (found > 0 && (flags & SCRIPT_VERIFY_CONST_SCRIPTCODE)) {
                                return SetScriptError(serror, SCRIPT_ERR_SIG_FINDANDDELETE);
                            }
                        }
                    }

                    // Signatures must come in the order of their keys; each key is
                    // tried at most once.
                    bool fSuccess = true;
                    // Matching starts from the topmost signature and key, so from the last of each
                    // list. In a 2-of-3 with signatures for keys 1 and 2, the second signature
                    // fails on key 3 and matches key 2, then the first matches key 1. In the wrong
                    // order, two keys are used up without a match and the attempt stops.
                    while (fSuccess && nSigsCount > 0) {
                        const valtype& vchSig = stacktop(isig);
                        const valtype& vchPubKey = stacktop(ikey);
                        // Encodings are checked only for pairs that are tried. A badly encoded key
                        // that matching never reaches does not fail the script.
                        if (!CheckSignatureEncoding(vchSig, flags, serror) ||
                            !CheckPubKeyEncoding(vchPubKey, flags, sigversion, serror)) {
                            return false;
                        }
                        if (checker.CheckECDSASignature(vchSig, vchPubKey, scriptCode, sigversion)) {
                            ++isig;
                            --nSigsCount;
                        }
                        // The key is used up whether it matched or not; the signature advances
                        // only on a match.
                        ++ikey;
                        --nKeysCount;
                        // More signatures left than keys: it cannot succeed.
                        if (nSigsCount > nKeysCount) fSuccess = false;
                    }

                    // Pops i - 1 elements and leaves the extra one: 7 of the 8 in a 2-of-3. ikey2
                    // starts at 5 there and covers the counts and keys, so the emptiness test
                    // begins with the sixth pop, the first signature.
                    while (i-- > 1) {
                        if (!fSuccess && (flags & SCRIPT_VERIFY_NULLFAIL) && !ikey2 && !stacktop(1).empty()) {
                            return SetScriptError(serror, SCRIPT_ERR_SIG_NULLFAIL);
                        }
                        if (ikey2 > 0) --ikey2;
                        popstack(stack);
                    }

                    // One element more is consumed than the counts say; it must be
                    // empty under NULLDUMMY, so that it cannot carry malleable data.
                    if (stack.size() < 1) return SetScriptError(serror, SCRIPT_ERR_INVALID_STACK_OPERATION);
                    if ((flags & SCRIPT_VERIFY_NULLDUMMY) && !stacktop(1).empty()) {
                        return SetScriptError(serror, SCRIPT_ERR_SIG_NULLDUMMY);
                    }
                    popstack(stack);

                    stack.push_back(fSuccess ? vchTrue : vchFalse);
                    if (opcode == OP_CHECKMULTISIGVERIFY) {
                        if (!fSuccess) return SetScriptError(serror, SCRIPT_ERR_CHECKMULTISIGVERIFY);
                        popstack(stack);
                    }
                    break;
                }

                default:
                    return SetScriptError(serror, SCRIPT_ERR_BAD_OPCODE);
                }
            }

            // Checked after each opcode and over both stacks together, so moving elements to the
            // alternate stack does not make room.
            if (stack.size() + altstack.size() > MAX_STACK_SIZE) return SetScriptError(serror, SCRIPT_ERR_STACK_SIZE);
        }
    } catch (...) {
        // Numeric decoding and popstack report errors by throwing. Turning that into a script
        // failure keeps the exception from the caller, at the cost of the precise reason.
        return SetScriptError(serror, SCRIPT_ERR_UNKNOWN_ERROR);
    }

    if (!vfExec.empty()) return SetScriptError(serror, SCRIPT_ERR_UNBALANCED_CONDITIONAL);
    return SetScriptSuccess(serror);
}

bool EvalScript(std::vector<valtype>& stack, const CScript& script, unsigned int flags,
                const BaseSignatureChecker& checker, SigVersion sigversion, ScriptError* serror)
{
    // Starts with a new record whose budget is not set. A tapscript with a non-empty signature
    // would trip the assertion in EvalChecksigTapscript, so it needs the overload that takes
    // execdata.
    ScriptExecutionData execdata;
    return EvalScript(stack, script, flags, checker, sigversion, execdata, serror);
}
