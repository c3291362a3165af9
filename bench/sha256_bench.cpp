#include <crypto/sha256.h>

#include "cpu_rows.h"
#include "sha256_set.h"

#include <benchmark/benchmark.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

// SHA-256 per transform set next to OpenSSL's, each through one context reused
// for every message, at a header-sized, a transaction-sized and a block-sized
// input; and the batch double hash of 64-byte inputs at each lane width.

namespace {

constexpr size_t MIB = 1 << 20;
constexpr size_t D64_BATCH = 1024; // 64-byte inputs per SHA256D64 call

void SHA256Bytes(benchmark::State& state, SHA256Implementation impl, size_t size)
{
    bench::ScopedSHA256Set use(state, impl);
    if (!use.ok()) return;
    std::vector<unsigned char> in(size, 0x5a);
    unsigned char out[CSHA256::OUTPUT_SIZE];
    CSHA256 hasher;
    for (auto _ : state) {
        hasher.Reset().Write(in.data(), in.size()).Finalize(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The digest fetched once, as a caller that hashes often would keep it.
void OpenSSLSHA256(benchmark::State& state, size_t size)
{
    const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "SHA256", nullptr), EVP_MD_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!md || !ctx) {
        state.SkipWithError("OpenSSL has no SHA-256");
        return;
    }
    state.SetLabel(OpenSSL_version(OPENSSL_VERSION));
    std::vector<unsigned char> in(size, 0x5a);
    unsigned char out[32];
    unsigned int len = 0;
    for (auto _ : state) {
        if (!EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr) || !EVP_DigestUpdate(ctx.get(), in.data(), in.size()) ||
            !EVP_DigestFinal_ex(ctx.get(), out, &len)) {
            state.SkipWithError("OpenSSL failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// One SHA256D64 call over a batch: the widest lanes of the set go first.
void SHA256D64Batch(benchmark::State& state, SHA256Implementation impl)
{
    bench::ScopedSHA256Set use(state, impl);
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
    bench::ScopedSHA256Set use(state, impl);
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

const struct {
    const char* name;
    size_t bytes;
} SIZES[] = {{"64B", 64}, {"1KiB", 1024}, {"1MiB", MIB}};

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

// A set this processor lacks is a skipped row, not an error.
template <typename Set, typename... Args>
void RegisterOnSet(const std::string& name, const Set& set, void (*fn)(benchmark::State&, SHA256Implementation, Args...),
                   Args... args)
{
    if (SHA256ImplementationSupported(set.impl)) {
        benchmark::RegisterBenchmark(name.c_str(), fn, set.impl, args...);
    } else {
        bench::SkipRow(name, std::string("this processor lacks ") + set.name);
    }
}

const bool registered = [] {
    for (const auto& size : SIZES) {
        const std::string prefix = std::string("SHA256_") + size.name + "/";
        for (const auto& s : SETS) RegisterOnSet(prefix + s.name, s, SHA256Bytes, size.bytes);
        benchmark::RegisterBenchmark((prefix + "openssl").c_str(), OpenSSLSHA256, size.bytes);
    }
    for (const auto& s : SETS) {
        const std::string n = s.name;
        RegisterOnSet("SHA256D64_" + std::string(Width(s.impl)) + "/" + n, s, SHA256D64Batch);
        RegisterOnSet("SHA256_Double64_OneAtATime/" + n, s, SHA256Double64OneAtATime);
    }
    return true;
}();

} // namespace
