// The four-state Keccak permutation built with AVX-512F and VL: still 256-bit
// registers, but rotations and chi become single instructions and the 32
// registers hold the whole state. Called only when the processor and system
// support AVX-512F and AVX-512VL.

#include <crypto/keccak4x.h>

#include <crypto/keccak_rounds.h>

namespace keccak4x {

void Avx512(KeccakState4x& s) { KeccakRounds4x(s.lanes); }

} // namespace keccak4x
