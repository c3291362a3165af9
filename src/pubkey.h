#ifndef ZELNO_PUBKEY_H
#define ZELNO_PUBKEY_H

#include <serialize.h>
#include <span.h>
#include <uint256.h>

#include <secp256k1.h>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

/** The 20-byte id of a public key: RIPEMD-160 of SHA-256 of its serialized bytes. */
class CKeyID : public uint160
{
public:
    constexpr CKeyID() = default;
    explicit CKeyID(const uint160& in) : uint160(in) {}
};

/** The chain code of a hierarchical deterministic key. */
using ChainCode = uint256;

/** A serialized secp256k1 public key: 33 bytes (compressed, header 2 or 3) or 65
 *  bytes (header 4, or the hybrid forms 6 and 7). The header byte alone decides the
 *  length; an invalid key has header 0xFF and length 0. Only IsFullyValid checks
 *  that the bytes are a point on the curve.
 *
 *  Verification needs the process-wide verification context: hold an
 *  ECCVerifyHandle while calling Verify, CheckLowS, RecoverCompact, IsFullyValid,
 *  Decompress or Derive. */
class CPubKey
{
public:
    static constexpr unsigned int SIZE = 65;
    static constexpr unsigned int COMPRESSED_SIZE = 33;
    static constexpr unsigned int SIGNATURE_SIZE = 72;         // largest DER ECDSA signature
    static constexpr unsigned int COMPACT_SIGNATURE_SIZE = 65; // header byte, r, s

private:
    unsigned char vch[SIZE];

    void Invalidate() { vch[0] = 0xFF; }

public:
    /** 33 for headers 2 and 3, 65 for 4, 6 and 7, otherwise 0. */
    static constexpr unsigned int GetLen(unsigned char header)
    {
        if (header == 2 || header == 3) return COMPRESSED_SIZE;
        if (header == 4 || header == 6 || header == 7) return SIZE;
        return 0;
    }

    CPubKey() { Invalidate(); }

    /** Copies the bytes when their count is the length their first byte implies;
     *  otherwise the key becomes invalid. */
    template <typename T>
    void Set(const T pbegin, const T pend)
    {
        const size_t len = pend == pbegin ? 0 : GetLen(pbegin[0]);
        if (len != 0 && len == static_cast<size_t>(pend - pbegin)) {
            std::memcpy(vch, &pbegin[0], len);
        } else {
            Invalidate();
        }
    }
    explicit CPubKey(Span<const unsigned char> bytes) { Set(bytes.data(), bytes.data() + bytes.size()); }

    unsigned int size() const { return GetLen(vch[0]); }
    const unsigned char* data() const { return vch; }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + size(); }
    const unsigned char& operator[](unsigned int pos) const { return vch[pos]; }

    /** Equal when the headers and the serialized bytes are equal. */
    friend bool operator==(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) == 0;
    }
    /** By header byte, then by the serialized bytes. */
    friend bool operator<(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] < b.vch[0] || (a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) < 0);
    }

    /** A CompactSize length, then the key bytes (none for an invalid key). */
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        const unsigned int len = size();
        WriteCompactSize(s, len);
        s.write(reinterpret_cast<const char*>(vch), len);
    }
    /** A wrong length leaves an invalid key, never an error; a length above SIZE is
     *  skipped byte by byte. Only a stream that ends early throws. */
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        const uint64_t len = ReadCompactSize(s);
        if (len <= SIZE) {
            s.read(reinterpret_cast<char*>(vch), len);
            if (len == 0 || len != size()) Invalidate();
        } else {
            char dummy;
            for (uint64_t i = 0; i < len; ++i) s.read(&dummy, 1);
            Invalidate();
        }
    }

    CKeyID GetID() const;

    /** The header gives a length (the bytes may still be off the curve). */
    bool IsValid() const { return size() > 0; }
    /** Valid and its bytes parse as a point on the curve. */
    bool IsFullyValid() const;
    bool IsCompressed() const { return size() == COMPRESSED_SIZE; }

    /** True when vchSig, read by the lax DER rules, is a valid ECDSA signature of
     *  hash under this key. A high S is accepted: it is normalised first. */
    bool Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const;

    /** True when vchSig reads by the lax DER rules and its S is in the lower half of
     *  the group order. */
    static bool CheckLowS(const std::vector<unsigned char>& vchSig);

    /** Recovers the signing key from a 65-byte compact signature: header 27 + recovery
     *  id, plus 4 for a compressed key. Only those bits of the header count. False
     *  (key unchanged) when the size is not 65 or no key results. */
    bool RecoverCompact(const uint256& hash, const std::vector<unsigned char>& vchSig);

    /** Replaces the key by its 65-byte form; false when invalid or off the curve. */
    bool Decompress();

    /** ZLP32 public child derivation. Requires a valid compressed key and an index
     *  below 2^31 (asserted). False when the tweak fails. */
    bool Derive(CPubKey& pubkeyChild, ChainCode& ccChild, unsigned int nChild, const ChainCode& cc) const;
};

