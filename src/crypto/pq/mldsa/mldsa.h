#ifndef ZELNO_CRYPTO_PQ_MLDSA_MLDSA_H
#define ZELNO_CRYPTO_PQ_MLDSA_MLDSA_H

#include <crypto/pq/mldsa/params.h>
#include <crypto/pq/mldsa/poly.h>
#include <span.h>

// ML-DSA-65 as FIPS 204 (August 2024) defines it. Keys and signatures are the
// standard's byte strings; every size below is asserted, except that a signature
// of the wrong length simply fails verification.
//
// The *Internal functions take the message M' as the standard's internal
// interface does; Sign and Verify are the pure (non-prehashed) external interface,
// which signs M' = 0x00 || len(ctx) || ctx || M.
namespace pq::mldsa {

/** ML-DSA.KeyGen_internal(xi): the key pair of the 32-byte seed xi. Deterministic. */
void KeyGenInternal(Span<unsigned char> pk, Span<unsigned char> sk, Span<const unsigned char> seed);

/** ML-DSA.Sign_internal(sk, M', rnd). rnd is 32 bytes: all zero for the deterministic
 *  variant, fresh random bytes for the hedged one. */
void SignInternal(Span<unsigned char> sig, Span<const unsigned char> sk, Span<const unsigned char> mprime,
                  Span<const unsigned char> rnd);

/** ML-DSA.Sign(sk, M, ctx) with the given rnd; false (and sig untouched) when ctx is
 *  longer than 255 bytes. */
bool Sign(Span<unsigned char> sig, Span<const unsigned char> sk, Span<const unsigned char> msg,
          Span<const unsigned char> ctx, Span<const unsigned char> rnd);

/** What signing computes from the secret key alone, kept for signing many messages
 *  with one key: s1, s2 and t0 in the NTT domain, A (public), K and tr. Holds the
 *  key's secrets: keep it in locked memory and wipe it (WipeSigningKey) when done. */
struct SigningKey {
    PolyVecL s1;
    PolyVecK s2, t0;
    unsigned char key[SEED_BYTES];
    unsigned char tr[TR_BYTES];
    Matrix a;
};

/** Fills k from a 4032-byte secret key. */
void PrepareSigningKey(SigningKey& k, Span<const unsigned char> sk);
/** Wipes the secrets of k (A is public and left). */
void WipeSigningKey(SigningKey& k);
/** Sign with a prepared key: the same signature as Sign with the key it was made
 *  from, for the same arguments. */
bool SignPrepared(Span<unsigned char> sig, const SigningKey& k, Span<const unsigned char> msg,
                  Span<const unsigned char> ctx, Span<const unsigned char> rnd);

/** ML-DSA.Verify_internal(pk, M', sigma). */
bool VerifyInternal(Span<const unsigned char> pk, Span<const unsigned char> mprime, Span<const unsigned char> sig);

/** ML-DSA.Verify(pk, M, sigma, ctx); false when ctx is longer than 255 bytes. */
bool Verify(Span<const unsigned char> pk, Span<const unsigned char> msg, Span<const unsigned char> sig,
            Span<const unsigned char> ctx);

} // namespace pq::mldsa

#endif // ZELNO_CRYPTO_PQ_MLDSA_MLDSA_H
