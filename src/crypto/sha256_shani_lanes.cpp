// One block into each of two independent SHA-256 chaining values with the SHA
// extensions, the two compressions interleaved to hide the instructions'
// latency. Built with -msse4.1 -msha.

#include <crypto/sha256_shani.h>
#include <crypto/sha256_transforms.h>

namespace sha256_shani {

void TransformLanes2(uint32_t* s, const unsigned char* in, size_t stride)
{
    __m128i m[2][4];
    State st[2], prev[2];
    Unroll<2>([&](size_t i) SHA256_ALWAYS_INLINE {
        Unroll<4>([&](size_t j) SHA256_ALWAYS_INLINE { m[i][j] = LoadBE(in + stride * i + 16 * j); });
        st[i] = prev[i] = ToShaOrder(LoadWords(s + 8 * i), LoadWords(s + 8 * i + 4));
    });
    Compress(st, m);
    Unroll<2>([&](size_t i) SHA256_ALWAYS_INLINE {
        __m128i abcd, efgh;
        FromShaOrder(Add(st[i], prev[i]), abcd, efgh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 8 * i), abcd);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 8 * i + 4), efgh);
    });
}

} // namespace sha256_shani
