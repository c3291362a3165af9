// Compact filters from outside: arbitrary bytes decoded as a Golomb-coded set under
// fuzzed parameters, then matched; and filters built from fuzzed elements, which
// must match every element and decode back to themselves.
#include <blockfilter.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <algorithm>
#include <cassert>
#include <ios>
#include <vector>

FUZZ_TARGET(gcs_filter)
{
    FuzzedDataProvider provider(buffer);
    // M within a few thousand times 2^P keeps the unary quotients short.
    const uint8_t P = provider.ConsumeIntegralInRange<uint8_t>(0, 32);
    const uint32_t M = provider.ConsumeIntegralInRange<uint32_t>(1, uint32_t{1} << std::min(P + 12, 31));
    GCSFilter::Params params(provider.ConsumeIntegral<uint64_t>(), provider.ConsumeIntegral<uint64_t>(), P, M);

    GCSFilter::ElementSet elements;
    const int count = provider.ConsumeIntegralInRange<int>(0, 40);
    for (int i = 0; i < count; ++i) elements.insert(provider.ConsumeRandomLengthBytes(40));

    const GCSFilter built(params, elements);
    assert(built.GetN() == elements.size());
    for (const GCSFilter::Element& e : elements) assert(built.Match(e));
    assert(built.MatchAny(elements) == !elements.empty());
    const GCSFilter again(params, built.GetEncoded());
    assert(again.GetN() == built.GetN());

    try {
        const GCSFilter decoded(params, provider.ConsumeRemainingBytes());
        // Matching a filter that decoded never fails.
        for (const GCSFilter::Element& e : elements) (void)decoded.Match(e);
        (void)decoded.MatchAny(elements);
    } catch (const std::ios_base::failure&) {
    }
}
