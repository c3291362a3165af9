#include <crypto/pq/randombytes.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace pq {
namespace {
std::atomic<RandomSource> g_source{nullptr};
} // namespace

RandomSource SetRandomSource(RandomSource source)
{
    return g_source.exchange(source);
}

void randombytes(unsigned char* buf, uint64_t n)
{
    if (n == 0) return;
    const RandomSource source = g_source.load();
    if (!source) {
        // Signing or key generation without randomness would be unsafe; never fall back.
        std::fputs("pq::randombytes: no random source installed\n", stderr);
        std::abort();
    }
    while (n > 0) {
        const size_t m = size_t(std::min<uint64_t>(n, 32));
        source(Span<unsigned char>(buf, m));
        buf += m;
        n -= m;
    }
}

} // namespace pq
