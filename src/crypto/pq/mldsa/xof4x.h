#ifndef ZELNO_CRYPTO_PQ_MLDSA_XOF4X_H
#define ZELNO_CRYPTO_PQ_MLDSA_XOF4X_H

#include <crypto/keccak4x.h>

#include <cstddef>

// Up to four SHAKE streams of one rate side by side, so that one four-state
// permutation advances all of them: the sampling of ML-DSA hashes many seeds that
// differ only in their last bytes. Each stream gives exactly the bytes the SHAKE
// class gives for the same input.
namespace pq::mldsa {

/** The four-state permutation the sampling uses: AVX2 where selected (see
 *  SelectAvx2 in poly.h), else the portable one. Permutes states 0..states-1. */
void Permute4x(KeccakState4x& s, int states);

template <size_t RATE>
class Xof4x
{
    static_assert(RATE == 168 || RATE == 136);
    KeccakState4x m_state{};
    int m_streams;

public:
    static constexpr size_t RATE_BYTES = RATE;

    /** Absorbs and ends in[0..streams-1], each len bytes with len < RATE; streams is 1 to 4. */
    Xof4x(const unsigned char* const in[], size_t len, int streams);
    ~Xof4x();
    Xof4x(const Xof4x&) = delete;
    Xof4x& operator=(const Xof4x&) = delete;

    /** Writes the next blocks * RATE bytes of each stream to out[0..streams-1]. */
    void SqueezeBlocks(unsigned char* const out[], size_t blocks);
};

using Shake128x4 = Xof4x<168>;
using Shake256x4 = Xof4x<136>;

extern template class Xof4x<168>;
extern template class Xof4x<136>;

} // namespace pq::mldsa

#endif // ZELNO_CRYPTO_PQ_MLDSA_XOF4X_H
