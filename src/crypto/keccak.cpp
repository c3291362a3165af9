#include <crypto/keccak.h>

#include <crypto/keccak_rounds.h>
#include <support/cleanse.h>

namespace keccak_build {

void Portable(uint64_t (&st)[25]) { KeccakRoundsStreamed<uint64_t, 1>(st); }

bool HasBmi()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

} // namespace keccak_build

void KeccakF(uint64_t (&st)[25])
{
    static const auto permute = keccak_build::HasBmi() ? keccak_build::Bmi : keccak_build::Portable;
    permute(st);
}

__attribute__((noinline)) void KeccakWipeStack(KeccakFrames frames)
{
    // Deeper than the permutations' frames under the calls of their hash, with room
    // to spare: about 0.6 KB for the one-state one, 2.8 KB for the multi-state ones
    // when optimised; unoptimised frames are far larger, about 6.3 KB and 21 KB.
    // The top of the buffer is the stack nearest the caller.
#ifndef __OPTIMIZE__
    constexpr size_t ONE_STATE_DEPTH = 16384, MULTI_STATE_DEPTH = 32768;
#else
    constexpr size_t ONE_STATE_DEPTH = 1536, MULTI_STATE_DEPTH = 4096;
#endif
    unsigned char below[MULTI_STATE_DEPTH];
    const size_t depth = frames == KeccakFrames::ONE_STATE ? ONE_STATE_DEPTH : sizeof(below);
    memory_cleanse(below + sizeof(below) - depth, depth);
}
