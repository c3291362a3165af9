#ifndef ZELNO_CRYPTO_KECCAK4X_H
#define ZELNO_CRYPTO_KECCAK4X_H

#include <cstdint>

/** Four Keccak-f[1600] states side by side, for hashing four independent streams
 *  at once: lanes[i][j] is lane i (bytes 8i..8i+7, little-endian) of state j. */
struct KeccakState4x {
    alignas(32) uint64_t lanes[25][4];
};

namespace keccak4x {

/** Applies KeccakF to states 0..states-1 (1 to 4), one after the other; the others
 *  are left as they are. */
void Portable(KeccakState4x& s, int states);

/** Applies KeccakF to all four states with 256-bit vector instructions. Call only
 *  when the processor and the operating system support AVX2; the result is the
 *  same as Portable(s, 4). */
void Avx2(KeccakState4x& s);

/** As Avx2, built with AVX-512F and AVX-512VL too. Call only when the processor and
 *  the operating system support those (HasAvx512 below). */
void Avx512(KeccakState4x& s);

/** Whether the processor and the operating system support AVX-512F and AVX-512VL. */
bool HasAvx512();

} // namespace keccak4x

#endif // ZELNO_CRYPTO_KECCAK4X_H
