#include <crypto/pq/mldsa/xof4x.h>

#include <crypto/common.h>
#include <support/cleanse.h>

#include <cassert>
#include <cstring>

namespace pq::mldsa {
namespace {
// Byte b of state j, on this little-endian host (asserted in crypto/common.h).
inline unsigned char& StateByte(KeccakState4x& s, int j, size_t b)
{
    return reinterpret_cast<unsigned char*>(&s.lanes[b / 8][j])[b % 8];
}
} // namespace

template <size_t RATE>
Xof4x<RATE>::Xof4x(const unsigned char* const in[], size_t len, int streams) : m_streams(streams)
{
    assert(len < RATE && streams >= 1 && streams <= 4);
    for (int j = 0; j < streams; ++j) {
        for (size_t b = 0; b < len; ++b) StateByte(m_state, j, b) = in[j][b];
        // SHAKE's domain bits 1111, then pad10*1 to the end of the block.
        StateByte(m_state, j, len) ^= 0x1F;
        StateByte(m_state, j, RATE - 1) ^= 0x80;
    }
}

template <size_t RATE>
Xof4x<RATE>::~Xof4x()
{
    memory_cleanse(&m_state, sizeof(m_state));
}

template <size_t RATE>
void Xof4x<RATE>::SqueezeBlocks(unsigned char* const out[], size_t blocks)
{
    for (size_t n = 0; n < blocks; ++n) {
        Permute4x(m_state, m_streams);
        for (int j = 0; j < m_streams; ++j) {
            for (size_t i = 0; i < RATE / 8; ++i) std::memcpy(out[j] + n * RATE + 8 * i, &m_state.lanes[i][j], 8);
        }
    }
}

template class Xof4x<168>;
template class Xof4x<136>;

} // namespace pq::mldsa
