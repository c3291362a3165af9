/*
 * Times the serialization primitives by writing values to a CDataStream and reading them back, and
 * prevector by growing and copying it. The round trips reuse one stream across iterations: each
 * reads exactly what it wrote, so the stream is empty again when the next iteration starts.
 * ScriptVectorDeserialize measures reading only, from bytes encoded once in advance.
 */
#include <prevector.h>
#include <serialize.h>
#include <streams.h>
#include <version.h>

#include <benchmark/benchmark.h>

#include <vector>

static void CompactSizeRoundTrip(benchmark::State& state)
{
    // Values on both sides of each change in encoded length: 1 and 252 take one byte, 253 and
    // 0xffff three, 0x10000 and 0xffffffff five, 0x100000000 nine, 27 bytes per round.
    const uint64_t values[] = {1, 252, 253, 0xffff, 0x10000, 0xffffffff, 0x100000000};
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    for (auto _ : state) {
        for (const uint64_t v : values) WriteCompactSize(ss, v);
        uint64_t sum = 0;
        // The false turns off the size limit check, which would throw on the two largest values.
        for (size_t i = 0; i < std::size(values); ++i) sum += ReadCompactSize(ss, false);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * std::size(values));
}
BENCHMARK(CompactSizeRoundTrip);

static void VarIntRoundTrip(benchmark::State& state)
{
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    for (auto _ : state) {
        // Ten values, from 1 to 2^27 in steps of eight; the next, 2^30, ends the loop and still
        // fits 32 bits.
        for (uint32_t v = 1; v < (1u << 28); v <<= 3) WriteVarInt<VarIntMode::UNSIGNED>(ss, v);
        uint64_t sum = 0;
        while (!ss.empty()) sum += ReadVarInt<VarIntMode::UNSIGNED, uint32_t>(ss);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(VarIntRoundTrip);

/** A byte vector of state.range(0) bytes written and read back. */
static void ByteVectorRoundTrip(benchmark::State& state)
{
    const std::vector<unsigned char> data(state.range(0), 0x5a);
    std::vector<unsigned char> back;
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    for (auto _ : state) {
        ss << data;
        ss >> back;
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(ByteVectorRoundTrip)->Arg(32)->Arg(1 << 20);

/** Many small integers: the element-wise vector path with batched reservation. */
static void WordVectorRoundTrip(benchmark::State& state)
{
    std::vector<uint32_t> data(100000);
    // The product is cut to its low 32 bits, spreading the values over the whole range: index 2
    // gives 1013904226.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint32_t>(i * 2654435761u);
    std::vector<uint32_t> back;
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    for (auto _ : state) {
        ss << data;
        ss >> back;
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * data.size());
}
BENCHMARK(WordVectorRoundTrip);

/** Scripts of a list of outputs as the coins cache holds them: mostly inline. */
static void ScriptVectorDeserialize(benchmark::State& state)
{
    std::vector<prevector<28, unsigned char>> scripts(1000);
    // Every fourth script has 34 bytes and outgrows the 28 inline ones, so 250 of the 1,000 need
    // the heap.
    for (size_t i = 0; i < scripts.size(); ++i) scripts[i].assign(i % 4 == 0 ? 34 : 25, static_cast<unsigned char>(i));
    CDataStream encoded(SER_NETWORK, PROTOCOL_VERSION);
    encoded << scripts;
    const std::string bytes = encoded.str();
    std::vector<prevector<28, unsigned char>> back;
    for (auto _ : state) {
        // Reading consumes a stream, so each round opens a new one over the same bytes; copying
        // them in is part of the time.
        CDataStream ss(Span<const char>(bytes), SER_NETWORK, PROTOCOL_VERSION);
        ss >> back;
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * scripts.size());
}
BENCHMARK(ScriptVectorDeserialize);

/** A script built one push at a time, past its inline space. */
static void PrevectorPushBack(benchmark::State& state)
{
    for (auto _ : state) {
        prevector<28, unsigned char> script;
        // The first 28 bytes fit inline; the 29th push moves the contents to the heap.
        for (int i = 0; i < 100; ++i) script.push_back(static_cast<unsigned char>(i));
        benchmark::DoNotOptimize(script.data());
    }
}
BENCHMARK(PrevectorPushBack);

/** Copies of a script held inline (25 bytes) and on the heap (100 bytes). */
static void PrevectorCopy(benchmark::State& state)
{
    const prevector<28, unsigned char> script(static_cast<uint32_t>(state.range(0)), 0x76);
    for (auto _ : state) {
        prevector<28, unsigned char> copy(script);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(PrevectorCopy)->Arg(25)->Arg(100);
