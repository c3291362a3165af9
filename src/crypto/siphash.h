#ifndef ZELNO_CRYPTO_SIPHASH_H
#define ZELNO_CRYPTO_SIPHASH_H

#include <uint256.h>

#include <cstddef>
#include <cstdint>

/** Streaming SipHash-2-4 with a 128-bit key given as two little-endian 64-bit
 *  halves (k0 = key bytes 0-7, k1 = bytes 8-15). */
class CSipHasher
{
private:
    uint64_t v[4];
    uint64_t tmp{0};
    uint8_t count{0}; //!< bytes written so far; only the low 8 bits enter the result

public:
    CSipHasher(uint64_t k0, uint64_t k1);
    /** Feeds the 8 bytes of data, little-endian. Only allowed while the number of
     *  bytes written is a multiple of 8 (asserted). */
    CSipHasher& Write(uint64_t data);
    CSipHasher& Write(const unsigned char* data, size_t size);
    /** The SipHash-2-4 of everything written; the object is unchanged, so more
     *  may be written and finalized again. */
    uint64_t Finalize() const;
};

/** SipHash-2-4 of the 32 bytes of val: the same value as CSipHasher over those
 *  bytes, in straight-line code for hash-table lookups. */
uint64_t SipHashUint256(uint64_t k0, uint64_t k1, const uint256& val);
/** SipHash-2-4 of the 32 bytes of val followed by the 4 little-endian bytes of extra. */
uint64_t SipHashUint256Extra(uint64_t k0, uint64_t k1, const uint256& val, uint32_t extra);

#endif // ZELNO_CRYPTO_SIPHASH_H