/** A 32-byte x-only public key of ZLP340 Schnorr signatures. Not checked when built:
 *  IsFullyValid tells whether it is a key. Verification needs an ECCVerifyHandle. */
class XOnlyPubKey
{
private:
    uint256 m_keydata;

public:
    /** All zero bytes: no key (never fully valid); stands for an unknown key. */
    constexpr XOnlyPubKey() = default;
    /** Exactly 32 bytes (asserted). */
    explicit XOnlyPubKey(Span<const unsigned char> bytes);

    bool IsFullyValid() const;

    /** True when the key parses and sigbytes (exactly 64 bytes, asserted) is a valid
     *  Schnorr signature of the 32-byte msg. */
    bool VerifySchnorr(const uint256& msg, Span<const unsigned char> sigbytes) const;

    /** The ZLP341 tweak: tagged hash "TapTweak" of the key, followed by the merkle
     *  root when one is given. A root of all zero bytes is hashed like any other. */
    uint256 ComputeTapTweakHash(const uint256* merkle_root) const;

    /** True when this key is internal tweaked by merkle_root, with that parity. */
    bool CheckTapTweak(const XOnlyPubKey& internal, const uint256& merkle_root, bool parity) const;

    /** This key tweaked by merkle_root (none: the key alone) and whether the tweaked
     *  point has odd y; empty when this is no key. */
    std::optional<std::pair<XOnlyPubKey, bool>> CreateTapTweak(const uint256* merkle_root) const;

    static constexpr unsigned int size() { return 32; }
    const unsigned char* data() const { return m_keydata.data(); }
    const unsigned char* begin() const { return m_keydata.begin(); }
    const unsigned char* end() const { return m_keydata.end(); }

    friend bool operator==(const XOnlyPubKey& a, const XOnlyPubKey& b) { return a.m_keydata == b.m_keydata; }
    friend bool operator<(const XOnlyPubKey& a, const XOnlyPubKey& b) { return a.m_keydata < b.m_keydata; }
};

/** Reads a DER-like ECDSA signature by the lax rules consensus accepts: tags must be
 *  right and lengths must stay inside the input, but the sequence length is not
 *  checked, long-form lengths may carry leading zeros (at most 3 significant bytes)
 *  and bytes after S are ignored. Returns 0 when the bytes are unreadable; otherwise
 *  1, with *sig the signature, or the all-zero signature (which never verifies) when
 *  R or S does not fit below the group order. ctx may be any context. */
int ecdsa_signature_parse_der_lax(const secp256k1_context* ctx, secp256k1_ecdsa_signature* sig,
                                  const unsigned char* input, size_t inputlen);

/** The process-wide verification context, or null while no ECCVerifyHandle lives. */
const secp256k1_context* GetVerifyContext();

/** Keeps the verification context alive: the first handle creates it, the last one
 *  destroys it. Create and destroy handles only while no other thread verifies. */
class ECCVerifyHandle
{
    static int refcount;

public:
    ECCVerifyHandle();
    ~ECCVerifyHandle();
    ECCVerifyHandle(const ECCVerifyHandle&) = delete;
    ECCVerifyHandle& operator=(const ECCVerifyHandle&) = delete;
};

#endif // ZELNO_PUBKEY_H
