#ifndef ZELNO_CRYPTO_PQ_MLDSA_XOF4X_H
#define ZELNO_CRYPTO_PQ_MLDSA_XOF4X_H

#include <crypto/keccak4x.h>
#include <crypto/keccak8x.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>

// Up to four or eight SHAKE streams of one rate side by side, so that one multi-state
// permutation advances all of them: the sampling of ML-DSA hashes many seeds that
// differ only in their last bytes. Each stream gives exactly the bytes the SHAKE
// class gives for the same input. Like it, a multi-stream hash of secret input wipes
// its states and the stack its permutations used when destroyed.
namespace pq::mldsa {

/** The multi-state permutations the sampling uses: AVX2 (and AVX-512 where the
 *  processor has it) when selected (see SelectAvx2 in poly.h), else the portable
 *  one. Permute states 0..states-1. */
void Permute4x(KeccakState4x& s, int states);
void Permute8x(KeccakState8x& s, int states);

/** Writes lanes 0..lanes-1 of states 0..states-1 of s, little-endian, to
 *  out[j] + offset (8 * lanes bytes per state): the output of a squeezed block.
 *  Dispatched like Permute8x; the AVX2 build transposes four lanes of four states
 *  at a time. */
void ExtractLanes8x(const KeccakState8x& s, int states, size_t lanes, unsigned char* const out[], size_t offset);
namespace portable {
void ExtractLanes8x(const KeccakState8x& s, int states, size_t lanes, unsigned char* const out[], size_t offset);
} // namespace portable
namespace avx2 {
void ExtractLanes8x(const KeccakState8x& s, int states, size_t lanes, unsigned char* const out[], size_t offset);
} // namespace avx2

/** SHAKE256 of one public input (a public key), whose permutations may ride in the
 *  spare state of an eight-stream squeeze that leaves one free
 *  (MultiXof<.., 8>::SqueezeBlocks), where they cost next to nothing, instead of
 *  running alone. The output is exactly SHAKE256's. The input must outlive the
 *  object; it may be written while the hash goes on, its first ready bytes final
 *  (all at first unless given), Ready telling of more. Nothing of it is secret, so
 *  nothing is wiped. */
class RidingShake256
{
public:
    static constexpr size_t RATE = 136;

    RidingShake256(const unsigned char* in, size_t len) : m_in(in), m_len(len), m_ready(len) {}
    RidingShake256(const unsigned char* in, size_t len, size_t ready) : m_in(in), m_len(len), m_ready(ready) {}

    /** The first ready bytes of the input are final (ready only grows, up to len). */
    void Ready(size_t ready) { m_ready = ready; }
    RidingShake256(const RidingShake256&) = delete;
    RidingShake256& operator=(const RidingShake256&) = delete;

    /** Whether the input still needs a permutation. */
    bool Pending() const { return m_blocks <= m_len / RATE; }
    /** Whether it needs one and the bytes of its next block are ready. */
    bool CanBoard() const { return Pending() && std::min((m_blocks + 1) * RATE, m_len) <= m_ready; }
    /** Puts the state, with the next input block absorbed, into state j of s; after s
     *  is permuted, Alight takes it back. Only while CanBoard(). */
    void Board(KeccakState8x& s, int j);
    void Alight(const KeccakState8x& s, int j);
    /** Runs the permutations still pending, then writes the first len (at most RATE)
     *  bytes of output. The whole input must be ready. */
    void Squeeze(unsigned char* out, size_t len);

private:
    uint64_t m_state[25] = {};
    const unsigned char* m_in;
    size_t m_len;
    size_t m_ready;
    size_t m_blocks = 0; //!< input blocks absorbed and permuted
    void AbsorbNext();
};

template <size_t RATE, int WAYS>
class MultiXof
{
    static_assert(RATE == 168 || RATE == 136);
    static_assert(WAYS == 4 || WAYS == 8);
    using State = std::conditional_t<WAYS == 4, KeccakState4x, KeccakState8x>;
    State m_state{};
    int m_streams;
    bool m_secret;

public:
    static constexpr size_t RATE_BYTES = RATE;
    static constexpr int MAX_STREAMS = WAYS;

    /** Absorbs and ends in[0..streams-1], each len bytes with len < RATE; streams is 1
     *  to WAYS. Public input (secret false) is not wiped. */
    MultiXof(const unsigned char* const in[], size_t len, int streams, bool secret = true);
    ~MultiXof();
    MultiXof(const MultiXof&) = delete;
    MultiXof& operator=(const MultiXof&) = delete;

    /** Writes the next blocks * RATE bytes of each stream to out[0..streams-1]. A
     *  rider, when given, is carried in the last state while it is pending and the
     *  streams leave that state free (an eight-stream squeeze only). */
    void SqueezeBlocks(unsigned char* const out[], size_t blocks, RidingShake256* rider = nullptr);
};

using Shake128x4 = MultiXof<168, 4>;
using Shake256x4 = MultiXof<136, 4>;
using Shake128x8 = MultiXof<168, 8>;
using Shake256x8 = MultiXof<136, 8>;

extern template class MultiXof<168, 4>;
extern template class MultiXof<136, 4>;
extern template class MultiXof<168, 8>;
extern template class MultiXof<136, 8>;

} // namespace pq::mldsa

#endif // ZELNO_CRYPTO_PQ_MLDSA_XOF4X_H
