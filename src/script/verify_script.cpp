/*
 * Decides whether one input may spend one output. VerifyScript runs the scriptSig and then the
 * scriptPubKey over one stack, passes a witness program found in the output or in a P2SH redeem
 * script to VerifyWitnessProgram, and applies the clean-stack and unexpected-witness rules last.
 * Version 0 spends and tapscript leaves end in ExecuteWitnessScript, while taproot key-path and
 * post-quantum spends ask the checker directly. Taproot facts travel in a ScriptExecutionData that
 * must be filled in before the checker or interpreter receives it. CountWitnessSigOps looks for
 * the program in the same two places but executes nothing.
 */
#include <script/verify_script.h>

#include <crypto/sha256.h>
#include <hash.h>
#include <pubkey.h>
#include <script/encoding_checks.h>
#include <script/interpreter.h>
#include <serialize.h>
#include <version.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

typedef std::vector<unsigned char> valtype;

namespace {

// Stands in for a null witness pointer, so later code can dereference without testing. It is
// constant, so concurrent calls can share it.
const CScriptWitness EMPTY_WITNESS;

/** Runs a witness script on a copy of the given elements; it must leave exactly
 *  one true element. */
bool ExecuteWitnessScript(Span<const valtype> stack_span, const CScript& exec_script, unsigned int flags,
                          SigVersion sigversion, const BaseSignatureChecker& checker, ScriptExecutionData& execdata,
                          ScriptError* serror)
{
    // EvalScript pushes and pops in place, while the span views the caller's witness, which has to
    // stay as received.
    std::vector<valtype> stack{stack_span.begin(), stack_span.end()};

    // This scan has to come before the size limits and EvalScript: a script holding an OP_SUCCESSx
    // passes even with an oversized element or too many elements.
    if (sigversion == SigVersion::TAPSCRIPT) {
        // An OP_SUCCESSx anywhere makes the script succeed unseen, whatever
        // follows it; the opcodes are reserved for future rules.
        CScript::const_iterator pc = exec_script.begin();
        while (pc < exec_script.end()) {
            opcodetype opcode;
            // GetOp also steps over push data, so a byte inside a push is not taken for an opcode.
            // A malformed push fails the script only if it comes before the first OP_SUCCESSx; one
            // after it is not reached.
            if (!exec_script.GetOp(pc, opcode)) return SetScriptError(serror, SCRIPT_ERR_BAD_OPCODE);
            if (IsOpSuccess(opcode)) {
                if (flags & SCRIPT_VERIFY_DISCOURAGE_OP_SUCCESS) return SetScriptError(serror, SCRIPT_ERR_DISCOURAGE_OP_SUCCESS);
                return SetScriptSuccess(serror);
            }
        }
        if (stack.size() > MAX_STACK_SIZE) return SetScriptError(serror, SCRIPT_ERR_STACK_SIZE);
    }

    // These elements come straight from the witness, not from push opcodes, so their size is
    // checked here. The script itself was cut off by the caller and is not held to this limit.
    for (const valtype& elem : stack) {
        if (elem.size() > MAX_SCRIPT_ELEMENT_SIZE) return SetScriptError(serror, SCRIPT_ERR_PUSH_SIZE);
    }

    if (!EvalScript(stack, exec_script, flags, checker, sigversion, execdata, serror)) return false;

    // Unconditional for witness scripts, whatever SCRIPT_VERIFY_CLEANSTACK says. An empty stack
    // fails here too, so back() below has an element to read.
    if (stack.size() != 1) return SetScriptError(serror, SCRIPT_ERR_CLEANSTACK);
    if (!CastToBool(stack.back())) return SetScriptError(serror, SCRIPT_ERR_EVAL_FALSE);
    return true;
}

// Ties a revealed leaf to the output: the merkle root is recomputed from the leaf hash and the
// control block's path, then the output key q must equal the internal key p tweaked by that root.
// The caller has already checked both sizes that are asserted.
bool VerifyTaprootCommitment(const valtype& control, const valtype& program, const uint256& tapleaf_hash)
{
    assert(control.size() >= TAPROOT_CONTROL_BASE_SIZE);
    assert(program.size() >= WITNESS_V1_TAPROOT_SIZE);
    const XOnlyPubKey p{Span<const unsigned char>{control.data() + 1, control.data() + TAPROOT_CONTROL_BASE_SIZE}};
    const XOnlyPubKey q{Span<const unsigned char>{program.data(), WITNESS_V1_TAPROOT_SIZE}};
    const uint256 merkle_root = ComputeTaprootMerkleRoot(control, tapleaf_hash);
    // Bit 0 of the first control byte is the parity of q: 0xc1 means leaf version 0xc0 with parity
    // 1.
    return q.CheckTapTweak(p, merkle_root, control[0] & 1);
}

bool VerifyTaprootSpend(const CScriptWitness& witness, const valtype& program, unsigned int flags,
                        const BaseSignatureChecker& checker, ScriptError* serror)
{
    Span<const valtype> stack{witness.stack};
    ScriptExecutionData execdata;

    if (stack.empty()) return SetScriptError(serror, SCRIPT_ERR_WITNESS_PROGRAM_WITNESS_EMPTY);
    // The two-element minimum keeps a lone element on the key path even if it starts with 0x50.
    // With a signature followed by such an element, the second is the annex and the signature
    // remains.
    if (stack.size() >= 2 && !stack.back().empty() && stack.back()[0] == ANNEX_TAG) {
        // The annex is signed through its hash but is no stack element.
        CHashWriter ss(SER_GETHASH, 0);
        ss << stack.back();
        execdata.m_annex_hash = ss.GetSingleHash();
        execdata.m_annex_present = true;
        // Only the view shrinks; witness.stack still contains the annex, which therefore counts
        // towards the signature budget below.
        stack = stack.first(stack.size() - 1);
    } else {
        execdata.m_annex_present = false;
    }
    // Set on both branches, because having no annex is a settled answer as well. It must precede
    // the signature check and the script run that receive execdata.
    execdata.m_annex_init = true;

    // The stack was not empty and an annex is removed only from two or more, so at least one
    // element is left. Past this branch there are at least two, which the indexing below relies
    // on.
    if (stack.size() == 1) {
        // Key path: one Schnorr signature under the output key.
        return checker.CheckSchnorrSignature(stack.front(), program, SigVersion::TAPROOT, execdata, serror)
                   ? SetScriptSuccess(serror)
                   : false;
    }

    // Script path: the script and the control block proving it is in the tree.
    const valtype& control = stack[stack.size() - 1];
    const valtype& script = stack[stack.size() - 2];
    // Valid sizes are 33 + 32 * k for k from 0 to 128, so 33, 65 and so on up to 4129. A size of
    // 64 leaves a remainder of 31 and fails. An empty control block is refused here, before
    // control[0] is read.
    if (control.size() < TAPROOT_CONTROL_BASE_SIZE || control.size() > TAPROOT_CONTROL_MAX_SIZE ||
        (control.size() - TAPROOT_CONTROL_BASE_SIZE) % TAPROOT_CONTROL_NODE_SIZE != 0) {
        return SetScriptError(serror, SCRIPT_ERR_TAPROOT_WRONG_CONTROL_SIZE);
    }
    // The mask drops the parity bit, so 0xc0 and 0xc1 give the same leaf hash for the same script.
    execdata.m_tapleaf_hash = ComputeTapleafHash(control[0] & TAPROOT_LEAF_MASK, script);
    if (!VerifyTaprootCommitment(control, program, execdata.m_tapleaf_hash)) {
        return SetScriptError(serror, SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH);
    }
    execdata.m_tapleaf_hash_init = true;

    if ((control[0] & TAPROOT_LEAF_MASK) == TAPROOT_LEAF_TAPSCRIPT) {
        // The budget grows with the witness as received, so signature checks are
        // paid for by witness bytes.
        execdata.m_validation_weight_left =
            static_cast<int64_t>(SerializedSize(witness.stack, PROTOCOL_VERSION)) + VALIDATION_WEIGHT_OFFSET;
        // The size is taken from the whole witness stack, with its count and length prefixes,
        // script, control block and annex. If that comes to 200 bytes, the budget is 200 + 50 =
        // 250.
        execdata.m_validation_weight_left_init = true;
        return ExecuteWitnessScript(stack.first(stack.size() - 2), CScript(script.begin(), script.end()), flags,
                                    SigVersion::TAPSCRIPT, checker, execdata, serror);
    }
    // Other leaf versions succeed without running their script, but only after the commitment
    // check above has passed.
    if (flags & SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_TAPROOT_VERSION) {
        return SetScriptError(serror, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_TAPROOT_VERSION);
    }
    return SetScriptSuccess(serror);
}

bool VerifyWitnessProgram(const CScriptWitness& witness, int witversion, const valtype& program, unsigned int flags,
                          const BaseSignatureChecker& checker, ScriptError* serror, bool is_p2sh)
{
    const Span<const valtype> stack{witness.stack};
    ScriptExecutionData execdata;

    // Version 0 is closed: 32 bytes is a script hash, 20 bytes a key hash, and another length is
    // an error. For higher versions, an unknown form falls through to the upgrade rule at the end.
    if (witversion == 0) {
        if (program.size() == WITNESS_V0_SCRIPTHASH_SIZE) {
            if (stack.empty()) return SetScriptError(serror, SCRIPT_ERR_WITNESS_PROGRAM_WITNESS_EMPTY);
            const valtype& script_bytes = stack.back();
            unsigned char hash_exec_script[CSHA256::OUTPUT_SIZE];
            CSHA256().Write(script_bytes.data(), script_bytes.size()).Finalize(hash_exec_script);
            if (std::memcmp(hash_exec_script, program.data(), sizeof(hash_exec_script)) != 0) {
                return SetScriptError(serror, SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH);
            }
            return ExecuteWitnessScript(stack.first(stack.size() - 1), CScript(script_bytes.begin(), script_bytes.end()),
                                        flags, SigVersion::WITNESS_V0, checker, execdata, serror);
        }
        if (program.size() == WITNESS_V0_KEYHASH_SIZE) {
            if (stack.size() != 2) return SetScriptError(serror, SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH);
            CScript exec_script;
            // The program is the 20-byte key hash. On a stack of signature and key, the key is
            // duplicated and hashed, the two hashes are compared and removed, and OP_CHECKSIG
            // leaves the single result ExecuteWitnessScript expects.
            exec_script << OP_DUP << OP_HASH160 << program << OP_EQUALVERIFY << OP_CHECKSIG;
            return ExecuteWitnessScript(stack, exec_script, flags, SigVersion::WITNESS_V0, checker, execdata, serror);
        }
        return SetScriptError(serror, SCRIPT_ERR_WITNESS_PROGRAM_WRONG_LENGTH);
    }

    if (witversion == 1 && program.size() == WITNESS_V1_TAPROOT_SIZE && !is_p2sh) {
        // Returns before the discourage test at the end, so that flag does not affect taproot
        // outputs while taproot is off.
        if (!(flags & SCRIPT_VERIFY_TAPROOT)) return SetScriptSuccess(serror);
        return VerifyTaprootSpend(witness, program, flags, checker, serror);
    }

    if ((witversion == 2 || witversion == 3) && !is_p2sh) {
        // Before the post-quantum rules apply these outputs are anyone-can-spend,
        // like every output of a version without rules.
        if (!(flags & SCRIPT_VERIFY_PQR)) {
            if (flags & SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_WITNESS_PROGRAM) {
                return SetScriptError(serror, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_WITNESS_PROGRAM);
            }
            return SetScriptSuccess(serror);
        }
        // The length matters only once the rules apply: a version 2 program of another length
        // succeeds without the flag but is an error with it, not an upgrade case.
        if (program.size() != WITNESS_PQR_PROGRAM_SIZE) return SetScriptError(serror, SCRIPT_ERR_WITNESS_PROGRAM_WRONG_LENGTH);
        // Exactly the signature and the public key; nothing is executed, and the
        // element size limit does not apply (the keys and signatures are larger).
        if (stack.size() != 2) return SetScriptError(serror, SCRIPT_ERR_WITNESS_PROGRAM_MISMATCH);
        // The version goes along because versions 2 and 3 share this branch.
        if (!checker.CheckPQRSignature(stack[0], stack[1], witversion, program)) {
            return SetScriptError(serror, SCRIPT_ERR_PQR_SIG);
        }
        return SetScriptSuccess(serror);
    }

    // Versions and forms without rules yet (P2SH-wrapped taproot and post-quantum
    // programs among them) succeed, for future soft forks.
    if (flags & SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_WITNESS_PROGRAM) {
        return SetScriptError(serror, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_WITNESS_PROGRAM);
    }
    return true;
}

// Counts without verifying: the script bytes are not compared with the program's hash here.
size_t WitnessSigOps(int witversion, const valtype& witprogram, const CScriptWitness& witness)
{
    if (witversion == 0) {
        if (witprogram.size() == WITNESS_V0_KEYHASH_SIZE) return 1;
        if (witprogram.size() == WITNESS_V0_SCRIPTHASH_SIZE && !witness.stack.empty()) {
            const valtype& script_bytes = witness.stack.back();
            return CScript(script_bytes.begin(), script_bytes.end()).GetSigOpCount(true);
        }
    }
    return 0;
}

} // namespace

