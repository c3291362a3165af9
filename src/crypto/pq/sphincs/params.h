/*
 * Fixes the parameter set and derives every other size from it at compile time, so buffers and
 * offsets elsewhere follow from a few chosen numbers. The closing assertions pin the digest and
 * signature sizes and stop the build if a change alters either.
 */
#ifndef ZELNO_CRYPTO_PQ_SPHINCS_PARAMS_H
#define ZELNO_CRYPTO_PQ_SPHINCS_PARAMS_H

#include <cstddef>
#include <cstdint>

// SPHINCS+-SHA2-128s-simple, version 3.1 of the SPHINCS+ submission.
namespace pq::sphincs {

constexpr size_t N = 16;             //!< hash output and seed length
constexpr int FULL_HEIGHT = 63;      //!< h
constexpr int LAYERS = 7;            //!< d
// Integer division: the layers must divide the full height evenly, or levels would be lost.
constexpr int TREE_HEIGHT = FULL_HEIGHT / LAYERS; //!< h' = 9
constexpr int FORS_HEIGHT = 12;      //!< log t (a)
constexpr int FORS_TREES = 14;       //!< k
constexpr int WOTS_LOGW = 4;         //!< w = 16
constexpr int WOTS_W = 1 << WOTS_LOGW;
constexpr int WOTS_LEN1 = 8 * N / WOTS_LOGW;  //!< 32 message digits
constexpr int WOTS_LEN2 = 3;                  //!< checksum digits: floor(log_w(len1 (w - 1))) + 1
constexpr int WOTS_LEN = WOTS_LEN1 + WOTS_LEN2;
// The largest checksum is 32 * 15 = 480. 480 >> 8 = 1 fits one digit and 480 >> 4 = 30 does not,
// so exactly three digits are needed.
static_assert((WOTS_LEN1 * (WOTS_W - 1)) >> (WOTS_LOGW * (WOTS_LEN2 - 1)) < WOTS_W &&
              (WOTS_LEN1 * (WOTS_W - 1)) >> (WOTS_LOGW * (WOTS_LEN2 - 2)) >= WOTS_W);

constexpr size_t WOTS_BYTES = WOTS_LEN * N;
constexpr size_t XMSS_BYTES = WOTS_BYTES + TREE_HEIGHT * N;
constexpr size_t FORS_BYTES = FORS_TREES * (FORS_HEIGHT + 1) * N;
constexpr size_t FORS_MSG_BYTES = (FORS_HEIGHT * FORS_TREES + 7) / 8;
// The top layer is a single tree and needs no index bits, hence 9 * 6 = 54.
constexpr int TREE_BITS = TREE_HEIGHT * (LAYERS - 1);
constexpr size_t TREE_BYTES = (TREE_BITS + 7) / 8;
constexpr size_t LEAF_BYTES = (TREE_HEIGHT + 7) / 8;
constexpr size_t DIGEST_BYTES = FORS_MSG_BYTES + TREE_BYTES + LEAF_BYTES;

constexpr size_t SEED_BYTES = 3 * N;  //!< SK.seed || SK.prf || PK.seed
constexpr size_t PUBLIC_KEY_BYTES = 2 * N;
constexpr size_t SECRET_KEY_BYTES = 4 * N;
// 16 + 2912 + 7 * 704 = 7856.
constexpr size_t SIGNATURE_BYTES = N + FORS_BYTES + LAYERS * XMSS_BYTES;

static_assert(DIGEST_BYTES == 30);
static_assert(SIGNATURE_BYTES == 7856);

} // namespace pq::sphincs

#endif // ZELNO_CRYPTO_PQ_SPHINCS_PARAMS_H
