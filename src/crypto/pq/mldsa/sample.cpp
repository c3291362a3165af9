#include <crypto/pq/mldsa/sample.h>

#include <crypto/common.h>
#include <crypto/pq/mldsa/encoding.h>
#include <crypto/shake.h>
#include <support/cleanse.h>

#include <array>
#include <cstring>

namespace pq::mldsa {
namespace {

// RejNTTPoly: 23-bit little-endian candidates from SHAKE128, kept when below q.
void RejNTTPoly(Poly& a, const unsigned char seed[SEED_BYTES + 2])
{
    SHAKE128 xof;
    xof.Write(seed, SEED_BYTES + 2);
    unsigned char buf[SHAKE128::RATE_BYTES]; // a multiple of 3
    int ctr = 0;
    while (ctr < N) {
        xof.Squeeze(buf, sizeof(buf));
        for (size_t pos = 0; pos + 3 <= sizeof(buf) && ctr < N; pos += 3) {
            const int32_t t = int32_t(buf[pos] | uint32_t(buf[pos + 1]) << 8 | uint32_t(buf[pos + 2] & 0x7F) << 16);
            if (t < Q) a.c[ctr++] = t;
        }
    }
}

// RejBoundedPoly for eta = 4: nibbles below 9 give 4 - nibble, low nibble first.
// Only which nibbles are rejected shows in the timing; it says nothing of the kept ones.
void RejBoundedPoly(Poly& a, const unsigned char seed[2 * SEED_BYTES + 2])
{
    SHAKE256 xof;
    xof.Write(seed, 2 * SEED_BYTES + 2);
    unsigned char buf[SHAKE256::RATE_BYTES];
    int ctr = 0;
    while (ctr < N) {
        xof.Squeeze(buf, sizeof(buf));
        for (size_t pos = 0; pos < sizeof(buf) && ctr < N; ++pos) {
            const int32_t z0 = buf[pos] & 15, z1 = buf[pos] >> 4;
            a.c[ctr] = ETA - z0;
            ctr += int((uint32_t(z0) - 9) >> 31);
            if (ctr < N) {
                a.c[ctr] = ETA - z1;
                ctr += int((uint32_t(z1) - 9) >> 31);
            }
        }
    }
    memory_cleanse(buf, sizeof(buf));
}

constexpr std::array<uint8_t, N> MakePositions()
{
    std::array<uint8_t, N> p{};
    for (int k = 0; k < N; ++k) p[k] = uint8_t(k);
    return p;
}
constexpr std::array<uint8_t, N> POSITIONS = MakePositions();

} // namespace

void ExpandA(Matrix& a, const unsigned char rho[SEED_BYTES])
{
    unsigned char seed[SEED_BYTES + 2];
    std::memcpy(seed, rho, SEED_BYTES);
    for (int r = 0; r < K; ++r) {
        for (int s = 0; s < L; ++s) {
            seed[SEED_BYTES] = uint8_t(s);
            seed[SEED_BYTES + 1] = uint8_t(r);
            RejNTTPoly(a[r][s], seed);
        }
    }
}

void ExpandS(PolyVecL& s1, PolyVecK& s2, const unsigned char rhoprime[2 * SEED_BYTES])
{
    unsigned char seed[2 * SEED_BYTES + 2];
    std::memcpy(seed, rhoprime, 2 * SEED_BYTES);
    for (int r = 0; r < L + K; ++r) {
        WriteLE16(seed + 2 * SEED_BYTES, uint16_t(r));
        RejBoundedPoly(r < L ? s1[r] : s2[r - L], seed);
    }
    memory_cleanse(seed, sizeof(seed));
}

void ExpandMask(PolyVecL& y, const unsigned char rhoprime[2 * SEED_BYTES], uint16_t kappa)
{
    unsigned char seed[2 * SEED_BYTES + 2];
    unsigned char buf[POLY_Z_BYTES];
    std::memcpy(seed, rhoprime, 2 * SEED_BYTES);
    for (int r = 0; r < L; ++r) {
        WriteLE16(seed + 2 * SEED_BYTES, uint16_t(kappa + r));
        SHAKE256 xof;
        xof.Write(seed, sizeof(seed));
        xof.Squeeze(buf, sizeof(buf));
        UnpackZ(y[r], buf);
    }
    memory_cleanse(seed, sizeof(seed));
    memory_cleanse(buf, sizeof(buf));
}

void SampleInBall(Poly& c, const unsigned char ctilde[CTILDE_BYTES])
{
    SHAKE256 xof;
    xof.Write(ctilde, CTILDE_BYTES);
    unsigned char buf[SHAKE256::RATE_BYTES];
    xof.Squeeze(buf, sizeof(buf));
    uint64_t signs = ReadLE64(buf);
    size_t pos = 8;
    // Bytes, so that one pass over all 256 positions is a few vector operations:
    // c_i <- c_j, then c_j <- (-1)^sign, reading and writing every position alike.
    uint8_t v[N] = {};
    for (int i = N - TAU; i < N; ++i) {
        int j;
        do {
            if (pos == sizeof(buf)) {
                xof.Squeeze(buf, sizeof(buf));
                pos = 0;
            }
            j = buf[pos++];
        } while (j > i);
        const uint8_t sign = uint8_t(1 - 2 * int(signs & 1));
        signs >>= 1;
        const uint8_t jj = uint8_t(j);
        uint8_t cj = 0;
        for (int k = 0; k < N; ++k) cj |= v[k] & uint8_t(-uint8_t(POSITIONS[k] == jj));
        v[i] = cj;
        for (int k = 0; k < N; ++k) {
            const uint8_t m = uint8_t(-uint8_t(POSITIONS[k] == jj));
            v[k] = uint8_t((v[k] & ~m) | (sign & m));
        }
    }
    for (int k = 0; k < N; ++k) c.c[k] = int8_t(v[k]);
}

} // namespace pq::mldsa
