// The eight-state Keccak permutation in AVX-512F: one 512-bit register per lane,
// rotations and chi single instructions, and the 32 registers hold the whole state.
// Half of the states alone go through 256-bit registers with the same instructions.
// Called only when the processor and system support AVX-512F and AVX-512VL.

#include <crypto/keccak8x.h>

#include <crypto/keccak_rounds.h>

namespace keccak8x {

void Avx512(KeccakState8x& s) { KeccakRoundsLanes<KeccakLanes8, 8>(&s.lanes[0][0]); }

void Avx512Half(KeccakState8x& s, int half) { KeccakRoundsLanes<KeccakLanes4, 8>(&s.lanes[0][4 * half]); }

} // namespace keccak8x
