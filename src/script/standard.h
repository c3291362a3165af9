#ifndef ZELNO_SCRIPT_STANDARD_H
#define ZELNO_SCRIPT_STANDARD_H

#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

// Output script templates and the destinations (addresses) they pay to. Every
// function here is pure, may run on any thread, and never throws or asserts on
// script bytes: an unrecognised script is simply NONSTANDARD.

class CScriptID;

/** The standard forms Solver recognises. The numbers are fixed (they appear in
 *  RPC and REST as the names GetTxnOutputType gives). */
enum class TxoutType {
    NONSTANDARD = 0,
    PUBKEY = 1,                //!< push(33- or 65-byte key) OP_CHECKSIG
    PUBKEYHASH = 2,            //!< OP_DUP OP_HASH160 push(20) OP_EQUALVERIFY OP_CHECKSIG
    SCRIPTHASH = 3,            //!< OP_HASH160 push(20) OP_EQUAL
    MULTISIG = 4,              //!< m keys n OP_CHECKMULTISIG
    NULL_DATA = 5,             //!< OP_RETURN followed by pushes only
    WITNESS_V0_SCRIPTHASH = 6, //!< OP_0 push(32)
    WITNESS_V0_KEYHASH = 7,    //!< OP_0 push(20)
    WITNESS_V1_TAPROOT = 8,    //!< OP_1 push(32)
    WITNESS_V2_MLDSA = 9,      //!< OP_2 push(32): SHA-256 of an ML-DSA-65 public key
    WITNESS_V3_SLHDSA = 10,    //!< OP_3 push(32): SHA-256 of a SLH-DSA public key
    WITNESS_UNKNOWN = 11,      //!< any other witness program of version 1..16
};

/** "nonstandard", "pubkey", "pubkeyhash", "scripthash", "multisig", "nulldata",
 *  "witness_v0_scripthash", "witness_v0_keyhash", "witness_v1_taproot",
 *  "witness_v2_mldsa", "witness_v3_slhdsa", "witness_unknown". A value outside the
 *  enumeration is a programming error. */
std::string GetTxnOutputType(TxoutType t);

/** No destination: the default of CTxDestination. All values are equal. */
class CNoDestination
{
public:
    friend bool operator==(const CNoDestination&, const CNoDestination&) { return true; }
    friend bool operator<(const CNoDestination&, const CNoDestination&) { return false; }
};

/** Pays to the holder of a key: Hash160 of the serialized public key. */
struct PKHash : public uint160 {
    PKHash() = default;
    explicit PKHash(const uint160& hash) : uint160(hash) {}
    explicit PKHash(const CPubKey& pubkey);
    explicit PKHash(const CKeyID& key_id) : uint160(key_id) {}
};
CKeyID ToKeyID(const PKHash& key_hash);

struct WitnessV0KeyHash;

/** Pays to a P2SH redeem script: Hash160 of the script bytes. Building one from a
 *  script does not look inside it: code that wraps a script of its own making
 *  must first ask IsP2SHWrappable. */
struct ScriptHash : public uint160 {
    ScriptHash() = default;
    explicit ScriptHash(const uint160& hash) : uint160(hash) {}
    explicit ScriptHash(const CScript& script);
    explicit ScriptHash(const CScriptID& script_id);
};

/** Pays to a witness version 0 script: single SHA-256 of the script bytes. */
struct WitnessV0ScriptHash : public uint256 {
    WitnessV0ScriptHash() = default;
    explicit WitnessV0ScriptHash(const uint256& hash) : uint256(hash) {}
    explicit WitnessV0ScriptHash(const CScript& script);
};

/** Pays to a witness version 0 key: Hash160 of the key bytes (whether the key is
 *  compressed is not checked). */
struct WitnessV0KeyHash : public uint160 {
    WitnessV0KeyHash() = default;
    explicit WitnessV0KeyHash(const uint160& hash) : uint160(hash) {}
    explicit WitnessV0KeyHash(const CPubKey& pubkey);
    explicit WitnessV0KeyHash(const PKHash& key_hash) : uint160(key_hash) {}
};
CKeyID ToKeyID(const WitnessV0KeyHash& key_hash);

/** Pays to a taproot output key (the 32 bytes of the program). */
struct WitnessV1Taproot : public XOnlyPubKey {
    WitnessV1Taproot() = default;
    explicit WitnessV1Taproot(const XOnlyPubKey& key) : XOnlyPubKey(key) {}
};

/** Pays to an ML-DSA-65 key: the 32-byte program, SHA-256 of the public key. */
struct WitnessV2MLDSA : public uint256 {
    WitnessV2MLDSA() = default;
    explicit WitnessV2MLDSA(const uint256& program) : uint256(program) {}
};

/** Pays to a SLH-DSA key: the 32-byte program, SHA-256 of the public key. */
struct WitnessV3SLHDSA : public uint256 {
    WitnessV3SLHDSA() = default;
    explicit WitnessV3SLHDSA(const uint256& program) : uint256(program) {}
};

/** Any other witness program. Code that fills one must keep version at most 16
 *  and length at most 40 (GetScriptForDestination asserts both); ExtractDestination
 *  gives version 1..16 and length 2..40. Only the first length program bytes count
 *  in comparisons, which go by version, then length, then those bytes. */
struct WitnessUnknown {
    static constexpr unsigned int MAX_PROGRAM_SIZE = 40;
    unsigned int version = 0;
    unsigned int length = 0;
    unsigned char program[MAX_PROGRAM_SIZE] = {};

