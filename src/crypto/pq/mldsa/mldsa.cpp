#include <crypto/pq/mldsa/mldsa.h>

#include <crypto/pq/mldsa/encoding.h>
#include <crypto/pq/mldsa/poly.h>
#include <crypto/pq/mldsa/sample.h>
#include <crypto/pq/mldsa/xof4x.h>
#include <crypto/shake.h>
#include <support/cleanse.h>

#include <cassert>
#include <cstring>

namespace pq::mldsa {
namespace {

// mu = H(tr || M', 64) where M' = prefix || ctx || msg; the internal interface
// passes an empty prefix and context, the external one 0x00 || len(ctx). The message
// a verifier is given is public; the signer's may not be yet.
void ComputeMu(unsigned char mu[MU_BYTES], const unsigned char tr[TR_BYTES], Span<const unsigned char> prefix,
               Span<const unsigned char> ctx, Span<const unsigned char> msg, bool secret)
{
    SHAKE256 h(secret);
    h.Write(tr, TR_BYTES);
    h.Write(prefix.data(), prefix.size());
    h.Write(ctx.data(), ctx.size());
    h.Write(msg.data(), msg.size());
    h.Squeeze(mu, MU_BYTES);
}

// c~ = H(mu || w1Encode(w1), lambda/4); w1 is secret in a signing attempt that is
// rejected, public in verification.
void ComputeChallenge(unsigned char ctilde[CTILDE_BYTES], const unsigned char mu[MU_BYTES], const PolyVecK& w1,
                      bool secret)
{
    unsigned char packed[K * POLY_W1_BYTES];
    EncodeW1(packed, w1);
    SHAKE256 h(secret);
    h.Write(mu, MU_BYTES);
    h.Write(packed, sizeof(packed));
    h.Squeeze(ctilde, CTILDE_BYTES);
    if (secret) memory_cleanse(packed, sizeof(packed));
}

// Every secret value of a signing attempt's run, kept together so that one wipe
// clears it (the key's part, prepared once, is apart).
struct SignState {
    PolyVecL z;
    PolyVecK w, w1, r, h;
    Poly c, tmp;
    Poly masks[2][MASKS_AT_ONCE]; // the mask polynomials made ahead, by counter mod 2 * MASKS_AT_ONCE
    unsigned char rhoprime[2 * SEED_BYTES];
    unsigned char ctilde[CTILDE_BYTES];
};

void SignWithMu(Span<unsigned char> sig, const SigningKey& k, const unsigned char mu[MU_BYTES],
                Span<const unsigned char> rnd)
{
    assert(sig.size() == SIGNATURE_BYTES && rnd.size() == RND_BYTES);
    SignState st;
    const Matrix& a = k.a;
    {
        SHAKE256 h; // rho'' = H(K || rnd || mu, 64)
        h.Write(k.key, SEED_BYTES);
        h.Write(rnd.data(), RND_BYTES);
        h.Write(mu, MU_BYTES);
        h.Squeeze(st.rhoprime, sizeof(st.rhoprime));
    }

    // Nothing of a rejected attempt is output.
    // The mask polynomials are made MASKS_AT_ONCE at a time, whole streams batched,
    // ahead of the attempt that needs them; a ring of two batches holds the L of an
    // attempt.
    constexpr uint32_t M = MASKS_AT_ONCE;
    static_assert(L <= M + 1, "an attempt's mask must fit the ring with a batch made ahead");
    uint32_t made = 0;
    for (uint32_t kappa = 0;; kappa += L) {
        while (made < kappa + L) {
            ExpandMasks(st.masks[(made / M) % 2], st.rhoprime, made);
            made += M;
        }
        // y is read where the ring holds it: the batches it spans stay until the next attempt.
        const Poly* y[L];
        for (int i = 0; i < L; ++i) {
            y[i] = &st.masks[((kappa + i) / M) % 2][(kappa + i) % M];
            st.z[i] = *y[i];
            NTT(st.z[i]);
        }
        for (int i = 0; i < K; ++i) {
            RowTimesVector(st.w[i], a[i], st.z);
            InvNTTFreezeHighBits(st.w[i], st.w1[i]);
        }
        ComputeChallenge(st.ctilde, mu, st.w1, true);
        SampleInBall(st.c, st.ctilde);
        NTT(st.c);

        // The three checks run in turn, each over its whole vector in constant time,
        // and a failed one skips the products of the later ones: a rejected attempt
        // shows only which check rejected it, and its values are discarded.
        // z = y + c*s1
        bool ok = true;
        for (int i = 0; i < L; ++i) {
            PointwiseMontgomery(st.tmp, st.c, k.s1[i]);
            ok &= InvNTTCenteredSumBelow(st.z[i], *y[i], st.tmp, GAMMA1 - BETA);
        }
        if (!ok) continue;
        // r = w - c*s2; its low bits must stay clear of the rounding boundary.
        for (int i = 0; i < K; ++i) {
            PointwiseMontgomery(st.tmp, st.c, k.s2[i]);
            ok &= InvNTTFrozenDifferenceLowBitsBelow(st.r[i], st.w[i], st.tmp, GAMMA2 - BETA);
        }
        if (!ok) continue;

        // h = MakeHint(-c*t0, r + c*t0)
        int hints = 0;
        for (int i = 0; i < K; ++i) {
            PointwiseMontgomery(st.tmp, st.c, k.t0[i]);
            ok &= InvNTTHintBelow(st.h[i], hints, st.r[i], st.tmp, GAMMA2);
        }
        if (!ok || hints > OMEGA) continue;

        EncodeSignature(sig.data(), st.ctilde, st.z, st.h);
        break;
    }
    memory_cleanse(&st, sizeof(st));
}

bool VerifyWithMsg(Span<const unsigned char> pk, Span<const unsigned char> prefix, Span<const unsigned char> ctx,
                   Span<const unsigned char> msg, Span<const unsigned char> sig)
{
    assert(pk.size() == PUBLIC_KEY_BYTES);
    if (sig.size() != SIGNATURE_BYTES) return false;

    PolyVecL z;
    PolyVecK h, t1, w;
    if (!DecodeSignature(z, h, sig.data())) return false;
    bool z_ok = true;
    for (const auto& p : z) z_ok &= NormBelow(p, GAMMA1 - BETA);
    if (!z_ok) return false;

    unsigned char rho[SEED_BYTES], tr[TR_BYTES], mu[MU_BYTES], ctilde[CTILDE_BYTES];
    DecodePublicKey(rho, t1, pk.data());
    // tr = H(pk, 64) rides along with the expansion of A.
    Matrix a;
    {
        RidingShake256 hash(pk.data(), pk.size());
        ExpandA(a, rho, &hash);
        hash.Squeeze(tr, TR_BYTES);
    }
    ComputeMu(mu, tr, prefix, ctx, msg, false);
    Poly c;
    SampleInBall(c, sig.data(), false);
    NTT(c);
    for (auto& p : z) NTT(p);
    // w'approx = A*z - c*t1*2^d, then w1' = UseHint(h, w'approx)
    for (int i = 0; i < K; ++i) {
        ShiftLeftD(t1[i]);
        NTT(t1[i]);
        RowTimesVector(w[i], a[i], z, &c, &t1[i]);
        InvNTTUseHint(w[i], w[i], h[i]);
    }
    ComputeChallenge(ctilde, mu, w, false);
    return std::memcmp(ctilde, sig.data(), CTILDE_BYTES) == 0;
}

} // namespace

void KeyGenInternal(Span<unsigned char> pk, Span<unsigned char> sk, Span<const unsigned char> seed)
{
    assert(pk.size() == PUBLIC_KEY_BYTES && sk.size() == SECRET_KEY_BYTES && seed.size() == SEED_BYTES);
    // The secrets, wiped at the end: s1 and s2 are packed into sk as soon as they are
    // drawn and each row of t0 as soon as it is made, so that only what later steps
    // read is kept (and wiped). A and t1 are public.
    struct {
        unsigned char expanded[4 * SEED_BYTES]; // rho || rho' || K
        PolyVecL s1hat;
        PolyVecK s2;
        Poly t0;
    } st;
    Matrix a;
    Poly t1;
    {
        const unsigned char params[2] = {uint8_t(K), uint8_t(L)};
        SHAKE256 h;
        h.Write(seed.data(), SEED_BYTES);
        h.Write(params, 2);
        h.Squeeze(st.expanded, sizeof(st.expanded));
    }
    const unsigned char* rho = st.expanded;
    const unsigned char* rhoprime = st.expanded + SEED_BYTES;
    const unsigned char* key = st.expanded + 3 * SEED_BYTES;

    // skEncode's layout: rho || K || tr || s1 || s2 || t0, tr written last.
    std::memcpy(sk.data(), rho, SEED_BYTES);
    std::memcpy(sk.data() + SEED_BYTES, key, SEED_BYTES);
    unsigned char* const packed_s = sk.data() + 2 * SEED_BYTES + TR_BYTES;
    unsigned char* const packed_t0 = packed_s + (L + K) * POLY_ETA_BYTES;
    ExpandS(st.s1hat, st.s2, rhoprime);
    for (int i = 0; i < L; ++i) PackEta(packed_s + i * POLY_ETA_BYTES, st.s1hat[i]);
    for (int i = 0; i < K; ++i) PackEta(packed_s + (L + i) * POLY_ETA_BYTES, st.s2[i]);
    for (auto& p : st.s1hat) NTT(p);
    // t = A*s1 + s2 row by row as A's rows come, each packed into the public key at
    // once, so that tr = H(pk, 64) rides along with the rest of the expansion.
    std::memcpy(pk.data(), rho, SEED_BYTES);
    RidingShake256 hash(pk.data(), PUBLIC_KEY_BYTES, SEED_BYTES);
    int rows = 0;
    ExpandA(a, rho, &hash, [&](int complete) {
        for (; rows < complete; ++rows) {
            RowTimesVector(t1, a[rows], st.s1hat);
            InvNTTPower2Round(t1, st.t0, t1, st.s2[rows]);
            PackT1(pk.data() + SEED_BYTES + rows * POLY_T1_BYTES, t1);
            PackT0(packed_t0 + rows * POLY_T0_BYTES, st.t0);
        }
        hash.Ready(SEED_BYTES + size_t(rows) * POLY_T1_BYTES);
    });
    hash.Squeeze(sk.data() + 2 * SEED_BYTES, TR_BYTES);
    memory_cleanse(&st, sizeof(st));
}

void PrepareSigningKey(SigningKey& k, Span<const unsigned char> sk)
{
    assert(sk.size() == SECRET_KEY_BYTES);
    DecodeSecretKey(k.s1, k.s2, k.t0, sk.data());
    for (auto& p : k.s1) NTT(p);
    for (auto& p : k.s2) NTT(p);
    for (auto& p : k.t0) NTT(p);
    std::memcpy(k.key, sk.data() + SEED_BYTES, SEED_BYTES);
    std::memcpy(k.tr, sk.data() + 2 * SEED_BYTES, TR_BYTES);
    ExpandA(k.a, sk.data());
}

void WipeSigningKey(SigningKey& k)
{
    memory_cleanse(&k.s1, sizeof(k.s1));
    memory_cleanse(&k.s2, sizeof(k.s2));
    memory_cleanse(&k.t0, sizeof(k.t0));
    memory_cleanse(k.key, sizeof(k.key));
    memory_cleanse(k.tr, sizeof(k.tr));
}

namespace {
// The signing key prepared for one signature, then wiped.
struct OnceKey {
    SigningKey k;
    explicit OnceKey(Span<const unsigned char> sk) { PrepareSigningKey(k, sk); }
    ~OnceKey() { WipeSigningKey(k); }
    OnceKey(const OnceKey&) = delete;
    OnceKey& operator=(const OnceKey&) = delete;
};
} // namespace

void SignInternal(Span<unsigned char> sig, Span<const unsigned char> sk, Span<const unsigned char> mprime,
                  Span<const unsigned char> rnd)
{
    const OnceKey once(sk);
    unsigned char mu[MU_BYTES];
    ComputeMu(mu, once.k.tr, {}, {}, mprime, true);
    SignWithMu(sig, once.k, mu, rnd);
}

bool SignPrepared(Span<unsigned char> sig, const SigningKey& k, Span<const unsigned char> msg,
                  Span<const unsigned char> ctx, Span<const unsigned char> rnd)
{
    if (ctx.size() > MAX_CONTEXT_BYTES) return false;
    const unsigned char prefix[2] = {0, uint8_t(ctx.size())};
    unsigned char mu[MU_BYTES];
    ComputeMu(mu, k.tr, prefix, ctx, msg, true);
    SignWithMu(sig, k, mu, rnd);
    return true;
}

bool Sign(Span<unsigned char> sig, Span<const unsigned char> sk, Span<const unsigned char> msg,
          Span<const unsigned char> ctx, Span<const unsigned char> rnd)
{
    assert(sk.size() == SECRET_KEY_BYTES);
    if (ctx.size() > MAX_CONTEXT_BYTES) return false;
    const OnceKey once(sk);
    return SignPrepared(sig, once.k, msg, ctx, rnd);
}

bool VerifyInternal(Span<const unsigned char> pk, Span<const unsigned char> mprime, Span<const unsigned char> sig)
{
    return VerifyWithMsg(pk, {}, {}, mprime, sig);
}

bool Verify(Span<const unsigned char> pk, Span<const unsigned char> msg, Span<const unsigned char> sig,
            Span<const unsigned char> ctx)
{
    if (ctx.size() > MAX_CONTEXT_BYTES) return false;
    const unsigned char prefix[2] = {0, uint8_t(ctx.size())};
    return VerifyWithMsg(pk, prefix, ctx, msg, sig);
}

} // namespace pq::mldsa
