#ifndef ZELNO_CRYPTO_HMAC_SHA512_H
#define ZELNO_CRYPTO_HMAC_SHA512_H

#include <crypto/sha512.h>

#include <cstddef>
#include <cstdint>

/** Streaming HMAC-SHA512 (RFC 2104, 128-byte blocks); keys of any length,
 *  the empty key included. The keyed inner and outer states are wiped when the
 *  object is destroyed. Use an object for one message: Finalize does not reset. */
class CHMAC_SHA512
{
private:
    CSHA512 outer;
    CSHA512 inner;

public:
    static constexpr size_t OUTPUT_SIZE = 64;

    CHMAC_SHA512(const unsigned char* key, size_t keylen);
    ~CHMAC_SHA512();
    CHMAC_SHA512(const CHMAC_SHA512&) = default;
    CHMAC_SHA512& operator=(const CHMAC_SHA512&) = default;

    CHMAC_SHA512& Write(const unsigned char* data, size_t len)
    {
        inner.Write(data, len);
        return *this;
    }
    /** Writes the 64-byte MAC of everything written. */
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
};

#endif // ZELNO_CRYPTO_HMAC_SHA512_H
