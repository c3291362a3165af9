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
    // to spare: about 0.6 KB for the one-state one, 2.8 KB for the multi-state ones.
    // The top of the buffer is the stack nearest the caller.
    unsigned char below[4096];
    const size_t depth = frames == KeccakFrames::ONE_STATE ? 1536 : sizeof(below);
    memory_cleanse(below + sizeof(below) - depth, depth);
}
