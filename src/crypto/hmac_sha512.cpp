#include <crypto/hmac_sha512.h>

#include <support/cleanse.h>

#include <cstring>

CHMAC_SHA512::CHMAC_SHA512(const unsigned char* key, size_t keylen)
{
    unsigned char rkey[128];
    if (keylen <= 128) {
        if (keylen) std::memcpy(rkey, key, keylen);
        std::memset(rkey + keylen, 0, 128 - keylen);
    } else {
        CSHA512 keyhash;
        keyhash.Write(key, keylen).Finalize(rkey);
        std::memset(rkey + 64, 0, 64);
        memory_cleanse(&keyhash, sizeof(keyhash));
    }

    for (auto& b : rkey) b ^= 0x5c;
    outer.Write(rkey, 128);
    for (auto& b : rkey) b ^= 0x5c ^ 0x36;
    inner.Write(rkey, 128);
    memory_cleanse(rkey, sizeof(rkey));
}

CHMAC_SHA512::~CHMAC_SHA512()
{
    memory_cleanse(&outer, sizeof(outer));
    memory_cleanse(&inner, sizeof(inner));
}

void CHMAC_SHA512::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char temp[64];
    inner.Finalize(temp);
    outer.Write(temp, 64).Finalize(hash);
    memory_cleanse(temp, sizeof(temp));
}
