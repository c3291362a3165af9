// The message deserializer over arbitrary bytes cut into arbitrary chunks: it never
// reads past a chunk, and every message it hands out matches its header's sizes.
#include <net/transport.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <version.h>

#include <test/fuzz/fuzz.h>

#include <cassert>

FUZZ_TARGET_INIT(v1_transport_deserializer, [] { SelectParams(CBaseChainParams::REGTEST); })
{
    V1TransportDeserializer d(Params(), 0, SER_NETWORK, INIT_PROTO_VERSION);
    size_t pos = 0;
    while (pos < buffer.size()) {
        // The first byte of each round chooses the chunk length.
        const size_t chunk = std::min<size_t>(buffer[pos] + 1, buffer.size() - pos - 1);
        ++pos;
        Span<const uint8_t> bytes(buffer.data() + pos, chunk);
        pos += chunk;
        while (!bytes.empty()) {
            const size_t before = bytes.size();
            const int n = d.Read(bytes);
            if (n < 0) return;
            assert(before - bytes.size() == static_cast<size_t>(n));
            if (d.Complete()) {
                uint32_t dropped = 0;
                const auto msg = d.GetMessage(std::chrono::microseconds{1}, dropped);
                if (msg) {
                    assert(msg->m_payload.size() == msg->m_payload_size);
                    assert(msg->m_wire_size == msg->m_payload_size + 24);
                    assert(msg->m_payload_size <= MAX_MESSAGE_PAYLOAD_SIZE);
                } else {
                    assert(dropped >= 24);
                }
                assert(!d.Complete());
            }
        }
    }
}
