#ifndef ZELNO_CRYPTO_HMAC_SHA256_H
#define ZELNO_CRYPTO_HMAC_SHA256_H

#include <crypto/sha256.h>

#include <cstddef>
#include <cstdint>

/** Streaming HMAC-SHA256 (RFC 2104, 64-byte blocks); keys of any length, the
 *  empty key included. The keyed inner and outer states are wiped when the
 *  object is destroyed. Use an object for one message: Finalize does not reset. */
class CHMAC_SHA256
{
private:
    CSHA256 outer;
    CSHA256 inner;

public:
    static constexpr size_t OUTPUT_SIZE = 32;

    CHMAC_SHA256(const unsigned char* key, size_t keylen);
    ~CHMAC_SHA256();
    CHMAC_SHA256(const CHMAC_SHA256&) = default;
    CHMAC_SHA256& operator=(const CHMAC_SHA256&) = default;

    CHMAC_SHA256& Write(const unsigned char* data, size_t len)
    {
        inner.Write(data, len);
        return *this;
    }
    /** Writes the 32-byte MAC of everything written. */
    void Finalize(unsigned char hash[OUTPUT_SIZE]);
    /** Returns both hashers to plain SHA-256: this discards the key, so a keyed
     *  MAC of a new message needs a new object. */
    CHMAC_SHA256& Reset();
};

#endif // ZELNO_CRYPTO_HMAC_SHA256_H
