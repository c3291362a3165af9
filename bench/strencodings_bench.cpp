/*
 * Times hex conversion of 32-byte values and the 256-bit arithmetic behind difficulty targets.
 * Inputs are fixed before each loop, except in ArithCompactRoundTrip, where every round starts
 * from the previous result.
 */
#include <arith_uint256.h>
#include <uint256.h>
#include <util/strencodings.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

static void HexStr32(benchmark::State& state)
{
    std::vector<unsigned char> bytes(32);
    // The cast keeps the low byte: i = 7 gives 259, stored as 3.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37);
    for (auto _ : state) {
        std::string s = HexStr(bytes);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(HexStr32);

static void ParseHex32(benchmark::State& state)
{
    const std::string text = "6f2a0e1b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f";
    for (auto _ : state) {
        std::vector<unsigned char> v = ParseHex(text);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(ParseHex32);

static void Uint256GetHex(benchmark::State& state)
{
    const uint256 h = uint256S("6f2a0e1b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f");
    for (auto _ : state) {
        std::string s = h.GetHex();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(Uint256GetHex);

static void ArithCompactRoundTrip(benchmark::State& state)
{
    uint32_t bits = 0x1d00ffff;
    for (auto _ : state) {
        arith_uint256 target;
        target.SetCompact(bits);
        // Shrinks the target by a quarter each round: 0x1d00ffff becomes 0x1d00bfff.
        target *= 3;
        target /= 4;
        bits = target.GetCompact();
        // The top byte is the target's size in bytes; once it falls below 3, start again before
        // the value shrinks to zero.
        if (bits < 0x03000000) bits = 0x1d00ffff;
        benchmark::DoNotOptimize(bits);
    }
}
BENCHMARK(ArithCompactRoundTrip);

static void ArithDivide256(benchmark::State& state)
{
    const arith_uint256 work = ~arith_uint256();
    arith_uint256 target;
    target.SetCompact(0x1b0404cb);
    for (auto _ : state) {
        // Adding 1 keeps the divisor above zero even for a zero target.
        arith_uint256 q = work / (target + 1);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(ArithDivide256);
