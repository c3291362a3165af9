/*
 * Measures ZelnoRandomXHasher in two ways, with one hasher built before the loop and with a new
 * one built in each pass.
 */
#include <randomx_hasher.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

// RandomX in light mode: hashing an 80-byte header with a warm hasher, and the
// cost of a new seed (cache fill and machine).

namespace {

// Puts n in the first four bytes, lowest first, and leaves the rest zero: 258 gives 2, 1, 0, 0.
std::array<unsigned char, 32> Seed(uint32_t n)
{
    std::array<unsigned char, 32> seed{};
    for (size_t i = 0; i < 4; ++i) seed[i] = static_cast<unsigned char>(n >> (8 * i));
    return seed;
}

void RandomXHashHeader(benchmark::State& state)
{
    const auto seed = Seed(0);
    ZelnoRandomXHasher hasher(seed.data(), seed.size());
    if (!hasher.IsValid()) {
        state.SkipWithError("no RandomX hasher");
        return;
    }
    std::array<unsigned char, 80> header{};
    unsigned char out[ZelnoRandomXHasher::OUTPUT_SIZE];
    uint32_t nonce = 0;
    for (auto _ : state) {
        // The nonce fills bytes 76 to 79, the end of the header, so successive passes hash
        // different input.
        for (size_t i = 0; i < 4; ++i) header[76 + i] = static_cast<unsigned char>(nonce >> (8 * i));
        ++nonce;
        hasher.Hash(header.data(), header.size(), out);
        benchmark::DoNotOptimize(out);
    }
}

void RandomXNewSeed(benchmark::State& state)
{
    // Counts up from 1, apart from the 0 RandomXHashHeader uses, so a cache left from an earlier
    // seed is no help.
    uint32_t n = 1;
    for (auto _ : state) {
        const auto seed = Seed(n++);
        ZelnoRandomXHasher hasher(seed.data(), seed.size());
        benchmark::DoNotOptimize(hasher.IsValid());
    }
}

} // namespace

BENCHMARK(RandomXHashHeader)->Unit(benchmark::kMicrosecond);
BENCHMARK(RandomXNewSeed)->Unit(benchmark::kMillisecond);
