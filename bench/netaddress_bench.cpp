// Reading an "addrv2" list and grouping addresses, the address work each peer's
// address messages and every outbound choice cost.
#include <netaddress.h>
#include <streams.h>
#include <version.h>

#include <test/lib/asmap_program.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int V2 = PROTOCOL_VERSION | ADDRV2_FORMAT;

uint64_t g_seed = 0x9E3779B97F4A7C15ULL;
uint8_t NextByte()
{
    g_seed = g_seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint8_t>(g_seed >> 56);
}

/** An address of each kind in turn: IPv4, IPv6, onion, I2P, CJDNS. */
CAddress MixedAddress(int i)
{
    static const uint8_t ids[] = {CNetAddr::IPV4, CNetAddr::IPV6, CNetAddr::TORV3, CNetAddr::I2P, CNetAddr::CJDNS};
    static const size_t sizes[] = {4, 16, 32, 32, 16};
    const int kind = i % 5;
    CDataStream ss(SER_NETWORK, V2);
    ss << ids[kind];
    WriteCompactSize(ss, sizes[kind]);
    for (size_t b = 0; b < sizes[kind]; ++b) {
        uint8_t byte = NextByte();
        if (b == 0 && kind == 1) byte = 0x20 | (byte & 0x0F); // global unicast
        if (b == 0 && kind == 4) byte = 0xFC;
        ss << byte;
    }
    CNetAddr addr;
    ss >> addr;
    return CAddress(CService(addr, static_cast<uint16_t>(1024 + i)), ServiceFlags(NODE_NETWORK | NODE_WITNESS),
                    1700000000 + i);
}

void AddrV2MessageDecode(benchmark::State& state)
{
    std::vector<CAddress> list;
    for (int i = 0; i < 1000; ++i) list.push_back(MixedAddress(i));
    CDataStream payload(SER_NETWORK, V2);
    payload << list;
    const std::vector<unsigned char> bytes(UCharCast(payload.data()), UCharCast(payload.data()) + payload.size());
    for (auto _ : state) {
        CDataStream ss(bytes, SER_NETWORK, V2);
        std::vector<CAddress> read;
        ss >> read;
        benchmark::DoNotOptimize(read.data());
    }
    // One iteration is one message: the time per iteration is the time per message.
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

/** A map over the first 12 bits with a leaf per prefix, shaped like the real ones. */
test::AsmapProgram Subtree(int depth, uint32_t& next_asn)
{
    test::AsmapProgram program;
    if (depth == 0) {
        program.Match("10100101").Return(next_asn++);
        return program;
    }
    const test::AsmapProgram zero = Subtree(depth - 1, next_asn);
    const test::AsmapProgram one = Subtree(depth - 1, next_asn);
    return program.Branch(zero, one);
}

void GetGroupBench(benchmark::State& state, bool with_asmap)
{
    std::vector<bool> asmap;
    if (with_asmap) {
        uint32_t next_asn = 1;
        test::AsmapProgram program = Subtree(12, next_asn);
        program.Pad();
        asmap = program.bits;
        if (!SanityCheckASMap(asmap)) {
            state.SkipWithError("sample map fails its check");
            return;
        }
    }
    std::vector<CNetAddr> addrs;
    for (int i = 0; i < 1000; ++i) addrs.push_back(MixedAddress(i));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(addrs[i++ % addrs.size()].GetGroup(asmap));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void GetGroupNoAsmap(benchmark::State& state) { GetGroupBench(state, false); }
void GetGroupAsmap(benchmark::State& state) { GetGroupBench(state, true); }

} // namespace

BENCHMARK(AddrV2MessageDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetGroupNoAsmap);
BENCHMARK(GetGroupAsmap);
