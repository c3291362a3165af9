#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <util/asmap.h>

#include <cassert>
#include <cstdint>
#include <vector>

// Arbitrary program bits and an address: the check must never stop the process,
// and a program that passes it must run to an answer on an address of that length.
FUZZ_TARGET(asmap)
{
    FuzzedDataProvider provider(buffer);
    const int bits = provider.ConsumeBool() ? 128 : provider.ConsumeIntegralInRange<int>(0, 64);
    std::vector<bool> ip;
    for (const uint8_t byte : provider.ConsumeBytes((bits + 7) / 8)) {
        for (int i = 7; i >= 0; --i) ip.push_back((byte >> i) & 1);
    }
    ip.resize(bits, false);
    std::vector<bool> program;
    for (const uint8_t byte : provider.ConsumeRemainingBytes()) {
        for (int i = 0; i < 8; ++i) program.push_back((byte >> i) & 1);
    }
    if (!SanityCheckASMap(program, bits)) return;
    // More input bits never make a good program bad.
    assert(SanityCheckASMap(program, bits + 1));
    (void)Interpret(program, ip);
}
