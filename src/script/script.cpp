/*
 * Reads, builds and classifies scripts held as raw bytes. GetScriptOp is the single decoder: the
 * push-only test, the opcode check and both signature-operation counts walk a script through it by
 * way of GetOp, so they agree on where each opcode starts. The append operators write the push
 * encodings that the decoder reads back. The fixed-shape output tests skip decoding and compare
 * bytes at known offsets, which works because their size checks come first. No state is kept
 * outside the script and the caller's arguments.
 */
#include <script/script.h>

#include <crypto/common.h>
#include <util/strencodings.h>

#include <cassert>
#include <stdexcept>

std::string GetOpName(opcodetype opcode)
{
    // Names of 0x61..0xba, in opcode order.
    static const char* const NAMES[] = {
        "OP_NOP", "OP_VER", "OP_IF", "OP_NOTIF", "OP_VERIF", "OP_VERNOTIF", "OP_ELSE", "OP_ENDIF", "OP_VERIFY",
        "OP_RETURN", "OP_TOALTSTACK", "OP_FROMALTSTACK", "OP_2DROP", "OP_2DUP", "OP_3DUP", "OP_2OVER", "OP_2ROT",
        "OP_2SWAP", "OP_IFDUP", "OP_DEPTH", "OP_DROP", "OP_DUP", "OP_NIP", "OP_OVER", "OP_PICK", "OP_ROLL", "OP_ROT",
        "OP_SWAP", "OP_TUCK", "OP_CAT", "OP_SUBSTR", "OP_LEFT", "OP_RIGHT", "OP_SIZE", "OP_INVERT", "OP_AND", "OP_OR",
        "OP_XOR", "OP_EQUAL", "OP_EQUALVERIFY", "OP_RESERVED1", "OP_RESERVED2", "OP_1ADD", "OP_1SUB", "OP_2MUL",
        "OP_2DIV", "OP_NEGATE", "OP_ABS", "OP_NOT", "OP_0NOTEQUAL", "OP_ADD", "OP_SUB", "OP_MUL", "OP_DIV", "OP_MOD",
        "OP_LSHIFT", "OP_RSHIFT", "OP_BOOLAND", "OP_BOOLOR", "OP_NUMEQUAL", "OP_NUMEQUALVERIFY", "OP_NUMNOTEQUAL",
        "OP_LESSTHAN", "OP_GREATERTHAN", "OP_LESSTHANOREQUAL", "OP_GREATERTHANOREQUAL", "OP_MIN", "OP_MAX",
        "OP_WITHIN", "OP_RIPEMD160", "OP_SHA1", "OP_SHA256", "OP_HASH160", "OP_HASH256", "OP_CODESEPARATOR",
        "OP_CHECKSIG", "OP_CHECKSIGVERIFY", "OP_CHECKMULTISIG", "OP_CHECKMULTISIGVERIFY", "OP_NOP1",
        "OP_CHECKLOCKTIMEVERIFY", "OP_CHECKSEQUENCEVERIFY", "OP_NOP4", "OP_NOP5", "OP_NOP6", "OP_NOP7", "OP_NOP8",
        "OP_NOP9", "OP_NOP10", "OP_CHECKSIGADD",
    };
    // The table is indexed by opcode minus OP_NOP, so it needs 0xba - 0x61 + 1 = 90 entries. This
    // catches a missing or extra name, but not two names in the wrong order.
    static_assert(std::size(NAMES) == OP_CHECKSIGADD - OP_NOP + 1);

    const int op = opcode;
    if (op == OP_0) return "0";
    if (op == OP_PUSHDATA1) return "OP_PUSHDATA1";
    if (op == OP_PUSHDATA2) return "OP_PUSHDATA2";
    if (op == OP_PUSHDATA4) return "OP_PUSHDATA4";
    if (op == OP_1NEGATE) return "-1";
    if (op == OP_RESERVED) return "OP_RESERVED";
    if (op >= OP_1 && op <= OP_16) return std::to_string(op - (OP_1 - 1));
    if (op >= OP_NOP && op <= OP_CHECKSIGADD) return NAMES[op - OP_NOP];
    if (op == OP_INVALIDOPCODE) return "OP_INVALIDOPCODE";
    return "OP_UNKNOWN";
}

