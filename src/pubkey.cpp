/*
 * Checks ECDSA and Schnorr signatures, recovers and derives public keys and computes taproot
 * tweaks, leaving the curve arithmetic to libsecp256k1. Keys are held as serialized bytes, so an
 * operation on the curve first parses them into the library's point form and serializes a
 * resulting point back. The code that needs the library shares one context pointer, which the
 * first ECCVerifyHandle fills and the last one clears, so a handle must exist before such a call.
 * Verify and CheckLowS read signatures through the same lenient DER parser.
 */
#include <pubkey.h>

#include <hash.h>
#include <support/cleanse.h>

#include <secp256k1_extrakeys.h>
#include <secp256k1_recovery.h>
#include <secp256k1_schnorrsig.h>

#include <cassert>
#include <cstring>

namespace {

secp256k1_context* secp256k1_context_verify = nullptr;

// Asserts when no handle is alive, whereas GetVerifyContext hands back null in that case.
const secp256k1_context* VerifyContext()
{
    assert(secp256k1_context_verify && "secp256k1_context_verify must be initialized to use CPubKey.");
    return secp256k1_context_verify;
}

// Reads a DER length at input[*pos] the lax way: a short form is the length itself;
// a long form may carry leading zero bytes and at most 3 significant ones.
bool ReadLaxLength(const unsigned char* input, size_t inputlen, size_t* pos, size_t* len)
{
    if (*pos == inputlen) return false;
    size_t lenbyte = input[(*pos)++];
    if ((lenbyte & 0x80) == 0) {
        *len = lenbyte;
        return true;
    }
    // The low seven bits count the length bytes that follow: 82 01 05 announces two bytes and
    // gives 0x0105, or 261. A lone 80 announces none and gives length 0.
    lenbyte -= 0x80;
    if (lenbyte > inputlen - *pos) return false;
    while (lenbyte > 0 && input[*pos] == 0) {
        ++*pos;
        --lenbyte;
    }
    // With leading zeros gone, three bytes cap the length at 0xFFFFFF, so the shifts below cannot
    // overflow even a 32-bit size_t.
    if (lenbyte > 3) return false;
    *len = 0;
    while (lenbyte > 0) {
        *len = (*len << 8) | input[(*pos)++];
        --lenbyte;
    }
    return true;
}

// Reads one INTEGER element: its tag, its length, and notes where its bytes lie.
bool ReadLaxInteger(const unsigned char* input, size_t inputlen, size_t* pos, size_t* start, size_t* len)
{
    if (*pos == inputlen || input[*pos] != 0x02) return false;
    ++*pos;
    if (!ReadLaxLength(input, inputlen, pos, len)) return false;
    // *pos never exceeds inputlen here, so the subtraction cannot wrap. A length of 0 passes, and
    // CopyInteger32 later treats it as the number zero.
    if (*len > inputlen - *pos) return false;
    *start = *pos;
    *pos += *len;
    return true;
}

// Copies a big-endian integer right-aligned into 32 bytes; false when it has more
// than 32 significant bytes.
bool CopyInteger32(const unsigned char* bytes, size_t len, unsigned char* out32)
{
    // The bytes count as unsigned. DER puts a zero before a number whose top bit is set, so 33
    // bytes starting with 00 shrink to 32 and fit.
    while (len > 0 && bytes[0] == 0) {
        ++bytes;
        --len;
    }
    if (len > 32) return false;
    // Only the last len bytes are written, so out32 must arrive zeroed: 00 01 02 puts 01 in
    // out32[30] and 02 in out32[31].
    std::memcpy(out32 + 32 - len, bytes, len);
    return true;
}

} // namespace

int ecdsa_signature_parse_der_lax(const secp256k1_context* ctx, secp256k1_ecdsa_signature* sig,
                                  const unsigned char* input, size_t inputlen)
{
    unsigned char compact[64] = {0};
    // Every exit below leaves a well-formed (if useless) signature in *sig.
    secp256k1_ecdsa_signature_parse_compact(ctx, sig, compact);

    size_t pos = 0;
    if (pos == inputlen || input[pos] != 0x30) return 0;
    ++pos;
    if (pos == inputlen) return 0;
    // The sequence length is skipped unread: historical signatures got it wrong.
    size_t lenbyte = input[pos++];
    // A long form has its length bytes stepped over: for 30 81 46 the count is 1, and pos moves
    // past 46 to the tag of R.
    if (lenbyte & 0x80) {
        lenbyte -= 0x80;
        if (lenbyte > inputlen - pos) return 0;
        pos += lenbyte;
    }

    size_t rpos, rlen, spos, slen;
    if (!ReadLaxInteger(input, inputlen, &pos, &rpos, &rlen)) return 0;
    if (!ReadLaxInteger(input, inputlen, &pos, &spos, &slen)) return 0;

    // R fills bytes 0 to 31 and S bytes 32 to 63. When only S is too long, R has already been
    // copied, which is why the buffer is cleared again below.
    bool overflow = !CopyInteger32(input + rpos, rlen, compact) || !CopyInteger32(input + spos, slen, compact + 32);
    // A number can fit in 32 bytes and still not be below the group order; the library refuses it
    // here.
    if (!overflow) overflow = !secp256k1_ecdsa_signature_parse_compact(ctx, sig, compact);
    if (overflow) {
        std::memset(compact, 0, sizeof(compact));
        secp256k1_ecdsa_signature_parse_compact(ctx, sig, compact);
    }
    return 1;
}

