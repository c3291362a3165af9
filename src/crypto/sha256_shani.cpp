// SHA-256 with the SHA extensions: the one-way transform and a double SHA-256
// of two 64-byte inputs with the two computations interleaved. Built with
// -msse4.1 -msha.

#include <crypto/sha256_shani.h>
#include <crypto/sha256_transforms.h>

namespace sha256_shani {

void Transform(uint32_t* s, const unsigned char* chunk, size_t blocks)
{
    State st[1] = {ToShaOrder(LoadWords(s), LoadWords(s + 4))};
    for (; blocks; --blocks, chunk += 64) {
        __m128i m[1][4] = {{LoadBE(chunk), LoadBE(chunk + 16), LoadBE(chunk + 32), LoadBE(chunk + 48)}};
        const State prev = st[0];
        Compress(st, m);
        st[0] = Add(st[0], prev);
    }
    __m128i abcd, efgh;
    FromShaOrder(st[0], abcd, efgh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s), abcd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 4), efgh);
}

} // namespace sha256_shani

namespace sha256d64_shani {

using namespace sha256_shani;

void Transform_2way(unsigned char* out, const unsigned char* in)
{
    // Both inputs are read before anything is written.
    __m128i m[2][4];
    Unroll<2>([&](size_t i) SHA256_ALWAYS_INLINE {
        Unroll<4>([&](size_t j) SHA256_ALWAYS_INLINE { m[i][j] = LoadBE(in + 64 * i + 16 * j); });
    });
    const State init = InitialState();
    State st[2] = {init, init};
    Compress(st, m);
    Unroll<2>([&](size_t i) SHA256_ALWAYS_INLINE { st[i] = Add(st[i], init); });

    State mid[2] = {st[0], st[1]};
    CompressPadding64(st, std::make_index_sequence<16>());
    Unroll<2>([&](size_t i) SHA256_ALWAYS_INLINE {
        // The first digest, padded to a block of its own.
        FromShaOrder(Add(st[i], mid[i]), m[i][0], m[i][1]);
        m[i][2] = _mm_set_epi32(0, 0, 0, int(0x80000000u));
        m[i][3] = _mm_set_epi32(256, 0, 0, 0);
        st[i] = init;
    });
    Compress(st, m);
    Unroll<2>([&](size_t i) SHA256_ALWAYS_INLINE {
        __m128i abcd, efgh;
        FromShaOrder(Add(st[i], init), abcd, efgh);
        StoreBE(out + 32 * i, abcd);
        StoreBE(out + 32 * i + 16, efgh);
    });
}

} // namespace sha256d64_shani
