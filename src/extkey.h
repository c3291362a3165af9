#ifndef ZELNO_EXTKEY_H
#define ZELNO_EXTKEY_H

#include <key.h>
#include <pubkey.h>

#include <cstdint>
#include <cstring>

/** Bytes of an extended key's encoding, without version prefix and checksum:
 *  depth, parent fingerprint, child number (big-endian), chain code, key. */
constexpr unsigned int ZLP32_EXTKEY_SIZE = 74;

/** A ZLP32 extended public key. Encode needs a compressed key (asserted); Derive
 *  needs a valid compressed key and a normal child number (asserted) and an
 *  ECCVerifyHandle. */
struct CExtPubKey {
    unsigned char nDepth{0};
    unsigned char vchFingerprint[4]{};
    unsigned int nChild{0};
    ChainCode chaincode;
    CPubKey pubkey;

    friend bool operator==(const CExtPubKey& a, const CExtPubKey& b)
    {
        return a.nDepth == b.nDepth && std::memcmp(a.vchFingerprint, b.vchFingerprint, 4) == 0 &&
               a.nChild == b.nChild && a.chaincode == b.chaincode && a.pubkey == b.pubkey;
    }

    void Encode(unsigned char code[ZLP32_EXTKEY_SIZE]) const;
    /** Never fails: a key byte 41 other than 2 or 3 leaves an invalid public key. The
     *  point itself is not checked. */
    void Decode(const unsigned char code[ZLP32_EXTKEY_SIZE]);
    /** Public child derivation; the depth wraps at 256. False when the tweak fails. */
    bool Derive(CExtPubKey& out, unsigned int nChild) const;
};

/** A ZLP32 extended private key. The key lives in locked memory; the chain code is
 *  wiped when the object is destroyed. Deriving and encoding need a valid key
 *  (asserted) and the signing context. */
struct CExtKey {
    unsigned char nDepth{0};
    unsigned char vchFingerprint[4]{};
    unsigned int nChild{0};
    ChainCode chaincode;
    CKey key;

    CExtKey() = default;
    CExtKey(const CExtKey&) = default;
    CExtKey& operator=(const CExtKey&) = default;
    ~CExtKey();

    friend bool operator==(const CExtKey& a, const CExtKey& b)
    {
        return a.nDepth == b.nDepth && std::memcmp(a.vchFingerprint, b.vchFingerprint, 4) == 0 &&
               a.nChild == b.nChild && a.chaincode == b.chaincode && a.key == b.key;
    }

    void Encode(unsigned char code[ZLP32_EXTKEY_SIZE]) const;
    /** Never fails: a secret out of range leaves an invalid key (the other fields are
     *  still read); callers test key.IsValid(). */
    void Decode(const unsigned char code[ZLP32_EXTKEY_SIZE]);
    /** Private child derivation (nChild >= 2^31 hardened); the depth wraps at 256.
     *  Returns whether the child key is valid; the caller picks another number if not. */
    bool Derive(CExtKey& out, unsigned int nChild) const;
    CExtPubKey Neuter() const;
    /** The master key of a seed. When the seed's key half is out of range the key is
     *  left invalid, which is the only report. */
    void SetSeed(const unsigned char* seed, unsigned int nSeedLen);
};

#endif // ZELNO_EXTKEY_H
