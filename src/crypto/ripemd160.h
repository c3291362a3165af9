#ifndef ZELNO_CRYPTO_RIPEMD160_H
#define ZELNO_CRYPTO_RIPEMD160_H

#include <cstddef>
#include <cstdint>

/** Streaming RIPEMD-160 (ISO/IEC 10118-3). Words, length field and digest are
 *  little-endian. A plain value; Finalize does not reset, call Reset before reuse. */
class CRIPEMD160
{
private:
    uint32_t s[5];
    unsigned char buf[64];
    uint64_t bytes{0};

public:
    static constexpr size_t OUTPUT_SIZE = 20;

    CRIPEMD160();
    /** Appends len bytes (0 allowed) to the message. */
    CRIPEMD160& Write(const unsigned char* data, size_t len);
    /** Writes the 20-byte digest of everything written so far. */
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CRIPEMD160& Reset();
};

#endif // ZELNO_CRYPTO_RIPEMD160_H
