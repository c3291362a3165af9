// Script text tables: opcode names and error sentences, checked row by row
// against the published tables.
#include <script/script.h>
#include <script/script_error.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Works out the expected name from the opcode's range and compares it with GetOpName, so a
// missing, shifted or extra name shows up at its own number.
TEST(ScriptTables, OpcodeNamesCoverEveryByte)
{
    // Names of 0x61..0xba in order.
    std::istringstream named_run(
        "OP_NOP OP_VER OP_IF OP_NOTIF OP_VERIF OP_VERNOTIF OP_ELSE OP_ENDIF OP_VERIFY OP_RETURN "
        "OP_TOALTSTACK OP_FROMALTSTACK OP_2DROP OP_2DUP OP_3DUP OP_2OVER OP_2ROT OP_2SWAP OP_IFDUP "
        "OP_DEPTH OP_DROP OP_DUP OP_NIP OP_OVER OP_PICK OP_ROLL OP_ROT OP_SWAP OP_TUCK OP_CAT OP_SUBSTR "
        "OP_LEFT OP_RIGHT OP_SIZE OP_INVERT OP_AND OP_OR OP_XOR OP_EQUAL OP_EQUALVERIFY OP_RESERVED1 "
        "OP_RESERVED2 OP_1ADD OP_1SUB OP_2MUL OP_2DIV OP_NEGATE OP_ABS OP_NOT OP_0NOTEQUAL OP_ADD OP_SUB "
        "OP_MUL OP_DIV OP_MOD OP_LSHIFT OP_RSHIFT OP_BOOLAND OP_BOOLOR OP_NUMEQUAL OP_NUMEQUALVERIFY "
        "OP_NUMNOTEQUAL OP_LESSTHAN OP_GREATERTHAN OP_LESSTHANOREQUAL OP_GREATERTHANOREQUAL OP_MIN OP_MAX "
        "OP_WITHIN OP_RIPEMD160 OP_SHA1 OP_SHA256 OP_HASH160 OP_HASH256 OP_CODESEPARATOR OP_CHECKSIG "
        "OP_CHECKSIGVERIFY OP_CHECKMULTISIG OP_CHECKMULTISIGVERIFY OP_NOP1 OP_CHECKLOCKTIMEVERIFY "
        "OP_CHECKSEQUENCEVERIFY OP_NOP4 OP_NOP5 OP_NOP6 OP_NOP7 OP_NOP8 OP_NOP9 OP_NOP10 OP_CHECKSIGADD");
    // The adjacent literals join into one string, and reading by whitespace splits it. Each
    // literal but the last therefore has to end in a space, or two names would run together.
    std::vector<std::string> run;
    for (std::string name; named_run >> name;) run.push_back(name);
    // 186 - 97 + 1 = 90 names. A wrong count stops the test here, before the list is indexed with
    // shifted or missing entries.
    ASSERT_EQ(run.size(), 0xbaU - 0x61U + 1);

    // Runs one past the byte range, so that 0x100 is checked as a value that is no opcode.
    for (int op = 0; op <= 0x100; ++op) {
        std::string expected;
        if (op == 0x00) {
            expected = "0";
        } else if (op < 0x4c || (op > 0xba && op < 0xff) || op > 0xff) {
            // Takes the direct pushes 0x01 to 0x4b, the unassigned 0xbb to 0xfe, and 0x100. It has
            // to come before the branches below, which test an upper bound alone and would
            // otherwise claim the direct pushes.
            expected = "OP_UNKNOWN";
        } else if (op == 0x4c || op == 0x4d || op == 0x4e) {
            // The number in the name is the size of the length field in bytes: 1, 2 or 4.
            expected = "OP_PUSHDATA" + std::to_string(op == 0x4c ? 1 : op == 0x4d ? 2 : 4);
        } else if (op == 0x4f) {
            expected = "-1";
        } else if (op == 0x50) {
            expected = "OP_RESERVED";
        } else if (op <= 0x60) {
            // The small number opcodes are named by their value: 0x51 gives "1" and 0x60 gives
            // "16". 0x50 itself was handled above, so "0" does not arise here.
            expected = std::to_string(op - 0x50);
        } else if (op <= 0xba) {
            // 0x61 reads index 0, OP_NOP, and 0xba reads index 89, OP_CHECKSIGADD.
            expected = run[op - 0x61];
        } else {
            // The one value left at this point is 0xff.
            expected = "OP_INVALIDOPCODE";
        }
        EXPECT_EQ(GetOpName(static_cast<opcodetype>(op)), expected) << "opcode " << op;
    }
}

