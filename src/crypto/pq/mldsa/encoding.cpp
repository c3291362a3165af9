#include <crypto/pq/mldsa/encoding.h>

#include <cstring>
#include <type_traits>

namespace pq::mldsa {
namespace {

// Coefficients per group whose BITS-bit values fill whole bytes: each group is
// packed through one integer, so the loops have a fixed shape that depends only on
// BITS, never on the values.
template <int BITS>
constexpr int GROUP = BITS % 2 ? 8 : BITS % 4 ? 4 : BITS % 8 ? 2 : 1;
template <int BITS>
using GroupBits = std::conditional_t<GROUP<BITS> * BITS <= 64, uint64_t, unsigned __int128>;
static_assert(GROUP<13> * 13 <= 128);

// Packs OFF - c[i] (NEGATE) or c[i] in BITS bits each. The offset and the sign are
// template arguments so that each encoding compiles to a loop of its own.
template <int BITS, int32_t OFF, bool NEGATE>
void Pack(unsigned char* out, const Poly& p)
{
    constexpr int G = GROUP<BITS>, BYTES = G * BITS / 8;
    using Bits = GroupBits<BITS>;
    for (int i = 0; i < N; i += G, out += BYTES) {
        Bits acc = 0;
#pragma GCC unroll 8
        for (int k = 0; k < G; ++k) {
            const uint32_t v = uint32_t(NEGATE ? OFF - p.c[i + k] : p.c[i + k]) & ((1u << BITS) - 1);
            acc |= Bits(v) << (k * BITS);
        }
#pragma GCC unroll 16
        for (int b = 0; b < BYTES; ++b) out[b] = uint8_t(acc >> (8 * b));
    }
}

// Unpacks BITS-bit values v into OFF - v (NEGATE) or v.
template <int BITS, int32_t OFF, bool NEGATE>
void Unpack(Poly& p, const unsigned char* in)
{
    constexpr int G = GROUP<BITS>, BYTES = G * BITS / 8;
    using Bits = GroupBits<BITS>;
    for (int i = 0; i < N; i += G, in += BYTES) {
        Bits acc = 0;
#pragma GCC unroll 16
        for (int b = 0; b < BYTES; ++b) acc |= Bits(in[b]) << (8 * b);
#pragma GCC unroll 8
        for (int k = 0; k < G; ++k) {
            const int32_t v = int32_t(uint32_t(acc >> (k * BITS)) & ((1u << BITS) - 1));
            p.c[i + k] = NEGATE ? OFF - v : v;
        }
    }
}

constexpr size_t HINTS_OFFSET = CTILDE_BYTES + L * POLY_Z_BYTES;

} // namespace

void portable::UnpackZ(Poly& z, const unsigned char in[POLY_Z_BYTES])
{
    Unpack<20, GAMMA1, true>(z, in);
}

void portable::PackZ(unsigned char out[POLY_Z_BYTES], const Poly& z) { Pack<20, GAMMA1, true>(out, z); }

void portable::PackEta(unsigned char out[POLY_ETA_BYTES], const Poly& s) { Pack<4, ETA, true>(out, s); }
void portable::PackT0(unsigned char out[POLY_T0_BYTES], const Poly& t0) { Pack<13, 1 << (D - 1), true>(out, t0); }

void portable::UnpackEta(Poly& s, const unsigned char in[POLY_ETA_BYTES]) { Unpack<4, ETA, true>(s, in); }
void portable::UnpackT0(Poly& t0, const unsigned char in[POLY_T0_BYTES]) { Unpack<13, 1 << (D - 1), true>(t0, in); }
void portable::UnpackT1(Poly& t1, const unsigned char in[POLY_T1_BYTES]) { Unpack<10, 0, false>(t1, in); }

void EncodePublicKey(unsigned char pk[PUBLIC_KEY_BYTES], const unsigned char rho[SEED_BYTES], const PolyVecK& t1)
{
    std::memcpy(pk, rho, SEED_BYTES);
    for (int i = 0; i < K; ++i) PackT1(pk + SEED_BYTES + i * POLY_T1_BYTES, t1[i]);
}

void portable::PackT1(unsigned char out[POLY_T1_BYTES], const Poly& t1) { Pack<10, 0, false>(out, t1); }

void DecodePublicKey(unsigned char rho[SEED_BYTES], PolyVecK& t1, const unsigned char pk[PUBLIC_KEY_BYTES])
{
    std::memcpy(rho, pk, SEED_BYTES);
    for (int i = 0; i < K; ++i) UnpackT1(t1[i], pk + SEED_BYTES + i * POLY_T1_BYTES);
}

void EncodeSecretKey(unsigned char sk[SECRET_KEY_BYTES], const unsigned char rho[SEED_BYTES], const unsigned char key[SEED_BYTES],
                     const unsigned char tr[TR_BYTES], const PolyVecL& s1, const PolyVecK& s2, const PolyVecK& t0)
{
    std::memcpy(sk, rho, SEED_BYTES);
    std::memcpy(sk + SEED_BYTES, key, SEED_BYTES);
    std::memcpy(sk + 2 * SEED_BYTES, tr, TR_BYTES);
    unsigned char* p = sk + 2 * SEED_BYTES + TR_BYTES;
    for (int i = 0; i < L; ++i, p += POLY_ETA_BYTES) PackEta(p, s1[i]);
    for (int i = 0; i < K; ++i, p += POLY_ETA_BYTES) PackEta(p, s2[i]);
    for (int i = 0; i < K; ++i, p += POLY_T0_BYTES) PackT0(p, t0[i]);
}

void DecodeSecretKey(PolyVecL& s1, PolyVecK& s2, PolyVecK& t0, const unsigned char sk[SECRET_KEY_BYTES])
{
    const unsigned char* p = sk + 2 * SEED_BYTES + TR_BYTES;
    for (int i = 0; i < L; ++i, p += POLY_ETA_BYTES) UnpackEta(s1[i], p);
    for (int i = 0; i < K; ++i, p += POLY_ETA_BYTES) UnpackEta(s2[i], p);
    for (int i = 0; i < K; ++i, p += POLY_T0_BYTES) UnpackT0(t0[i], p);
}

void EncodeSignature(unsigned char sig[SIGNATURE_BYTES], const unsigned char ctilde[CTILDE_BYTES], const PolyVecL& z, const PolyVecK& h)
{
    std::memcpy(sig, ctilde, CTILDE_BYTES);
    for (int i = 0; i < L; ++i) PackZ(sig + CTILDE_BYTES + i * POLY_Z_BYTES, z[i]);
    // HintBitPack: the positions of the ones, then the running count per polynomial.
    unsigned char* y = sig + HINTS_OFFSET;
    std::memset(y, 0, OMEGA + K);
    int index = 0;
    for (int i = 0; i < K; ++i) {
        // The hints are public and nearly all zero: groups of eight without a one are
        // passed over whole, with no branch per coefficient.
        for (int j = 0; j < N; j += 8) {
            uint64_t group[4];
            std::memcpy(group, h[i].c + j, sizeof(group));
            if ((group[0] | group[1] | group[2] | group[3]) == 0) continue;
            for (int k = j; k < j + 8; ++k) {
                if (h[i].c[k]) y[index++] = uint8_t(k);
            }
        }
        y[OMEGA + i] = uint8_t(index);
    }
}

bool DecodeSignature(PolyVecL& z, PolyVecK& h, const unsigned char sig[SIGNATURE_BYTES])
{
    for (int i = 0; i < L; ++i) UnpackZ(z[i], sig + CTILDE_BYTES + i * POLY_Z_BYTES);
    // HintBitUnpack (FIPS 204 Algorithm 21).
    const unsigned char* y = sig + HINTS_OFFSET;
    int index = 0;
    for (int i = 0; i < K; ++i) {
        std::memset(h[i].c, 0, sizeof(h[i].c));
        const int end = y[OMEGA + i];
        if (end < index || end > OMEGA) return false;
        const int first = index;
        for (; index < end; ++index) {
            if (index > first && y[index - 1] >= y[index]) return false;
            h[i].c[y[index]] = 1;
        }
    }
    for (int i = index; i < OMEGA; ++i) {
        if (y[i] != 0) return false;
    }
    return true;
}

void portable::EncodeW1(unsigned char out[K * POLY_W1_BYTES], const PolyVecK& w1)
{
    for (int i = 0; i < K; ++i) Pack<4, 0, false>(out + i * POLY_W1_BYTES, w1[i]);
}

} // namespace pq::mldsa
