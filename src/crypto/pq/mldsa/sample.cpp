#include <crypto/pq/mldsa/sample.h>

#include <crypto/common.h>
#include <crypto/pq/mldsa/encoding.h>
#include <crypto/pq/mldsa/xof4x.h>
#include <crypto/shake.h>
#include <support/cleanse.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace pq::mldsa {
namespace {

// RejBoundedPoly's parsing for eta = 4: nibbles below 9 give 4 - nibble, low nibble
// first. Only which nibbles are rejected shows in the timing; it says nothing of the
// kept ones.
int ParseEta(Poly& a, int ctr, const unsigned char* buf, size_t len)
{
    for (size_t pos = 0; pos < len && ctr < N; ++pos) {
        const int32_t z0 = buf[pos] & 15, z1 = buf[pos] >> 4;
        a.c[ctr] = ETA - z0;
        ctr += int((uint32_t(z0) - 9) >> 31);
        if (ctr < N) {
            a.c[ctr] = ETA - z1;
            ctr += int((uint32_t(z1) - 9) >> 31);
        }
    }
    return ctr;
}

// Rejection sampling of up to four polynomials from four streams at once: FIRST
// blocks of each stream first (enough for nearly every polynomial), then one more
// block at a time for those still short.
template <typename Xof, size_t FIRST, int (*PARSE)(Poly&, int, const unsigned char*, size_t)>
void RejectionSample4x(Poly* const out[], const unsigned char* const seeds[], size_t seed_len, int streams)
{
    constexpr size_t RATE = Xof::RATE_BYTES;
    static_assert(RATE % 3 == 0 || PARSE == ParseEta, "candidates must not straddle blocks");
    unsigned char buf[4][FIRST * RATE];
    unsigned char* const ptrs[4] = {buf[0], buf[1], buf[2], buf[3]};
    Xof xof(seeds, seed_len, streams);
    xof.SqueezeBlocks(ptrs, FIRST);
    int ctr[4] = {};
    bool more = false;
    for (int j = 0; j < streams; ++j) {
        ctr[j] = PARSE(*out[j], 0, buf[j], FIRST * RATE);
        more |= ctr[j] < N;
    }
    while (more) {
        xof.SqueezeBlocks(ptrs, 1);
        more = false;
        for (int j = 0; j < streams; ++j) {
            ctr[j] = PARSE(*out[j], ctr[j], buf[j], RATE);
            more |= ctr[j] < N;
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

namespace portable {
int ParseUniform(Poly& a, int ctr, const unsigned char* buf, size_t len)
{
    for (size_t pos = 0; pos + 3 <= len && ctr < N; pos += 3) {
        const int32_t t = int32_t(buf[pos] | uint32_t(buf[pos + 1]) << 8 | uint32_t(buf[pos + 2] & 0x7F) << 16);
        if (t < Q) a.c[ctr++] = t;
    }
    return ctr;
}
} // namespace portable

void ExpandA(Matrix& a, const unsigned char rho[SEED_BYTES])
{
    // Entry (r, s) comes from rho || s || r.
    unsigned char seeds[4][SEED_BYTES + 2];
    for (int first = 0; first < K * L; first += 4) {
        const int streams = std::min(4, K * L - first);
        Poly* out[4];
        const unsigned char* in[4];
        for (int j = 0; j < streams; ++j) {
            const int r = (first + j) / L, s = (first + j) % L;
            std::memcpy(seeds[j], rho, SEED_BYTES);
            seeds[j][SEED_BYTES] = uint8_t(s);
            seeds[j][SEED_BYTES + 1] = uint8_t(r);
            out[j] = &a[r][s];
            in[j] = seeds[j];
        }
        RejectionSample4x<Shake128x4, 5, ParseUniform>(out, in, SEED_BYTES + 2, streams);
    }
}

void ExpandS(PolyVecL& s1, PolyVecK& s2, const unsigned char rhoprime[2 * SEED_BYTES])
{
    // Polynomial r of s1 || s2 comes from rho' || LE16(r).
    unsigned char seeds[4][2 * SEED_BYTES + 2];
    for (int first = 0; first < L + K; first += 4) {
        const int streams = std::min(4, L + K - first);
        Poly* out[4];
        const unsigned char* in[4];
        for (int j = 0; j < streams; ++j) {
            const int r = first + j;
            std::memcpy(seeds[j], rhoprime, 2 * SEED_BYTES);
            WriteLE16(seeds[j] + 2 * SEED_BYTES, uint16_t(r));
            out[j] = r < L ? &s1[r] : &s2[r - L];
            in[j] = seeds[j];
        }
        RejectionSample4x<Shake256x4, 2, ParseEta>(out, in, 2 * SEED_BYTES + 2, streams);
    }
    memory_cleanse(seeds, sizeof(seeds));
}

void ExpandMask4(Poly (&out)[4], const unsigned char rhoprime[2 * SEED_BYTES], uint32_t kappa)
{
    // Polynomial r is the first POLY_Z_BYTES of SHAKE256(rho'' || LE16(kappa + r)).
    constexpr size_t BLOCKS = (POLY_Z_BYTES + Shake256x4::RATE_BYTES - 1) / Shake256x4::RATE_BYTES;
    unsigned char seeds[4][2 * SEED_BYTES + 2];
    unsigned char buf[4][BLOCKS * Shake256x4::RATE_BYTES];
    unsigned char* const ptrs[4] = {buf[0], buf[1], buf[2], buf[3]};
    const unsigned char* in[4];
    for (int j = 0; j < 4; ++j) {
        std::memcpy(seeds[j], rhoprime, 2 * SEED_BYTES);
        WriteLE16(seeds[j] + 2 * SEED_BYTES, uint16_t(kappa + uint32_t(j)));
        in[j] = seeds[j];
    }
    {
        Shake256x4 xof(in, sizeof(seeds[0]), 4);
        xof.SqueezeBlocks(ptrs, BLOCKS);
    }
    for (int j = 0; j < 4; ++j) UnpackZ(out[j], buf[j]);
    memory_cleanse(seeds, sizeof(seeds));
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
