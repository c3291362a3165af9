#include <qt/zelnounits.h>

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdint>
#include <vector>

// Every amount cell of a table goes through format, and every typed amount
// through parse: one call per iteration over 100,000 mixed amounts and units.
namespace {

struct Sample {
    int unit;
    CAmount amount;
    ZelnoUnits::SeparatorStyle style;
    bool justify;
};

std::vector<Sample> Samples()
{
    std::vector<Sample> samples;
    samples.reserve(100'000);
    uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < 100'000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Magnitudes spread over every order, from single zelnits to the money supply.
        const CAmount magnitude = CAmount(x % uint64_t(MAX_MONEY)) >> (x >> 58);
        samples.push_back({int(x % 4), (x & 0x100) ? -magnitude : magnitude,
                           ZelnoUnits::SeparatorStyle(int((x >> 9) % 3)), bool(x & 0x800)});
    }
    return samples;
}

void ZelnoUnitsFormat(benchmark::State& state)
{
    const std::vector<Sample> samples = Samples();
    size_t i = 0;
    for (auto _ : state) {
        const Sample& s = samples[i];
        benchmark::DoNotOptimize(ZelnoUnits::format(s.unit, s.amount, false, s.style, s.justify));
        if (++i == samples.size()) i = 0;
    }
}

void ZelnoUnitsParse(benchmark::State& state)
{
    const std::vector<Sample> samples = Samples();
    std::vector<std::pair<int, QString>> texts;
    texts.reserve(samples.size());
    for (const Sample& s : samples) texts.emplace_back(s.unit, ZelnoUnits::format(s.unit, s.amount, false, s.style, s.justify));
    size_t i = 0;
    CAmount out = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZelnoUnits::parse(texts[i].first, texts[i].second, &out));
        if (++i == texts.size()) i = 0;
    }
}

} // namespace

BENCHMARK(ZelnoUnitsFormat);
BENCHMARK(ZelnoUnitsParse);
