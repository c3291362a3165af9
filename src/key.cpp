/*
 * Makes, stores, signs with and derives secp256k1 private keys on top of libsecp256k1. One
 * process-wide signing context is shared by the CKey methods, so ECC_Start has to run before them
 * and ECC_Stop after the last of them. A secret enters through MakeNewKey, Load or Derive, and
 * each of these sets fValid only once the library has accepted the bytes. GetPrivKey and Load are
 * the two ends of the DER form, built by ec_seckey_export_der and read back by
 * ec_seckey_import_der. VerifyPubKey ties a secret to a public key by a trial signature; Load and
 * ECC_InitSanityCheck both rest on it.
 */
#include <key.h>

#include <crypto/common.h>
#include <hash.h>
#include <random.h>
#include <support/cleanse.h>

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_recovery.h>
#include <secp256k1_schnorrsig.h>

#include <cassert>
#include <cstring>
#include <initializer_list>

namespace {

// Set by ECC_Start and reset to null by ECC_Stop. No lock guards the pointer, so neither may run
// while another thread uses a key.
secp256k1_context* secp256k1_context_sign = nullptr;

// secp256k1 domain parameters (SEC 2), big-endian.
constexpr unsigned char FIELD_PRIME[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFC, 0x2F};
constexpr unsigned char GENERATOR_X[32] = {
    0x79, 0xBE, 0x66, 0x7E, 0xF9, 0xDC, 0xBB, 0xAC, 0x55, 0xA0, 0x62, 0x95, 0xCE, 0x87, 0x0B, 0x07,
    0x02, 0x9B, 0xFC, 0xDB, 0x2D, 0xCE, 0x28, 0xD9, 0x59, 0xF2, 0x81, 0x5B, 0x16, 0xF8, 0x17, 0x98};
constexpr unsigned char GENERATOR_Y[32] = {
    0x48, 0x3A, 0xDA, 0x77, 0x26, 0xA3, 0xC4, 0x65, 0x5D, 0xA4, 0xFB, 0xFC, 0x0E, 0x11, 0x08, 0xA8,
    0xFD, 0x17, 0xB4, 0x48, 0xA6, 0x85, 0x54, 0x19, 0x9C, 0x47, 0xD0, 0x8F, 0xFB, 0x10, 0xD4, 0xB8};
constexpr unsigned char GROUP_ORDER[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
    0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};

// Appends bytes at out + *pos.
void Put(unsigned char* out, size_t* pos, std::initializer_list<unsigned char> bytes)
{
    // Neither form of Put knows the size of out; the caller must have checked the room for the
    // whole output beforehand.
    for (unsigned char b : bytes) out[(*pos)++] = b;
}
void Put(unsigned char* out, size_t* pos, const unsigned char* bytes, size_t len)
{
    std::memcpy(out + *pos, bytes, len);
    *pos += len;
}

// Wipes a stack object holding secret material when the scope ends.
template <typename T>
class WipeOnExit
{
    // Held by reference, so the object must be declared before its WipeOnExit: locals are
    // destroyed in reverse order, and the wipe then runs while the object still exists.
    T& m_obj;

public:
    explicit WipeOnExit(T& obj) : m_obj(obj) {}
    // Clears the sizeof(T) bytes of the object itself, not memory it might point to, so it suits
    // plain structures such as secp256k1_keypair.
    ~WipeOnExit() { memory_cleanse(&m_obj, sizeof(T)); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
};

} // namespace

bool ec_seckey_export_der(const secp256k1_context* ctx, unsigned char* seckey_out, size_t* seckeylen,
                          const unsigned char* seckey, bool compressed)
{
    // The room asked for is that of the longer form, even when the compressed one is written.
    assert(*seckeylen >= CKey::SIZE);
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_create(ctx, &pubkey, seckey)) {
        *seckeylen = 0;
        return false;
    }
    // SEC 1 ECPrivateKey with the curve parameters written out in full; only the
    // sizes of the generator and the public key differ between the two forms.
    size_t pos = 0;
    // The outer length counts what follows the header: 0xD3 is 211, and with the 3 header bytes
    // that makes 214. The long form has 0x0113, which is 275, plus 4 header bytes, 279 in all. A
    // change to any field below has to be carried into these lengths and the enclosing ones.
    if (compressed) {
        Put(seckey_out, &pos, {0x30, 0x81, 0xD3, 0x02, 0x01, 0x01, 0x04, 0x20});
    } else {
        Put(seckey_out, &pos, {0x30, 0x82, 0x01, 0x13, 0x02, 0x01, 0x01, 0x04, 0x20});
    }
    Put(seckey_out, &pos, seckey, 32);
    // The parameter block is 32 bytes longer in the uncompressed form (0xA5 against 0x85), which
    // is exactly the generator's y coordinate.
    if (compressed) {
        Put(seckey_out, &pos, {0xA0, 0x81, 0x85, 0x30, 0x81, 0x82});
    } else {
        Put(seckey_out, &pos, {0xA0, 0x81, 0xA5, 0x30, 0x81, 0xA2});
    }
    // The closing 0x02 0x21 0x00 opens a 33-byte INTEGER. The prime's top bit is set, and without
    // the leading zero byte DER would read it as negative; the group order below gets the same
    // treatment.
    Put(seckey_out, &pos, {0x02, 0x01, 0x01, 0x30, 0x2C, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x01,
                           0x02, 0x21, 0x00});
    Put(seckey_out, &pos, FIELD_PRIME, 32);
    Put(seckey_out, &pos, {0x30, 0x06, 0x04, 0x01, 0x00, 0x04, 0x01, 0x07});
    if (compressed) {
        // The point prefix 0x02 stands for an even y, which holds here because GENERATOR_Y ends in
        // 0xB8.
        Put(seckey_out, &pos, {0x04, 0x21, 0x02});
        Put(seckey_out, &pos, GENERATOR_X, 32);
    } else {
        Put(seckey_out, &pos, {0x04, 0x41, 0x04});
        Put(seckey_out, &pos, GENERATOR_X, 32);
        Put(seckey_out, &pos, GENERATOR_Y, 32);
    }
    Put(seckey_out, &pos, {0x02, 0x21, 0x00});
    Put(seckey_out, &pos, GROUP_ORDER, 32);
    Put(seckey_out, &pos, {0x02, 0x01, 0x01});
    // The BIT STRING length covers one byte for the number of unused bits (0) and the public key:
    // 0x22 is 1 + 33, 0x42 is 1 + 65.
    if (compressed) {
        Put(seckey_out, &pos, {0xA1, 0x24, 0x03, 0x22, 0x00});
    } else {
        Put(seckey_out, &pos, {0xA1, 0x44, 0x03, 0x42, 0x00});
    }
    // publen goes in as the room available and comes back as the bytes written, which the asserts
    // below then check against the fixed totals.
    size_t publen = compressed ? CPubKey::COMPRESSED_SIZE : CPubKey::SIZE;
    secp256k1_ec_pubkey_serialize(ctx, seckey_out + pos, &publen, &pubkey,
                                  compressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    *seckeylen = pos + publen;
    if (compressed) {
        assert(*seckeylen == CKey::COMPRESSED_SIZE);
    } else {
        assert(*seckeylen == CKey::SIZE);
    }
    return true;
}

bool ec_seckey_import_der(const secp256k1_context* ctx, unsigned char* out32, const unsigned char* seckey, size_t seckeylen)
{
    const unsigned char* end = seckey + seckeylen;
    // Zeroing first does two jobs: a key shorter than 32 bytes ends up padded on the left, and the
    // early returns below leave zeros behind.
    std::memset(out32, 0, 32);
    // SEQUENCE with a long-form length of 1 or 2 bytes; the length itself is only
    // bounded by the input, everything below is read from what follows.
    if (end - seckey < 2 || seckey[0] != 0x30 || (seckey[1] & 0x80) == 0) return false;
    const size_t lenb = seckey[1] & 0x7F;
    seckey += 2;
    if (lenb < 1 || lenb > 2 || static_cast<size_t>(end - seckey) < lenb) return false;
    // The length is big-endian. For 0x82 0x01 0x13, lenb is 2 and the result is 0x13 | 0x01 << 8 =
    // 275; for 0x81 0xD3 it is 211.
    size_t len = seckey[lenb - 1] | (lenb > 1 ? static_cast<size_t>(seckey[lenb - 2]) << 8 : 0);
    seckey += lenb;
    if (static_cast<size_t>(end - seckey) < len) return false;
    // INTEGER version 1.
    if (end - seckey < 3 || std::memcmp(seckey, "\x02\x01\x01", 3) != 0) return false;
    seckey += 3;
    // OCTET STRING holding at most 32 key bytes.
    if (end - seckey < 2 || seckey[0] != 0x04) return false;
    const size_t keylen = seckey[1];
    // The two bytes tested just above keep the subtraction from going negative. A long-form length
    // byte (0x80 or more) is refused here too, being above 32.
    if (keylen > 32 || static_cast<size_t>(end - seckey - 2) < keylen) return false;
    // Right-aligns the number: 31 key bytes are stored from out32[1] on. With keylen 0 nothing is
    // copied, and the all-zero value is refused by the range test that follows.
    std::memcpy(out32 + (32 - keylen), seckey + 2, keylen);
    if (!secp256k1_ec_seckey_verify(ctx, out32)) {
        memory_cleanse(out32, 32);
        return false;
    }
    return true;
}

bool SigHasLowR(const secp256k1_ecdsa_signature* sig)
{
    // The compact form is r then s, 32 big-endian bytes each, so the first byte carries the top
    // bit of r. When that bit is set, DER needs a 33rd byte for r.
    unsigned char compact[64];
    secp256k1_ecdsa_signature_serialize_compact(secp256k1_context_sign, compact, sig);
    return compact[0] < 0x80;
}

bool CKey::Check(const unsigned char* vch)
{
    return secp256k1_ec_seckey_verify(secp256k1_context_sign, vch);
}

void CKey::MakeNewKey(bool fCompressedIn)
{
    // Draws all 32 bytes anew until they fall in range instead of reducing them modulo the group
    // order, so every valid secret stays equally likely. A second round is extremely rare, as the
    // order lies just below 2^256.
    do {
        GetStrongRandBytes(keydata.data(), static_cast<int>(keydata.size()));
    } while (!Check(keydata.data()));
    fValid = true;
    fCompressed = fCompressedIn;
}

bool CKey::Negate()
{
    assert(fValid);
    // For a secret k the result is the order minus k, which is again between 1 and the order minus
    // 1, so fValid needs no change. Negating twice gives k back.
    return secp256k1_ec_seckey_negate(secp256k1_context_sign, keydata.data());
}

CPubKey CKey::GetPubKey() const
{
    assert(fValid);
    secp256k1_pubkey pubkey;
    // Cannot fail for a valid key, since the library refuses only secrets out of range; hence the
    // assert and no error return.
    int ret = secp256k1_ec_pubkey_create(secp256k1_context_sign, &pubkey, begin());
    assert(ret);
    unsigned char pub[CPubKey::SIZE];
    size_t clen = CPubKey::SIZE;
    secp256k1_ec_pubkey_serialize(secp256k1_context_sign, pub, &clen, &pubkey,
                                  fCompressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    CPubKey result(Span<const unsigned char>(pub, clen));
    assert(result.size() == clen);
    assert(result.IsValid());
    return result;
}

CPrivKey CKey::GetPrivKey() const
{
    assert(fValid);
    // Allocated at the longer size because the export asserts that much room, then cut to the 214
    // or 279 bytes written.
    CPrivKey seckey(CKey::SIZE);
    size_t seckeylen = CKey::SIZE;
    int ret = ec_seckey_export_der(secp256k1_context_sign, seckey.data(), &seckeylen, begin(), fCompressed);
    assert(ret);
    seckey.resize(seckeylen);
    return seckey;
}

bool CKey::Load(const CPrivKey& privkey, const CPubKey& vchPubKey, bool fSkipCheck)
{
    // A key that fails to load is left invalid and wiped, so no caller can go on to
    // sign with a secret whose public key the wallet never recorded.
    fValid = false;
    // The import writes straight into keydata and leaves it zero on failure, so this return needs
    // no wipe of its own.
    if (!ec_seckey_import_der(secp256k1_context_sign, keydata.data(), privkey.data(), privkey.size())) return false;
    // The flag comes from the public key because the import reads no further than the secret and
    // never looks at the form stored in the DER data.
    fCompressed = vchPubKey.IsCompressed();
    // Must be set before VerifyPubKey, whose trial signature goes through Sign, and Sign refuses
    // an invalid key.
    fValid = true;
    if (fSkipCheck || VerifyPubKey(vchPubKey)) return true;
    fValid = false;
    memory_cleanse(keydata.data(), keydata.size());
    return false;
}

bool CKey::Sign(const uint256& hash, std::vector<unsigned char>& vchSig, bool grind, uint32_t test_case) const
{
    if (!fValid) return false;
    vchSig.resize(CPubKey::SIGNATURE_SIZE);
    size_t nSigLen = CPubKey::SIGNATURE_SIZE;
    unsigned char extra_entropy[32] = {0};
    WriteLE32(extra_entropy, test_case);
    secp256k1_ecdsa_signature sig;
    uint32_t counter = 0;
    // The first attempt with grind passes no extra data, and later attempts overwrite test_case
    // with the counter, so test_case matters only without grind. The nonce is derived from key,
    // hash and extra data, so equal inputs give the same signature.
    int ret = secp256k1_ecdsa_sign(secp256k1_context_sign, &sig, hash.data(), begin(), secp256k1_nonce_function_rfc6979,
                                   (!grind && test_case) ? extra_entropy : nullptr);
    // A low r saves a byte in the encoding: retry with a counter as extra nonce data.
    while (ret && grind && !SigHasLowR(&sig)) {
        // Counts from 1, so each retry gets a different nonce. About half of all r values are low,
        // which makes two signatures the average cost.
        WriteLE32(extra_entropy, ++counter);
        ret = secp256k1_ecdsa_sign(secp256k1_context_sign, &sig, hash.data(), begin(), secp256k1_nonce_function_rfc6979,
                                   extra_entropy);
    }
    assert(ret);
    secp256k1_ecdsa_signature_serialize_der(secp256k1_context_sign, vchSig.data(), &nSigLen, &sig);
    vchSig.resize(nSigLen);
    return true;
}

bool CKey::SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig) const
{
    if (!fValid) return false;
    vchSig.resize(CPubKey::COMPACT_SIGNATURE_SIZE);
    int rec = -1;
    secp256k1_ecdsa_recoverable_signature rsig;
    int ret = secp256k1_ecdsa_sign_recoverable(secp256k1_context_sign, &rsig, hash.data(), begin(),
                                               secp256k1_nonce_function_rfc6979, nullptr);
    assert(ret);
    ret = secp256k1_ecdsa_recoverable_signature_serialize_compact(secp256k1_context_sign, &vchSig[1], &rec, &rsig);
    assert(ret);
    assert(rec != -1);
    // Example: recovery id 1 with a compressed key gives 27 + 1 + 4 = 32. The 64 signature bytes
    // were written from index 1 on, leaving index 0 for this header. No low r is sought, as the
    // length is fixed.
    vchSig[0] = static_cast<unsigned char>(27 + rec + (fCompressed ? 4 : 0));
    return true;
}

bool CKey::SignSchnorr(const uint256& hash, Span<unsigned char> sig, const uint256* merkle_root, const uint256* aux) const
{
    assert(sig.size() == 64);
    secp256k1_keypair keypair;
    WipeOnExit<secp256k1_keypair> wipe_keypair(keypair);
    if (!secp256k1_keypair_create(secp256k1_context_sign, &keypair, begin())) return false;
    // A null pointer leaves the keypair as it is. A root that is all zero is passed on as null, so
    // the tweak then commits to the public key alone; any other root is hashed in with it.
    if (merkle_root) {
        secp256k1_xonly_pubkey pubkey;
        if (!secp256k1_keypair_xonly_pub(secp256k1_context_sign, &pubkey, nullptr, &keypair)) return false;
        unsigned char pubkey_bytes[32];
        if (!secp256k1_xonly_pubkey_serialize(secp256k1_context_sign, pubkey_bytes, &pubkey)) return false;
        const uint256 tweak = XOnlyPubKey(pubkey_bytes).ComputeTapTweakHash(merkle_root->IsNull() ? nullptr : merkle_root);
        // Changes only the local keypair, never keydata, so the CKey still holds the untweaked
        // secret. The library handles a public key with odd y itself, which is why no parity was
        // requested above.
        if (!secp256k1_keypair_xonly_tweak_add(GetVerifyContext(), &keypair, tweak.data())) return false;
    }
    secp256k1_schnorrsig_extraparams params = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
    params.noncefp = secp256k1_nonce_function_bip340;
    // The cast only satisfies the field's non-const type. Without aux the signature is the same
    // each time for a given keypair and hash.
    params.ndata = aux ? const_cast<unsigned char*>(aux->data()) : nullptr;
    return secp256k1_schnorrsig_sign_custom(secp256k1_context_sign, sig.data(), hash.data(), 32, &keypair, &params);
}

bool CKey::VerifyPubKey(const CPubKey& pubkey) const
{
    // Compared up front because both forms encode the same point: a signature alone could not tell
    // them apart.
    if (pubkey.IsCompressed() != fCompressed) return false;
    static constexpr char TEXT[] = "Zelno key verification\n";
    // The terminating zero of TEXT is left out: 23 characters plus 8 random bytes make a 31-byte
    // message.
    unsigned char message[sizeof(TEXT) - 1 + 8];
    std::memcpy(message, TEXT, sizeof(TEXT) - 1);
    GetRandBytes(message + sizeof(TEXT) - 1, 8);
    const uint256 hash = Hash(message);
    std::vector<unsigned char> vchSig;
    Sign(hash, vchSig);
    return pubkey.Verify(hash, vchSig);
}

bool CKey::Derive(CKey& keyChild, ChainCode& ccChild, unsigned int nChild, const ChainCode& cc) const
{
    assert(IsValid());
    assert(IsCompressed());
    // The first 32 bytes become the tweak added to the parent secret and the last 32 the child's
    // chain code. Both are sensitive, hence the locked, wiped buffer.
    std::vector<unsigned char, secure_allocator<unsigned char>> vout(64);
    // Index 0 is a normal child and hashes the public key, so a holder of the public key and chain
    // code can compute the same tweak. Index 0x80000000 is hardened and hashes a zero byte and the
    // secret instead.
    if ((nChild >> 31) == 0) {
        const CPubKey pubkey = GetPubKey();
        assert(pubkey.size() == CPubKey::COMPRESSED_SIZE);
        ZLP32Hash(cc, nChild, *pubkey.begin(), pubkey.begin() + 1, vout.data());
    } else {
        assert(size() == 32);
        ZLP32Hash(cc, nChild, 0, begin(), vout.data());
    }
    std::memcpy(ccChild.begin(), vout.data() + 32, 32);
    std::memcpy(keyChild.keydata.data(), keydata.data(), 32);
    keyChild.fCompressed = true;
    // Child secret = parent secret + tweak, modulo the group order. It fails when the tweak is not
    // below the order or the sum is zero; ccChild has been overwritten by then, so callers must go
    // by the return value.
    keyChild.fValid = secp256k1_ec_seckey_tweak_add(secp256k1_context_sign, keyChild.keydata.data(), vout.data());
    // A failed child must not keep what is left of its parent's secret.
    if (!keyChild.fValid) memory_cleanse(keyChild.keydata.data(), keyChild.keydata.size());
    return keyChild.fValid;
}

void ECC_Start()
{
    // A second start without a stop in between would overwrite the pointer and leak the first
    // context.
    assert(secp256k1_context_sign == nullptr);
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
    assert(ctx != nullptr);
    {
        // Blinds the context against side channels; the seed is wiped when freed.
        std::vector<unsigned char, secure_allocator<unsigned char>> vseed(32);
        GetRandBytes(vseed.data(), 32);
        bool ret = secp256k1_context_randomize(ctx, vseed.data());
        assert(ret);
    }
    // Published last, so the global never points to a context that is not yet randomised.
    secp256k1_context_sign = ctx;
}

void ECC_Stop()
{
    secp256k1_context* ctx = secp256k1_context_sign;
    // Cleared before the destruction, so the global never names a freed context, and ECC_Start may
    // be called again afterwards.
    secp256k1_context_sign = nullptr;
    if (ctx) secp256k1_context_destroy(ctx);
}

bool ECC_InitSanityCheck()
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pubkey = key.GetPubKey();
    return key.VerifyPubKey(pubkey);
}
