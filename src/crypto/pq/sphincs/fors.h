#ifndef ZELNO_CRYPTO_PQ_SPHINCS_FORS_H
#define ZELNO_CRYPTO_PQ_SPHINCS_FORS_H

#include <crypto/pq/sphincs/hash.h>

// FORS few-time signatures of the message digest, under the key pair `keypair`
// of the bottom-layer tree `tree`.
namespace pq::sphincs {

/** The k tree indices of the digest: 12 bits each, read least significant bit
 *  first from each byte, the first bit read becoming the index's lowest bit. */
void ForsIndices(uint32_t indices[FORS_TREES], const unsigned char msg[FORS_MSG_BYTES]);

/** fors_sign, and the FORS public key the signature implies. */
void ForsSign(unsigned char sig[FORS_BYTES], unsigned char pk[N], const unsigned char msg[FORS_MSG_BYTES],
              const Hasher& hasher, const unsigned char sk_seed[N], uint64_t tree, uint32_t keypair);

/** fors_pkFromSig. */
void ForsPkFromSig(unsigned char pk[N], const unsigned char sig[FORS_BYTES], const unsigned char msg[FORS_MSG_BYTES],
                   const Hasher& hasher, uint64_t tree, uint32_t keypair);

} // namespace pq::sphincs

#endif // ZELNO_CRYPTO_PQ_SPHINCS_FORS_H
