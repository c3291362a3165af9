#ifndef ZELNO_CRYPTO_HMAC_H
#define ZELNO_CRYPTO_HMAC_H

#include <support/cleanse.h>

#include <cstddef>
#include <cstring>

// The HMAC construction of RFC 2104 over a streaming hash H with a BLOCK-byte
// block, shared by the HMAC classes. Key material passing through here is wiped.

/** Feeds the key block XOR 0x5c to outer and XOR 0x36 to inner. The key block
 *  is the key zero-filled to BLOCK bytes, or, for a longer key, its digest
 *  zero-filled. */
template <typename H, size_t BLOCK>
void HMACStart(H& outer, H& inner, const unsigned char* key, size_t keylen)
{
    static_assert(H::OUTPUT_SIZE <= BLOCK);
    unsigned char rkey[BLOCK];
    if (keylen <= BLOCK) {
        if (keylen) std::memcpy(rkey, key, keylen);
        std::memset(rkey + keylen, 0, BLOCK - keylen);
    } else {
        H keyhash;
        keyhash.Write(key, keylen).Finalize(rkey);
        std::memset(rkey + H::OUTPUT_SIZE, 0, BLOCK - H::OUTPUT_SIZE);
        memory_cleanse(&keyhash, sizeof(keyhash));
    }
    for (auto& b : rkey) b ^= 0x5c;
    outer.Write(rkey, BLOCK);
    for (auto& b : rkey) b ^= 0x5c ^ 0x36;
    inner.Write(rkey, BLOCK);
    memory_cleanse(rkey, sizeof(rkey));
}

/** The MAC: the inner digest, hashed by the outer hasher. */
template <typename H>
void HMACFinish(H& outer, H& inner, unsigned char* out)
{
    unsigned char temp[H::OUTPUT_SIZE];
    inner.Finalize(temp);
    outer.Write(temp, sizeof(temp)).Finalize(out);
    memory_cleanse(temp, sizeof(temp));
}

#endif // ZELNO_CRYPTO_HMAC_H
