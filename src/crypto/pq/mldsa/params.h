#ifndef ZELNO_CRYPTO_PQ_MLDSA_PARAMS_H
#define ZELNO_CRYPTO_PQ_MLDSA_PARAMS_H

#include <cstddef>
#include <cstdint>

// The ML-DSA-65 parameter set of FIPS 204 (Table 1) and the sizes of its encodings.
namespace pq::mldsa {

constexpr int N = 256;               //!< coefficients per polynomial
constexpr int32_t Q = 8380417;       //!< the prime modulus 2^23 - 2^13 + 1
constexpr int D = 13;                //!< bits dropped from t
constexpr int TAU = 49;              //!< nonzero coefficients of the challenge
constexpr int K = 6;                 //!< rows of A
constexpr int L = 5;                 //!< columns of A
constexpr int32_t ETA = 4;           //!< bound of the secret coefficients
constexpr int32_t GAMMA1 = 1 << 19;  //!< range of the mask y
constexpr int32_t GAMMA2 = (Q - 1) / 32;
constexpr int32_t BETA = TAU * ETA;
constexpr int OMEGA = 55;            //!< most hint bits a signature may carry

constexpr size_t SEED_BYTES = 32;
constexpr size_t TR_BYTES = 64;
constexpr size_t MU_BYTES = 64;
constexpr size_t RND_BYTES = 32;
constexpr size_t CTILDE_BYTES = 48;  //!< lambda/4 with lambda = 192
constexpr size_t MAX_CONTEXT_BYTES = 255;

constexpr size_t POLY_T1_BYTES = N * 10 / 8;
constexpr size_t POLY_T0_BYTES = N * 13 / 8;
constexpr size_t POLY_ETA_BYTES = N * 4 / 8;
constexpr size_t POLY_Z_BYTES = N * 20 / 8;
constexpr size_t POLY_W1_BYTES = N * 4 / 8;

constexpr size_t PUBLIC_KEY_BYTES = SEED_BYTES + K * POLY_T1_BYTES;
constexpr size_t SECRET_KEY_BYTES = 2 * SEED_BYTES + TR_BYTES + (L + K) * POLY_ETA_BYTES + K * POLY_T0_BYTES;
constexpr size_t SIGNATURE_BYTES = CTILDE_BYTES + L * POLY_Z_BYTES + OMEGA + K;

static_assert(PUBLIC_KEY_BYTES == 1952);
static_assert(SECRET_KEY_BYTES == 4032);
static_assert(SIGNATURE_BYTES == 3309);

} // namespace pq::mldsa

#endif // ZELNO_CRYPTO_PQ_MLDSA_PARAMS_H
