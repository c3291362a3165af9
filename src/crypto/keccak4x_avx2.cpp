// The four-state Keccak permutation over 256-bit registers, one lane of each
// state per register. Built with -mavx -mavx2; called only when the processor
// and system support AVX2.

#include <crypto/keccak4x.h>

#include <crypto/keccak_rounds.h>

namespace keccak4x {

void Avx2(KeccakState4x& s) { KeccakRounds4x(s.lanes); }

} // namespace keccak4x