CKeyID CPubKey::GetID() const
{
    // The id depends on the serialized form, so the compressed and uncompressed forms of one point
    // have different ids.
    return CKeyID(Hash160(Span<const unsigned char>(vch, size())));
}

bool CPubKey::IsFullyValid() const
{
    if (!IsValid()) return false;
    secp256k1_pubkey pubkey;
    return secp256k1_ec_pubkey_parse(VerifyContext(), &pubkey, vch, size());
}

bool CPubKey::Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const
{
    if (!IsValid()) return false;
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    secp256k1_ecdsa_signature sig;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, size())) return false;
    if (!ecdsa_signature_parse_der_lax(ctx, &sig, vchSig.data(), vchSig.size())) return false;
    // The library only accepts low S; whether high S is allowed is script policy.
    secp256k1_ecdsa_signature_normalize(ctx, &sig, &sig);
    return secp256k1_ecdsa_verify(ctx, &sig, hash.data(), &pubkey);
}

bool CPubKey::CheckLowS(const std::vector<unsigned char>& vchSig)
{
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_ecdsa_signature sig;
    if (!ecdsa_signature_parse_der_lax(ctx, &sig, vchSig.data(), vchSig.size())) return false;
    // With a null output the library only reports whether S was high, so its answer is negated. An
    // R or S that did not fit has become zero in the parser, and zero counts as low.
    return !secp256k1_ecdsa_signature_normalize(ctx, nullptr, &sig);
}

bool CPubKey::RecoverCompact(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    if (vchSig.size() != COMPACT_SIGNATURE_SIZE) return false;
    const secp256k1_context* ctx = VerifyContext();
    // Header 32 gives 5, which is recovery id 1 with the compressed flag; header 28 gives 1, the
    // same id for an uncompressed key. The mask keeps recid within 0 to 3, as the library
    // requires, whatever the first byte is.
    const int header = vchSig[0] - 27;
    const int recid = header & 3;
    const bool compressed = (header & 4) != 0;
    secp256k1_ecdsa_recoverable_signature sig;
    secp256k1_pubkey pubkey;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, &vchSig[1], recid)) return false;
    if (!secp256k1_ecdsa_recover(ctx, &pubkey, &sig, hash.data())) return false;
    unsigned char pub[SIZE];
    size_t publen = SIZE;
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey, compressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    Set(pub, pub + publen);
    return true;
}

bool CPubKey::Decompress()
{
    if (!IsValid()) return false;
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(ctx, &pubkey, vch, size())) return false;
    unsigned char pub[SIZE];
    size_t publen = SIZE;
    // A key that already has 65 bytes is serialized anew too, so a hybrid header 6 or 7 becomes 4.
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey, SECP256K1_EC_UNCOMPRESSED);
    Set(pub, pub + publen);
    return true;
}

bool CPubKey::Derive(CPubKey& pubkeyChild, ChainCode& ccChild, unsigned int nChild, const ChainCode& cc) const
{
    assert(IsValid());
    // Indices with the top bit set are the hardened ones, whose derivation needs the private key.
    assert((nChild >> 31) == 0);
    assert(size() == COMPRESSED_SIZE);
    const secp256k1_context* ctx = VerifyContext();
    unsigned char out[64];
    // The key goes in as its header byte and its 32-byte x coordinate. The first half of out is
    // the scalar I_L to add to the parent, the second half the child's chain code.
    ZLP32Hash(cc, nChild, vch[0], vch + 1, out);
    // Written before the point arithmetic, so a false return leaves ccChild changed but
    // pubkeyChild untouched.
    std::memcpy(ccChild.begin(), out + 32, 32);
    // A range of children has one parent: its point (public, as the key is) is
    // kept per thread rather than decompressed again for each child.
    thread_local unsigned char last_parent[COMPRESSED_SIZE] = {};
    thread_local secp256k1_pubkey last_point;
    secp256k1_pubkey parent;
    // A zero first byte means this thread has stored no point yet. All 33 bytes are compared
    // because headers 2 and 3 with the same x are different points.
    if (last_parent[0] != 0 && std::memcmp(last_parent, vch, COMPRESSED_SIZE) == 0) {
        parent = last_point;
    } else if (secp256k1_ec_pubkey_parse(ctx, &parent, vch, size())) {
        // Key and point are replaced together and only after a successful parse, so a key off the
        // curve never becomes a hit.
        std::memcpy(last_parent, vch, COMPRESSED_SIZE);
        last_point = parent;
    } else {
        memory_cleanse(out, sizeof(out));
        return false;
    }
    // The parent plus I_L times the generator, by the generator's own table: the
    // point tweak_add gives, without its slower general multiplication. Where
    // I_L is no valid scalar, tweak_add judges it.
    secp256k1_pubkey pubkey;
    secp256k1_pubkey tweak_point;
    bool ok;
    if (secp256k1_ec_pubkey_create(ctx, &tweak_point, out)) {
        const secp256k1_pubkey* terms[2] = {&parent, &tweak_point};
        // Fails when the two points cancel out, since the point at infinity is no public key.
        ok = secp256k1_ec_pubkey_combine(ctx, &pubkey, terms, 2);
    } else {
        // Reached when I_L is zero or not below the group order. For zero, tweak_add succeeds and
        // the child is the parent's own point; for a value out of range it fails.
        pubkey = parent;
        ok = secp256k1_ec_pubkey_tweak_add(ctx, &pubkey, out);
    }
    memory_cleanse(out, sizeof(out)); // holds the child's chain code
    if (!ok) return false;
    unsigned char pub[COMPRESSED_SIZE];
    size_t publen = COMPRESSED_SIZE;
    secp256k1_ec_pubkey_serialize(ctx, pub, &publen, &pubkey, SECP256K1_EC_COMPRESSED);
    pubkeyChild.Set(pub, pub + publen);
    return true;
}

