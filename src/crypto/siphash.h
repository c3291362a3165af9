#ifndef ZELNO_CRYPTO_SIPHASH_H
#define ZELNO_CRYPTO_SIPHASH_H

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

#endif // ZELNO_CRYPTO_SIPHASH_H
