#ifndef ZELNO_CRYPTO_KECCAK8X_H
#define ZELNO_CRYPTO_KECCAK8X_H

#include <cstdint>

/** Eight Keccak-f[1600] states side by side, for hashing up to eight independent
 *  streams at once: lanes[i][j] is lane i (bytes 8i..8i+7, little-endian) of state j.
 *  Where the processor has AVX-512F, one 512-bit register holds a lane of all eight
 *  and the eight states cost little more than four. */
struct KeccakState8x {
    alignas(64) uint64_t lanes[25][8];
};

namespace keccak8x {

/** Applies KeccakF to states 0..states-1 (1 to 8), one after the other; the others
 *  are left as they are. */
void Portable(KeccakState8x& s, int states);

/** Applies KeccakF to states 0..3 (half 0) or 4..7 (half 1) with 256-bit vector
 *  instructions. Call only when the processor and the operating system support
 *  AVX2; the result is the same as the portable permutation of those states. */
void Avx2Half(KeccakState8x& s, int half);

/** As Avx2Half, built with AVX-512F and AVX-512VL too (still 256-bit registers).
 *  Call only when keccak4x::HasAvx512(). */
void Avx512Half(KeccakState8x& s, int half);

/** Applies KeccakF to all eight states in 512-bit registers. Call only when
 *  keccak4x::HasAvx512(); the result is the same as Portable(s, 8). */
void Avx512(KeccakState8x& s);

} // namespace keccak8x

#endif // ZELNO_CRYPTO_KECCAK8X_H
