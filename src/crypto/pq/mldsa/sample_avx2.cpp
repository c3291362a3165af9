// The rejection sampling of A and of the secret vectors over eight candidates per
// 256-bit register: the kept ones are moved together with one permutation from a
// table indexed by the mask of those kept. Built with -mavx -mavx2; called only
// when the processor and system support AVX2. A is public: the timing may depend on
// what is kept. For the secrets the mask says only which nibbles were rejected, which
// the portable parsing shows as well.

#include <crypto/pq/mldsa/sample.h>

#include <immintrin.h>

#include <array>
#include <cstring>

namespace pq::mldsa {
namespace {

// Entry m: the positions of the set bits of m in order, one byte each.
constexpr std::array<uint64_t, 256> MakeCompaction()
{
    std::array<uint64_t, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if ((m >> bit) & 1) t[m] |= uint64_t(bit) << (8 * n++);
        }
    }
    return t;
}
constexpr std::array<uint64_t, 256> COMPACTION = MakeCompaction();

} // namespace

namespace avx2 {

int ParseUniform(Poly& a, int ctr, const unsigned char* buf, size_t len)
{
    // Candidate k of eight at bytes 3k..3k+2: the low 128 bits take bytes 0..15 and
    // the high 128 bits bytes 8..23, so that each half can shuffle its four.
    const __m256i bytes = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                           4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i mask = _mm256_set1_epi32(0x7FFFFF), q = _mm256_set1_epi32(Q);
    size_t pos = 0;
    // Whole loads of 32 bytes, and room in a for all eight.
    for (; pos + 32 <= len && ctr <= N - 8; pos += 24) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + pos));
        v = _mm256_permute4x64_epi64(v, 0x94); // quadwords 0 1 1 2
        v = _mm256_and_si256(_mm256_shuffle_epi8(v, bytes), mask);
        const int keep = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(q, v)));
        const __m256i perm = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(COMPACTION[keep])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.c + ctr), _mm256_permutevar8x32_epi32(v, perm));
        ctr += __builtin_popcount(unsigned(keep));
    }
    return ctr < N ? portable::ParseUniform(a, ctr, buf + pos, len - pos) : ctr;
}

int ParseEta(Poly& a, int ctr, const unsigned char* buf, size_t len)
{
    const __m128i low = _mm_set1_epi8(15), nine = _mm_set1_epi8(9);
    const __m256i eta = _mm256_set1_epi32(ETA);
    size_t pos = 0;
    // Eight bytes, sixteen nibbles in order, kept eight at a time; room in a for both.
    for (; pos + 8 <= len && ctr <= N - 16; pos += 8) {
        uint64_t word;
        std::memcpy(&word, buf + pos, sizeof(word));
        const __m128i b = _mm_cvtsi64_si128(int64_t(word));
        const __m128i z = _mm_unpacklo_epi8(_mm_and_si128(b, low), _mm_and_si128(_mm_srli_epi16(b, 4), low));
        const unsigned keep = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(z, nine)));
        for (int half = 0; half < 2; ++half) {
            const unsigned m = (keep >> (8 * half)) & 0xFF;
            const __m256i v = _mm256_sub_epi32(eta, _mm256_cvtepu8_epi32(half ? _mm_srli_si128(z, 8) : z));
            const __m256i perm = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(COMPACTION[m])));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.c + ctr), _mm256_permutevar8x32_epi32(v, perm));
            ctr += __builtin_popcount(m);
        }
    }
    return ctr < N ? portable::ParseEta(a, ctr, buf + pos, len - pos) : ctr;
}

} // namespace avx2
} // namespace pq::mldsa
