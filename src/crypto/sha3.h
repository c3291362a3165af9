#ifndef ZELNO_CRYPTO_SHA3_H
#define ZELNO_CRYPTO_SHA3_H

#include <span.h>

#include <cstddef>
#include <cstdint>

/** Streaming SHA3-256 (FIPS 202) over the shared Keccak-f[1600] permutation.
 *  Input may be split across Write calls at any points. Finalize does not
 *  reset; call Reset before hashing another message. */
class SHA3_256
{
private:
    uint64_t m_state[25] = {0};
    unsigned char m_buffer[8] = {0};
    unsigned m_bufsize = 0;
    unsigned m_pos = 0;

public:
    static constexpr size_t RATE_BUFFERS = 17; //!< 136-byte rate, in 8-byte lanes
    static constexpr size_t OUTPUT_SIZE = 32;

    SHA3_256() = default;
    SHA3_256& Write(Span<const unsigned char> data);
    /** Writes the digest; output must be exactly OUTPUT_SIZE bytes (asserted). */
    SHA3_256& Finalize(Span<unsigned char> output);
    SHA3_256& Reset();
};

#endif // ZELNO_CRYPTO_SHA3_H
