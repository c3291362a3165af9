#ifndef ZELNO_CRYPTO_PQ_SPHINCS_SPHINCS_H
#define ZELNO_CRYPTO_PQ_SPHINCS_SPHINCS_H

#include <crypto/pq/sphincs/params.h>
#include <span.h>

// SPHINCS+-SHA2-128s-simple as version 3.1 of the SPHINCS+ submission defines
// it. This is not FIPS 205 SLH-DSA: the keys agree, but the signatures differ
// (SLH-DSA prefixes the message and reads the FORS indices in another bit order),
// so neither verifies the other's signatures. Sizes are asserted, except that a
// signature of the wrong length simply fails verification.
namespace pq::sphincs {

/** Key generation from seed = SK.seed || SK.prf || PK.seed (48 bytes):
 *  sk = seed || PK.root, pk = PK.seed || PK.root. Deterministic. */
void SeedKeyPair(Span<unsigned char> pk, Span<unsigned char> sk, Span<const unsigned char> seed);

/** Signs msg with the 16-byte OptRand: random for randomised signing, PK.seed
 *  (sk bytes 32..47) for the deterministic variant. sig = R || SIG_FORS || SIG_HT. */
void Sign(Span<unsigned char> sig, Span<const unsigned char> msg, Span<const unsigned char> sk,
          Span<const unsigned char> optrand);

/** True exactly when sig is a valid signature of msg under pk. */
bool Verify(Span<const unsigned char> sig, Span<const unsigned char> msg, Span<const unsigned char> pk);

} // namespace pq::sphincs

#endif // ZELNO_CRYPTO_PQ_SPHINCS_SPHINCS_H