bool GetScriptOp(CScriptBase::const_iterator& pc, CScriptBase::const_iterator end, opcodetype& opcodeRet,
                 std::vector<unsigned char>* pvchRet)
{
    // Set before any return, so every failure leaves OP_INVALIDOPCODE and an empty item. A real
    // 0xff byte gives the same opcode with a true result, so only the return value tells the two
    // apart.
    opcodeRet = OP_INVALIDOPCODE;
    if (pvchRet) pvchRet->clear();
    if (pc >= end) return false;

    const unsigned int opcode = *pc++;
    if (opcode <= OP_PUSHDATA4) {
        // Lengths are compared with what is left, never added to pc, so a forged
        // 4-byte length cannot move a pointer out of the script.
        uint32_t nSize = 0;
        // OP_0 also lands here with length 0, which is why it yields an empty item.
        if (opcode < OP_PUSHDATA1) {
            nSize = opcode;
        } else if (opcode == OP_PUSHDATA1) {
            if (end - pc < 1) return false;
            nSize = *pc++;
        } else if (opcode == OP_PUSHDATA2) {
            if (end - pc < 2) return false;
            // Lengths are little-endian: the bytes 4d 00 01 announce 256 bytes of data.
            nSize = ReadLE16(&pc[0]);
            pc += 2;
        } else {
            if (end - pc < 4) return false;
            nSize = ReadLE32(&pc[0]);
            pc += 4;
        }
        if (static_cast<uint64_t>(end - pc) < nSize) return false;
        if (pvchRet) pvchRet->assign(pc, pc + nSize);
        pc += nSize;
    }
    opcodeRet = static_cast<opcodetype>(opcode);
    return true;
}

CScript& CScript::operator<<(opcodetype opcode)
{
    // Without this check the cast below would cut 0x100 down to 0x00 and append OP_0.
    if (opcode < 0 || opcode > 0xff) throw std::runtime_error("CScript::operator<<(): invalid opcode");
    insert(end(), static_cast<unsigned char>(opcode));
    return *this;
}

CScript& CScript::operator<<(Span<const unsigned char> data)
{
    const size_t n = data.size();
    // A length of 75 still fits in the opcode byte itself. 76 would read back as OP_PUSHDATA1, so
    // it is written as 4c 4c.
    if (n < OP_PUSHDATA1) {
        insert(end(), static_cast<unsigned char>(n));
    } else if (n <= 0xff) {
        insert(end(), static_cast<unsigned char>(OP_PUSHDATA1));
        insert(end(), static_cast<unsigned char>(n));
    } else if (n <= 0xffff) {
        insert(end(), static_cast<unsigned char>(OP_PUSHDATA2));
        unsigned char len[2];
        WriteLE16(len, static_cast<uint16_t>(n));
        insert(end(), len, len + sizeof(len));
    } else {
        insert(end(), static_cast<unsigned char>(OP_PUSHDATA4));
        unsigned char len[4];
        WriteLE32(len, static_cast<uint32_t>(n));
        insert(end(), len, len + sizeof(len));
    }
    insert(end(), data.begin(), data.end());
    return *this;
}

CScript& CScript::push_int64(int64_t n)
{
    // OP_1 - 1 is 0x50, so -1 becomes 0x4f and 16 becomes 0x60. Zero needs its own branch because
    // the sum would give OP_RESERVED. 17 is pushed as data: 01 11.
    if (n == -1 || (n >= 1 && n <= 16)) {
        insert(end(), static_cast<unsigned char>(n + (OP_1 - 1)));
    } else if (n == 0) {
        insert(end(), static_cast<unsigned char>(OP_0));
    } else {
        *this << CScriptNum::serialize(n);
    }
    return *this;
}

int CScript::DecodeOP_N(opcodetype opcode)
{
    // OP_0 does not sit next to OP_1, so the subtraction below would turn it into -80.
    if (opcode == OP_0) return 0;
    assert(opcode >= OP_1 && opcode <= OP_16);
    return opcode - (OP_1 - 1);
}

bool CScript::IsPayToScriptHash() const
{
    // 23 bytes are the hash opcode, the length byte 0x14, 20 hash bytes and OP_EQUAL. The size
    // test runs first and keeps the indexes in range.
    return size() == 23 && (*this)[0] == OP_HASH160 && (*this)[1] == 0x14 && (*this)[22] == OP_EQUAL;
}

