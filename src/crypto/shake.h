#ifndef ZELNO_CRYPTO_SHAKE_H
#define ZELNO_CRYPTO_SHAKE_H

#include <cstddef>
#include <cstdint>

/** The SHAKE extendable-output functions of FIPS 202 over the shared Keccak-f[1600]
 *  permutation, for RATE = 168 (SHAKE128) or 136 (SHAKE256).
 *
 *  Write absorbs input, split across calls at any points. The first Squeeze ends
 *  the input; later Writes are not allowed (asserted). Squeeze calls continue the
 *  same output stream, so squeezing 10 then 20 bytes gives the same 30 bytes as
 *  squeezing 30 at once. The state, and the stack the permutations used, are wiped
 *  when the object is destroyed or reset, since the schemes absorb secret seeds;
 *  a hash made with secret false is of public input and skips that. */
template <size_t RATE>
class Shake
{
    static_assert(RATE % 8 == 0 && RATE < 200);

    uint64_t m_state[25] = {};
    size_t m_pos = 0;        //!< bytes absorbed into, or squeezed from, the current block
    bool m_squeezing = false;
    bool m_secret = true;

    void Pad();

public:
    static constexpr size_t RATE_BYTES = RATE;

    Shake() = default;
    explicit Shake(bool secret) : m_secret(secret) {}
    Shake(const Shake&) = default;
    Shake& operator=(const Shake&) = default;
    ~Shake();

    Shake& Write(const unsigned char* data, size_t len);
    /** Writes the next len bytes of output. */
    void Squeeze(unsigned char* out, size_t len);
    /** Wipes the state and starts a new, empty input. */
    void Reset();
};

using SHAKE128 = Shake<168>;
using SHAKE256 = Shake<136>;

extern template class Shake<168>;
extern template class Shake<136>;

#endif // ZELNO_CRYPTO_SHAKE_H
