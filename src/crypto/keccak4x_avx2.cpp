// The four-state Keccak permutation over 256-bit registers, one lane of each
// state per register, the state streamed through the sixteen registers a plane at
// a time (they cannot hold its 25 lanes). Built with -mavx -mavx2; called only
// when the processor and system support AVX2.

#include <crypto/keccak4x.h>
#include <crypto/keccak8x.h>

#include <crypto/keccak_rounds.h>

namespace keccak4x {

void Avx2(KeccakState4x& s) { KeccakRoundsStreamed<KeccakLanes4, 4>(&s.lanes[0][0]); }

} // namespace keccak4x

namespace keccak8x {

void Avx2Half(KeccakState8x& s, int half) { KeccakRoundsStreamed<KeccakLanes4, 8>(&s.lanes[0][4 * half]); }

} // namespace keccak8x
