#include <crypto/sha256.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

namespace {

const SHA256Implementation ACCELERATED[] = {SHA256Implementation::SSE4, SHA256Implementation::SSE4_AVX2,
                                            SHA256Implementation::SHANI};

struct Result {
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    std::vector<unsigned char> d64;
};

// The message written in the given runs, and SHA256D64 over its whole 64-byte blocks.
Result Hash(const std::vector<uint8_t>& msg, const std::vector<size_t>& runs)
{
    Result r;
    CSHA256 h;
    size_t off = 0;
    for (size_t n : runs) {
        h.Write(msg.data() + off, n);
        off += n;
    }
    h.Finalize(r.digest);
    r.d64.resize(msg.size() / 64 * 32);
    SHA256D64(r.d64.data(), msg.data(), msg.size() / 64);
    return r;
}

} // namespace

// Every accelerated transform set agrees with the portable one, whatever the
// message and however it is split into writes; SHA256D64 agrees with double
// hashing one input at a time.
FUZZ_TARGET(sha256)
{
    FuzzedDataProvider provider(buffer);
    std::vector<size_t> split;
    const size_t pieces = provider.ConsumeIntegralInRange<size_t>(0, 8);
    for (size_t i = 0; i < pieces; ++i) split.push_back(provider.ConsumeIntegralInRange<size_t>(0, 200));
    const std::vector<uint8_t> msg = provider.ConsumeRemainingBytes();

    std::vector<size_t> runs;
    size_t left = msg.size();
    for (size_t n : split) {
        n = std::min(n, left);
        runs.push_back(n);
        left -= n;
    }
    runs.push_back(left);

    SHA256UseImplementation(SHA256Implementation::STANDARD);
    const Result want = Hash(msg, {msg.size()});
    for (size_t i = 0; i < msg.size() / 64; ++i) {
        unsigned char inner[32], outer[32];
        CSHA256().Write(msg.data() + 64 * i, 64).Finalize(inner);
        CSHA256().Write(inner, 32).Finalize(outer);
        assert(std::memcmp(outer, want.d64.data() + 32 * i, 32) == 0);
    }
    for (SHA256Implementation impl : ACCELERATED) {
        if (!SHA256ImplementationSupported(impl)) continue;
        SHA256UseImplementation(impl);
        const Result got = Hash(msg, runs);
        assert(std::memcmp(got.digest, want.digest, sizeof(want.digest)) == 0);
        assert(got.d64 == want.d64);
    }
    SHA256AutoDetect();
}
