#ifndef ZELNO_TEST_CONSENSUS_SCRIPT_TEST_UTIL_H
#define ZELNO_TEST_CONSENSUS_SCRIPT_TEST_UTIL_H

// Helpers of the script engine tests: scripts from a short text form, and a
// checker whose answers follow simple rules instead of real signatures.

#include <script/interpreter.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace test {

/** A script from whitespace-separated tokens: a decimal number is pushed as
 *  push_int64 does; an opcode name (with or without "OP_") appends the opcode;
 *  "[hex]" pushes the bytes in the shortest push form; "0xhex" appends raw bytes;
 *  "bytes:N" pushes N bytes of 0x01. Anything else fails the current test. */
inline CScript ParseAsm(const std::string& text)
{
    static const std::map<std::string, opcodetype> names = [] {
        std::map<std::string, opcodetype> m;
        for (int op = OP_NOP; op <= OP_CHECKSIGADD; ++op) {
            const std::string name = GetOpName(static_cast<opcodetype>(op));
            m[name] = static_cast<opcodetype>(op);
            m[name.substr(3)] = static_cast<opcodetype>(op);
        }
        for (int op = OP_PUSHDATA1; op <= OP_RESERVED; ++op) {
            const std::string name = GetOpName(static_cast<opcodetype>(op));
            if (name.rfind("OP_", 0) == 0) {
                m[name] = static_cast<opcodetype>(op);
                m[name.substr(3)] = static_cast<opcodetype>(op);
            }
        }
        m["OP_INVALIDOPCODE"] = m["INVALIDOPCODE"] = OP_INVALIDOPCODE;
        return m;
    }();

    CScript script;
    std::istringstream in(text);
    for (std::string tok; in >> tok;) {
        const size_t digits_from = tok[0] == '-' ? 1 : 0;
        const bool numeric = tok.size() > digits_from &&
                             tok.find_first_not_of("0123456789", digits_from) == std::string::npos;
        if (tok.rfind("0x", 0) == 0) {
            const std::vector<unsigned char> raw = ParseHex(tok.substr(2));
            script.insert(script.end(), raw.begin(), raw.end());
        } else if (numeric) {
            script << std::stoll(tok);
        } else if (tok.size() >= 2 && tok.front() == '[' && tok.back() == ']') {
            script << ParseHex(tok.substr(1, tok.size() - 2));
        } else if (tok.rfind("bytes:", 0) == 0) {
            script << std::vector<unsigned char>(std::stoul(tok.substr(6)), 0x01);
        } else if (auto it = names.find(tok); it != names.end()) {
            script << it->second;
        } else {
            ADD_FAILURE() << "unknown script token " << tok;
        }
    }
    return script;
}

/** text repeated n times, space-separated. */
inline std::string Repeat(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += text + " ";
    return out;
}

/** A checker with rules instead of cryptography: an ECDSA signature is valid for a
 *  key when its byte before the hash type equals the key's last byte; a Schnorr
 *  signature (64 or 65 bytes) when its first byte equals the key's first byte;
 *  lock times and sequences up to 1000 are satisfied. It counts its calls. */
class RuleChecker : public BaseSignatureChecker
{
public:
    mutable int ecdsa_calls = 0;
    mutable int schnorr_calls = 0;
    mutable int sequence_calls = 0;

    bool CheckECDSASignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey,
                             const CScript&, SigVersion) const override
    {
        ++ecdsa_calls;
        return sig.size() >= 2 && !pubkey.empty() && sig[sig.size() - 2] == pubkey.back();
    }
    bool CheckSchnorrSignature(Span<const unsigned char> sig, Span<const unsigned char> pubkey, SigVersion,
                               const ScriptExecutionData&, ScriptError* serror) const override
    {
        ++schnorr_calls;
        if ((sig.size() == 64 || sig.size() == 65) && sig[0] == pubkey[0]) return true;
        if (serror) *serror = SCRIPT_ERR_SCHNORR_SIG;
        return false;
    }
    bool CheckLockTime(const CScriptNum& n) const override { return n <= 1000; }
    bool CheckSequence(const CScriptNum& n) const override
    {
        ++sequence_calls;
        return n <= 1000;
    }
};

} // namespace test

#endif // ZELNO_TEST_CONSENSUS_SCRIPT_TEST_UTIL_H
