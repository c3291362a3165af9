// The interpreter opcode by opcode: limits, conditionals, stack and number rules,
// signature opcodes (against a rule-based checker), lock times and the tapscript
// differences.
#include <script/encoding_checks.h>
#include <script/interpreter.h>
#include <test/consensus/ecc_fixture.h>
#include <test/consensus/script_test_util.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using test::ParseAsm;
using test::Repeat;

constexpr SigVersion BASE = SigVersion::BASE;
constexpr SigVersion V0 = SigVersion::WITNESS_V0;
constexpr SigVersion TAP = SigVersion::TAPSCRIPT;

/** Runs script on an empty stack; a successful run whose top is false (or that
 *  leaves nothing) reports SCRIPT_ERR_EVAL_FALSE, as verification does. */
ScriptError RunScript(const CScript& script, unsigned int flags, SigVersion sigversion, int64_t weight = 10000,
                const BaseSignatureChecker& checker = test::RuleChecker())
{
    std::vector<std::vector<unsigned char>> stack;
    ScriptExecutionData execdata;
    // Tapscript signature checks draw on this budget at 50 units apiece, so the default of 10000
    // pays for 200 of them.
    execdata.m_validation_weight_left_init = true;
    execdata.m_validation_weight_left = weight;
    ScriptError err = SCRIPT_ERR_OK;
    const bool ok = EvalScript(stack, script, flags, checker, sigversion, execdata, &err);
    // The return value and the error code must tell the same story: success goes with
    // SCRIPT_ERR_OK and failure with some other code.
    EXPECT_EQ(ok, err == SCRIPT_ERR_OK);
    // EvalScript reports only that the script ran to its end, so the verdict on the top item is
    // added here. CastToBool treats an empty item, zero bytes and negative zero as false. A case
    // expecting SCRIPT_ERR_EVAL_FALSE therefore ran without an error, and one ending in NOT passes
    // when the opcode before it pushed false.
    if (ok && (stack.empty() || !CastToBool(stack.back()))) return SCRIPT_ERR_EVAL_FALSE;
    return err;
}

// One row of a table: the script text in the ParseAsm notation and the outcome RunScript must
// report, with the default weight and rule checker.
struct Case {
    std::string script;
    unsigned int flags;
    SigVersion sigversion;
    ScriptError expected;
};

void RunCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const ScriptError got = RunScript(ParseAsm(c.script), c.flags, c.sigversion);
        // The text is cut to 120 characters because some generated scripts hold thousands of
        // opcodes.
        EXPECT_EQ(got, c.expected) << c.script.substr(0, 120) << " -> " << ScriptErrorString(got);
    }
}

// 64-byte Schnorr-sized and 32-byte key-sized pushes whose first byte is given.
std::string Sig64(const std::string& first) { return "[" + first + std::string(126, '0') + "]"; }
// first and hash_type are two hex digits each: 2 + 126 digits make the 64 signature bytes, and the
// hash type adds the 65th.
std::string Sig65(const std::string& first, const std::string& hash_type)
{
    return "[" + first + std::string(126, '0') + hash_type + "]";
}
// 2 + 62 digits are 32 bytes, the key size for which tapscript runs a Schnorr check; Key33 is one
// byte longer and so counts as an unknown key type there.
std::string Key32(const std::string& first) { return "[" + first + std::string(62, '0') + "]"; }
std::string Key33(const std::string& first) { return "[" + first + std::string(64, '0') + "]"; }

