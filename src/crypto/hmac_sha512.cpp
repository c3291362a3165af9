/*
 * Keys both hashers at construction; Finalize hashes the inner digest with the outer one.
 */
#include <crypto/hmac_sha512.h>

#include <crypto/hmac.h>
#include <support/cleanse.h>

CHMAC_SHA512::CHMAC_SHA512(const unsigned char* key, size_t keylen)
{
    // Keys over 128 bytes are replaced by their 64-byte digest.
    HMACStart<CSHA512, 128>(outer, inner, key, keylen);
}

CHMAC_SHA512::~CHMAC_SHA512()
{
    memory_cleanse(&outer, sizeof(outer));
    memory_cleanse(&inner, sizeof(inner));
}

void CHMAC_SHA512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    HMACFinish(outer, inner, hash);
}
