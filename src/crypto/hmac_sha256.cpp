/*
 * Keys both hashers at construction; Finalize then runs the inner digest through the outer hasher.
 */
#include <crypto/hmac_sha256.h>

#include <crypto/hmac.h>
#include <support/cleanse.h>

CHMAC_SHA256::CHMAC_SHA256(const unsigned char* key, size_t keylen)
{
    // A 65-byte key exceeds the block, so its 32-byte digest is used instead.
    HMACStart<CSHA256, 64>(outer, inner, key, keylen);
}

CHMAC_SHA256::~CHMAC_SHA256()
{
    memory_cleanse(&outer, sizeof(outer));
    memory_cleanse(&inner, sizeof(inner));
}

void CHMAC_SHA256::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    HMACFinish(outer, inner, hash);
}

CHMAC_SHA256& CHMAC_SHA256::Reset()
{
    outer.Reset();
    inner.Reset();
    return *this;
}