// The 0 IF rows put the offending opcode in a branch that does not run, which shows that push size
// and opcode count are enforced there as well. Tapscript keeps the push and stack limits but has
// no opcode or script size limit.
TEST(Interpreter, LimitsHoldExecutedOrNot)
{
    // In the RESERVED row the counted opcodes are the outer IF and ENDIF plus 67 inner pairs, 136
    // in total. If RESERVED counted too, the total would be 203 and pass the limit of 201. In the
    // alternate stack rows one item is parked there, so 999 more reach exactly 1000 and one
    // further push fails.
    RunCases({
        {"bytes:520 SIZE 520 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"0 IF bytes:521 ENDIF 1", 0, BASE, SCRIPT_ERR_PUSH_SIZE},
        {"0 IF bytes:521 ENDIF 1", 0, TAP, SCRIPT_ERR_PUSH_SIZE},
        // IF and ENDIF count: 1 + 199 + 1 = 201 opcodes.
        {"0 IF " + Repeat("NOP", 199) + "ENDIF 1", 0, BASE, SCRIPT_ERR_OK},
        {"0 IF " + Repeat("NOP", 200) + "ENDIF 1", 0, BASE, SCRIPT_ERR_OP_COUNT},
        {"0 IF " + Repeat("NOP", 200) + "ENDIF 1", 0, V0, SCRIPT_ERR_OP_COUNT},
        {Repeat("NOP", 300) + "1", 0, TAP, SCRIPT_ERR_OK},
        // Pushes, small integers and OP_RESERVED are never counted.
        {Repeat("1", 300) + Repeat("NOP", 201), 0, BASE, SCRIPT_ERR_OK},
        {"1 IF " + Repeat("0 IF RESERVED ENDIF", 67) + "ENDIF 1", 0, BASE, SCRIPT_ERR_OK},
        // Main and alternate stack together.
        {Repeat("1", 1000), 0, BASE, SCRIPT_ERR_OK},
        {Repeat("1", 1001), 0, BASE, SCRIPT_ERR_STACK_SIZE},
        {"1 TOALTSTACK " + Repeat("1", 999), 0, BASE, SCRIPT_ERR_OK},
        {"1 TOALTSTACK " + Repeat("1", 1000), 0, BASE, SCRIPT_ERR_STACK_SIZE},
        {Repeat("1", 1001), 0, TAP, SCRIPT_ERR_STACK_SIZE},
        // Script size: 10,000 bytes are allowed (they then hit the op count).
        {Repeat("NOP", 10001), 0, BASE, SCRIPT_ERR_SCRIPT_SIZE},
        {Repeat("NOP", 10001), 0, V0, SCRIPT_ERR_SCRIPT_SIZE},
        {Repeat("NOP", 9999) + "1", 0, BASE, SCRIPT_ERR_OP_COUNT},
        {Repeat("NOP", 10001) + "1", 0, TAP, SCRIPT_ERR_OK},
    });
}

// Unbalanced covers more than a stray ELSE or ENDIF: a script that ends inside an open IF gives
// the same error, and so does an IF that finds no argument on the stack.
TEST(Interpreter, Conditionals)
{
    // In the first double ELSE row the branch state goes true, false, true, so 0 and then 1 are
    // pushed and the script passes. In the second it goes false, true, false, so only the middle 0
    // is pushed and the result is false. For the argument rows, 02 is true but is not the exact
    // byte 01, and 00 is false but is not the empty item. The flag affects witness v0 alone;
    // tapscript applies the rule without the flag and has its own error code.
    RunCases({
        {"1 IF 1 ELSE 0 ENDIF", 0, BASE, SCRIPT_ERR_OK},
        {"0 IF 0 ELSE 1 ENDIF", 0, BASE, SCRIPT_ERR_OK},
        {"0 NOTIF 1 ENDIF", 0, BASE, SCRIPT_ERR_OK},
        {"ENDIF 1", 0, BASE, SCRIPT_ERR_UNBALANCED_CONDITIONAL},
        {"ELSE 1", 0, BASE, SCRIPT_ERR_UNBALANCED_CONDITIONAL},
        {"1 1 IF", 0, BASE, SCRIPT_ERR_UNBALANCED_CONDITIONAL},
        {"IF 1 ENDIF", 0, BASE, SCRIPT_ERR_UNBALANCED_CONDITIONAL},
        // A second ELSE flips back to the first branch's state.
        {"1 IF 0 ELSE 0 ELSE 1 ENDIF", 0, BASE, SCRIPT_ERR_OK},
        {"0 IF 1 ELSE 0 ELSE 0 ENDIF", 0, BASE, SCRIPT_ERR_EVAL_FALSE},
        // Inside a false branch an inner ELSE executes nothing.
        {"0 IF 1 IF RETURN ELSE RETURN ENDIF ENDIF 1", 0, BASE, SCRIPT_ERR_OK},
        {"1 IF 0 IF RETURN ELSE 1 ENDIF ENDIF", 0, BASE, SCRIPT_ERR_OK},
        {"1 RETURN", 0, BASE, SCRIPT_ERR_OP_RETURN},
        {"0 IF RETURN ENDIF 1", 0, BASE, SCRIPT_ERR_OK},
        {"0 VERIFY 1", 0, BASE, SCRIPT_ERR_VERIFY},
        {"1 VERIFY 1", 0, BASE, SCRIPT_ERR_OK},
        // Minimal IF arguments.
        {"[02] IF 1 ENDIF", 0, BASE, SCRIPT_ERR_OK},
        {"[02] IF 1 ENDIF", 0, V0, SCRIPT_ERR_OK},
        {"[02] IF 1 ENDIF", SCRIPT_VERIFY_MINIMALIF, BASE, SCRIPT_ERR_OK},
        {"[02] IF 1 ENDIF", SCRIPT_VERIFY_MINIMALIF, V0, SCRIPT_ERR_MINIMALIF},
        {"[02] IF 1 ENDIF", 0, TAP, SCRIPT_ERR_TAPSCRIPT_MINIMALIF},
        {"[00] NOTIF 1 ENDIF", 0, BASE, SCRIPT_ERR_OK},
        {"[00] NOTIF 1 ENDIF", SCRIPT_VERIFY_MINIMALIF, V0, SCRIPT_ERR_MINIMALIF},
        {"[00] NOTIF 1 ENDIF", 0, TAP, SCRIPT_ERR_TAPSCRIPT_MINIMALIF},
        {"1 IF 1 ENDIF", 0, TAP, SCRIPT_ERR_OK},
        {"0 NOTIF 1 ENDIF", 0, TAP, SCRIPT_ERR_OK},
    });
}

// Most unknown opcodes fail only when they are executed. VERIF and VERNOTIF fail even in a skipped
// branch, because their codes lie between those of IF and ENDIF, a range that is processed whether
// or not the branch runs.
TEST(Interpreter, BadAndDisabledOpcodes)
{
    // The truncated rows break off in three places: 4c has no length byte, 4d01 has one of its two
    // length bytes, and 02aa has one of two announced data bytes. Such a script cannot be split
    // into opcodes any further, so a skipped branch does not help.
    RunCases({
        {"0 IF VER ENDIF 1", 0, BASE, SCRIPT_ERR_OK},
        {"1 VER", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"0 IF VERIF ENDIF 1", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"0 IF VERNOTIF ENDIF 1", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"0 IF RESERVED ENDIF 1", 0, BASE, SCRIPT_ERR_OK},
        {"1 RESERVED", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"1 RESERVED1", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"1 RESERVED2", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"1 0xbb", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"1 0xff", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"0 IF 0xff ENDIF 1", 0, BASE, SCRIPT_ERR_OK},
        {"1 1 1 CHECKSIGADD", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"1 1 1 CHECKSIGADD", 0, V0, SCRIPT_ERR_BAD_OPCODE},
        // Truncated pushes, executed or not.
        {"1 0x4c", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"0 IF 0x4d01 ENDIF 1", 0, BASE, SCRIPT_ERR_BAD_OPCODE},
        {"1 0x02aa", 0, TAP, SCRIPT_ERR_BAD_OPCODE},
        // OP_CODESEPARATOR only moves the signed code, except under CONST_SCRIPTCODE.
        {"CODESEPARATOR 1", 0, BASE, SCRIPT_ERR_OK},
        {"CODESEPARATOR 1", SCRIPT_VERIFY_CONST_SCRIPTCODE, BASE, SCRIPT_ERR_OP_CODESEPARATOR},
        {"0 IF CODESEPARATOR ENDIF 1", SCRIPT_VERIFY_CONST_SCRIPTCODE, BASE, SCRIPT_ERR_OP_CODESEPARATOR},
        {"CODESEPARATOR 1", SCRIPT_VERIFY_CONST_SCRIPTCODE, V0, SCRIPT_ERR_OK},
        {"CODESEPARATOR 1", SCRIPT_VERIFY_CONST_SCRIPTCODE, TAP, SCRIPT_ERR_OK},
    });

    for (opcodetype op : {OP_CAT, OP_SUBSTR, OP_LEFT, OP_RIGHT, OP_INVERT, OP_AND, OP_OR, OP_XOR, OP_2MUL, OP_2DIV,
                          OP_MUL, OP_DIV, OP_MOD, OP_LSHIFT, OP_RSHIFT}) {
        for (SigVersion sv : {BASE, V0, TAP}) {
            // The opcode stands in a branch that is not taken, so the error shows that disabled
            // opcodes are refused on sight under the three script versions.
            EXPECT_EQ(RunScript(ParseAsm("0 IF") << op << OP_ENDIF << OP_1, 0, sv), SCRIPT_ERR_DISABLED_OPCODE)
                << GetOpName(op);
        }
    }
}

// EQUALVERIFY removes both of its operands, so a chain of them reads the stack from the top down
// and the closing EQUAL leaves the verdict. DEPTH pushes the count from before its own push.
TEST(Interpreter, StackOperations)
{
    // 2ROT turns 1 2 3 4 5 6 into 3 4 5 6 1 2, which the row then reads back as 2, 1, 6, 5, 4, 3.
    // PICK and ROLL first pop their index, counted from 0 at the top: with 1 2 3 left, index 2
    // means the 1. PICK copies it, so three items remain after the comparison, while ROLL moves it
    // and leaves 2 3 1. With only 1 2 left, index 2 is out of range.
    RunCases({
        {"DROP 1", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        {"FROMALTSTACK 1", 0, BASE, SCRIPT_ERR_INVALID_ALTSTACK_OPERATION},
        {"5 TOALTSTACK 6 FROMALTSTACK 5 EQUALVERIFY 6 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 2DROP DEPTH 0 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 2DUP 2 EQUALVERIFY 1 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 3 3DUP 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUALVERIFY DEPTH 3 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 3 4 2OVER 2 EQUALVERIFY 1 EQUALVERIFY DEPTH 4 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 3 4 5 6 2ROT 2 EQUALVERIFY 1 EQUALVERIFY 6 EQUALVERIFY 5 EQUALVERIFY 4 EQUALVERIFY 3 EQUAL", 0, BASE,
         SCRIPT_ERR_OK},
        {"1 2 3 4 5 2ROT", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        {"1 2 3 4 2SWAP 2 EQUALVERIFY 1 EQUALVERIFY 4 EQUALVERIFY 3 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"0 IFDUP DEPTH 1 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 IFDUP DEPTH 2 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 NIP 2 EQUALVERIFY DEPTH 0 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 OVER 1 EQUALVERIFY 2 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"7 0 PICK 7 EQUALVERIFY 7 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 3 2 PICK 1 EQUALVERIFY DEPTH 3 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 -1 PICK", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        {"1 2 2 PICK", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        {"1 2 3 2 ROLL 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 2 ROLL", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        {"1 2 3 ROT 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 SWAP 1 EQUALVERIFY 2 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 TUCK 2 EQUALVERIFY 1 EQUALVERIFY 2 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"[aabbcc] SIZE 3 EQUALVERIFY [aabbcc] EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"0 SIZE 0 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"[] [] EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 EQUALVERIFY 1", 0, BASE, SCRIPT_ERR_EQUALVERIFY},
        {"DEPTH 0 EQUAL", 0, BASE, SCRIPT_ERR_OK},
    });
}

// Numbers are little-endian with the sign in the top bit of the last byte. Operands may have up to
// four bytes, and a number that cannot be read surfaces as SCRIPT_ERR_UNKNOWN_ERROR.
TEST(Interpreter, Arithmetic)
{
    // ffffff7f is 2147483647. Adding 1 gives 2147483648, which needs a fifth byte, 00, because the
    // top bit of the fourth would otherwise make it negative; a second 1ADD then refuses that
    // five-byte operand. 0100 is 1 with a redundant zero byte, and 80 is negative zero, which NOT
    // turns into 1. In the long boolean row, each NOT result fed to BOOLAND is 1, so 1 remains.
    RunCases({
        {"1 2 ADD 3 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"2 5 SUB -3 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"5 1ADD 6 EQUALVERIFY 5 1SUB 4 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"5 NEGATE -5 EQUALVERIFY -5 ABS 5 EQUALVERIFY 5 ABS 5 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"0 NOT 2 NOT NOT BOOLAND 0 0NOTEQUAL NOT BOOLAND", 0, BASE, SCRIPT_ERR_OK},
        {"0 0 BOOLOR", 0, BASE, SCRIPT_ERR_EVAL_FALSE},
        {"3 5 MIN 3 EQUALVERIFY 3 5 MAX 5 EQUALVERIFY 3 5 LESSTHAN 5 3 GREATERTHAN BOOLAND", 0, BASE, SCRIPT_ERR_OK},
        {"3 3 LESSTHANOREQUAL 3 3 GREATERTHANOREQUAL BOOLAND 3 4 NUMNOTEQUAL BOOLAND", 0, BASE, SCRIPT_ERR_OK},
        {"1 2 NUMEQUALVERIFY 1", 0, BASE, SCRIPT_ERR_NUMEQUALVERIFY},
        {"2 2 NUMEQUALVERIFY 1", 0, BASE, SCRIPT_ERR_OK},
        // min <= x < max
        {"5 5 10 WITHIN", 0, BASE, SCRIPT_ERR_OK},
        {"10 5 10 WITHIN", 0, BASE, SCRIPT_ERR_EVAL_FALSE},
        // Results may take five bytes; five-byte operands are refused.
        {"[ffffff7f] 1ADD [0000008000] EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"[ffffff7f] 1ADD 1ADD", 0, BASE, SCRIPT_ERR_UNKNOWN_ERROR},
        {"[0000000000] 1ADD", 0, BASE, SCRIPT_ERR_UNKNOWN_ERROR},
        // Non-minimal numbers are read only without MINIMALDATA.
        {"[0100] 1 ADD 2 EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"[0100] 1 ADD 2 EQUAL", SCRIPT_VERIFY_MINIMALDATA, BASE, SCRIPT_ERR_UNKNOWN_ERROR},
        {"[80] NOT", 0, BASE, SCRIPT_ERR_OK},
        {"[80] NOT", SCRIPT_VERIFY_MINIMALDATA, BASE, SCRIPT_ERR_UNKNOWN_ERROR},
        {"1 ADD", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        {"1 2 WITHIN", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
    });
}

// The flag asks for the shortest push. It looks at pushes as they are executed, unlike the
// 520-byte limit, which also holds in skipped branches.
TEST(Interpreter, MinimalPushes)
{
    // 05 has its own opcode, OP_5, and 81 is -1, which has OP_1NEGATE. 4c01aa spends a length byte
    // on data that a direct push could carry. A single 00 byte is minimal as it stands, since OP_0
    // pushes an empty item instead; SIZE is there to leave a true 1 on top.
    RunCases({
        {"[05]", 0, BASE, SCRIPT_ERR_OK},
        {"[05]", SCRIPT_VERIFY_MINIMALDATA, BASE, SCRIPT_ERR_MINIMALDATA},
        {"[81] 1 ADD 0 EQUAL", SCRIPT_VERIFY_MINIMALDATA, BASE, SCRIPT_ERR_MINIMALDATA},
        {"0x4c01aa", SCRIPT_VERIFY_MINIMALDATA, BASE, SCRIPT_ERR_MINIMALDATA},
        {"[00] SIZE", SCRIPT_VERIFY_MINIMALDATA, BASE, SCRIPT_ERR_OK},
        // Unexecuted pushes are not checked.
        {"0 IF [05] ENDIF 1", SCRIPT_VERIFY_MINIMALDATA, BASE, SCRIPT_ERR_OK},
    });
}

TEST(Interpreter, HashOpcodes)
{
    // HASH160 applies SHA-256 and then RIPEMD-160, and HASH256 applies SHA-256 twice. The opcode
    // replaces its operand with the digest, so a wrong digest shows up as SCRIPT_ERR_EVAL_FALSE.
    RunCases({
        {"[] RIPEMD160 [9c1185a5c5e9fc54612808977ee8f548b2258d31] EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"[] SHA1 [da39a3ee5e6b4b0d3255bfef95601890afd80709] EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"[] SHA256 [e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855] EQUAL", 0, BASE,
         SCRIPT_ERR_OK},
        {"[] HASH160 [b472a266d0bd89c13706a4132ccfb16f7c3b9fcb] EQUAL", 0, BASE, SCRIPT_ERR_OK},
        {"[] HASH256 [5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456] EQUAL", 0, BASE,
         SCRIPT_ERR_OK},
        {"SHA256", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
    });
}

// Both opcodes only inspect the top item and leave it in place. That is why the passing rows need
// no trailing 1: the non-zero operand itself makes the result true.
TEST(Interpreter, LockTimeOpcodes)
{
    const unsigned int CLTV = SCRIPT_VERIFY_CHECKLOCKTIMEVERIFY;
    const unsigned int CSV = SCRIPT_VERIFY_CHECKSEQUENCEVERIFY;
    // The rule checker accepts 1000 and refuses 1001 for both opcodes. A negative operand has an
    // error of its own, distinct from an unsatisfied one. e803000000 is 0x3e8, or 1000, padded to
    // five bytes, the longest operand read here.
    RunCases({
        // Without their flags they are no-ops, never discouraged.
        {"-1 CHECKLOCKTIMEVERIFY", SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_NOPS, BASE, SCRIPT_ERR_OK},
        {"[000000000001] CHECKLOCKTIMEVERIFY", 0, BASE, SCRIPT_ERR_OK},
        {"-1 CHECKSEQUENCEVERIFY", SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_NOPS, BASE, SCRIPT_ERR_OK},
        {"CHECKLOCKTIMEVERIFY", CLTV, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        {"-1 CHECKLOCKTIMEVERIFY", CLTV, BASE, SCRIPT_ERR_NEGATIVE_LOCKTIME},
        {"1001 CHECKLOCKTIMEVERIFY", CLTV, BASE, SCRIPT_ERR_UNSATISFIED_LOCKTIME},
        {"1000 CHECKLOCKTIMEVERIFY", CLTV, BASE, SCRIPT_ERR_OK},
        // Five-byte operands are read (here a non-minimal 1000); six are not.
        {"[e803000000] CHECKLOCKTIMEVERIFY", CLTV, BASE, SCRIPT_ERR_OK},
        {"[000000000001] CHECKLOCKTIMEVERIFY", CLTV, BASE, SCRIPT_ERR_UNKNOWN_ERROR},
        {"CHECKSEQUENCEVERIFY", CSV, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        {"-1 CHECKSEQUENCEVERIFY", CSV, BASE, SCRIPT_ERR_NEGATIVE_LOCKTIME},
        {"1001 CHECKSEQUENCEVERIFY", CSV, BASE, SCRIPT_ERR_UNSATISFIED_LOCKTIME},
        {"1000 CHECKSEQUENCEVERIFY", CSV, BASE, SCRIPT_ERR_OK},
        // Upgradable no-ops.
        {"NOP1 NOP4 NOP10 1", 0, BASE, SCRIPT_ERR_OK},
        {"NOP1 1", SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_NOPS, BASE, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS},
        {"NOP4 1", SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_NOPS, BASE, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS},
        {"NOP10 1", SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_NOPS, TAP, SCRIPT_ERR_DISCOURAGE_UPGRADABLE_NOPS},
        {"0 IF NOP10 ENDIF 1", SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_NOPS, BASE, SCRIPT_ERR_OK},
    });

    // With the disable bit (bit 31) the operand asks nothing of the checker.
    test::RuleChecker checker;
    // 0000008000 is 2147483648, exactly bit 31; the fifth byte keeps it from reading as negative.
    // Five-byte operands are needed for this bit to be expressible as a positive number.
    EXPECT_EQ(RunScript(ParseAsm("[0000008000] CHECKSEQUENCEVERIFY"), CSV, BASE, 0, checker), SCRIPT_ERR_OK);
    EXPECT_EQ(checker.sequence_calls, 0);
    // ffffff7f00 is 2147483647, with bit 31 clear and the lower bits set, so the checker is asked
    // and refuses. The same checker object is used, so its count goes from 0 to 1.
    EXPECT_EQ(RunScript(ParseAsm("[ffffff7f00] CHECKSEQUENCEVERIFY"), CSV, BASE, 0, checker), SCRIPT_ERR_UNSATISFIED_LOCKTIME);
    EXPECT_EQ(checker.sequence_calls, 1);
}

// A strict-DER signature with R = 1, S = 1 and hash type 01; the rule checker
// accepts it for keys ending in 01.
const std::string DER_SIG = "[300602010102010101]";
// 2 + 62 + 2 digits are 33 bytes behind an 02 prefix, the shape of a compressed key, so the
// encoding rules let it through to the checker.
const std::string KEY_01 = "[02" + std::string(62, '0') + "01]";

// The low-S rule reads signatures with the curve library.
using InterpreterSignatures = test::EccTest;

// Uses the fixture, unlike the plain tests around it, because the low-S rows parse a signature
// with the curve library. The rule checker stands in for real verification: it accepts aa01 for a
// key ending in aa and refuses it for one ending in cc.
TEST_F(InterpreterSignatures, CheckSigEncodingsAndNullFail)
{
    // S is half the group order, rounded down, plus 1: the smallest value the low-S rule refuses.
    // Its encoding is otherwise strict DER, so with DERSIG alone it reaches the checker, is
    // refused there, and NOT makes the script pass.
    const std::string high_s = "[302502010102207fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a101]";
    // 2 + 126 + 2 digits are 65 bytes, an uncompressed key. WITNESS_PUBKEYTYPE refuses it under
    // witness v0 and ignores it in a legacy script.
    const std::string uncompressed = "[04" + std::string(126, '0') + "01]";
    // Hash type 05 shows which flag looks at what: STRICTENC refuses it, whereas DERSIG checks
    // only the DER structure. In the row that pairs aa01 with key 0501 both encodings are bad, and
    // the signature error is the one reported. NULLFAIL turns a failed check into an error unless
    // the signature is empty.
    RunCases({
        {"[aa01] [bbaa] CHECKSIG", 0, BASE, SCRIPT_ERR_OK},
        {"[aa01] [bbcc] CHECKSIG", 0, BASE, SCRIPT_ERR_EVAL_FALSE},
        {"[aa01] [bbcc] CHECKSIG", SCRIPT_VERIFY_NULLFAIL, BASE, SCRIPT_ERR_SIG_NULLFAIL},
        {"[] [bbcc] CHECKSIG NOT", SCRIPT_VERIFY_NULLFAIL, BASE, SCRIPT_ERR_OK},
        {"[aa01] [bbcc] CHECKSIGVERIFY 1", 0, BASE, SCRIPT_ERR_CHECKSIGVERIFY},
        {"[aa01] [bbaa] CHECKSIGVERIFY 1", 0, V0, SCRIPT_ERR_OK},
        {"[aa01] CHECKSIG", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        // Signature rules come before key rules, and both before the checker.
        {"[aa01] " + KEY_01 + " CHECKSIG", SCRIPT_VERIFY_DERSIG, BASE, SCRIPT_ERR_SIG_DER},
        {DER_SIG + " " + KEY_01 + " CHECKSIG", SCRIPT_VERIFY_STRICTENC, BASE, SCRIPT_ERR_OK},
        {"[300602010102010105] " + KEY_01 + " CHECKSIG", SCRIPT_VERIFY_STRICTENC, BASE, SCRIPT_ERR_SIG_HASHTYPE},
        {"[300602010102010105] " + KEY_01 + " CHECKSIG", SCRIPT_VERIFY_DERSIG, BASE, SCRIPT_ERR_OK},
        {high_s + " [01] CHECKSIG NOT", SCRIPT_VERIFY_LOW_S, BASE, SCRIPT_ERR_SIG_HIGH_S},
        {high_s + " [01] CHECKSIG NOT", SCRIPT_VERIFY_DERSIG, BASE, SCRIPT_ERR_OK},
        {DER_SIG + " [0501] CHECKSIG", SCRIPT_VERIFY_STRICTENC, BASE, SCRIPT_ERR_PUBKEYTYPE},
        {"[aa01] [0501] CHECKSIG NOT", SCRIPT_VERIFY_STRICTENC, BASE, SCRIPT_ERR_SIG_DER},
        {DER_SIG + " " + uncompressed + " CHECKSIG", SCRIPT_VERIFY_WITNESS_PUBKEYTYPE, BASE, SCRIPT_ERR_OK},
        {DER_SIG + " " + uncompressed + " CHECKSIG", SCRIPT_VERIFY_WITNESS_PUBKEYTYPE, V0,
         SCRIPT_ERR_WITNESS_PUBKEYTYPE},
        // A legacy script that holds its own signature loses it before signing.
        {"[aa01] [bbaa] CHECKSIG", SCRIPT_VERIFY_CONST_SCRIPTCODE, BASE, SCRIPT_ERR_SIG_FINDANDDELETE},
        {"[aa01] [bbaa] CHECKSIG", SCRIPT_VERIFY_CONST_SCRIPTCODE, V0, SCRIPT_ERR_OK},
    });
}

// The operands are a dummy item, the signatures, their count, the keys and the key count. The
// dummy is consumed without being used, so leaving it out is a stack error, and NULLDUMMY requires
// it to be empty.
TEST(Interpreter, CheckMultisig)
{
    const std::string keys20 = Repeat("[11]", 20);
    // Matching walks once through the keys from the top. Signatures for 11 and 33 pass because key
    // 22 is simply skipped. With 22 before 11, the signature for 11 uses up the keys down to the
    // last one, and nothing is left for 22. Zero required signatures succeed at once. In the
    // opcode count rows a check costs 1 plus its 20 keys: nine rounds make 189, within 201, and
    // ten make 210.
    RunCases({
        {"0 [1101] [2201] 2 [11] [22] [33] 3 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_OK},
        {"0 [1101] [3301] 2 [11] [22] [33] 3 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_OK},
        {"0 0 [11] 1 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_OK},
        // Signatures in another order than their keys fail.
        {"0 [2201] [1101] 2 [11] [22] [33] 3 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_EVAL_FALSE},
        {"0 [2201] [1101] 2 [11] [22] [33] 3 CHECKMULTISIG", SCRIPT_VERIFY_NULLFAIL, BASE, SCRIPT_ERR_SIG_NULLFAIL},
        {"0 [] [] 2 [11] [22] [33] 3 CHECKMULTISIG NOT", SCRIPT_VERIFY_NULLFAIL, BASE, SCRIPT_ERR_OK},
        {"0 [2201] 1 [11] 1 CHECKMULTISIGVERIFY 1", 0, BASE, SCRIPT_ERR_CHECKMULTISIGVERIFY},
        // The dummy element.
        {"1 [1101] 1 [11] 1 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_OK},
        {"1 [1101] 1 [11] 1 CHECKMULTISIG", SCRIPT_VERIFY_NULLDUMMY, BASE, SCRIPT_ERR_SIG_NULLDUMMY},
        {"[1101] 1 [11] 1 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        // Counts.
        {"CHECKMULTISIG", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        {"0 0 -1 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_PUBKEY_COUNT},
        {"0 0 " + keys20 + "[11] 21 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_PUBKEY_COUNT},
        {"0 [1101] [1101] 2 [11] 1 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_SIG_COUNT},
        {"0 -1 [11] 1 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_SIG_COUNT},
        {"[11] 1 CHECKMULTISIG", 0, BASE, SCRIPT_ERR_INVALID_STACK_OPERATION},
        // Each key counts as an opcode: nine 20-key checks fit, ten do not.
        {Repeat("0 0 " + keys20 + "20 CHECKMULTISIGVERIFY", 9) + "1", 0, BASE, SCRIPT_ERR_OK},
        {Repeat("0 0 " + keys20 + "20 CHECKMULTISIGVERIFY", 10) + "1", 0, BASE, SCRIPT_ERR_OP_COUNT},
        {"0 [1101] 1 [11] 1 CHECKMULTISIG", 0, TAP, SCRIPT_ERR_TAPSCRIPT_CHECKMULTISIG},
        {"0 0 0 CHECKMULTISIGVERIFY 1", 0, TAP, SCRIPT_ERR_TAPSCRIPT_CHECKMULTISIG},
        // Signatures pushed inside the checked script are deleted from the signed code.
        {"0 [1101] 1 [11] 1 CHECKMULTISIG", SCRIPT_VERIFY_CONST_SCRIPTCODE, BASE, SCRIPT_ERR_SIG_FINDANDDELETE},
        {"0 [1101] 1 [11] 1 CHECKMULTISIG", SCRIPT_VERIFY_CONST_SCRIPTCODE, V0, SCRIPT_ERR_OK},
    });
}

// A check with a non-empty signature costs 50 units, and the script fails once the budget drops
// below zero. A budget of 50 ends at exactly 0 and passes, while 49 would end at -1. With 99 units
// the first of two checks leaves 49 and the second fails. An empty signature costs nothing, so it
// passes even with weight 0.
TEST(Interpreter, TapscriptSignatureBudgetAndKeyTypes)
{
    // The rule checker accepts this signature for key_aa, which starts with the same byte, and
    // refuses the one starting with bb.
    const std::string sig_aa = Sig64("aa");
    const std::string key_aa = Key32("aa");
    const struct {
        std::string script;
        unsigned int flags;
        int64_t weight;
        ScriptError expected;
    } cases[] = {
        {sig_aa + " " + key_aa + " CHECKSIG", 0, 50, SCRIPT_ERR_OK},
        {Sig65("aa", "01") + " " + key_aa + " CHECKSIG", 0, 50, SCRIPT_ERR_OK},
        {sig_aa + " " + key_aa + " CHECKSIG", 0, 49, SCRIPT_ERR_TAPSCRIPT_VALIDATION_WEIGHT},
        {sig_aa + " " + key_aa + " CHECKSIGVERIFY " + sig_aa + " " + key_aa + " CHECKSIG", 0, 99,
         SCRIPT_ERR_TAPSCRIPT_VALIDATION_WEIGHT},
        {sig_aa + " " + key_aa + " CHECKSIGVERIFY " + sig_aa + " " + key_aa + " CHECKSIG", 0, 100, SCRIPT_ERR_OK},
        // A non-empty signature that fails ends the script; an empty one pushes false.
        {Sig64("bb") + " " + key_aa + " CHECKSIG NOT", 0, 50, SCRIPT_ERR_SCHNORR_SIG},
        {"[] " + key_aa + " CHECKSIG NOT", 0, 0, SCRIPT_ERR_OK},
        // Keys: empty is refused even with an empty signature; other sizes pass
        // unchecked, but still use the budget.
        {"[] [] CHECKSIG", 0, 50, SCRIPT_ERR_PUBKEYTYPE},
        {sig_aa + " " + Key33("02") + " CHECKSIG", 0, 50, SCRIPT_ERR_OK},
        {"[01] " + Key33("02") + " CHECKSIG", 0, 49, SCRIPT_ERR_TAPSCRIPT_VALIDATION_WEIGHT},
        {sig_aa + " " + Key33("02") + " CHECKSIG", SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_PUBKEYTYPE, 50,
         SCRIPT_ERR_DISCOURAGE_UPGRADABLE_PUBKEYTYPE},
        {"[] " + Key33("02") + " CHECKSIG NOT", SCRIPT_VERIFY_DISCOURAGE_UPGRADABLE_PUBKEYTYPE, 50,
         SCRIPT_ERR_DISCOURAGE_UPGRADABLE_PUBKEYTYPE},
        // OP_CHECKSIGADD: n + 1 for an accepted signature, n for an empty one.
        {sig_aa + " 5 " + key_aa + " CHECKSIGADD 6 EQUAL", 0, 50, SCRIPT_ERR_OK},
        {"[] 5 " + key_aa + " CHECKSIGADD 5 EQUAL", 0, 0, SCRIPT_ERR_OK},
        {sig_aa + " [0000000001] " + key_aa + " CHECKSIGADD", 0, 50, SCRIPT_ERR_UNKNOWN_ERROR},
        {"5 " + key_aa + " CHECKSIGADD", 0, 50, SCRIPT_ERR_INVALID_STACK_OPERATION},
    };
    for (const auto& c : cases) {
        // The script version is fixed and the weight comes from the row, which RunCases cannot
        // pass on.
        const ScriptError got = RunScript(ParseAsm(c.script), c.flags, TAP, c.weight);
        EXPECT_EQ(got, c.expected) << c.script << " -> " << ScriptErrorString(got);
    }
}

TEST(Interpreter, RunBookkeeping)
{
    // An empty script succeeds, leaves the stack alone and resets the separator.
    std::vector<std::vector<unsigned char>> stack{{0x07}};
    ScriptExecutionData execdata;
    // Starts as an error so that SCRIPT_ERR_OK afterwards proves the run wrote it.
    ScriptError err = SCRIPT_ERR_UNKNOWN_ERROR;
    EXPECT_TRUE(EvalScript(stack, CScript(), 0, BaseSignatureChecker(), BASE, execdata, &err));
    EXPECT_EQ(err, SCRIPT_ERR_OK);
    EXPECT_EQ(stack, (std::vector<std::vector<unsigned char>>{{0x07}}));
    EXPECT_TRUE(execdata.m_codeseparator_pos_init);
    // All bits set marks that no separator has been executed.
    EXPECT_EQ(execdata.m_codeseparator_pos, 0xFFFFFFFFu);

    // The separator's position counts every opcode before it, pushes and
    // unexecuted ones included.
    stack.clear();
    EXPECT_TRUE(EvalScript(stack, ParseAsm("[aa] 0 IF NOP ENDIF CODESEPARATOR 1"), 0, BaseSignatureChecker(), V0,
                           execdata, &err));
    // Positions count from 0: the push is 0, then 0, IF, NOP and ENDIF are 1 to 4, and the
    // separator is 5. They are opcode positions, not byte offsets.
    EXPECT_EQ(execdata.m_codeseparator_pos, 5u);

    // The size limit fails before the separator state is touched.
    ScriptExecutionData untouched;
    // 10001 one-byte opcodes are one more than the size limit. A fresh execdata is passed because
    // the one used above already has its separator flag set.
    EXPECT_FALSE(EvalScript(stack, ParseAsm(Repeat("NOP", 10001)), 0, BaseSignatureChecker(), BASE, untouched, &err));
    EXPECT_EQ(err, SCRIPT_ERR_SCRIPT_SIZE);
    EXPECT_FALSE(untouched.m_codeseparator_pos_init);

    // The base checker refuses every signature and lock time without an error code.
    const BaseSignatureChecker base;
    // Starts as success, so the comparison further down shows that the refusal left it untouched.
    ScriptError unchanged = SCRIPT_ERR_OK;
    EXPECT_FALSE(base.CheckECDSASignature({1}, {2}, CScript(), BASE));
    EXPECT_FALSE(base.CheckSchnorrSignature(std::vector<unsigned char>(64), std::vector<unsigned char>(32),
                                            SigVersion::TAPROOT, execdata, &unchanged));
    EXPECT_FALSE(base.CheckPQRSignature({}, {}, 2, std::vector<unsigned char>(32)));
    EXPECT_FALSE(base.CheckLockTime(CScriptNum(0)));
    EXPECT_FALSE(base.CheckSequence(CScriptNum(0)));
    EXPECT_EQ(unchanged, SCRIPT_ERR_OK);
    // A default-constructed execution record must claim no prepared data, so that a consumer can
    // tell an unset value from a real one.
    EXPECT_FALSE(ScriptExecutionData().m_tapleaf_hash_init || ScriptExecutionData().m_annex_init ||
                 ScriptExecutionData().m_validation_weight_left_init);
}

// Matches count only where an opcode starts, and the position is tested again right after a
// removal. In 02000200 the pattern 0200 goes at once, the following bytes match again, and the
// count is 2. In 010200 the opcode 01 takes 02 as its data, so the 02 00 sequence starts inside a
// push and stays.
TEST(Interpreter, FindAndDeleteAtOpcodeBoundaries)
{
    // The last rows fix the edges: after the 00 in 004c is removed, the undecodable 4c is kept as
    // the tail; an empty pattern removes nothing; a pattern longer than the script cannot match.
    const struct {
        std::string script, pattern, result;
        int removed;
    } cases[] = {
        {"02000200", "0200", "", 2},
        {"010200", "0200", "010200", 0}, // inside a push: not a boundary
        {"0302ff030302ff03", "0302ff03", "", 2},
        {"000061", "00", "61", 2}, // an empty signature removes every OP_0
        {"004c", "00", "4c", 1},   // a truncated push stays as it is
        {"0061", "", "0061", 0},
        {"61", "6161", "61", 0},
    };
    for (const auto& c : cases) {
        CScript script = ParseAsm("0x" + c.script);
        EXPECT_EQ(FindAndDelete(script, ParseAsm("0x" + c.pattern)), c.removed) << c.script;
        // The count alone would not show that the remaining bytes kept their content and order, so
        // the whole script is compared as hex.
        EXPECT_EQ(HexStr(script), c.result) << c.script;
    }
}

} // namespace
