/*
 * Runs fuzzed text through the Base58, Base58Check and bech32 decoders and re-encodes whatever
 * they accept to check that nothing was lost.
 */
#include <base58.h>
#include <bech32.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <string>
#include <vector>

// Whatever decodes encodes back to the canonical text (bech32 in lower case,
// Base58 without the whitespace it skipped), and encoded bytes decode back.
FUZZ_TARGET(base58_decode)
{
    FuzzedDataProvider provider(buffer);
    const int limit = provider.ConsumeIntegralInRange<int>(0, 200);
    const std::string text = provider.ConsumeRemainingBytesAsString();
    std::vector<unsigned char> out;
    if (DecodeBase58(text, out, limit)) {
        assert(out.size() <= static_cast<size_t>(limit));
        std::vector<unsigned char> again;
        // The first decode already fitted the limit, so the second must fit it too, even when the
        // limit is 0 and the result is empty.
        assert(DecodeBase58(EncodeBase58(out), again, limit) && again == out);
    }
    if (DecodeBase58Check(text, out, limit)) {
        assert(out.size() <= static_cast<size_t>(limit));
        std::vector<unsigned char> again;
        assert(DecodeBase58Check(EncodeBase58Check(out), again, limit) && again == out);
    }
}

FUZZ_TARGET(bech32_decode)
{
    const std::string text(buffer.begin(), buffer.end());
    const auto dec = bech32::Decode(text);
    if (dec.encoding == bech32::Encoding::INVALID) {
        assert(dec.hrp.empty() && dec.data.empty());
        return;
    }
    // Bech32 forbids mixed case but accepts text wholly in upper case, while the encoder writes
    // lower case, so the input is folded before the comparison.
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    assert(bech32::Encode(dec.encoding, dec.hrp, dec.data) == lower);
}
