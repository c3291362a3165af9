#ifndef ZELNO_CRYPTO_PQ_RANDOMBYTES_H
#define ZELNO_CRYPTO_PQ_RANDOMBYTES_H

#include <span.h>

#include <cstddef>
#include <cstdint>

// The random source of the post-quantum schemes. The crypto layer has no random
// generator of its own: the program installs its strong generator here once at
// start-up, before other threads run, and every random byte the schemes use
// (fresh key seeds, the ML-DSA rnd, the SPHINCS+ OptRand) is drawn through it.
namespace pq {

/** Fills the whole span with strong random bytes; called with at most 32 bytes. */
using RandomSource = void (*)(Span<unsigned char> out);

/** Installs the source randombytes draws from (GetStrongRandBytes in the program);
 *  nullptr removes it. Returns the source that was installed before. */
RandomSource SetRandomSource(RandomSource source);

/** Fills buf with n bytes from the installed source, 32 bytes per call with the
 *  rest in a last, shorter call; n = 0 does nothing. Drawing with no source
 *  installed is a programming error and ends the process. */
void randombytes(unsigned char* buf, uint64_t n);

} // namespace pq

#endif // ZELNO_CRYPTO_PQ_RANDOMBYTES_H
