// The multi-state permutations state by state through the one-state KeccakF.

#include <crypto/keccak4x.h>
#include <crypto/keccak8x.h>

#include <crypto/keccak.h>

namespace {
template <int WAYS>
void PermuteEach(uint64_t (&lanes)[25][WAYS], int states)
{
    for (int j = 0; j < states; ++j) {
        uint64_t st[25];
        for (int i = 0; i < 25; ++i) st[i] = lanes[i][j];
        KeccakF(st);
        for (int i = 0; i < 25; ++i) lanes[i][j] = st[i];
    }
}
} // namespace

namespace keccak4x {

void Portable(KeccakState4x& s, int states) { PermuteEach(s.lanes, states); }

bool HasAvx512()
{
    // The compiler's CPU check also requires the operating system to save the
    // 512-bit registers and the mask registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

} // namespace keccak4x

void keccak8x::Portable(KeccakState8x& s, int states) { PermuteEach(s.lanes, states); }
