#include <crypto/keccak.h>
#include <crypto/pq/mldsa/encoding.h>
#include <crypto/pq/mldsa/poly.h>
#include <crypto/pq/mldsa/sample.h>
#include <crypto/pq/mldsa65.h>
#include <crypto/pq/randombytes.h>
#include <crypto/pq/sphincs128s.h>
#include <crypto/sha256.h>
#include <crypto/shake.h>

#include "cpu_rows.h"
#include "mldsa_build.h"
#include "sha256_set.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// Key generation, signing and verification of the post-quantum schemes over a
// 32-byte message, the size of the transaction digests they sign.
namespace {
void BenchRandomSource(Span<unsigned char> out)
{
    static uint64_t state = 1;
    for (auto& b : out) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        b = (unsigned char)(state >> 56);
    }
}
const bool g_source_installed = (pq::SetRandomSource(BenchRandomSource), true);

template <typename Scheme>
struct Fixture {
    std::vector<unsigned char> pk = std::vector<unsigned char>(Scheme::PUBLIC_KEY_SIZE);
    std::vector<unsigned char> sk = std::vector<unsigned char>(Scheme::SECRET_KEY_SIZE);
    std::vector<unsigned char> sig = std::vector<unsigned char>(Scheme::SIGNATURE_SIZE);
    std::vector<unsigned char> msg = std::vector<unsigned char>(32, 0x5C);
    Fixture()
    {
        std::vector<unsigned char> seed(Scheme::SEED_SIZE, 0x42);
        Scheme::keygen_from_seed(pk.data(), sk.data(), seed.data());
        uint64_t len;
        Scheme::sign(sig.data(), &len, msg.data(), msg.size(), sk.data());
    }
};

// The fastest SHA-256 set without the SHA extensions, as a processor that lacks
// them would choose it.
SHA256Implementation WithoutShaExtensions()
{
    return SHA256ImplementationSupported(SHA256Implementation::SSE4_AVX2) ? SHA256Implementation::SSE4_AVX2
                                                                           : SHA256Implementation::SSE4;
}

// Picks the implementation the benchmark's argument names, for as long as it runs:
// SPHINCS+ is all SHA-256, so argument 0 runs it on the portable transforms, 1 on
// the set start-up chose and 2 on the best set without the SHA extensions; ML-DSA
// takes 0 for portable arithmetic and 1 for the start-up path.
template <typename Scheme>
struct UseBuild {
    std::optional<bench::ScopedSHA256Set> sha256;
    std::optional<bench::UseMLDSABuild> mldsa;
    explicit UseBuild(benchmark::State& state)
    {
        if constexpr (std::is_same_v<Scheme, pq::SPHINCS128s>) {
            if (state.range(0) == 1) state.SetLabel(SHA256AutoDetect()); // names the set it keeps
            if (state.range(0) == 0) sha256.emplace(state, SHA256Implementation::STANDARD);
            if (state.range(0) == 2) sha256.emplace(state, WithoutShaExtensions());
        } else {
            mldsa.emplace(state, state.range(0));
        }
    }
};

template <typename Scheme>
void KeyGen(benchmark::State& state)
{
    UseBuild<Scheme> build(state);
    Fixture<Scheme> f;
    std::vector<unsigned char> seed(Scheme::SEED_SIZE, 0x42);
    for (auto _ : state) {
        ++seed[0];
        Scheme::keygen_from_seed(f.pk.data(), f.sk.data(), seed.data());
        benchmark::DoNotOptimize(f.pk.data());
    }
}

template <typename Scheme>
void Sign(benchmark::State& state)
{
    UseBuild<Scheme> build(state);
    Fixture<Scheme> f;
    uint64_t len;
    for (auto _ : state) {
        ++f.msg[0]; // ML-DSA's rejection loop varies with the message: average over many
        Scheme::sign(f.sig.data(), &len, f.msg.data(), f.msg.size(), f.sk.data());
        benchmark::DoNotOptimize(f.sig.data());
    }
}

// The inputs after the first of one ML-DSA key: signing with the key prepared once,
// the same-key row beside the cold-key one above.
void SignSameKeyMLDSA65(benchmark::State& state)
{
    UseBuild<pq::MLDSA65> build(state);
    Fixture<pq::MLDSA65> f;
    const auto key = std::make_unique<pq::MLDSA65SigningKey>(f.sk.data());
    uint64_t len;
    for (auto _ : state) {
        ++f.msg[0];
        key->sign(f.sig.data(), &len, f.msg.data(), f.msg.size());
        benchmark::DoNotOptimize(f.sig.data());
    }
}

template <typename Scheme>
void Verify(benchmark::State& state)
{
    UseBuild<Scheme> build(state);
    Fixture<Scheme> f;
    for (auto _ : state) {
        const bool ok = Scheme::verify(f.sig.data(), f.sig.size(), f.msg.data(), f.msg.size(), f.pk.data());
        benchmark::DoNotOptimize(ok);
    }
}

