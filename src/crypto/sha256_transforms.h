#ifndef ZELNO_CRYPTO_SHA256_TRANSFORMS_H
#define ZELNO_CRYPTO_SHA256_TRANSFORMS_H

#include <cstddef>
#include <cstdint>

// The SHA-256 transforms behind CSHA256 and SHA256D64; internal to the SHA-256
// code. None needs any alignment of its input or output.
//
// A "transform" applies the compression function to `blocks` consecutive
// 64-byte blocks (0 allowed), updating the 8-word chaining value s in place,
// without padding. A "lanes" transform compresses one block into each of
// several independent chaining values: lane i's 8 words are s[8i .. 8i+7] and
// its block is at in + i * stride. A "D64" writes the double SHA-256 of each 64-byte input to
// the 32-byte output at the same index, and reads all its inputs before it
// writes any output, so it may run in place.
//
// The accelerated ones are compiled for their instruction sets alone and may
// only be called once the processor is known to have them.

namespace sha256 {
void Transform(uint32_t* s, const unsigned char* chunk, size_t blocks);
void TransformD64(unsigned char* out, const unsigned char* in);
} // namespace sha256

// Needs SSE4.1.
namespace sha256_sse4 {
void Transform(uint32_t* s, const unsigned char* chunk, size_t blocks);
} // namespace sha256_sse4

// Needs SSE4.1.
namespace sha256d64_sse41 {
void Transform_4way(unsigned char* out, const unsigned char* in);
} // namespace sha256d64_sse41

// Needs AVX2, with AVX state enabled by the operating system.
namespace sha256d64_avx2 {
void Transform_8way(unsigned char* out, const unsigned char* in);
} // namespace sha256d64_avx2
namespace sha256_avx2 {
void TransformLanes8(uint32_t* s, const unsigned char* in, size_t stride);
} // namespace sha256_avx2

// Need the SHA extensions and SSE4.1.
namespace sha256_shani {
void Transform(uint32_t* s, const unsigned char* chunk, size_t blocks);
void TransformLanes2(uint32_t* s, const unsigned char* in, size_t stride);
} // namespace sha256_shani
namespace sha256d64_shani {
void Transform_2way(unsigned char* out, const unsigned char* in);
} // namespace sha256d64_shani

#endif // ZELNO_CRYPTO_SHA256_TRANSFORMS_H
