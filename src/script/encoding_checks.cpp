/*
 * Judges the byte form of stack elements, pushes, signatures and public keys, keeping no state
 * between calls. CheckSignatureEncoding runs the strict DER parser before the low-S and hash-type
 * steps, which rely on the layout it has established. The two key predicates differ in whether a
 * 65-byte key is accepted, and the caller's flags decide which of them applies.
 */
#include <script/encoding_checks.h>

#include <pubkey.h>

#include <cassert>

bool CastToBool(const std::vector<unsigned char>& element)
{
    for (size_t i = 0; i < element.size(); ++i) {
        // The first non-zero byte decides: 00 80 is false, but 80 00 is true because its 0x80 is
        // not the last byte.
        if (element[i] != 0) {
            // Negative zero is false.
            return !(i == element.size() - 1 && element[i] == 0x80);
        }
    }
    return false;
}

bool CheckMinimalPush(const std::vector<unsigned char>& data, opcodetype opcode)
{
    assert(0 <= opcode && opcode <= OP_PUSHDATA4);
    if (data.empty()) return opcode == OP_0;
    // These values have opcodes of their own above the asserted range, so a push that gets here is
    // longer than needed.
    if (data.size() == 1 && data[0] >= 1 && data[0] <= 16) return false;
    if (data.size() == 1 && data[0] == 0x81) return false;
    if (data.size() <= 75) return opcode == static_cast<int>(data.size());
    if (data.size() <= 255) return opcode == OP_PUSHDATA1;
    if (data.size() <= 65535) return opcode == OP_PUSHDATA2;
    return true;
}

bool IsValidSignatureEncoding(const std::vector<unsigned char>& sig)
{
    // 0x30 [total-length] 0x02 [R-length] [R] 0x02 [S-length] [S] [hash-type]
    if (sig.size() < 9 || sig.size() > 73) return false;
    if (sig[0] != 0x30) return false;
    // The length byte leaves out the tag, itself and the hash type: 68 in a 71-byte signature.
    if (sig[1] != sig.size() - 3) return false;

    const size_t lenR = sig[3];
    // Must precede the read of the S length at sig[5 + lenR].
    if (5 + lenR >= sig.size()) return false;
    const size_t lenS = sig[5 + lenR];
    // Seven bytes are fixed overhead: 32 + 32 + 7 = 71.
    if (lenR + lenS + 7 != sig.size()) return false;

    if (sig[2] != 0x02) return false;
    if (lenR == 0) return false;
    if (sig[4] & 0x80) return false;
    // A leading zero is allowed only to keep the number positive: 00 80 passes, 00 7F fails.
    if (lenR > 1 && sig[4] == 0x00 && !(sig[5] & 0x80)) return false;

    if (sig[lenR + 4] != 0x02) return false;
    if (lenS == 0) return false;
    if (sig[lenR + 6] & 0x80) return false;
    if (lenS > 1 && sig[lenR + 6] == 0x00 && !(sig[lenR + 7] & 0x80)) return false;
    return true;
}

namespace {
bool IsCompressedOrUncompressedPubKey(const std::vector<unsigned char>& pubkey)
{
    if (pubkey.size() < 33) return false;
    if (pubkey[0] == 0x04) return pubkey.size() == 65;
    if (pubkey[0] == 0x02 || pubkey[0] == 0x03) return pubkey.size() == 33;
    return false;
}

bool IsCompressedPubKey(const std::vector<unsigned char>& pubkey)
{
    return pubkey.size() == 33 && (pubkey[0] == 0x02 || pubkey[0] == 0x03);
}
} // namespace

bool CheckSignatureEncoding(const std::vector<unsigned char>& sig, unsigned int flags, ScriptError* serror)
{
    // The empty signature is the compact way to fail a check on purpose.
    if (sig.empty()) return true;
    if ((flags & (SCRIPT_VERIFY_DERSIG | SCRIPT_VERIFY_LOW_S | SCRIPT_VERIFY_STRICTENC)) != 0 &&
        !IsValidSignatureEncoding(sig)) {
        return SetScriptError(serror, SCRIPT_ERR_SIG_DER);
    }
    if ((flags & SCRIPT_VERIFY_LOW_S) != 0) {
        // The low-S test takes the DER part without the trailing hash type.
        const std::vector<unsigned char> der(sig.begin(), sig.end() - 1);
        if (!CPubKey::CheckLowS(der)) return SetScriptError(serror, SCRIPT_ERR_SIG_HIGH_S);
    }
    if ((flags & SCRIPT_VERIFY_STRICTENC) != 0) {
        // 0x81 becomes 1 and passes; 0x80 becomes 0 and fails.
        const int hash_type = sig.back() & ~0x80;
        if (hash_type < 1 || hash_type > 3) return SetScriptError(serror, SCRIPT_ERR_SIG_HASHTYPE);
    }
    return true;
}

bool CheckPubKeyEncoding(const std::vector<unsigned char>& pubkey, unsigned int flags, SigVersion sigversion,
                         ScriptError* serror)
{
    if ((flags & SCRIPT_VERIFY_STRICTENC) && !IsCompressedOrUncompressedPubKey(pubkey)) {
        return SetScriptError(serror, SCRIPT_ERR_PUBKEYTYPE);
    }
    if ((flags & SCRIPT_VERIFY_WITNESS_PUBKEYTYPE) && sigversion == SigVersion::WITNESS_V0 && !IsCompressedPubKey(pubkey)) {
        return SetScriptError(serror, SCRIPT_ERR_WITNESS_PUBKEYTYPE);
    }
    return true;
}
