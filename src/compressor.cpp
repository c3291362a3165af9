#include <compressor.h>

#include <pubkey.h>

#include <cassert>
#include <cstring>

namespace {

bool IsToKeyID(const CScript& script)
{
    return script.size() == 25 && script[0] == OP_DUP && script[1] == OP_HASH160 && script[2] == 20 &&
           script[23] == OP_EQUALVERIFY && script[24] == OP_CHECKSIG;
}

bool IsToScriptID(const CScript& script)
{
    return script.size() == 23 && script[0] == OP_HASH160 && script[1] == 20 && script[22] == OP_EQUAL;
}

bool IsToCompressedPubKey(const CScript& script)
{
    return script.size() == 35 && script[0] == 33 && script[34] == OP_CHECKSIG && (script[1] == 0x02 || script[1] == 0x03);
}

bool IsToUncompressedPubKey(const CScript& script)
{
    if (script.size() != 67 || script[0] != 65 || script[66] != OP_CHECKSIG || script[1] != 0x04) return false;
    // Only a key on the curve can be rebuilt from its x coordinate.
    return CPubKey(Span<const unsigned char>(&script[1], 65)).IsFullyValid();
}

} // namespace

bool CompressScript(const CScript& script, CompressedScript& out)
{
    if (IsToKeyID(script)) {
        out.resize(21);
        out[0] = 0x00;
        std::memcpy(&out[1], &script[3], 20);
        return true;
    }
    if (IsToScriptID(script)) {
        out.resize(21);
        out[0] = 0x01;
        std::memcpy(&out[1], &script[2], 20);
        return true;
    }
    if (IsToCompressedPubKey(script)) {
        out.resize(33);
        out[0] = script[1];
        std::memcpy(&out[1], &script[2], 32);
        return true;
    }
    if (IsToUncompressedPubKey(script)) {
        out.resize(33);
        out[0] = 0x04 | (script[65] & 0x01);
        std::memcpy(&out[1], &script[2], 32);
        return true;
    }
    return false;
}

unsigned int GetSpecialScriptSize(unsigned int nSize)
{
    if (nSize == 0 || nSize == 1) return 20;
    if (nSize >= 2 && nSize <= 5) return 32;
    return 0;
}

bool DecompressScript(CScript& script, unsigned int nSize, const CompressedScript& in)
{
    switch (nSize) {
    case 0x00:
        script.resize(25);
        script[0] = OP_DUP;
        script[1] = OP_HASH160;
        script[2] = 20;
        std::memcpy(&script[3], in.data(), 20);
        script[23] = OP_EQUALVERIFY;
        script[24] = OP_CHECKSIG;
        return true;
    case 0x01:
        script.resize(23);
        script[0] = OP_HASH160;
        script[1] = 20;
        std::memcpy(&script[2], in.data(), 20);
        script[22] = OP_EQUAL;
        return true;
    case 0x02:
    case 0x03:
        script.resize(35);
        script[0] = 33;
        script[1] = static_cast<unsigned char>(nSize);
        std::memcpy(&script[2], in.data(), 32);
        script[34] = OP_CHECKSIG;
        return true;
    case 0x04:
    case 0x05: {
        unsigned char vch[33];
        vch[0] = static_cast<unsigned char>(nSize - 2);
        std::memcpy(&vch[1], in.data(), 32);
        CPubKey pubkey{Span<const unsigned char>(vch, sizeof(vch))};
        if (!pubkey.Decompress()) return false;
        assert(pubkey.size() == 65);
        script.resize(67);
        script[0] = 65;
        std::memcpy(&script[1], pubkey.begin(), 65);
        script[66] = OP_CHECKSIG;
        return true;
    }
    }
    return false;
}

// Amounts are usually round in decimal: with e trailing zeros (at most 9) taken
// off, the remaining number n ends in a digit d from 1 to 9 (unless e is 9), so the
// code 1 + 10 * (9 * (n / 10) + d - 1) + e, or 1 + 10 * (n - 1) + 9, has a small
// last digit and stays short.
//
// The money supply leaves 64 bits too small for that code of the largest amounts
// that do not end in a zero (above about 20.5 billion ZLN). Those take codes that no
// valid amount uses: a multiple of ten, 10 * k, stands for k * 10^9 zelnits, which
// lies in the money range only for k up to MAX_MONEY / 10^9, so 10 * (amount -
// 10^18) is free for every amount above 10^18 + MAX_MONEY / 10^9.
static constexpr uint64_t LARGE_AMOUNT_OFFSET = 1'000'000'000'000'000'000ULL;

uint64_t CompressAmount(uint64_t nAmount)
{
    uint64_t n = nAmount;
    if (n == 0) return 0;
    int e = 0;
    while (((n % 10) == 0) && e < 9) {
        n /= 10;
        e++;
    }
    if (e < 9) {
        const uint64_t d = n % 10;
        assert(d >= 1 && d <= 9);
        n /= 10;
        // 1 + (n * 9 + d - 1) * 10 + e, unless that leaves 64 bits.
        uint64_t code;
        const bool too_large = __builtin_mul_overflow(n, uint64_t{90}, &code) ||
                               __builtin_add_overflow(code, (d - 1) * 10 + e + 1, &code);
        if (too_large && nAmount <= static_cast<uint64_t>(MAX_MONEY)) return 10 * (nAmount - LARGE_AMOUNT_OFFSET);
        return code;
    }
    return 1 + (n - 1) * 10 + 9;
}

uint64_t DecompressAmount(uint64_t x)
{
    if (x == 0) return 0;
    if (x % 10 == 0 && x / 10 > LARGE_AMOUNT_OFFSET) return x / 10 + LARGE_AMOUNT_OFFSET;
    x--;
    int e = x % 10;
    x /= 10;
    uint64_t n = 0;
    if (e < 9) {
        const uint64_t d = (x % 9) + 1;
        x /= 9;
        n = x * 10 + d;
    } else {
        n = x + 1;
    }
    while (e) {
        n *= 10;
        e--;
    }
    return n;
}
