#ifndef ZELNO_CRYPTO_PQ_SPHINCS128S_H
#define ZELNO_CRYPTO_PQ_SPHINCS128S_H

#include <cstddef>
#include <cstdint>

namespace pq {

/** SPHINCS+-SHA2-128s-simple of the SPHINCS+ submission's version 3.1 (not FIPS 205
 *  SLH-DSA, whose signatures differ; the program's texts call it "SLH-DSA" all the
 *  same). Buffers are the caller's and must have exactly the sizes below: public
 *  key PK.seed || PK.root, secret key SK.seed || SK.prf || PK.seed || PK.root.
 *  Every operation is stateless, safe to call from any thread, and never throws.
 *  Signing is slow (about 0.15 s with the SHA extensions, 0.5 s without) and needs
 *  about 80 KiB of stack: it belongs in the wallet, never on a verification path.
 *  Secret inputs go only through hashing, so timing does not depend on them. */
class SPHINCS128s
{
public:
    static constexpr size_t PUBLIC_KEY_SIZE = 32;
    static constexpr size_t SECRET_KEY_SIZE = 64;
    static constexpr size_t SIGNATURE_SIZE = 7856;
    static constexpr size_t SEED_SIZE = 48;

    /** A key pair from a fresh 48-byte seed drawn with randombytes. Always true. */
    static bool keygen(unsigned char* pk, unsigned char* sk);
    /** The key pair of seed = SK.seed || SK.prf || PK.seed (16 bytes each): the same
     *  seed always gives the same pair. Always true. */
    static bool keygen_from_seed(unsigned char* pk, unsigned char* sk, const unsigned char* seed);
    /** Randomised signing: OptRand is 16 fresh bytes from randombytes. Writes
     *  SIGNATURE_SIZE bytes and *siglen = SIGNATURE_SIZE. Always true. */
    static bool sign(unsigned char* sig, uint64_t* siglen, const unsigned char* msg, size_t msglen, const unsigned char* sk);
    /** True exactly when sig is a valid signature of msg under pk; false for any
     *  siglen other than SIGNATURE_SIZE. */
    static bool verify(const unsigned char* sig, size_t siglen, const unsigned char* msg, size_t msglen, const unsigned char* pk);
};

} // namespace pq

#endif // ZELNO_CRYPTO_PQ_SPHINCS128S_H
