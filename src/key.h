#ifndef ZELNO_KEY_H
#define ZELNO_KEY_H

#include <pubkey.h>
#include <span.h>
#include <support/allocators/secure.h>
#include <uint256.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

/** A DER private key as wallet records hold it (CKey::GetPrivKey, CKey::Load). */
using CPrivKey = std::vector<unsigned char, secure_allocator<unsigned char>>;

/** A secp256k1 private key: 32 secret bytes in locked, wiped memory, and whether
 *  its public key is used compressed. Invalid until set, made, loaded or derived;
 *  when valid the bytes are a secret key (not zero, below the group order).
 *
 *  Every operation needs the signing context (ECC_Start); the Schnorr tweak and
 *  VerifyPubKey also need an ECCVerifyHandle. A CKey has no lock: its owner guards it. */
class CKey
{
public:
    static constexpr unsigned int SIZE = 279;            // DER private key, uncompressed public key
    static constexpr unsigned int COMPRESSED_SIZE = 214; // DER private key, compressed public key

private:
    bool fValid{false};
    bool fCompressed{false};
    std::vector<unsigned char, secure_allocator<unsigned char>> keydata;

public:
    CKey() : keydata(32) {}
    // Copies only: a move would leave the source without its 32-byte buffer.
    CKey(const CKey&) = default;
    CKey& operator=(const CKey&) = default;

    /** True when the 32 bytes at vch are a valid secret key. */
    static bool Check(const unsigned char* vch);

    /** Takes exactly 32 bytes that pass Check; anything else makes the key invalid and
     *  leaves the bytes as they were. */
    template <typename T>
    void Set(const T pbegin, const T pend, bool fCompressedIn)
    {
        if (pend - pbegin != 32 || !Check(&pbegin[0])) {
            fValid = false;
            return;
        }
        std::copy(pbegin, pend, keydata.begin());
        fValid = true;
        fCompressed = fCompressedIn;
    }

    unsigned int size() const { return fValid ? 32 : 0; }
    const unsigned char* data() const { return keydata.data(); }
    const unsigned char* begin() const { return keydata.data(); }
    const unsigned char* end() const { return keydata.data() + size(); }
    bool IsValid() const { return fValid; }
    bool IsCompressed() const { return fCompressed; }

    friend bool operator==(const CKey& a, const CKey& b)
    {
        return a.fCompressed == b.fCompressed && a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin());
    }

    /** A fresh key from the strong random source. */
    void MakeNewKey(bool fCompressed);

    /** Replaces the secret by its negation modulo the group order. Asserts validity. */
    bool Negate();

    /** The matching public key, compressed or not per the flag. Asserts validity. */
    CPubKey GetPubKey() const;

    /** The DER private key: 214 bytes (compressed) or 279. Asserts validity. */
    CPrivKey GetPrivKey() const;

    /** Reads a DER private key. False when it cannot be read, the secret is out of
     *  range, or (unless fSkipCheck) vchPubKey does not belong to it; after false the
     *  key is invalid. The compressed flag follows vchPubKey's form. */
    bool Load(const CPrivKey& privkey, const CPubKey& vchPubKey, bool fSkipCheck);

    /** DER ECDSA signature of hash (RFC 6979 nonce). With grind, re-signs with extra
     *  nonce data until r is below 2^255, so the signature is at most 71 bytes; without
     *  grind a non-zero test_case is the extra nonce data (little-endian, 32 bytes).
     *  False only when the key is invalid. */
    bool Sign(const uint256& hash, std::vector<unsigned char>& vchSig, bool grind = true, uint32_t test_case = 0) const;

    /** 65-byte compact recoverable signature: header 27 + recovery id (+4 when
     *  compressed), then r and s. False only when the key is invalid. */
    bool SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig) const;

    /** ZLP340 Schnorr signature of hash into sig (exactly 64 bytes, asserted). With a
     *  merkle_root the key is first tweaked by the ZLP341 tweak (an all-zero root means
     *  the tweak of the key alone); a null merkle_root signs with the key itself. aux,
     *  when given, is the auxiliary randomness. False when a library step fails. */
    bool SignSchnorr(const uint256& hash, Span<unsigned char> sig, const uint256* merkle_root, const uint256* aux) const;

    /** True when pubkey (in the key's compressed or uncompressed form) belongs to it,
     *  checked by signing and verifying a random message. */
    bool VerifyPubKey(const CPubKey& pubkey) const;

    /** ZLP32 private child derivation; nChild >= 2^31 is a hardened child. Asserts a
     *  valid compressed key. The child is compressed; returns whether it is valid. */
    bool Derive(CKey& keyChild, ChainCode& ccChild, unsigned int nChild, const ChainCode& cc) const;
};

/** True when r of sig, in its compact encoding, is below 2^255. */
bool SigHasLowR(const secp256k1_ecdsa_signature* sig);

/** Writes the DER private key of the 32-byte seckey into seckey_out (room for at
 *  least CKey::SIZE bytes, asserted) and its length to *seckeylen. False (length 0)
 *  when seckey is no valid key. */
bool ec_seckey_export_der(const secp256k1_context* ctx, unsigned char* seckey_out, size_t* seckeylen,
                          const unsigned char* seckey, bool compressed);

/** Reads the 32 secret bytes from a DER private key by lax rules: long-form lengths
 *  of 1 or 2 bytes, version 1, a key of at most 32 bytes (padded on the left); the
 *  rest is ignored. False, with out32 all zero, when it cannot be read or the key is
 *  out of range. */
bool ec_seckey_import_der(const secp256k1_context* ctx, unsigned char* out32, const unsigned char* seckey, size_t seckeylen);

/** Creates and randomises the signing context. Once, before any key is used. */
void ECC_Start();

/** Destroys the signing context; harmless when there is none. */
void ECC_Stop();

/** True when a fresh key signs and its public key verifies. */
bool ECC_InitSanityCheck();

#endif // ZELNO_KEY_H
