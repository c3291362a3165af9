#include <crypto/shake.h>

#include <crypto/common.h>
#include <crypto/keccak.h>
#include <support/cleanse.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {
// The state as bytes: lane i holds bytes 8i..8i+7 little-endian, which on this
// (little-endian, asserted in common.h) host is simply the memory of the lanes.
inline unsigned char* Bytes(uint64_t (&st)[25]) { return reinterpret_cast<unsigned char*>(st); }
} // namespace

template <size_t RATE>
Shake<RATE>::~Shake()
{
    if (!m_secret) return;
    memory_cleanse(m_state, sizeof(m_state));
    KeccakWipeStack(KeccakFrames::ONE_STATE);
}

template <size_t RATE>
Shake<RATE>& Shake<RATE>::Write(const unsigned char* data, size_t len)
{
    assert(!m_squeezing);
    while (len > 0) {
        if (m_pos == 0 && len >= RATE) {
            for (size_t i = 0; i < RATE / 8; ++i) m_state[i] ^= ReadLE64(data + 8 * i);
            KeccakF(m_state);
            data += RATE;
            len -= RATE;
            continue;
        }
        const size_t take = std::min(RATE - m_pos, len);
        size_t i = 0;
        // Whole lanes at a time from a lane boundary on, then byte by byte.
        if (m_pos % 8 == 0) {
            for (; i + 8 <= take; i += 8) m_state[(m_pos + i) / 8] ^= ReadLE64(data + i);
        }
        unsigned char* st = Bytes(m_state) + m_pos;
        for (; i < take; ++i) st[i] ^= data[i];
        m_pos += take;
        data += take;
        len -= take;
        if (m_pos == RATE) {
            KeccakF(m_state);
            m_pos = 0;
        }
    }
    return *this;
}

template <size_t RATE>
void Shake<RATE>::Pad()
{
    // SHAKE's domain bits 1111 followed by the first bit of pad10*1.
    Bytes(m_state)[m_pos] ^= 0x1F;
    Bytes(m_state)[RATE - 1] ^= 0x80;
    KeccakF(m_state);
    m_pos = 0;
    m_squeezing = true;
}

template <size_t RATE>
void Shake<RATE>::Squeeze(unsigned char* out, size_t len)
{
    if (!m_squeezing) Pad();
    while (len > 0) {
        if (m_pos == RATE) {
            KeccakF(m_state);
            m_pos = 0;
        }
        const size_t take = std::min(RATE - m_pos, len);
        std::memcpy(out, Bytes(m_state) + m_pos, take);
        m_pos += take;
        out += take;
        len -= take;
    }
}

template <size_t RATE>
void Shake<RATE>::Reset()
{
    memory_cleanse(m_state, sizeof(m_state));
    if (m_secret) KeccakWipeStack(KeccakFrames::ONE_STATE);
    m_pos = 0;
    m_squeezing = false;
}

template class Shake<168>;
template class Shake<136>;
