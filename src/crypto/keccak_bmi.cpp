// The one-state Keccak permutation built with BMI1 and BMI2, whose and-not and
// rotate-without-flags instructions shorten chi and rho. Called only when the
// processor has both.

#include <crypto/keccak.h>

#include <crypto/keccak_rounds.h>

namespace keccak_build {

void Bmi(uint64_t (&st)[25]) { KeccakRoundsStreamed<uint64_t, 1>(st); }

} // namespace keccak_build
