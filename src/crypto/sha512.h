#ifndef ZELNO_CRYPTO_SHA512_H
#define ZELNO_CRYPTO_SHA512_H

#include <cstddef>
#include <cstdint>

/** Streaming SHA-512 (FIPS 180-4). A plain value: a copy continues the
 *  computation independently. Finalize does not reset; call Reset before reuse. */
class CSHA512
{
private:
    uint64_t s[8];
    unsigned char buf[128];
    uint64_t bytes{0};

public:
    static constexpr size_t OUTPUT_SIZE = 64;

    CSHA512();
    /** Appends len bytes (0 allowed) to the message. */
    CSHA512& Write(const unsigned char* data, size_t len);
    /** Writes the 64-byte digest of everything written so far. */
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSHA512& Reset();
    /** Bytes written since construction or the last Reset. */
    uint64_t Size() const { return bytes; }
};

#endif // ZELNO_CRYPTO_SHA512_H
