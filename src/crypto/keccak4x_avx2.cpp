// The four-state Keccak permutation over 256-bit registers, one lane of each
// state per register. Built with -mavx -mavx2; called only when the processor
// and system support AVX2.

#include <crypto/keccak4x.h>

#include <crypto/keccak_rounds.h>

#include <cstring>

namespace keccak4x {

void Avx2(KeccakState4x& s)
{
    typedef uint64_t Lanes __attribute__((vector_size(32)));
    Lanes st[25];
    std::memcpy(st, s.lanes, sizeof(st));
    KeccakRounds(st);
    std::memcpy(s.lanes, st, sizeof(st));
}

} // namespace keccak4x
