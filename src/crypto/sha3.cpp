/*
 * Absorbs input into a Keccak state one 8-byte lane at a time, with Write leaving m_bufsize below
 * 8 and m_pos below RATE_BUFFERS on return, which Finalize relies on to pad in place before the
 * last permutation.
 */
#include <crypto/sha3.h>

#include <crypto/common.h>
#include <crypto/keccak.h>

#include <cassert>
#include <cstring>

SHA3_256& SHA3_256::Write(Span<const unsigned char> data)
{
    if (m_bufsize && m_bufsize + data.size() >= sizeof(m_buffer)) {
        // Complete the waiting lane first.
        std::memcpy(m_buffer + m_bufsize, data.data(), sizeof(m_buffer) - m_bufsize);
        data = data.subspan(sizeof(m_buffer) - m_bufsize);
        m_state[m_pos++] ^= ReadLE64(m_buffer);
        m_bufsize = 0;
        if (m_pos == RATE_BUFFERS) {
            KeccakF(m_state);
            m_pos = 0;
        }
    }
    while (data.size() >= sizeof(m_buffer)) {
        m_state[m_pos++] ^= ReadLE64(data.data());
        data = data.subspan(8);
        if (m_pos == RATE_BUFFERS) {
            KeccakF(m_state);
            m_pos = 0;
        }
    }
    if (data.size()) {
        std::memcpy(m_buffer + m_bufsize, data.data(), data.size());
        m_bufsize += data.size();
    }
    return *this;
}

SHA3_256& SHA3_256::Finalize(Span<unsigned char> output)
{
    assert(output.size() == OUTPUT_SIZE);
    std::memset(m_buffer + m_bufsize, 0, sizeof(m_buffer) - m_bufsize);
    // With 135 bytes written, m_pos is 16 and m_bufsize is 7, so this byte and the closing bit
    // below land in the same last byte of the rate and combine by XOR to 0x86.
    m_buffer[m_bufsize] ^= 0x06;
    m_state[m_pos] ^= ReadLE64(m_buffer);
    m_state[RATE_BUFFERS - 1] ^= 0x8000000000000000ULL;
    KeccakF(m_state);
    for (unsigned i = 0; i < 4; ++i) WriteLE64(output.data() + 8 * i, m_state[i]);
    return *this;
}

SHA3_256& SHA3_256::Reset()
{
    m_bufsize = 0;
    m_pos = 0;
    std::memset(m_state, 0, sizeof(m_state));
    std::memset(m_buffer, 0, sizeof(m_buffer));
    return *this;
}
