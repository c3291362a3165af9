#ifndef ZELNO_SCRIPT_SCRIPT_H
#define ZELNO_SCRIPT_SCRIPT_H

#include <prevector.h>
#include <script/scriptnum.h>
#include <serialize.h>
#include <span.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** Bytes of one item pushed onto the stack. */
static constexpr unsigned int MAX_SCRIPT_ELEMENT_SIZE = 520;

/** Lock times below this are block heights, from it on Unix times. */
static constexpr unsigned int LOCKTIME_THRESHOLD = 500000000;

/** Bytes of a legacy or witness version 0 script (tapscripts have no limit); an
 *  output script longer than this can never be spent. */
static constexpr unsigned int MAX_SCRIPT_SIZE = 10000;

/** Keys of a bare multisig, and the signature operations counted for a multisig
 *  check whose key count is not known. */
static constexpr int MAX_PUBKEYS_PER_MULTISIG = 20;

/** Script opcodes. The underlying type is wider than a byte so that a value
 *  outside 0..255 can be represented and refused where it is appended. */
enum opcodetype : int {
    // pushes: 0x01..0x4b push that many following bytes
    OP_0 = 0x00,
    OP_PUSHDATA1 = 0x4c,
    OP_PUSHDATA2 = 0x4d,
    OP_PUSHDATA4 = 0x4e,
    OP_1NEGATE = 0x4f,
    OP_RESERVED = 0x50,
    OP_1 = 0x51,
    OP_2 = 0x52,
    OP_3 = 0x53,
    OP_4 = 0x54,
    OP_5 = 0x55,
    OP_6 = 0x56,
    OP_7 = 0x57,
    OP_8 = 0x58,
    OP_9 = 0x59,
    OP_10 = 0x5a,
    OP_11 = 0x5b,
    OP_12 = 0x5c,
    OP_13 = 0x5d,
    OP_14 = 0x5e,
    OP_15 = 0x5f,
    OP_16 = 0x60,

    // control
    OP_NOP = 0x61,
    OP_VER = 0x62,
    OP_IF = 0x63,
    OP_NOTIF = 0x64,
    OP_VERIF = 0x65,
    OP_VERNOTIF = 0x66,
    OP_ELSE = 0x67,
    OP_ENDIF = 0x68,
    OP_VERIFY = 0x69,
    OP_RETURN = 0x6a,

    // stack
    OP_TOALTSTACK = 0x6b,
    OP_FROMALTSTACK = 0x6c,
    OP_2DROP = 0x6d,
    OP_2DUP = 0x6e,
    OP_3DUP = 0x6f,
    OP_2OVER = 0x70,
    OP_2ROT = 0x71,
    OP_2SWAP = 0x72,
    OP_IFDUP = 0x73,
    OP_DEPTH = 0x74,
    OP_DROP = 0x75,
    OP_DUP = 0x76,
    OP_NIP = 0x77,
    OP_OVER = 0x78,
    OP_PICK = 0x79,
    OP_ROLL = 0x7a,
    OP_ROT = 0x7b,
    OP_SWAP = 0x7c,
    OP_TUCK = 0x7d,

    // splice
    OP_CAT = 0x7e,
    OP_SUBSTR = 0x7f,
    OP_LEFT = 0x80,
    OP_RIGHT = 0x81,
    OP_SIZE = 0x82,

    // bit logic
    OP_INVERT = 0x83,
    OP_AND = 0x84,
    OP_OR = 0x85,
    OP_XOR = 0x86,
    OP_EQUAL = 0x87,
    OP_EQUALVERIFY = 0x88,
    OP_RESERVED1 = 0x89,
    OP_RESERVED2 = 0x8a,

    // numeric
    OP_1ADD = 0x8b,
    OP_1SUB = 0x8c,
    OP_2MUL = 0x8d,
    OP_2DIV = 0x8e,
    OP_NEGATE = 0x8f,
    OP_ABS = 0x90,
    OP_NOT = 0x91,
    OP_0NOTEQUAL = 0x92,
    OP_ADD = 0x93,
    OP_SUB = 0x94,
    OP_MUL = 0x95,
    OP_DIV = 0x96,
    OP_MOD = 0x97,
    OP_LSHIFT = 0x98,
    OP_RSHIFT = 0x99,
    OP_BOOLAND = 0x9a,
    OP_BOOLOR = 0x9b,
    OP_NUMEQUAL = 0x9c,
    OP_NUMEQUALVERIFY = 0x9d,
    OP_NUMNOTEQUAL = 0x9e,
    OP_LESSTHAN = 0x9f,
    OP_GREATERTHAN = 0xa0,
    OP_LESSTHANOREQUAL = 0xa1,
    OP_GREATERTHANOREQUAL = 0xa2,
    OP_MIN = 0xa3,
    OP_MAX = 0xa4,
    OP_WITHIN = 0xa5,

    // crypto
    OP_RIPEMD160 = 0xa6,
    OP_SHA1 = 0xa7,
    OP_SHA256 = 0xa8,
    OP_HASH160 = 0xa9,
    OP_HASH256 = 0xaa,
    OP_CODESEPARATOR = 0xab,
    OP_CHECKSIG = 0xac,
    OP_CHECKSIGVERIFY = 0xad,
    OP_CHECKMULTISIG = 0xae,
    OP_CHECKMULTISIGVERIFY = 0xaf,

    // expansion
    OP_NOP1 = 0xb0,
    OP_CHECKLOCKTIMEVERIFY = 0xb1,
    OP_CHECKSEQUENCEVERIFY = 0xb2,
    OP_NOP4 = 0xb3,
    OP_NOP5 = 0xb4,
    OP_NOP6 = 0xb5,
    OP_NOP7 = 0xb6,
    OP_NOP8 = 0xb7,
    OP_NOP9 = 0xb8,
    OP_NOP10 = 0xb9,

