// Four of the eight Keccak states over 256-bit registers. Built with -mavx -mavx2;
// called only when the processor and system support AVX2.

#include <crypto/keccak8x.h>

#include <crypto/keccak_rounds.h>

namespace keccak8x {

void Avx2Half(KeccakState8x& s, int half) { KeccakRoundsLanes<KeccakLanes4, 8>(&s.lanes[0][4 * half]); }

} // namespace keccak8x
