#ifndef ZELNO_CRYPTO_PQ_MLDSA65_H
#define ZELNO_CRYPTO_PQ_MLDSA65_H

#include <crypto/pq/mldsa/mldsa.h>

#include <cstddef>
#include <cstdint>

namespace pq {

/** ML-DSA-65 (FIPS 204), pure mode with an empty context string: the signed bytes
 *  are 0x00 0x00 followed by the message. Buffers are the caller's and must have
 *  exactly the sizes below; keys and signatures are the standard's encodings
 *  (public key rho || t1, secret key rho || K || tr || s1 || s2 || t0).
 *  Every operation is stateless, safe to call from any thread, and never throws.
 *  Key generation and signing run in constant time with respect to secret data
 *  and wipe their intermediate secrets; they need about 80 KiB of stack. */
class MLDSA65
{
public:
    static constexpr size_t PUBLIC_KEY_SIZE = 1952;
    static constexpr size_t SECRET_KEY_SIZE = 4032;
    static constexpr size_t SIGNATURE_SIZE = 3309;
    static constexpr size_t SEED_SIZE = 32;

    /** A key pair from a fresh 32-byte seed drawn with randombytes. Always true. */
    static bool keygen(unsigned char* pk, unsigned char* sk);
    /** ML-DSA.KeyGen_internal of the 32-byte seed xi: the same seed always gives the
     *  same key pair. Always true. */
    static bool keygen_from_seed(unsigned char* pk, unsigned char* sk, const unsigned char* seed);
    /** Hedged signing with 32 fresh bytes from randombytes: two signatures of one
     *  message differ. Writes SIGNATURE_SIZE bytes and *siglen = SIGNATURE_SIZE. Always true. */
    static bool sign(unsigned char* sig, uint64_t* siglen, const unsigned char* msg, size_t msglen, const unsigned char* sk);
    /** True exactly when sig is a valid signature of msg under pk. False for any
     *  siglen other than SIGNATURE_SIZE and for every malformed encoding. */
    static bool verify(const unsigned char* sig, size_t siglen, const unsigned char* msg, size_t msglen, const unsigned char* pk);
};

/** An ML-DSA-65 secret key made ready for signing several messages: what signing
 *  computes from the key alone (its vectors in the NTT domain and the expanded A,
 *  about 48 KiB) is kept, so that each signature after the first costs about a
 *  fifth less. Signatures are MLDSA65::sign's for the same key and randomness. The
 *  object holds the key's secrets and wipes them when destroyed; the caller keeps
 *  it in locked memory (never on the stack). Safe to sign with from several
 *  threads at once. */
class MLDSA65SigningKey
{
public:
    /** Prepares the 4032-byte secret key sk. */
    explicit MLDSA65SigningKey(const unsigned char* sk);
    ~MLDSA65SigningKey();
    MLDSA65SigningKey(const MLDSA65SigningKey&) = delete;
    MLDSA65SigningKey& operator=(const MLDSA65SigningKey&) = delete;

    /** As MLDSA65::sign with the key this was made from. Always true. */
    bool sign(unsigned char* sig, uint64_t* siglen, const unsigned char* msg, size_t msglen) const;

private:
    mldsa::SigningKey m_key;
};

/** ML-DSA-65 KeyGen_internal: pk (1952 bytes) and sk (4032 bytes) from a 32-byte
 *  seed. Returns 0. */
int crypto_sign_keypair_from_seed(unsigned char* pk, unsigned char* sk, const unsigned char* seed);

} // namespace pq

#endif // ZELNO_CRYPTO_PQ_MLDSA65_H
