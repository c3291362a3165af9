#ifndef ZELNO_CRYPTO_PQ_MLDSA_SAMPLE_H
#define ZELNO_CRYPTO_PQ_MLDSA_SAMPLE_H

#include <crypto/pq/mldsa/poly.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// The pseudorandom sampling of FIPS 204 (ExpandA, ExpandS, ExpandMask, SampleInBall).
namespace pq::mldsa {

class RidingShake256;

/** ExpandA: A in the NTT domain from the 32-byte public seed rho; coefficients in [0, q).
 *  A rider, when given, has as many of its permutations as fit carried in the
 *  spare states of the sampling's multi-stream hashing. rows_done, when given, is
 *  called after each group of entries hashed together with the number of rows of A
 *  then complete, so that work on those rows, and the rider's input made of them,
 *  go on before the next group. */
void ExpandA(Matrix& a, const unsigned char rho[SEED_BYTES], RidingShake256* rider = nullptr,
             const std::function<void(int rows)>& rows_done = {});

/** ExpandS: s1 and s2 from the 64-byte secret seed rho', coefficients in [-eta, eta]. */
void ExpandS(PolyVecL& s1, PolyVecK& s2, const unsigned char rhoprime[2 * SEED_BYTES]);

/** ExpandMask MASKS_AT_ONCE polynomials at a time: out[r] is the polynomial of the
 *  counter kappa + r (mod 2^16) from the 64-byte seed rho''; coefficients in
 *  (-gamma1, gamma1]. y of ExpandMask with counter kappa is the polynomials of
 *  kappa .. kappa + L - 1. */
constexpr int MASKS_AT_ONCE = 8;
void ExpandMasks(Poly (&out)[MASKS_AT_ONCE], const unsigned char rhoprime[2 * SEED_BYTES], uint32_t kappa);

/** SampleInBall: the challenge c (TAU coefficients +-1, the rest 0) from c~.
 *  Unless c~ is public (secret false: a signature's), the positions are placed
 *  without secret-dependent indexing and what it leaves is wiped. */
void SampleInBall(Poly& c, const unsigned char ctilde[CTILDE_BYTES], bool secret = true);

/** RejNTTPoly's parsing: 23-bit little-endian candidates from len bytes of the
 *  SHAKE128 stream (len a multiple of 3), kept when below q, written from a.c[ctr]
 *  on until a is full. Returns the new count. Internal to the sampling; in two builds
 *  like the arithmetic of poly.h (avx2 only when HasAvx2()), which give the same. */
int ParseUniform(Poly& a, int ctr, const unsigned char* buf, size_t len);
/** RejBoundedPoly's parsing for eta = 4: the nibbles of len bytes, low nibble
 *  first, those below 9 kept as 4 - nibble, written from a.c[ctr] on until a is
 *  full; coefficients from the returned count on are unspecified. Returns the new
 *  count. Only which nibbles are rejected shows in the timing. Two builds, as
 *  ParseUniform. */
int ParseEta(Poly& a, int ctr, const unsigned char* buf, size_t len);
/** SampleInBall's placing of the challenge's coefficients once its positions are
 *  drawn: for i = N - TAU .. N - 1, c_i <- c_j then c_j <- (-1)^(bit i - (N - TAU) of
 *  signs) with j = positions[i - (N - TAU)] <= i, from c = 0. No branch or memory
 *  index depends on a position or a sign; leaves nothing of them behind. Two builds,
 *  as ParseUniform. */
void PlaceChallenge(Poly& c, const uint8_t positions[TAU], uint64_t signs);
namespace portable {
int ParseUniform(Poly& a, int ctr, const unsigned char* buf, size_t len);
int ParseEta(Poly& a, int ctr, const unsigned char* buf, size_t len);
void PlaceChallenge(Poly& c, const uint8_t positions[TAU], uint64_t signs);
} // namespace portable
namespace avx2 {
int ParseUniform(Poly& a, int ctr, const unsigned char* buf, size_t len);
int ParseEta(Poly& a, int ctr, const unsigned char* buf, size_t len);
void PlaceChallenge(Poly& c, const uint8_t positions[TAU], uint64_t signs);
} // namespace avx2

} // namespace pq::mldsa

#endif // ZELNO_CRYPTO_PQ_MLDSA_SAMPLE_H
