#include <random.h>

#include <benchmark/benchmark.h>

#include <cstdint>

static void FastRandomRand64(benchmark::State& state)
{
    FastRandomContext ctx(true);
    for (auto _ : state) benchmark::DoNotOptimize(ctx.rand64());
}
BENCHMARK(FastRandomRand64);

// Small draws come out of the bit buffer: eight 8-bit draws per word.
static void FastRandomRandbits8(benchmark::State& state)
{
    FastRandomContext ctx(true);
    for (auto _ : state) benchmark::DoNotOptimize(ctx.randbits(8));
}
BENCHMARK(FastRandomRandbits8);

// A range just above a power of two: the worst case of the rejection loop.
static void FastRandomRandrange(benchmark::State& state)
{
    FastRandomContext ctx(true);
    const uint64_t range = state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(ctx.randrange(range));
}
BENCHMARK(FastRandomRandrange)->Arg(1000)->Arg(1025)->Arg(int64_t{1} << 40 | 1);

static void RandomGetRandBytes32(benchmark::State& state)
{
    unsigned char buf[32];
    GetRandBytes(buf, sizeof(buf)); // the one-off start-up seeding stays out of the loop
    for (auto _ : state) {
        GetRandBytes(buf, sizeof(buf));
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(RandomGetRandBytes32);

static void RandomGetStrongRandBytes32(benchmark::State& state)
{
    unsigned char buf[32];
    GetStrongRandBytes(buf, sizeof(buf));
    for (auto _ : state) {
        GetStrongRandBytes(buf, sizeof(buf));
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(RandomGetStrongRandBytes32);
