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

__attribute__((noinline)) void KeccakWipeStack()
{
    // Deeper than a multi-state permutation's frames under the calls of its hash.
    unsigned char below[4096];
    memory_cleanse(below, sizeof(below));
}