    friend bool operator==(const WitnessUnknown& a, const WitnessUnknown& b)
    {
        return a.version == b.version && a.length == b.length &&
               std::memcmp(a.program, b.program, std::min(a.length, MAX_PROGRAM_SIZE)) == 0;
    }
    friend bool operator<(const WitnessUnknown& a, const WitnessUnknown& b)
    {
        if (a.version != b.version) return a.version < b.version;
        if (a.length != b.length) return a.length < b.length;
        return std::memcmp(a.program, b.program, std::min(a.length, MAX_PROGRAM_SIZE)) < 0;
    }
};

/** A destination. The order of the alternatives is fixed: it is the index that
 *  comparisons look at first, and code elsewhere may switch on it.
 *   0 CNoDestination       no destination (empty script)
 *   1 PKHash               P2PKH
 *   2 ScriptHash           P2SH
 *   3 WitnessV0ScriptHash  P2WSH
 *   4 WitnessV0KeyHash     P2WPKH
 *   5 WitnessV1Taproot     taproot
 *   6 WitnessV2MLDSA       witness version 2 (ML-DSA-65)
 *   7 WitnessV3SLHDSA      witness version 3 (SLH-DSA)
 *   8 WitnessUnknown       any other witness program */
using CTxDestination = std::variant<CNoDestination, PKHash, ScriptHash, WitnessV0ScriptHash, WitnessV0KeyHash,
                                    WitnessV1Taproot, WitnessV2MLDSA, WitnessV3SLHDSA, WitnessUnknown>;

/** The 20-byte name of a script in key stores: Hash160 of its bytes. A type of its
 *  own, never mixed up with a CKeyID. */
class CScriptID : public uint160
{
public:
    CScriptID() = default;
    explicit CScriptID(const uint160& hash) : uint160(hash) {}
    explicit CScriptID(const CScript& script);
    explicit CScriptID(const ScriptHash& script_hash) : uint160(script_hash) {}
};

/** Whether m, n or a count-like item of a multisig script is stated properly:
 *  OP_1..OP_16, or a minimal push of a minimally encoded number of at most 4 bytes
 *  that lies in 1..MAX_PUBKEYS_PER_MULTISIG (so 17..20 only as 0x01 0x11..0x14). Sets
 *  count only when true. data is the opcode's push data. */
bool GetMultisigKeyCount(opcodetype opcode, const std::vector<unsigned char>& data, int& count);

/** Classifies an output script and returns its parts in solutions (always cleared
 *  first; empty for NONSTANDARD and NULL_DATA):
 *   PUBKEY                the key; PUBKEYHASH / SCRIPTHASH the 20-byte hash;
 *   MULTISIG              one byte m, each key, one byte n;
 *   WITNESS_V0_*, _V1_TAPROOT, _V2_MLDSA, _V3_SLHDSA  the program;
 *   WITNESS_UNKNOWN       one byte holding the version, then the program.
 *  A version 0 program of other than 20 or 32 bytes is NONSTANDARD; versions 1, 2
 *  and 3 are recognised only with 32 bytes and are WITNESS_UNKNOWN otherwise. Null
 *  data has no size limit here (relay policy sets one). Keys are checked for their
 *  length only, not for being on the curve. */
TxoutType Solver(const CScript& script, std::vector<std::vector<unsigned char>>& solutions);

/** Whether the node may make or accept script as a P2SH redeem script. False for a
 *  witness program of version 2 or 3: behind P2SH such a program is never
 *  signature-checked, so its coins would be spendable by anyone. Relay policy
 *  refuses such a P2SH spend, and wallet, descriptor and RPC code asks this before
 *  wrapping a script of its own making in P2SH. */
bool IsP2SHWrappable(const CScript& redeem_script);

/** The single destination of script, for PUBKEY (the PKHash of the key, so a
 *  pay-to-key output has the address of its P2PKH form), PUBKEYHASH, SCRIPTHASH
 *  and every witness form. False, leaving out untouched, for NONSTANDARD, MULTISIG
 *  and NULL_DATA. */
bool ExtractDestination(const CScript& script, CTxDestination& out);

/** All destinations of script: for MULTISIG the PKHash of each key with required =
 *  m; otherwise ExtractDestination's one with required = 1. Always sets type and
 *  clears out; false (required untouched) when nothing is found. */
bool ExtractDestinations(const CScript& script, TxoutType& type, std::vector<CTxDestination>& out, int& required);

/** The output script of a destination; empty for CNoDestination. Every hash and
 *  program is one direct push. A WitnessUnknown with a version above 16 or a length
 *  above 40 is a programming error. */
CScript GetScriptForDestination(const CTxDestination& dest);

/** True for every destination but CNoDestination. */
bool IsValidDestination(const CTxDestination& dest);

/** push(key bytes) OP_CHECKSIG; an invalid key pushes an empty item. */
CScript GetScriptForRawPubKey(const CPubKey& pubkey);

/** required, each key as a push, the number of keys, OP_CHECKMULTISIG; both numbers
 *  as push_int64 writes them. Neither the count nor the keys are checked: callers
 *  require 1 <= required <= keys.size() <= MAX_PUBKEYS_PER_MULTISIG. */
CScript GetScriptForMultisig(int required, const std::vector<CPubKey>& keys);

#endif // ZELNO_SCRIPT_STANDARD_H