    // tapscript only
    OP_CHECKSIGADD = 0xba,

    OP_INVALIDOPCODE = 0xff,
};

/** The highest opcode that HasValidOps accepts. */
static constexpr unsigned int MAX_OPCODE = OP_NOP10;

/** The display name of an opcode: "0" for OP_0, "-1" and "1".."16" for the small
 *  integers, "OP_UNKNOWN" for the direct pushes, 0xbb..0xfe and anything beyond a
 *  byte. */
std::string GetOpName(opcodetype opcode);

typedef prevector<28, unsigned char> CScriptBase;

/** Reads the opcode at pc (and, when pvchRet is given, its push data) and advances
 *  pc. False when no byte is left or a push runs past end; opcodeRet is then
 *  OP_INVALIDOPCODE, and pc lies after whatever opcode and length bytes were read. */
bool GetScriptOp(CScriptBase::const_iterator& pc, CScriptBase::const_iterator end, opcodetype& opcodeRet,
                 std::vector<unsigned char>* pvchRet);

/** A script: the serialized byte program, up to 28 bytes without a heap block.
 *  Ordered like its bytes' prevector (shorter first, then bytewise), and encoded
 *  as a byte vector. The structural tests never throw. */
class CScript : public CScriptBase
{
public:
    CScript() = default;
    CScript(const_iterator pbegin, const_iterator pend) : CScriptBase(pbegin, pend) {}
    CScript(std::vector<unsigned char>::const_iterator pbegin, std::vector<unsigned char>::const_iterator pend)
        : CScriptBase(pbegin, pend) {}

    SERIALIZE_METHODS(CScript, obj) { READWRITE(AsBase<CScriptBase>(obj)); }

    /** Appends one opcode byte; a value outside 0..255 throws std::runtime_error
     *  "CScript::operator<<(): invalid opcode". */
    CScript& operator<<(opcodetype opcode);
    /** Appends an integer as push_int64 does. */
    CScript& operator<<(int64_t n) { return push_int64(n); }
    /** Appends a number's minimal byte form as a data push. */
    CScript& operator<<(const CScriptNum& n) { return *this << n.getvch(); }
    /** Appends a data push in the shortest form for its length (an empty item is
     *  the byte 0x00); no further minimality (bytes 1..16 stay data). */
    CScript& operator<<(Span<const unsigned char> data);
    CScript& operator<<(const std::vector<unsigned char>& data) { return *this << Span<const unsigned char>(data); }

    /** 0 as OP_0, -1 and 1..16 as their opcodes, anything else as the push of its
     *  script-number bytes. */
    CScript& push_int64(int64_t n);

    bool GetOp(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>& vchRet) const
    {
        return GetScriptOp(pc, end(), opcodeRet, &vchRet);
    }
    bool GetOp(const_iterator& pc, opcodetype& opcodeRet) const { return GetScriptOp(pc, end(), opcodeRet, nullptr); }

    /** The small integer of OP_0 and OP_1..OP_16; other opcodes are a programming error. */
    static int DecodeOP_N(opcodetype opcode);

    /** Exactly OP_HASH160, a direct push of 20 bytes, OP_EQUAL. */
    bool IsPayToScriptHash() const;
    /** Exactly OP_0 and a direct push of 32 bytes. */
    bool IsPayToWitnessScriptHash() const;
    /** 4 to 42 bytes: OP_0 or OP_1..OP_16, then one direct push of the remaining 2 to
     *  40 bytes. Fills version and program only when true. */
    bool IsWitnessProgram(int& version, std::vector<unsigned char>& program) const;
    /** Can never be spent: the first byte is OP_RETURN, or the script is longer than
     *  MAX_SCRIPT_SIZE. An empty script is spendable. */
    bool IsUnspendable() const { return (!empty() && *begin() == OP_RETURN) || size() > MAX_SCRIPT_SIZE; }
    /** Every opcode from pc on parses and is at most OP_16 (OP_RESERVED counts). */
    bool IsPushOnly(const_iterator pc) const;
    bool IsPushOnly() const { return IsPushOnly(begin()); }
    /** Every opcode parses, is at most MAX_OPCODE and pushes at most
     *  MAX_SCRIPT_ELEMENT_SIZE bytes. */
    bool HasValidOps() const;

    /** Legacy signature-operation count, stopping at the first opcode that does not
     *  parse. A multisig check counts MAX_PUBKEYS_PER_MULTISIG, or, when accurate and
     *  the opcode before it is OP_1..OP_16, that number. */
    unsigned int GetSigOpCount(bool fAccurate) const;
    /** Called on an output script: for P2SH, the accurate count of the redeem script
     *  that scriptSig pushes last (0 when scriptSig is not push-only or does not
     *  parse); otherwise the accurate count of this script. */
    unsigned int GetSigOpCount(const CScript& scriptSig) const;
};

/** The opcodes that make a tapscript succeed unconditionally. */
bool IsOpSuccess(const opcodetype& opcode);

/** The witness of one input: stack items, bottom first. Empty means no witness. */
struct CScriptWitness {
    std::vector<std::vector<unsigned char>> stack;

    bool IsNull() const { return stack.empty(); }
    void SetNull() { stack.clear(); }
    /** "CScriptWitness(" + the items' hex joined by ", " + ")". */
    std::string ToString() const;
};

#endif // ZELNO_SCRIPT_SCRIPT_H
