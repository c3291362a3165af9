#include <util/asmap.h>

#include <test/lib/asmap_program.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// A map shaped like a real one: a full tree of jumps over the first `depth` bits,
// each leaf checking 16 more bits before it answers.
test::AsmapProgram Subtree(int depth, uint32_t& next_asn)
{
    test::AsmapProgram program;
    if (depth == 0) {
        program.Match("10100101").Match("01011010").Return(next_asn++);
        return program;
    }
    const test::AsmapProgram zero = Subtree(depth - 1, next_asn);
    const test::AsmapProgram one = Subtree(depth - 1, next_asn);
    return program.Branch(zero, one);
}

void AsmapInterpret(benchmark::State& state)
{
    uint32_t next_asn = 1;
    test::AsmapProgram map = Subtree(16, next_asn);
    map.Pad();
    if (!SanityCheckASMap(map.bits, 128)) {
        state.SkipWithError("sample map fails its check");
        return;
    }
    // Addresses that reach every depth of the walk: some leaves match, most do not.
    std::vector<std::vector<bool>> addresses;
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 1024; ++i) {
        std::vector<bool> ip(128);
        for (size_t b = 0; b < ip.size(); ++b) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            ip[b] = (x >> 63) & 1;
        }
        if (i % 2 == 0) { // make half of them match the leaf's 16 bits
            const char* tail = "1010010101011010";
            for (int b = 0; b < 16; ++b) ip[16 + b] = tail[b] == '1';
        }
        addresses.push_back(std::move(ip));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Interpret(map.bits, addresses[i++ % addresses.size()]));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

BENCHMARK(AsmapInterpret);
