#ifndef ZELNO_CRYPTO_SHA1_H
#define ZELNO_CRYPTO_SHA1_H

#include <cstddef>
#include <cstdint>

/** Streaming SHA-1 (FIPS 180-4), kept only for the script operation that
 *  requires it. A plain value; Finalize does not reset, call Reset before reuse. */
class CSHA1
{
private:
    uint32_t s[5];
    unsigned char buf[64];
    uint64_t bytes{0};

public:
    static constexpr size_t OUTPUT_SIZE = 20;

    CSHA1();
    /** Appends len bytes (0 allowed) to the message. */
    CSHA1& Write(const unsigned char* data, size_t len);
    /** Writes the 20-byte digest of everything written so far. */
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    CSHA1& Reset();
};

#endif // ZELNO_CRYPTO_SHA1_H