uint256 ComputeTapleafHash(uint8_t leaf_version, Span<const unsigned char> script)
{
    CHashWriter ss = HASHER_TAPLEAF;
    ss << leaf_version;
    // The length is written separately because a byte span serializes without one. A 300-byte
    // script gets the prefix FD 2C 01.
    WriteCompactSize(ss, script.size());
    ss.write(reinterpret_cast<const char*>(script.data()), script.size());
    return ss.GetSingleHash();
}

uint256 ComputeTapbranchHash(Span<const unsigned char> a, Span<const unsigned char> b)
{
    CHashWriter ss_branch = HASHER_TAPBRANCH;
    // Sorting the pair makes the result independent of left and right, so a control block need not
    // record sides. Equal inputs take the else branch with the same result.
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())) {
        ss_branch.write(reinterpret_cast<const char*>(a.data()), a.size());
        ss_branch.write(reinterpret_cast<const char*>(b.data()), b.size());
    } else {
        ss_branch.write(reinterpret_cast<const char*>(b.data()), b.size());
        ss_branch.write(reinterpret_cast<const char*>(a.data()), a.size());
    }
    return ss_branch.GetSingleHash();
}

uint256 ComputeTaprootMerkleRoot(Span<const unsigned char> control, const uint256& tapleaf_hash)
{
    uint256 k = tapleaf_hash;
    // Also keeps the unsigned subtraction below from wrapping around. For 97 bytes, path_len is
    // (97 - 33) / 32 = 2, with nodes at offsets 33 and 65.
    if (control.size() <= TAPROOT_CONTROL_BASE_SIZE) return k;
    const size_t path_len = (control.size() - TAPROOT_CONTROL_BASE_SIZE) / TAPROOT_CONTROL_NODE_SIZE;
    for (size_t i = 0; i < path_len; ++i) {
        const Span<const unsigned char> node =
            control.subspan(TAPROOT_CONTROL_BASE_SIZE + TAPROOT_CONTROL_NODE_SIZE * i, TAPROOT_CONTROL_NODE_SIZE);
        k = ComputeTapbranchHash(k, node);
    }
    return k;
}

bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, const CScriptWitness* witness,
                  unsigned int flags, const BaseSignatureChecker& checker, ScriptError* serror)
{
    // Caller errors, not script errors: the rules below presume these.
    if (flags & SCRIPT_VERIFY_CLEANSTACK) assert((flags & SCRIPT_VERIFY_WITNESS) != 0);
    if (flags & SCRIPT_VERIFY_WITNESS) assert((flags & SCRIPT_VERIFY_P2SH) != 0);

    if (witness == nullptr) witness = &EMPTY_WITNESS;
    bool hadWitness = false;

    // Preset so that *serror does not keep a value from an earlier call; the final
    // SetScriptSuccess replaces it.
    SetScriptError(serror, SCRIPT_ERR_UNKNOWN_ERROR);

    if ((flags & SCRIPT_VERIFY_SIGPUSHONLY) != 0 && !scriptSig.IsPushOnly()) {
        return SetScriptError(serror, SCRIPT_ERR_SIG_PUSHONLY);
    }

    std::vector<valtype> stack, stackCopy;
    // The two scripts run separately and share only the stack, so an unfinished conditional in the
    // scriptSig cannot reach into the scriptPubKey.
    if (!EvalScript(stack, scriptSig, flags, checker, SigVersion::BASE, serror)) return false;
    // Taken between the two runs, because the P2SH output script consumes the serialized redeem
    // script while hashing it.
    if (flags & SCRIPT_VERIFY_P2SH) stackCopy = stack;
    if (!EvalScript(stack, scriptPubKey, flags, checker, SigVersion::BASE, serror)) return false;
    if (stack.empty() || !CastToBool(stack.back())) return SetScriptError(serror, SCRIPT_ERR_EVAL_FALSE);

    // Bare witness programs
    int witnessversion;
    valtype witnessprogram;
    if (flags & SCRIPT_VERIFY_WITNESS) {
        if (scriptPubKey.IsWitnessProgram(witnessversion, witnessprogram)) {
            hadWitness = true;
            // A signature in the scriptSig would make the txid malleable.
            if (!scriptSig.empty()) return SetScriptError(serror, SCRIPT_ERR_WITNESS_MALLEATED);
            if (!VerifyWitnessProgram(*witness, witnessversion, witnessprogram, flags, checker, serror, false)) {
                return false;
            }
            // The program left its own push on the stack; keep one element so the
            // clean-stack rule holds.
            stack.resize(1);
        }
    }

    // Additional validation for spend-to-script-hash transactions
    if ((flags & SCRIPT_VERIFY_P2SH) && scriptPubKey.IsPayToScriptHash()) {
        // The redeem script must be the only thing the scriptSig can smuggle code in.
        if (!scriptSig.IsPushOnly()) return SetScriptError(serror, SCRIPT_ERR_SIG_PUSHONLY);

        std::swap(stack, stackCopy);
        // The hash check of the output script ran on this stack, so it holds the
        // redeem script.
        assert(!stack.empty());

        const valtype& pubKeySerialized = stack.back();
        // The copy must be made before pop_back, which destroys the element pubKeySerialized
        // refers to.
        const CScript pubKey2(pubKeySerialized.begin(), pubKeySerialized.end());
        stack.pop_back();

        if (!EvalScript(stack, pubKey2, flags, checker, SigVersion::BASE, serror)) return false;
        if (stack.empty() || !CastToBool(stack.back())) return SetScriptError(serror, SCRIPT_ERR_EVAL_FALSE);

        // P2SH-wrapped witness programs
        if (flags & SCRIPT_VERIFY_WITNESS) {
            if (pubKey2.IsWitnessProgram(witnessversion, witnessprogram)) {
                hadWitness = true;
                // Only one exact push of the redeem script is accepted. For a 22-byte key-hash
                // program that is 23 bytes, 0x16 and then the program; another encoding would
                // change the txid.
                if (scriptSig != CScript() << valtype(pubKey2.begin(), pubKey2.end())) {
                    return SetScriptError(serror, SCRIPT_ERR_WITNESS_MALLEATED_P2SH);
                }
                if (!VerifyWitnessProgram(*witness, witnessversion, witnessprogram, flags, checker, serror, true)) {
                    return false;
                }
                stack.resize(1);
            }
        }
    }

    // After the legacy scripts and P2SH, exactly one element may remain.
    if ((flags & SCRIPT_VERIFY_CLEANSTACK) != 0) {
        if (stack.size() != 1) return SetScriptError(serror, SCRIPT_ERR_CLEANSTACK);
    }

    if (flags & SCRIPT_VERIFY_WITNESS) {
        // A witness nobody reads could be altered freely: refuse it.
        if (!hadWitness && !witness->IsNull()) return SetScriptError(serror, SCRIPT_ERR_WITNESS_UNEXPECTED);
    }

    return SetScriptSuccess(serror);
}

