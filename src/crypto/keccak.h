#ifndef ZELNO_CRYPTO_KECCAK_H
#define ZELNO_CRYPTO_KECCAK_H

#include <cstdint>

/** The Keccak-f[1600] permutation (24 rounds) over a 25-lane state, in place.
 *  Lane i holds bytes 8*i..8*i+7 of the state, little-endian. SHA3-256 and the
 *  SHAKE functions of the post-quantum schemes all run on this one permutation. */
void KeccakF(uint64_t (&st)[25]);

enum class KeccakFrames { ONE_STATE, MULTI_STATE };
/** Wipes the stack under the caller as deep as the frames of the permutations reach
 *  from there (their work space and the lanes they spill): the one-state
 *  permutation's (ONE_STATE), or also the multi-state ones' (MULTI_STATE). The depths
 *  are sized per build: optimised frames are small, unoptimised (-O0) ones many times
 *  larger. A hash of secret input calls it once when it is done, from the depth its
 *  permutations were called at. */
void KeccakWipeStack(KeccakFrames frames);

// The builds KeccakF chooses from, once, by what the processor has; they give the
// same result (tests compare them).
namespace keccak_build {
void Portable(uint64_t (&st)[25]);
/** Call only when HasBmi(). */
void Bmi(uint64_t (&st)[25]);
/** Whether the processor has BMI1 and BMI2. */
bool HasBmi();
} // namespace keccak_build

#endif // ZELNO_CRYPTO_KECCAK_H
