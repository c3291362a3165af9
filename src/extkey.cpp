/*
 * Derives and serializes extended keys: a key joined with a chain code and its place in the
 * derivation tree. A private tree starts with SetSeed and grows through Derive, and Neuter crosses
 * to the public side. Both key types share the header code, so their encodings differ only in the
 * last 33 bytes.
 */
#include <extkey.h>

#include <crypto/common.h>
#include <crypto/hmac_sha512.h>
#include <support/allocators/secure.h>
#include <support/cleanse.h>

#include <cassert>
#include <cstring>

namespace {

// The HMAC key of master-key generation on this network: 12 ASCII bytes, no NUL.
constexpr char MASTER_KEY_TEXT[] = "Zelno master";
// sizeof also counts the closing NUL, hence the minus one here and in SetSeed.
static_assert(sizeof(MASTER_KEY_TEXT) - 1 == 12);

void EncodeHeader(unsigned char code[ZLP32_EXTKEY_SIZE], unsigned char depth, const unsigned char fingerprint[4],
                  unsigned int child, const ChainCode& chaincode)
{
    // The header takes 1 + 4 + 4 + 32 = 41 bytes, which is why the key part starts at offset 41.
    code[0] = depth;
    std::memcpy(code + 1, fingerprint, 4);
    WriteBE32(code + 5, child);
    std::memcpy(code + 9, chaincode.begin(), 32);
}

void DecodeHeader(const unsigned char code[ZLP32_EXTKEY_SIZE], unsigned char& depth, unsigned char fingerprint[4],
                  unsigned int& child, ChainCode& chaincode)
{
    depth = code[0];
    std::memcpy(fingerprint, code + 1, 4);
    child = ReadBE32(code + 5);
    std::memcpy(chaincode.begin(), code + 9, 32);
}

} // namespace

void CExtPubKey::Encode(unsigned char code[ZLP32_EXTKEY_SIZE]) const
{
    EncodeHeader(code, nDepth, vchFingerprint, nChild, chaincode);
    assert(pubkey.size() == CPubKey::COMPRESSED_SIZE);
    std::memcpy(code + 41, pubkey.begin(), CPubKey::COMPRESSED_SIZE);
}

void CExtPubKey::Decode(const unsigned char code[ZLP32_EXTKEY_SIZE])
{
    DecodeHeader(code, nDepth, vchFingerprint, nChild, chaincode);
    if (code[41] == 2 || code[41] == 3) {
        pubkey.Set(code + 41, code + ZLP32_EXTKEY_SIZE);
    } else {
        pubkey = CPubKey();
    }
}

bool CExtPubKey::Derive(CExtPubKey& out, unsigned int _nChild) const
{
    // The fields of out are written before the result is known, so out is usable only after true.
    // A depth of 255 becomes 0.
    out.nDepth = static_cast<unsigned char>(nDepth + 1);
    const CKeyID id = pubkey.GetID();
    std::memcpy(out.vchFingerprint, id.begin(), 4);
    out.nChild = _nChild;
    return pubkey.Derive(out.pubkey, out.chaincode, _nChild, chaincode);
}

CExtKey::~CExtKey()
{
    memory_cleanse(chaincode.begin(), chaincode.size());
}

void CExtKey::Encode(unsigned char code[ZLP32_EXTKEY_SIZE]) const
{
    EncodeHeader(code, nDepth, vchFingerprint, nChild, chaincode);
    // A secret is 32 bytes, one less than a compressed public key. The zero fills the gap and
    // differs from the public prefixes 2 and 3.
    code[41] = 0;
    assert(key.size() == 32);
    std::memcpy(code + 42, key.begin(), 32);
}

void CExtKey::Decode(const unsigned char code[ZLP32_EXTKEY_SIZE])
{
    DecodeHeader(code, nDepth, vchFingerprint, nChild, chaincode);
    key.Set(code + 42, code + ZLP32_EXTKEY_SIZE, true);
}

bool CExtKey::Derive(CExtKey& out, unsigned int _nChild) const
{
    out.nDepth = static_cast<unsigned char>(nDepth + 1);
    // Hashing the public key gives the same parent fingerprint as deriving from the neutered key.
    const CKeyID id = key.GetPubKey().GetID();
    std::memcpy(out.vchFingerprint, id.begin(), 4);
    out.nChild = _nChild;
    return key.Derive(out.key, out.chaincode, _nChild, chaincode);
}

CExtPubKey CExtKey::Neuter() const
{
    CExtPubKey ret;
    ret.nDepth = nDepth;
    std::memcpy(ret.vchFingerprint, vchFingerprint, 4);
    ret.nChild = nChild;
    ret.chaincode = chaincode;
    ret.pubkey = key.GetPubKey();
    return ret;
}

void CExtKey::SetSeed(const unsigned char* seed, unsigned int nSeedLen)
{
    // The buffer holds the master secret, so it uses the secure allocator. Its first 32 bytes
    // become the key, the last 32 the chain code.
    std::vector<unsigned char, secure_allocator<unsigned char>> vout(64);
    CHMAC_SHA512(reinterpret_cast<const unsigned char*>(MASTER_KEY_TEXT), sizeof(MASTER_KEY_TEXT) - 1)
        .Write(seed, nSeedLen)
        .Finalize(vout.data());
    key.Set(vout.data(), vout.data() + 32, true);
    std::memcpy(chaincode.begin(), vout.data() + 32, 32);
    nDepth = 0;
    nChild = 0;
    // A master key has no parent, so its fingerprint is zero.
    std::memset(vchFingerprint, 0, sizeof(vchFingerprint));
}
