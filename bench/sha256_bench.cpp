#include <crypto/sha256.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

// SHA-256 per transform set, next to OpenSSL's SHA-256 on the same 1 MiB, and
// the batch double hash of 64-byte inputs at each lane width.

namespace {

constexpr size_t MIB = 1 << 20;
constexpr size_t D64_BATCH = 1024; // 64-byte inputs per SHA256D64 call

// Installs a transform set for one benchmark and puts the detected one back.
class UseSet
{
public:
    UseSet(benchmark::State& state, SHA256Implementation impl)
    {
        m_ok = SHA256ImplementationSupported(impl);
        if (m_ok) {
            state.SetLabel(SHA256UseImplementation(impl));
        } else {
            state.SkipWithError("not supported by this processor");
        }
    }
    ~UseSet() { SHA256AutoDetect(); }
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

void SHA256Bytes(benchmark::State& state, SHA256Implementation impl, size_t size)
{
    UseSet use(state, impl);
    if (!use.ok()) return;
    std::vector<unsigned char> in(size, 0x5a);
    unsigned char out[CSHA256::OUTPUT_SIZE];
    for (auto _ : state) {
        CSHA256().Write(in.data(), in.size()).Finalize(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void OpenSSLSHA256(benchmark::State& state)
{
    std::vector<unsigned char> in(MIB, 0x5a);
    unsigned char out[32];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(in.data(), in.size(), out, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MIB));
}

// One SHA256D64 call over a batch: the widest lanes of the set go first.
void SHA256D64Batch(benchmark::State& state, SHA256Implementation impl)
{
    UseSet use(state, impl);
    if (!use.ok()) return;
    std::vector<unsigned char> in(64 * D64_BATCH, 0x5a), out(32 * D64_BATCH);
    for (auto _ : state) {
        SHA256D64(out.data(), in.data(), D64_BATCH);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// The same inputs double hashed one at a time through CSHA256.
void SHA256Double64OneAtATime(benchmark::State& state, SHA256Implementation impl)
{
    UseSet use(state, impl);
    if (!use.ok()) return;
    std::vector<unsigned char> in(64 * D64_BATCH, 0x5a), out(32 * D64_BATCH);
    for (auto _ : state) {
        for (size_t i = 0; i < D64_BATCH; ++i) {
            unsigned char inner[32];
            CSHA256().Write(in.data() + 64 * i, 64).Finalize(inner);
            CSHA256().Write(inner, 32).Finalize(out.data() + 32 * i);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

const struct {
    const char* name;
    SHA256Implementation impl;
} SETS[] = {
    {"standard", SHA256Implementation::STANDARD},
    {"sse4", SHA256Implementation::SSE4},
    {"sse4_avx2", SHA256Implementation::SSE4_AVX2},
    {"shani", SHA256Implementation::SHANI},
};

// D64 batch names by the widest lanes each set brings.
const char* Width(SHA256Implementation impl)
{
    switch (impl) {
    case SHA256Implementation::STANDARD: return "1way";
    case SHA256Implementation::SSE4: return "4way";
    case SHA256Implementation::SSE4_AVX2: return "8way";
    case SHA256Implementation::SHANI: return "2way";
    }
    return "?";
}

const bool registered = [] {
    for (const auto& s : SETS) {
        const std::string n = s.name;
        benchmark::RegisterBenchmark(("SHA256_64B/" + n).c_str(), SHA256Bytes, s.impl, size_t{64});
        benchmark::RegisterBenchmark(("SHA256_1MiB/" + n).c_str(), SHA256Bytes, s.impl, MIB);
    }
    benchmark::RegisterBenchmark("SHA256_1MiB/openssl", OpenSSLSHA256);
    for (const auto& s : SETS) {
        const std::string n = s.name;
        benchmark::RegisterBenchmark(("SHA256D64_" + std::string(Width(s.impl)) + "/" + n).c_str(), SHA256D64Batch, s.impl);
        benchmark::RegisterBenchmark(("SHA256_Double64_OneAtATime/" + n).c_str(), SHA256Double64OneAtATime, s.impl);
    }
    return true;
}();

} // namespace