TEST(ScriptTables, ErrorStringsByNumber)
{
    // The codes are written as plain numbers, not enumerators, so an error inserted in the middle
    // of the enumeration shifts the texts and fails the comparison. Code 1 has the same text as
    // the fallback for numbers outside the table.
    const std::vector<std::pair<uint32_t, std::string>> table = {
        {0, "No error"},
        {1, "unknown error"},
        {2, "Script evaluated without error but finished with a false/empty top stack element"},
        {3, "OP_RETURN was encountered"},
        {4, "Script is too big"},
        {5, "Push value size limit exceeded"},
        {6, "Operation limit exceeded"},
        {7, "Stack size limit exceeded"},
        {8, "Signature count negative or greater than pubkey count"},
        {9, "Pubkey count negative or limit exceeded"},
        {10, "Script failed an OP_VERIFY operation"},
        {11, "Script failed an OP_EQUALVERIFY operation"},
        {12, "Script failed an OP_CHECKMULTISIGVERIFY operation"},
        {13, "Script failed an OP_CHECKSIGVERIFY operation"},
        {14, "Script failed an OP_NUMEQUALVERIFY operation"},
        {15, "Opcode missing or not understood"},
        {16, "Attempted to use a disabled opcode"},
        {17, "Operation not valid with the current stack size"},
        {18, "Operation not valid with the current altstack size"},
        {19, "Invalid OP_IF construction"},
        {20, "Negative locktime"},
        {21, "Locktime requirement not satisfied"},
        {22, "Signature hash type missing or not understood"},
        {23, "Non-canonical DER signature"},
        {24, "Data push larger than necessary"},
        {25, "Only push operators allowed in signatures"},
        {26, "Non-canonical signature: S value is unnecessarily high"},
        {27, "Dummy CHECKMULTISIG argument must be zero"},
        {28, "Public key is neither compressed or uncompressed"},
        {29, "Stack size must be exactly one after execution"},
        {30, "OP_IF/NOTIF argument must be minimal"},
        {31, "Signature must be zero for failed CHECK(MULTI)SIG operation"},
        {32, "NOPx reserved for soft-fork upgrades"},
        {33, "Witness version reserved for soft-fork upgrades"},
        {34, "Taproot version reserved for soft-fork upgrades"},
        {35, "OP_SUCCESSx reserved for soft-fork upgrades"},
        {36, "Public key version reserved for soft-fork upgrades"},
        {37, "Witness program has incorrect length"},
        {38, "Witness program was passed an empty witness"},
        {39, "Witness program hash mismatch"},
        {40, "Witness requires empty scriptSig"},
        {41, "Witness requires only-redeemscript scriptSig"},
        {42, "Witness provided for non-witness script"},
        {43, "Using non-compressed keys in segwit"},
        {44, "Post-quantum signature verification failed"},
        {45, "Invalid Schnorr signature size"},
        {46, "Invalid Schnorr signature hash type"},
        {47, "Invalid Schnorr signature"},
        {48, "Invalid Taproot control block size"},
        {49, "Too much signature validation relative to witness weight"},
        {50, "OP_CHECKMULTISIG(VERIFY) is not available in tapscript"},
        {51, "OP_IF/NOTIF argument must be minimal in tapscript"},
        {52, "Using OP_CODESEPARATOR in non-witness script"},
        {53, "Signature is found in scriptCode"},
    };
    // A new error code without a row here fails at this line, before the texts are compared. With
    // codes 0 to 53 the count is 54.
    ASSERT_EQ(table.size(), static_cast<size_t>(SCRIPT_ERR_ERROR_COUNT));
    for (const auto& [code, text] : table) {
        EXPECT_EQ(ScriptErrorString(static_cast<ScriptError_t>(code)), text) << "code " << code;
    }
    // 54 is the first number past the table, and the last is the largest 32-bit value. Each must
    // give the fallback text, so the lookup has to cope with numbers that are not enumerators.
    for (uint32_t code : {54U, 1000U, 0xFFFFFFFFU}) {
        EXPECT_EQ(ScriptErrorString(static_cast<ScriptError_t>(code)), "unknown error");
    }
    // Spot checks of the enumerators' fixed numbers.
    EXPECT_EQ(SCRIPT_ERR_WITNESS_PUBKEYTYPE, 43U);
    // The table ties texts to numbers but not to names; these checks tie the names. Together with
    // the one above, they fix 43, 44 and 45 as neighbours, and 53 as the last code in the table.
    EXPECT_EQ(SCRIPT_ERR_PQR_SIG, 44U);
    EXPECT_EQ(SCRIPT_ERR_SCHNORR_SIG_SIZE, 45U);
    EXPECT_EQ(SCRIPT_ERR_SIG_FINDANDDELETE, 53U);
}

} // namespace
