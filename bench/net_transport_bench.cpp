// Cutting a received byte stream into messages: the work of the socket thread for
// every byte peers send, for block-sized messages and for floods of small ones.
#include <net/transport.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <version.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> Stream(size_t payload_size, size_t count)
{
    SelectParams(CBaseChainParams::REGTEST);
    CSerializedNetMsg msg;
    msg.m_type = "block";
    msg.m_payload.assign(payload_size, 0x42);
    std::vector<unsigned char> header;
    V1TransportSerializer().prepareForTransport(msg, header);
    std::vector<uint8_t> out;
    out.reserve((header.size() + payload_size) * count);
    for (size_t i = 0; i < count; ++i) {
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), msg.m_payload.begin(), msg.m_payload.end());
    }
    return out;
}

// Feeds the stream in 64 KiB chunks, as the socket thread reads it.
void Deserialize(benchmark::State& state, size_t payload_size, size_t count)
{
    const std::vector<uint8_t> stream = Stream(payload_size, count);
    for (auto _ : state) {
        V1TransportDeserializer d(Params(), 0, SER_NETWORK, INIT_PROTO_VERSION);
        size_t messages = 0;
        for (size_t off = 0; off < stream.size(); off += 65536) {
            Span<const uint8_t> s(stream.data() + off, std::min<size_t>(65536, stream.size() - off));
            while (!s.empty()) {
                d.Read(s);
                if (d.Complete()) {
                    uint32_t dropped;
                    messages += d.GetMessage(std::chrono::microseconds{0}, dropped).has_value();
                }
            }
        }
        benchmark::DoNotOptimize(messages);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void DeserializeLargestMessages(benchmark::State& state) { Deserialize(state, MAX_MESSAGE_PAYLOAD_SIZE, 2); }
void DeserializeSmallMessageFlood(benchmark::State& state) { Deserialize(state, 100, 40000); }

} // namespace

BENCHMARK(DeserializeLargestMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(DeserializeSmallMessageFlood)->Unit(benchmark::kMillisecond);
