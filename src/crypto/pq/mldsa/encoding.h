#ifndef ZELNO_CRYPTO_PQ_MLDSA_ENCODING_H
#define ZELNO_CRYPTO_PQ_MLDSA_ENCODING_H

#include <crypto/pq/mldsa/poly.h>

// The byte encodings of FIPS 204 (section 7.2): keys, signatures and w1.
// Bits are packed least significant first, coefficient after coefficient.
namespace pq::mldsa {

/** BitUnpack(v, gamma1 - 1, gamma1): coefficients gamma1 - (20-bit value); PackZ is
 *  its inverse (|z| < gamma1). */
void UnpackZ(Poly& z, const unsigned char in[POLY_Z_BYTES]);
void PackZ(unsigned char out[POLY_Z_BYTES], const Poly& z);

/** pkEncode: rho || t1 (10 bits per coefficient, t1 in [0, 1023]); PackT1 writes the
 *  part of one polynomial of t1. */
void EncodePublicKey(unsigned char pk[PUBLIC_KEY_BYTES], const unsigned char rho[SEED_BYTES], const PolyVecK& t1);
void PackT1(unsigned char out[POLY_T1_BYTES], const Poly& t1);
void DecodePublicKey(unsigned char rho[SEED_BYTES], PolyVecK& t1, const unsigned char pk[PUBLIC_KEY_BYTES]);

/** skEncode: rho || K || tr || s1 || s2 || t0, s in [-eta, eta] and t0 in (-2^12, 2^12]. */
void EncodeSecretKey(unsigned char sk[SECRET_KEY_BYTES], const unsigned char rho[SEED_BYTES], const unsigned char key[SEED_BYTES],
                     const unsigned char tr[TR_BYTES], const PolyVecL& s1, const PolyVecK& s2, const PolyVecK& t0);
/** skDecode; the seeds are read in place from sk (rho at 0, K at 32, tr at 64). */
void DecodeSecretKey(PolyVecL& s1, PolyVecK& s2, PolyVecK& t0, const unsigned char sk[SECRET_KEY_BYTES]);

/** sigEncode: c~ || z || hints. z must be centered with |z| < gamma1; h holds 0/1 with
 *  at most OMEGA ones in all. */
void EncodeSignature(unsigned char sig[SIGNATURE_BYTES], const unsigned char ctilde[CTILDE_BYTES], const PolyVecL& z, const PolyVecK& h);
/** sigDecode: false when the hint part is malformed (counts decreasing or above OMEGA,
 *  positions not strictly increasing within a polynomial, nonzero padding).
 *  c~ is left in place at the start of sig. */
bool DecodeSignature(PolyVecL& z, PolyVecK& h, const unsigned char sig[SIGNATURE_BYTES]);

/** w1Encode: 4 bits per coefficient, w1 in [0, 15]. */
void EncodeW1(unsigned char out[K * POLY_W1_BYTES], const PolyVecK& w1);

/** The secret key's polynomials: eta - s in 4 bits (s in [-eta, eta]) and
 *  2^12 - t0 in 13 bits (t0 in (-2^12, 2^12]). */
void PackEta(unsigned char out[POLY_ETA_BYTES], const Poly& s);
void PackT0(unsigned char out[POLY_T0_BYTES], const Poly& t0);
/** Their inverses: every 4-bit value v read as eta - v, every 13-bit one as 2^12 - v. */
void UnpackEta(Poly& s, const unsigned char in[POLY_ETA_BYTES]);
void UnpackT0(Poly& t0, const unsigned char in[POLY_T0_BYTES]);
/** The inverse of PackT1: the public key's 10-bit values. */
void UnpackT1(Poly& t1, const unsigned char in[POLY_T1_BYTES]);

// UnpackZ and EncodeW1, which signing runs on every attempt, PackZ, the packing and
// unpacking of the secret key and of t1 come in two builds like the arithmetic of poly.h (avx2 only when
// HasAvx2()), which give the same bytes; the functions above run the one selected.
#define MLDSA_DECLARE_ENCODING_BUILD                                             \
    void UnpackZ(Poly& z, const unsigned char in[POLY_Z_BYTES]);                 \
    void PackZ(unsigned char out[POLY_Z_BYTES], const Poly& z);                  \
    void EncodeW1(unsigned char out[K * POLY_W1_BYTES], const PolyVecK& w1);     \
    void PackEta(unsigned char out[POLY_ETA_BYTES], const Poly& s);              \
    void PackT0(unsigned char out[POLY_T0_BYTES], const Poly& t0);              \
    void PackT1(unsigned char out[POLY_T1_BYTES], const Poly& t1);              \
    void UnpackEta(Poly& s, const unsigned char in[POLY_ETA_BYTES]);             \
    void UnpackT0(Poly& t0, const unsigned char in[POLY_T0_BYTES]);             \
    void UnpackT1(Poly& t1, const unsigned char in[POLY_T1_BYTES]);
namespace portable {
MLDSA_DECLARE_ENCODING_BUILD
} // namespace portable
namespace avx2 {
MLDSA_DECLARE_ENCODING_BUILD
} // namespace avx2
#undef MLDSA_DECLARE_ENCODING_BUILD

} // namespace pq::mldsa

#endif // ZELNO_CRYPTO_PQ_MLDSA_ENCODING_H
