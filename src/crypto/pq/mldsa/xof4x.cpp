/*
 * Keeps several SHAKE states side by side and advances them with one multi-state permutation. The
 * constructor absorbs and pads a single block per stream but does not permute, so each squeezed
 * block is a permutation followed by copying out the rate lanes, and successive squeezes continue
 * the streams. A riding hash keeps its own state, which is copied into a spare slot before a
 * permutation and back after it; its block count tells the final squeeze what is left to run
 * alone.
 */
#include <crypto/pq/mldsa/xof4x.h>

#include <crypto/common.h>
#include <crypto/keccak.h>
#include <support/cleanse.h>

#include <cassert>
#include <cstring>

namespace pq::mldsa {
namespace {
inline void Permute(KeccakState4x& s, int states) { Permute4x(s, states); }
inline void Permute(KeccakState8x& s, int states) { Permute8x(s, states); }

template <int WAYS>
void Extract(const uint64_t (&lanes)[25][WAYS], int states, size_t count, unsigned char* const out[], size_t offset)
{
    for (int j = 0; j < states; ++j) {
        for (size_t i = 0; i < count; ++i) WriteLE64(out[j] + offset + 8 * i, lanes[i][j]);
    }
}
inline void Extract(const KeccakState4x& s, int states, size_t count, unsigned char* const out[], size_t offset)
{
    Extract(s.lanes, states, count, out, offset);
}
inline void Extract(const KeccakState8x& s, int states, size_t count, unsigned char* const out[], size_t offset)
{
    ExtractLanes8x(s, states, count, out, offset);
}
} // namespace

void portable::ExtractLanes8x(const KeccakState8x& s, int states, size_t lanes, unsigned char* const out[], size_t offset)
{
    Extract(s.lanes, states, lanes, out, offset);
}

template <size_t RATE, int WAYS>
MultiXof<RATE, WAYS>::MultiXof(const unsigned char* const in[], size_t len, int streams, bool secret)
    : m_streams(streams), m_secret(secret)
{
    assert(len < RATE && streams >= 1 && streams <= WAYS);
    // Straight into the zeroed lanes: the input's whole lanes, then its last bytes
    // with SHAKE's domain bits 1111, and pad10*1's last bit at the end of the block.
    const size_t whole = len / 8;
    for (int j = 0; j < streams; ++j) {
        for (size_t i = 0; i < whole; ++i) m_state.lanes[i][j] = ReadLE64(in[j] + 8 * i);
        // For len = 34, whole is 4 and two bytes remain, so lane 4 holds them in bits 0 to 15 with
        // 0x1F from bit 16.
        uint64_t last = uint64_t(0x1F) << (8 * (len % 8));
        for (size_t b = 0; b < len % 8; ++b) last |= uint64_t(in[j][8 * whole + b]) << (8 * b);
        m_state.lanes[whole][j] = last;
        // XOR, since this can be the lane just written: at len = RATE - 1 both paddings share its
        // top byte, giving 0x9F.
        m_state.lanes[RATE / 8 - 1][j] ^= uint64_t(0x80) << 56;
    }
}

template <size_t RATE, int WAYS>
MultiXof<RATE, WAYS>::~MultiXof()
{
    if (!m_secret) return;
    memory_cleanse(&m_state, sizeof(m_state));
    KeccakWipeStack(KeccakFrames::MULTI_STATE);
}

template <size_t RATE, int WAYS>
void MultiXof<RATE, WAYS>::SqueezeBlocks(unsigned char* const out[], size_t blocks, RidingShake256* rider)
{
    for (size_t n = 0; n < blocks; ++n) {
        if constexpr (WAYS == 8) {
            // Asked anew for each block, as the rider may finish or run out of ready input midway.
            if (rider && m_streams < WAYS && rider->CanBoard()) {
                rider->Board(m_state, WAYS - 1);
                Permute(m_state, WAYS);
                rider->Alight(m_state, WAYS - 1);
                Extract(m_state, m_streams, RATE / 8, out, n * RATE);
                continue;
            }
        }
        Permute(m_state, m_streams);
        Extract(m_state, m_streams, RATE / 8, out, n * RATE);
    }
}

void RidingShake256::AbsorbNext()
{
    // Whole blocks, then the rest with SHAKE's domain bits 1111 and pad10*1.
    const size_t at = m_blocks * RATE;
    if (at + RATE <= m_len) {
        for (size_t i = 0; i < RATE / 8; ++i) m_state[i] ^= ReadLE64(m_in + at + 8 * i);
        return;
    }
    // When m_len is a multiple of RATE this block is padding alone: 272 bytes take two whole
    // blocks and a third permutation.
    unsigned char block[RATE] = {};
    std::memcpy(block, m_in + at, m_len - at);
    block[m_len - at] ^= 0x1F;
    block[RATE - 1] ^= 0x80;
    for (size_t i = 0; i < RATE / 8; ++i) m_state[i] ^= ReadLE64(block + 8 * i);
}

void RidingShake256::Board(KeccakState8x& s, int j)
{
    assert(CanBoard());
    // This changes m_state itself, so Alight must follow before another Board or Squeeze, or the
    // same block would be absorbed twice.
    AbsorbNext();
    for (int i = 0; i < 25; ++i) s.lanes[i][j] = m_state[i];
}

void RidingShake256::Alight(const KeccakState8x& s, int j)
{
    for (int i = 0; i < 25; ++i) m_state[i] = s.lanes[i][j];
    ++m_blocks;
}

void RidingShake256::Squeeze(unsigned char* out, size_t len)
{
    assert(len <= RATE && m_ready == m_len);
    for (; Pending(); ++m_blocks) {
        AbsorbNext();
        KeccakF(m_state);
    }
    // The state is only read, so a repeated call gives the same bytes.
    for (size_t i = 0; i < len; ++i) out[i] = uint8_t(m_state[i / 8] >> (8 * (i % 8)));
}

template class MultiXof<168, 4>;
template class MultiXof<136, 4>;
template class MultiXof<168, 8>;
template class MultiXof<136, 8>;

} // namespace pq::mldsa
