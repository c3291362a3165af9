#include <util/time.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <cstdint>
#include <string>

// Parsing never fails loudly, and whatever parses re-formats to a text that parses
// to the same time; formatted times from the epoch to year 9999 parse back exactly.
FUZZ_TARGET(iso8601)
{
    FuzzedDataProvider provider(buffer);
    const int64_t t = provider.ConsumeIntegral<int64_t>();
    const std::string text = FormatISO8601DateTime(t);
    if (t > 0 && t <= 253402300799) {
        assert(text.size() == 20);
        assert(ParseISO8601DateTime(text) == t);
        assert(FormatISO8601Date(t) == text.substr(0, 10));
    }
    const int64_t parsed = ParseISO8601DateTime(provider.ConsumeRemainingBytesAsString());
    assert(parsed >= 0);
    if (parsed > 0 && parsed <= 253402300799) assert(ParseISO8601DateTime(FormatISO8601DateTime(parsed)) == parsed);
}