bool CScript::IsPayToWitnessScriptHash() const
{
    return size() == 34 && (*this)[0] == OP_0 && (*this)[1] == 0x20;
}

bool CScript::IsWitnessProgram(int& version, std::vector<unsigned char>& program) const
{
    if (size() < 4 || size() > 42) return false;
    const opcodetype first = static_cast<opcodetype>((*this)[0]);
    if (first != OP_0 && (first < OP_1 || first > OP_16)) return false;
    // The length byte must cover exactly the rest: 0x20 + 2 = 34 for a 32-byte program. With the
    // size limits above, it can only be 2 to 40, hence a direct push.
    if (static_cast<size_t>((*this)[1]) + 2 != size()) return false;
    version = DecodeOP_N(first);
    program.assign(begin() + 2, end());
    return true;
}

bool CScript::IsPushOnly(const_iterator pc) const
{
    // An empty range is push-only. pc must point into this script, since it is compared with this
    // script's end.
    while (pc < end()) {
        opcodetype opcode;
        if (!GetOp(pc, opcode)) return false;
        if (opcode > OP_16) return false;
    }
    return true;
}

bool CScript::HasValidOps() const
{
    const_iterator pc = begin();
    std::vector<unsigned char> item;
    while (pc < end()) {
        opcodetype opcode;
        // GetOp clears item on each call, so an opcode without data is measured as 0 bytes.
        // OP_CHECKSIGADD lies just above MAX_OPCODE and is refused.
        if (!GetOp(pc, opcode, item) || opcode > static_cast<int>(MAX_OPCODE) || item.size() > MAX_SCRIPT_ELEMENT_SIZE) {
            return false;
        }
    }
    return true;
}

unsigned int CScript::GetSigOpCount(bool fAccurate) const
{
    unsigned int n = 0;
    const_iterator pc = begin();
    opcodetype lastOpcode = OP_INVALIDOPCODE;
    while (pc < end()) {
        opcodetype opcode;
        // What was counted before the unreadable opcode still stands.
        if (!GetOp(pc, opcode)) break;
        if (opcode == OP_CHECKSIG || opcode == OP_CHECKSIGVERIFY) {
            n++;
        } else if (opcode == OP_CHECKMULTISIG || opcode == OP_CHECKMULTISIGVERIFY) {
            // The key count is pushed right before the check, so OP_2 followed by OP_CHECKMULTISIG
            // adds 2. After OP_0, a data push or nothing at all, the maximum of 20 is added.
            if (fAccurate && lastOpcode >= OP_1 && lastOpcode <= OP_16) {
                n += DecodeOP_N(lastOpcode);
            } else {
                n += MAX_PUBKEYS_PER_MULTISIG;
            }
        }
        lastOpcode = opcode;
    }
    return n;
}

unsigned int CScript::GetSigOpCount(const CScript& scriptSig) const
{
    if (!IsPayToScriptHash()) return GetSigOpCount(true);

    // The redeem script is the last item that scriptSig pushes.
    const_iterator pc = scriptSig.begin();
    // Overwritten by each opcode, so the last one decides. If that is OP_1..OP_16, or scriptSig is
    // empty, the redeem script is empty and counts 0.
    std::vector<unsigned char> data;
    while (pc < scriptSig.end()) {
        opcodetype opcode;
        if (!scriptSig.GetOp(pc, opcode, data)) return 0;
        if (opcode > OP_16) return 0;
    }
    const CScript subscript(data.begin(), data.end());
    return subscript.GetSigOpCount(true);
}

bool IsOpSuccess(const opcodetype& opcode)
{
    // The last range starts right after OP_CHECKSIGADD (186) and stops before OP_INVALIDOPCODE
    // (255).
    return opcode == 80 || opcode == 98 || (opcode >= 126 && opcode <= 129) || (opcode >= 131 && opcode <= 134) ||
           (opcode >= 137 && opcode <= 138) || (opcode >= 141 && opcode <= 142) || (opcode >= 149 && opcode <= 153) ||
           (opcode >= 187 && opcode <= 254);
}

std::string CScriptWitness::ToString() const
{
    std::string ret = "CScriptWitness(";
    for (size_t i = 0; i < stack.size(); ++i) {
        // Empty items print nothing between separators: the items ab and empty give
        // "CScriptWitness(ab, )".
        if (i) ret += ", ";
        ret += HexStr(stack[i]);
    }
    return ret + ")";
}
