#include <crypto/muhash.h>
#include <crypto/ripemd160.h>
#include <crypto/sha512.h>
#include <crypto/siphash.h>
#include <uint256.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

template <typename H>
void HashOneMegabyte(benchmark::State& state)
{
    const std::vector<unsigned char> data(1000000, 0x5a);
    unsigned char out[H::OUTPUT_SIZE];
    for (auto _ : state) {
        H().Write(data.data(), data.size()).Finalize(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void SHA512_1MB(benchmark::State& state) { HashOneMegabyte<CSHA512>(state); }
void RIPEMD160_1MB(benchmark::State& state) { HashOneMegabyte<CRIPEMD160>(state); }

/** The key-hash case: RIPEMD-160 over a 32-byte digest. */
void RIPEMD160_32B(benchmark::State& state)
{
    unsigned char in[32] = {1}, out[CRIPEMD160::OUTPUT_SIZE];
    for (auto _ : state) {
        CRIPEMD160().Write(in, sizeof(in)).Finalize(out);
        benchmark::DoNotOptimize(out);
    }
}

/** The mempool and coins-cache lookup key: SipHash of a 256-bit id. */
void SipHash_32B(benchmark::State& state)
{
    uint256 val;
    uint64_t k0 = 0x0706050403020100ULL;
    for (auto _ : state) {
        k0 = SipHashUint256(k0, 0x0F0E0D0C0B0A0908ULL, val);
        benchmark::DoNotOptimize(k0);
    }
}

/** One coin's worth: a 32-byte element into the running set. */
void MuHashInsert(benchmark::State& state)
{
    MuHash3072 acc;
    unsigned char key[32] = {0};
    for (auto _ : state) {
        ++key[0];
        acc.Insert(key);
    }
}

/** The one inversion, paid per digest. */
void MuHashFinalize(benchmark::State& state)
{
    MuHash3072 acc;
    unsigned char key[32] = {0};
    acc.Insert(key).Remove(key).Insert(key);
    uint256 out;
    for (auto _ : state) {
        acc.Remove(key); // a denominator other than 1 each time
        acc.Finalize(out);
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(SHA512_1MB);
BENCHMARK(RIPEMD160_1MB);
BENCHMARK(RIPEMD160_32B);
BENCHMARK(SipHash_32B);
BENCHMARK(MuHashInsert);
BENCHMARK(MuHashFinalize);