XOnlyPubKey::XOnlyPubKey(Span<const unsigned char> bytes)
{
    assert(bytes.size() == 32);
    std::memcpy(m_keydata.data(), bytes.data(), 32);
}

bool XOnlyPubKey::IsFullyValid() const
{
    secp256k1_xonly_pubkey pubkey;
    return secp256k1_xonly_pubkey_parse(VerifyContext(), &pubkey, m_keydata.data());
}

bool XOnlyPubKey::VerifySchnorr(const uint256& msg, Span<const unsigned char> sigbytes) const
{
    assert(sigbytes.size() == 64);
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_xonly_pubkey pubkey;
    if (!secp256k1_xonly_pubkey_parse(ctx, &pubkey, m_keydata.data())) return false;
    return secp256k1_schnorrsig_verify(ctx, sigbytes.data(), msg.data(), 32, &pubkey);
}

uint256 XOnlyPubKey::ComputeTapTweakHash(const uint256* merkle_root) const
{
    // Works on a copy, so the shared hasher keeps its starting state for the next call. A null
    // root adds nothing, which hashes differently from a root of 32 zero bytes.
    CHashWriter ss = HASHER_TAPTWEAK;
    ss << m_keydata;
    if (merkle_root) ss << *merkle_root;
    return ss.GetSingleHash();
}

bool XOnlyPubKey::CheckTapTweak(const XOnlyPubKey& internal, const uint256& merkle_root, bool parity) const
{
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_xonly_pubkey internal_key;
    if (!secp256k1_xonly_pubkey_parse(ctx, &internal_key, internal.data())) return false;
    const uint256 tweak = internal.ComputeTapTweakHash(&merkle_root);
    // The library adds the tweak to the internal key and compares both the x coordinate and the
    // parity of y, because m_keydata holds x alone.
    return secp256k1_xonly_pubkey_tweak_add_check(ctx, m_keydata.data(), parity, &internal_key, tweak.data());
}

std::optional<std::pair<XOnlyPubKey, bool>> XOnlyPubKey::CreateTapTweak(const uint256* merkle_root) const
{
    const secp256k1_context* ctx = VerifyContext();
    secp256k1_xonly_pubkey base_point;
    if (!secp256k1_xonly_pubkey_parse(ctx, &base_point, data())) return std::nullopt;
    const uint256 tweak = ComputeTapTweakHash(merkle_root);
    secp256k1_pubkey out;
    if (!secp256k1_xonly_pubkey_tweak_add(ctx, &out, &base_point, tweak.data())) return std::nullopt;
    int parity = -1;
    secp256k1_xonly_pubkey out_xonly;
    // Serializing x alone loses which of the two possible y values the point has; parity keeps
    // that bit, and CheckTapTweak asks for it.
    if (!secp256k1_xonly_pubkey_from_pubkey(ctx, &out_xonly, &parity, &out)) return std::nullopt;
    assert(parity == 0 || parity == 1);
    unsigned char bytes[32];
    secp256k1_xonly_pubkey_serialize(ctx, bytes, &out_xonly);
    return std::make_pair(XOnlyPubKey(bytes), parity == 1);
}

const secp256k1_context* GetVerifyContext()
{
    return secp256k1_context_verify;
}

int ECCVerifyHandle::refcount = 0;

ECCVerifyHandle::ECCVerifyHandle()
{
    // Only the step from 0 to 1 creates a context; further handles just count. Counter and pointer
    // are plain variables without a lock.
    if (refcount == 0) {
        assert(secp256k1_context_verify == nullptr);
        secp256k1_context_verify = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
        assert(secp256k1_context_verify != nullptr);
    }
    ++refcount;
}

ECCVerifyHandle::~ECCVerifyHandle()
{
    --refcount;
    if (refcount == 0) {
        assert(secp256k1_context_verify != nullptr);
        secp256k1_context_destroy(secp256k1_context_verify);
        // Null lets the next first handle pass its assertion, and keeps VerifyContext from
        // returning a destroyed context.
        secp256k1_context_verify = nullptr;
    }
}
