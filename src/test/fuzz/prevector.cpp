// prevector against std::vector under the same operations.
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <prevector.h>
#include <serialize.h>
#include <streams.h>
#include <version.h>

#include <algorithm>
#include <cassert>
#include <vector>

namespace {
// Applies each operation to both containers and compares them after every step. A prevector keeps
// up to N elements inside the object and moves to the heap beyond that, so the sizes are drawn
// around N to cross that border both ways: with N = 3, a resize picks 0 to 12.
template <unsigned int N, typename T>
void Compare(FuzzedDataProvider& provider)
{
    prevector<N, T> p;
    std::vector<T> v;
    while (provider.remaining_bytes() > 0) {
        const uint32_t size = static_cast<uint32_t>(v.size());
        const T value = provider.ConsumeIntegral<T>();
        switch (provider.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: {
            const uint32_t at = provider.ConsumeIntegralInRange<uint32_t>(0, size);
            p.insert(p.begin() + at, value);
            v.insert(v.begin() + at, value);
            break;
        }
        case 1: {
            const uint32_t at = provider.ConsumeIntegralInRange<uint32_t>(0, size);
            const uint32_t n = provider.ConsumeIntegralInRange<uint32_t>(0, 3 * N);
            const std::vector<T> src(n, value);
            p.insert(p.begin() + at, src.begin(), src.end());
            v.insert(v.begin() + at, src.begin(), src.end());
            break;
        }
        case 2: {
            const uint32_t a = provider.ConsumeIntegralInRange<uint32_t>(0, size);
            // Drawn from a upwards, so the range is never reversed; a equal to b erases nothing.
            const uint32_t b = provider.ConsumeIntegralInRange<uint32_t>(a, size);
            p.erase(p.begin() + a, p.begin() + b);
            v.erase(v.begin() + a, v.begin() + b);
            break;
        }
        case 3: {
            const uint32_t n = provider.ConsumeIntegralInRange<uint32_t>(0, 4 * N);
            // Growth has to fill with zeros, as std::vector does, because the comparison below
            // reads the new elements too.
            p.resize(n);
            v.resize(n);
            break;
        }
        case 4:
            p.push_back(value);
            v.push_back(value);
            break;
        case 5: {
            const prevector<N, T> copy(p);
            // A copy is sized by its contents, not by the source's capacity: with at most N
            // elements it must own no heap memory, even if p does.
            assert(copy == p && (copy.size() > N || copy.allocated_memory() == 0));
            p = copy;
            break;
        }
        case 6: {
            prevector<N, T> moved(std::move(p));
            // p is assigned again before anything reads it, and v stays as it is, since the round
            // trip must keep the contents.
            p = std::move(moved);
            break;
        }
        case 7:
            p.clear();
            v.clear();
            break;
        case 8:
            // Changes capacity at most, never contents, so v has no counterpart to this step.
            p.reserve(provider.ConsumeIntegralInRange<uint32_t>(0, 4 * N));
            break;
        case 9:
            p.assign(v.begin(), v.end());
            break;
        }
        assert(p.size() == v.size() && std::equal(p.begin(), p.end(), v.begin()));
        assert(p.capacity() >= p.size());
    }
    CDataStream a(SER_NETWORK, PROTOCOL_VERSION), b(SER_NETWORK, PROTOCOL_VERSION);
    a << p;
    b << v;
    // Both must serialize to the same bytes, wherever the prevector keeps its elements.
    assert(a.str() == b.str());
    prevector<N, T> back;
    a >> back;
    assert(back == p);
}
} // namespace

FUZZ_TARGET(prevector)
{
    FuzzedDataProvider provider(buffer);
    if (provider.ConsumeBool()) {
        Compare<28, unsigned char>(provider);
    } else {
        Compare<3, uint32_t>(provider);
    }
}
