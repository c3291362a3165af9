#ifndef ZELNO_CRYPTO_SHA256_H
#define ZELNO_CRYPTO_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

/** Streaming SHA-256 (FIPS 180-4).
 *
 *  A plain value: no heap memory, no lock, no failure path. A copy continues the
 *  computation independently of the original, so a hasher that has absorbed a
 *  common prefix (for example one 64-byte block of a keyed construction) can be
 *  kept as a midstate and copied for every message that starts with that prefix;
 *  when the prefix is a whole number of 64-byte blocks the copy holds no pending
 *  bytes and continues straight from the compressed state.
 *
 *  One object is used by one thread at a time. */
class CSHA256
{
private:
    uint32_t m_state[8];     // chaining value, host byte order
    unsigned char m_buf[64]; // bytes of the current incomplete block
    uint64_t m_bytes;        // bytes written since construction or Reset()

public:
    static constexpr size_t OUTPUT_SIZE = 32;

    CSHA256();

    /** Appends len bytes (0 allowed). Whole blocks are compressed straight from
     *  data in one transform call, without being copied. */
    CSHA256& Write(const unsigned char* data, size_t len);

    /** Writes the 32-byte digest of everything written so far. Does not reset:
     *  afterwards the object holds a padded state and must be Reset() before reuse. */
    void Finalize(unsigned char hash[OUTPUT_SIZE]);

    /** Returns to the state of a fresh object. */
    CSHA256& Reset();
};

/** Installs the fastest SHA-256 transforms that this processor and operating
 *  system support, checks them against known answers (the process stops on a
 *  mismatch), and returns the name of the set: "standard", "shani(1way,2way)",
 *  "sse4(1way),sse41(4way)" or "sse4(1way),sse41(4way),avx2(8way)".
 *  Until it runs, hashing uses the portable transforms, which give the same
 *  results, only slower. Call once at start-up, before other threads hash. */
std::string SHA256AutoDetect();

/** output[32*i .. 32*i+31] = SHA-256(SHA-256(input[64*i .. 64*i+63])) for i < blocks.
 *  blocks may be 0. output may be the same memory as input (hashing a merkle
 *  level in place); other overlaps are not allowed. */
void SHA256D64(unsigned char* output, const unsigned char* input, size_t blocks);

/** The transform sets that SHA256AutoDetect chooses between. */
enum class SHA256Implementation {
    STANDARD,    //!< portable code only
    SSE4,        //!< SSE4.1: one-way transform and a 4-way double hash
    SSE4_AVX2,   //!< SSE4 plus the AVX2 8-way double hash
    SHANI,       //!< SHA extensions: one-way transform and a 2-way double hash
};

/** The set SHA256AutoDetect picks for these processor reports: ECX of CPUID leaf 1,
 *  EBX of CPUID leaf 7 sub-leaf 0, and XCR0 (only looked at when leaf 1 reports
 *  both OSXSAVE and AVX). */
SHA256Implementation SHA256ChooseImplementation(uint32_t cpuid1_ecx, uint32_t cpuid7_ebx, uint64_t xcr0);

/** Whether this processor and operating system can run the set. */
bool SHA256ImplementationSupported(SHA256Implementation impl);

/** For tests and benchmarks: installs exactly this set (which must be supported),
 *  checks it like SHA256AutoDetect does and returns its name. The same rule
 *  holds: no other thread may hash while the set changes. */
std::string SHA256UseImplementation(SHA256Implementation impl);

/** Checks whatever transforms are installed against known answers. */
bool SHA256SelfTest();

#endif // ZELNO_CRYPTO_SHA256_H