// The parts key generation, signing and verification are made of, one at a time on
// inputs of the sizes they see: the expansions (A, the secrets, a batch of masks),
// the secret key's packing and the single-stream hashes (the public key's and the
// challenge's over w1); the transforms and the challenge's sampling are in
// mldsa_transform_bench.cpp.
struct PartInputs {
    unsigned char seed[2 * pq::mldsa::SEED_BYTES] = {};
    unsigned char pk[pq::mldsa::PUBLIC_KEY_BYTES] = {};
    unsigned char sk[pq::mldsa::SECRET_KEY_BYTES] = {};
    unsigned char w1[pq::mldsa::MU_BYTES + pq::mldsa::K * pq::mldsa::POLY_W1_BYTES] = {};
    pq::mldsa::Matrix a;
    pq::mldsa::PolyVecL s1;
    pq::mldsa::PolyVecK s2, t0;
    pq::mldsa::Poly masks[pq::mldsa::MASKS_AT_ONCE];
    PartInputs()
    {
        BenchRandomSource(seed);
        BenchRandomSource(pk);
        BenchRandomSource(w1);
        pq::mldsa::ExpandS(s1, s2, seed);
        for (auto& t : t0) {
            for (int i = 0; i < pq::mldsa::N; ++i) t.c[i] = i * 31 % (1 << pq::mldsa::D) - (1 << (pq::mldsa::D - 1)) + 1;
        }
    }
};

void MLDSA65Part(benchmark::State& state, void (*part)(PartInputs&))
{
    bench::UseMLDSABuild build(state, state.range(0));
    PartInputs in;
    for (auto _ : state) {
        ++in.seed[0];
        part(in);
        benchmark::ClobberMemory();
    }
}

void ExpandA(PartInputs& in) { pq::mldsa::ExpandA(in.a, in.seed); }
void ExpandS(PartInputs& in) { pq::mldsa::ExpandS(in.s1, in.s2, in.seed); }
void ExpandMasks(PartInputs& in) { pq::mldsa::ExpandMasks(in.masks, in.seed, 0); }
void PackSecretKey(PartInputs& in)
{
    pq::mldsa::EncodeSecretKey(in.sk, in.seed, in.seed, in.seed, in.s1, in.s2, in.t0);
}
void HashPublicKey(PartInputs& in)
{
    unsigned char out[pq::mldsa::TR_BYTES];
    SHAKE256().Write(in.pk, sizeof(in.pk)).Squeeze(out, sizeof(out));
    benchmark::DoNotOptimize(out);
}
void HashW1(PartInputs& in)
{
    unsigned char out[pq::mldsa::CTILDE_BYTES];
    in.w1[0] = in.seed[0];
    SHAKE256().Write(in.w1, sizeof(in.w1)).Squeeze(out, sizeof(out));
    benchmark::DoNotOptimize(out);
}
} // namespace

// Argument 0: the portable ML-DSA arithmetic and Keccak (the floor); 1: the start-up path.
BENCHMARK_CAPTURE(MLDSA65Part, ExpandA, ExpandA)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(MLDSA65Part, ExpandS, ExpandS)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(MLDSA65Part, ExpandMasks, ExpandMasks)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(MLDSA65Part, PackSecretKey, PackSecretKey)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(MLDSA65Part, HashPublicKey, HashPublicKey)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(MLDSA65Part, HashW1, HashW1)->Arg(0)->Arg(1);
BENCHMARK(KeyGen<pq::MLDSA65>)->Name("MLDSA65KeyGen")->Arg(0)->Arg(1);
BENCHMARK(Sign<pq::MLDSA65>)->Name("MLDSA65Sign")->Arg(0)->Arg(1);
BENCHMARK(SignSameKeyMLDSA65)->Name("MLDSA65SignSameKey")->Arg(0)->Arg(1);
BENCHMARK(Verify<pq::MLDSA65>)->Name("MLDSA65Verify")->Arg(0)->Arg(1);
// Argument 0: portable SHA-256 transforms; 1: the fastest this processor has;
// 2: the fastest without the SHA extensions (AVX2 lanes, or SSE4 alone).
// A processor without SSE4.1 has no set for argument 2: that row is skipped.
static const bool g_registered_sphincs = [] {
    const struct {
        const char* name;
        void (*fn)(benchmark::State&);
        benchmark::TimeUnit unit;
    } rows[] = {
        {"SPHINCS128sKeyGen", KeyGen<pq::SPHINCS128s>, benchmark::kMillisecond},
        {"SPHINCS128sSign", Sign<pq::SPHINCS128s>, benchmark::kMillisecond},
        {"SPHINCS128sVerify", Verify<pq::SPHINCS128s>, benchmark::kMicrosecond},
    };
    const bool without_sha_extensions = SHA256ImplementationSupported(WithoutShaExtensions());
    for (const auto& row : rows) {
        auto* b = benchmark::RegisterBenchmark(row.name, row.fn)->Arg(0)->Arg(1)->Unit(row.unit);
        if (without_sha_extensions) {
            b->Arg(2);
        } else {
            bench::SkipRow(std::string(row.name) + "/2", "this processor lacks sse4");
        }
    }
    return true;
}();
