#ifndef ZELNO_CRYPTO_SHA256_LANES_H
#define ZELNO_CRYPTO_SHA256_LANES_H

#include <cstddef>
#include <cstdint>

// Raw SHA-256 compression for hashes of a fixed shape whose blocks the caller
// pads itself, such as one prepadded block continuing from a saved midstate.
// It runs on the transforms SHA256AutoDetect installed (crypto/sha256.h).

/** The chaining value every SHA-256 computation starts from. */
extern const uint32_t SHA256_INITIAL_STATE[8];

/** For each lane i < lanes, compresses the 64-byte block at in + i * stride into
 *  the chaining value s[8i .. 8i+7] (words in host order, any alignment). No
 *  padding is added and the lanes are independent, so groups of them go through
 *  the multi-way transform of the installed set (2-way with the SHA extensions,
 *  8-way with AVX2) and the rest one at a time. lanes may be 0; s must not
 *  overlap in. */
void SHA256TransformLanes(uint32_t* s, const unsigned char* in, size_t stride, size_t lanes);

#endif // ZELNO_CRYPTO_SHA256_LANES_H
