/*
 * Moves integers between byte buffers and host words through memcpy, so pointers need no
 * alignment. The little-endian functions are plain copies, which is right only on a little-endian
 * host; the big-endian ones add a byte swap. No length is passed or checked: the caller must
 * provide as many bytes as the width in the name.
 */
#ifndef ZELNO_CRYPTO_COMMON_H
#define ZELNO_CRYPTO_COMMON_H

#include <cstdint>
#include <cstring>

// Fixed-width little- and big-endian loads and stores at any alignment.
// The hash functions and ciphers read and write their words through these.

inline uint16_t ReadLE16(const unsigned char* ptr) { uint16_t x; std::memcpy(&x, ptr, 2); return x; }
inline uint32_t ReadLE32(const unsigned char* ptr) { uint32_t x; std::memcpy(&x, ptr, 4); return x; }
inline uint64_t ReadLE64(const unsigned char* ptr) { uint64_t x; std::memcpy(&x, ptr, 8); return x; }
inline void WriteLE16(unsigned char* ptr, uint16_t x) { std::memcpy(ptr, &x, 2); }
inline void WriteLE32(unsigned char* ptr, uint32_t x) { std::memcpy(ptr, &x, 4); }
inline void WriteLE64(unsigned char* ptr, uint64_t x) { std::memcpy(ptr, &x, 8); }

// On the little-endian host bytes 12 34 load as 0x3412, and the swap gives 0x1234.
inline uint16_t ReadBE16(const unsigned char* ptr) { uint16_t x; std::memcpy(&x, ptr, 2); return __builtin_bswap16(x); }
inline uint32_t ReadBE32(const unsigned char* ptr) { uint32_t x; std::memcpy(&x, ptr, 4); return __builtin_bswap32(x); }
inline uint64_t ReadBE64(const unsigned char* ptr) { uint64_t x; std::memcpy(&x, ptr, 8); return __builtin_bswap64(x); }
inline void WriteBE16(unsigned char* ptr, uint16_t x) { x = __builtin_bswap16(x); std::memcpy(ptr, &x, 2); }
inline void WriteBE32(unsigned char* ptr, uint32_t x) { x = __builtin_bswap32(x); std::memcpy(ptr, &x, 4); }
inline void WriteBE64(unsigned char* ptr, uint64_t x) { x = __builtin_bswap64(x); std::memcpy(ptr, &x, 8); }

/** Number of bits needed to represent x (0 for 0). */
inline int CountBits(uint64_t x) { return x ? 64 - __builtin_clzll(x) : 0; }

// Stops the build on other hosts, where the LE and BE functions would exchange meanings.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the loads above assume a little-endian host");

#endif // ZELNO_CRYPTO_COMMON_H