size_t CountWitnessSigOps(const CScript& scriptSig, const CScript& scriptPubKey, const CScriptWitness* witness,
                          unsigned int flags)
{
    if ((flags & SCRIPT_VERIFY_WITNESS) == 0) return 0;
    // Comes after the early return, so callers without SCRIPT_VERIFY_WITNESS need not set the P2SH
    // flag.
    assert((flags & SCRIPT_VERIFY_P2SH) != 0);

    const CScriptWitness& wit = witness ? *witness : EMPTY_WITNESS;
    int witnessversion;
    valtype witnessprogram;
    if (scriptPubKey.IsWitnessProgram(witnessversion, witnessprogram)) {
        return WitnessSigOps(witnessversion, witnessprogram, wit);
    }

    if (scriptPubKey.IsPayToScriptHash() && scriptSig.IsPushOnly()) {
        // After the loop, data holds what the last push left, the redeem script. The push-only
        // test ensures that each GetOp succeeds and moves pc forward, so the loop ends.
        CScript::const_iterator pc = scriptSig.begin();
        valtype data;
        opcodetype opcode;
        while (pc < scriptSig.end()) scriptSig.GetOp(pc, opcode, data);
        const CScript subscript(data.begin(), data.end());
        if (subscript.IsWitnessProgram(witnessversion, witnessprogram)) {
            return WitnessSigOps(witnessversion, witnessprogram, wit);
        }
    }
    return 0;
}
