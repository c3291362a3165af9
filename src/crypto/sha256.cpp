/*
 * Computes SHA-256 as a streaming hash, as double hashes of 64-byte inputs and as single blocks
 * over many independent states, with transforms picked for the CPU at run time. SHA256AutoDetect
 * reads the CPU's feature bits, chooses an implementation and has SHA256UseImplementation fill a
 * set of global function pointers, which are then self-tested. The hashing functions call through
 * these pointers. A null pointer means that batch width is absent, so the batch functions go from
 * wide to narrow and leave the remainder to the one-way transform, which is set from the start.
 */
#include <crypto/sha256.h>
#include <crypto/sha256_lanes.h>

#include <crypto/common.h>
#include <crypto/sha256_rounds.h>
#include <crypto/sha256_transforms.h>

#include <cassert>
#include <cpuid.h>
#include <cstring>

namespace sha256 {

// Folds consecutive blocks into s one after another, each starting from the state the previous one
// left. With blocks = 0, s stays as it is.
void Transform(uint32_t* s, const unsigned char* chunk, size_t blocks)
{
    for (; blocks; --blocks, chunk += 64) {
        uint32_t w[16];
        for (size_t i = 0; i < 16; ++i) w[i] = ReadBE32(chunk + 4 * i);
        uint32_t st[8];
        // The rounds work on a copy because the state from before the block must be added to their
        // result.
        std::memcpy(st, s, sizeof(st));
        sha256_rounds::Compress(st, w);
        for (size_t i = 0; i < 8; ++i) s[i] += st[i];
    }
}

namespace {
// Supplies DoubleSha64 with a word type and big-endian loading and storing for a single input at a
// time.
struct OneLane {
    using W = uint32_t;
    static SHA256_INLINE void Load(const unsigned char* in, W (&w)[16])
    {
        for (size_t i = 0; i < 16; ++i) w[i] = ReadBE32(in + 4 * i);
    }
    static SHA256_INLINE void Store(unsigned char* out, const W (&s)[8])
    {
        for (size_t i = 0; i < 8; ++i) WriteBE32(out + 4 * i, s[i]);
    }
};
} // namespace

void TransformD64(unsigned char* out, const unsigned char* in)
{
    sha256_rounds::DoubleSha64<OneLane>(out, in);
}

} // namespace sha256

namespace {

using TransformType = void (*)(uint32_t*, const unsigned char*, size_t);
using TransformD64Type = void (*)(unsigned char*, const unsigned char*);
using TransformLanesType = void (*)(uint32_t*, const unsigned char*, size_t);

// Written only by SHA256AutoDetect (or the test hook) before other threads hash.
TransformType Transform = sha256::Transform;
TransformD64Type TransformD64 = sha256::TransformD64;
// The wider variants take their inputs back to back and write 32 bytes for each. They stay null
// unless the chosen implementation has them, so they must be tested before a call.
TransformD64Type TransformD64_2way = nullptr;
TransformD64Type TransformD64_4way = nullptr;
TransformD64Type TransformD64_8way = nullptr;
// Unlike the D64 variants, these advance 2 or 8 separate states by one block each, without adding
// any padding.
TransformLanesType TransformLanes2 = nullptr;
TransformLanesType TransformLanes8 = nullptr;

// 64 bytes are enough, since Finalize asks for at most 1 + 63.
const unsigned char pad[64] = {0x80};

/** Double SHA-256 of a 64-byte input by three calls of a one-way transform. */
template <TransformType tr>
void TransformD64Wrapper(unsigned char* out, const unsigned char* in)
{
    // The input fills its block exactly, so the padding is a block of its own. Its last two bytes,
    // 0x0200, are the length of 512 bits.
    static const unsigned char padding1[64] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00};
    uint32_t s[8];
    std::memcpy(s, sha256_rounds::INIT, sizeof(s));
    tr(s, in, 1);
    tr(s, padding1, 1);

    // The second hash covers the 32-byte digest, which fits one block together with its padding:
    // 0x80 at byte 32, zeros, and the length of 256 bits in the last 8 bytes.
    unsigned char second[64] = {};
    for (size_t i = 0; i < 8; ++i) WriteBE32(second + 4 * i, s[i]);
    second[32] = 0x80;
    WriteBE64(second + 56, 256);

    std::memcpy(s, sha256_rounds::INIT, sizeof(s));
    tr(s, second, 1);
    for (size_t i = 0; i < 8; ++i) WriteBE32(out + 4 * i, s[i]);
}

// Checks whatever the function pointers hold at the moment against known answers and stops at the
// first mismatch. Absent widths are skipped, so a pass speaks only for the installed set.
bool SelfTest()
{
    // A byte in front of the text, so every transform reads unaligned input.
    static const unsigned char data[] = "-"
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. "
        "Et molestie ac feugiat sed lectus vestibulum mattis ullamcorper. Morbi blandit cursus risus at ultrices mi tempus imperdiet nulla. "
        "Nunc congue nisi vita suscipit tellus mauris. Imperdiet proin fermentum leo vel orci. Massa tempor nec feugiat nisl pretium fusce id velit. "
        "Telus in metus vulputate eu scelerisque felis. Mi tempus imperdiet nulla malesuada pellentesque. Tristique magna sit.";
    static_assert(sizeof(data) == 1 + 512 + 1);
    // The chaining value after the first i blocks of the text, unpadded.
    static const uint32_t result[9][8] = {
        {0x6a09e667ul, 0xbb67ae85ul, 0x3c6ef372ul, 0xa54ff53aul, 0x510e527ful, 0x9b05688cul, 0x1f83d9abul, 0x5be0cd19ul},
        {0x91f8ec6bul, 0x4da10fe3ul, 0x1c9c292cul, 0x45e18185ul, 0x435cc111ul, 0x3ca26f09ul, 0xeb954caeul, 0x402a7069ul},
        {0xcabea5acul, 0x374fb97cul, 0x182ad996ul, 0x7bd69cbful, 0x450ff900ul, 0xc1d2be8aul, 0x6a41d505ul, 0xe6212dc3ul},
        {0xbcff09d6ul, 0x3e76f36eul, 0x3ecb2501ul, 0x78866e97ul, 0xe1c1e2fdul, 0x32f4eafful, 0x8aa6c4e5ul, 0xdfc024bcul},
        {0xa08c5d94ul, 0x0a862f93ul, 0x6b7f2f40ul, 0x8f9fae76ul, 0x6d40439ful, 0x79dcee0cul, 0x3e39ff3aul, 0xdc3bdbb1ul},
        {0x216a0895ul, 0x9f1a3662ul, 0xe99946f9ul, 0x87ba4364ul, 0x0fb5db2cul, 0x12bed3d3ul, 0x6689c0c7ul, 0x292f1b04ul},
        {0xca3067f8ul, 0xbc8c2656ul, 0x37cb7e0dul, 0x9b6b8b0ful, 0x46dc380bul, 0xf1287f57ul, 0xc42e4b23ul, 0x3fefe94dul},
        {0x3e4c4039ul, 0xbb6fca8cul, 0x6f27d2f7ul, 0x301e44a4ul, 0x8352ba14ul, 0x5769ce37ul, 0x48a1155ful, 0xc0e1c4c6ul},
        {0xfe2fa9ddul, 0x69d0862bul, 0x1ae0db23ul, 0x471f9244ul, 0xf55c0145ul, 0xc30f9c3bul, 0x40a84ea0ul, 0x5b8a266cul},
    };
    // The double SHA-256 of each 64-byte block of the text.
    static const unsigned char result_d64[256] = {
        0x09, 0x3a, 0xc4, 0xd0, 0x0f, 0xf7, 0x57, 0xe1, 0x72, 0x85, 0x79, 0x42, 0xfe, 0xe7, 0xe0, 0xa0,
        0xfc, 0x52, 0xd7, 0xdb, 0x07, 0x63, 0x45, 0xfb, 0x53, 0x14, 0x7d, 0x17, 0x22, 0x86, 0xf0, 0x52,
        0x48, 0xb6, 0x11, 0x9e, 0x6e, 0x48, 0x81, 0x6d, 0xcc, 0x57, 0x1f, 0xb2, 0x97, 0xa8, 0xd5, 0x25,
        0x9b, 0x82, 0xaa, 0x89, 0xe2, 0xfd, 0x2d, 0x56, 0xe8, 0x28, 0x83, 0x0b, 0xe2, 0xfa, 0x53, 0xb7,
        0xd6, 0x6b, 0x07, 0x85, 0x83, 0xb0, 0x10, 0xa2, 0xf5, 0x51, 0x3c, 0xf9, 0x60, 0x03, 0xab, 0x45,
        0x6c, 0x15, 0x6e, 0xef, 0xb5, 0xac, 0x3e, 0x6c, 0xdf, 0xb4, 0x92, 0x22, 0x2d, 0xce, 0xbf, 0x3e,
        0xe9, 0xe5, 0xf6, 0x29, 0x0e, 0x01, 0x4f, 0xd2, 0xd4, 0x45, 0x65, 0xb3, 0xbb, 0xf2, 0x4c, 0x16,
        0x37, 0x50, 0x3c, 0x6e, 0x49, 0x8c, 0x5a, 0x89, 0x2b, 0x1b, 0xab, 0xc4, 0x37, 0xd1, 0x46, 0xe9,
        0x3d, 0x0e, 0x85, 0xa2, 0x50, 0x73, 0xa1, 0x5e, 0x54, 0x37, 0xd7, 0x94, 0x17, 0x56, 0xc2, 0xd8,
        0xe5, 0x9f, 0xed, 0x4e, 0xae, 0x15, 0x42, 0x06, 0x0d, 0x74, 0x74, 0x5e, 0x24, 0x30, 0xce, 0xd1,
        0x9e, 0x50, 0xa3, 0x9a, 0xb8, 0xf0, 0x4a, 0x57, 0x69, 0x78, 0x67, 0x12, 0x84, 0x58, 0xbe, 0xc7,
        0x36, 0xaa, 0xee, 0x7c, 0x64, 0xa3, 0x76, 0xec, 0xff, 0x55, 0x41, 0x00, 0x2a, 0x44, 0x68, 0x4d,
        0xb6, 0x53, 0x9e, 0x1c, 0x95, 0xb7, 0xca, 0xdc, 0x7f, 0x7d, 0x74, 0x27, 0x5c, 0x8e, 0xa6, 0x84,
        0xb5, 0xac, 0x87, 0xa9, 0xf3, 0xff, 0x75, 0xf2, 0x34, 0xcd, 0x1a, 0x3b, 0x82, 0x2c, 0x2b, 0x4e,
        0x6a, 0x46, 0x30, 0xa6, 0x89, 0x86, 0x23, 0xac, 0xf8, 0xa5, 0x15, 0xe9, 0x0a, 0xaa, 0x1e, 0x9a,
        0xd7, 0x93, 0x6b, 0x28, 0xe4, 0x3b, 0xfd, 0x59, 0xc6, 0xed, 0x7c, 0x5f, 0xa5, 0x41, 0xcb, 0x51,
    };
    const unsigned char* text = data + 1;

    // i = 0 checks that no blocks leave the state alone; the larger counts check that a transform
    // carries its state from block to block within one call.
    for (size_t i = 0; i <= 8; ++i) {
        uint32_t state[8];
        std::memcpy(state, sha256_rounds::INIT, sizeof(state));
        Transform(state, text, i);
        if (std::memcmp(state, result[i], sizeof(state))) return false;
    }

    unsigned char out[256];
    // Each variant is compared over 32 bytes per input it takes, so all of them share one table:
    // the 4-way one must match its first 128 bytes.
    TransformD64(out, text);
    if (std::memcmp(out, result_d64, 32)) return false;
    if (TransformD64_2way) {
        TransformD64_2way(out, text);
        if (std::memcmp(out, result_d64, 64)) return false;
    }
    if (TransformD64_4way) {
        TransformD64_4way(out, text);
        if (std::memcmp(out, result_d64, 128)) return false;
    }
    if (TransformD64_8way) {
        TransformD64_8way(out, text);
        if (std::memcmp(out, result_d64, 256)) return false;
    }

    // Lane i continues from the chaining value after i blocks with block i and
    // must reach the one after i + 1: a transform that mixes up lanes fails.
    uint32_t lanes[8][8];
    // The table has nine rows and lanes has eight, so this copies rows 0..7; the comparison below
    // starts at row 1 and covers rows 1..8.
    std::memcpy(lanes, result, sizeof(lanes));
    // Goes through the dispatcher, so the widths installed decide the split: one 8-lane call, four
    // 2-lane calls or eight single blocks.
    SHA256TransformLanes(&lanes[0][0], text, 64, 8);
    if (std::memcmp(lanes, result[1], sizeof(lanes))) return false;
    return true;
}

// CPUID leaf 1 ECX bits
constexpr uint32_t CPUID1_SSE41 = 1u << 19;
constexpr uint32_t CPUID1_OSXSAVE = 1u << 27;
constexpr uint32_t CPUID1_AVX = 1u << 28;
// CPUID leaf 7 sub-leaf 0 EBX bits
constexpr uint32_t CPUID7_AVX2 = 1u << 5;
constexpr uint32_t CPUID7_SHA = 1u << 29;

// The zero defaults mean "feature absent", so if CPUID cannot be read the choice falls to
// STANDARD.
struct CpuReport {
    uint32_t cpuid1_ecx{0};
    uint32_t cpuid7_ebx{0};
    uint64_t xcr0{0};
};

CpuReport ReadCpu()
{
    CpuReport r;
    unsigned int eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return r;
    r.cpuid1_ecx = ecx;
    // XGETBV faults unless the OS has enabled it, which OSXSAVE reports.
    if ((ecx & CPUID1_OSXSAVE) && (ecx & CPUID1_AVX)) {
        uint32_t lo, hi;
        // With ECX = 0 this reads XCR0, the mask of register states the OS saves, in two 32-bit
        // halves.
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        r.xcr0 = (uint64_t{hi} << 32) | lo;
    }
    // Leaf 7 is only looked at when SSE4.1 is there. __get_cpuid_count checks that the
    // leaf exists; an absent leaf would otherwise return another leaf's bits.
    if ((ecx & CPUID1_SSE41) && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) r.cpuid7_ebx = ebx;
    return r;
}

// A CPU can offer AVX while the OS does not preserve the wider registers, so both sides are asked.
// An xcr0 of 7 passes; 3 has only the XMM bit of the two and fails.
bool OsSupportsAvx(uint32_t cpuid1_ecx, uint64_t xcr0)
{
    // XMM and YMM state both enabled.
    return (cpuid1_ecx & CPUID1_OSXSAVE) && (cpuid1_ecx & CPUID1_AVX) && (xcr0 & 6) == 6;
}

} // namespace

// Works on the raw register values alone, so a choice can be computed for any CPU, not just the
// running one. SSE4.1 is required for everything but STANDARD, and the SHA extensions are
// preferred even when AVX2 is there too.
SHA256Implementation SHA256ChooseImplementation(uint32_t cpuid1_ecx, uint32_t cpuid7_ebx, uint64_t xcr0)
{
    if (!(cpuid1_ecx & CPUID1_SSE41)) return SHA256Implementation::STANDARD;
    if (cpuid7_ebx & CPUID7_SHA) return SHA256Implementation::SHANI;
    if ((cpuid7_ebx & CPUID7_AVX2) && OsSupportsAvx(cpuid1_ecx, xcr0)) return SHA256Implementation::SSE4_AVX2;
    return SHA256Implementation::SSE4;
}

// Asks the running CPU. Its conditions must stay in step with SHA256ChooseImplementation: a choice
// refused here would fail the assertion in SHA256UseImplementation.
bool SHA256ImplementationSupported(SHA256Implementation impl)
{
    const CpuReport cpu = ReadCpu();
    const bool sse41 = cpu.cpuid1_ecx & CPUID1_SSE41;
    switch (impl) {
    case SHA256Implementation::STANDARD: return true;
    case SHA256Implementation::SSE4: return sse41;
    case SHA256Implementation::SSE4_AVX2: return sse41 && (cpu.cpuid7_ebx & CPUID7_AVX2) && OsSupportsAvx(cpu.cpuid1_ecx, cpu.xcr0);
    case SHA256Implementation::SHANI: return sse41 && (cpu.cpuid7_ebx & CPUID7_SHA);
    }
    // Reached only by a value that is none of the enumerators.
    return false;
}

// Installs impl, which the running CPU must support, and returns a name listing the widths in use.
std::string SHA256UseImplementation(SHA256Implementation impl)
{
    assert(SHA256ImplementationSupported(impl));
    std::string name;
    // Everything goes back to the defaults first, so that no pointer of an earlier choice
    // survives: going from SSE4_AVX2 to SHANI would otherwise keep the 8-way functions.
    Transform = sha256::Transform;
    TransformD64 = sha256::TransformD64;
    TransformD64_2way = TransformD64_4way = TransformD64_8way = nullptr;
    TransformLanes2 = TransformLanes8 = nullptr;
    switch (impl) {
    case SHA256Implementation::STANDARD:
        name = "standard";
        break;
    case SHA256Implementation::SHANI:
        Transform = sha256_shani::Transform;
        // There is no separate one-way double hash for this case, so it is assembled from three
        // calls of the one-way transform.
        TransformD64 = TransformD64Wrapper<sha256_shani::Transform>;
        TransformD64_2way = sha256d64_shani::Transform_2way;
        TransformLanes2 = sha256_shani::TransformLanes2;
        name = "shani(1way,2way)";
        break;
    // The two cases share the one-way and 4-way functions; AVX2 only adds the 8-way ones on top.
    case SHA256Implementation::SSE4:
    case SHA256Implementation::SSE4_AVX2:
        Transform = sha256_sse4::Transform;
        TransformD64 = TransformD64Wrapper<sha256_sse4::Transform>;
        TransformD64_4way = sha256d64_sse41::Transform_4way;
        name = "sse4(1way),sse41(4way)";
        if (impl == SHA256Implementation::SSE4_AVX2) {
            TransformD64_8way = sha256d64_avx2::Transform_8way;
            TransformLanes8 = sha256_avx2::TransformLanes8;
            name += ",avx2(8way)";
        }
        break;
    }
    // Has to come after the assignments, because the test calls through the pointers just set.
    assert(SelfTest());
    return name;
}

std::string SHA256AutoDetect()
{
    const CpuReport cpu = ReadCpu();
    return SHA256UseImplementation(SHA256ChooseImplementation(cpu.cpuid1_ecx, cpu.cpuid7_ebx, cpu.xcr0));
}

bool SHA256SelfTest()
{
    return SelfTest();
}

CSHA256::CSHA256()
{
    Reset();
}

CSHA256& CSHA256::Reset()
{
    std::memcpy(m_state, sha256_rounds::INIT, sizeof(m_state));
    // m_buf need not be cleared: m_bytes % 64 tells how much of it counts, and that is now zero.
    m_bytes = 0;
    return *this;
}

// Tops up a partly filled buffer, then hashes whole blocks straight from data, then keeps the
// tail. With 50 bytes waiting and len = 100, 14 bytes complete the buffer, 64 are hashed in place
// and 22 are stored.
CSHA256& CSHA256::Write(const unsigned char* data, size_t len)
{
    size_t waiting = m_bytes % 64;
    // Skipped when the new bytes cannot complete the block; len is then below 64 too, and the
    // bytes are simply appended at the end.
    if (waiting && waiting + len >= 64) {
        std::memcpy(m_buf + waiting, data, 64 - waiting);
        m_bytes += 64 - waiting;
        data += 64 - waiting;
        len -= 64 - waiting;
        Transform(m_state, m_buf, 1);
        // The buffer has been consumed, so the tail must go to its front.
        waiting = 0;
    }
    if (len >= 64) {
        const size_t blocks = len / 64;
        Transform(m_state, data, blocks);
        m_bytes += 64 * blocks;
        data += 64 * blocks;
        len -= 64 * blocks;
    }
    // Keeps memcpy from being called for an empty tail, for instance when a caller passes a null
    // pointer with len = 0.
    if (len) {
        std::memcpy(m_buf + waiting, data, len);
        m_bytes += len;
    }
    return *this;
}

void CSHA256::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    unsigned char sizedesc[8];
    // The length must be fixed before the padding goes in, because Write counts padding bytes as
    // well. It is in bits, modulo 2^64.
    WriteBE64(sizedesc, m_bytes << 3);
    // Fills up to 56 mod 64, so that the 8 length bytes end a block and Write hashes it at once.
    // 55 waiting bytes get 1 byte; 56 get 64, which takes a second block.
    Write(pad, 1 + ((119 - (m_bytes % 64)) % 64));
    Write(sizedesc, 8);
    for (size_t i = 0; i < 8; ++i) WriteBE32(hash + 4 * i, m_state[i]);
}

const uint32_t SHA256_INITIAL_STATE[8] = {
    sha256_rounds::INIT[0], sha256_rounds::INIT[1], sha256_rounds::INIT[2], sha256_rounds::INIT[3],
    sha256_rounds::INIT[4], sha256_rounds::INIT[5], sha256_rounds::INIT[6], sha256_rounds::INIT[7],
};

// Lane i owns the eight words at s + 8 * i and reads the 64 bytes at in + i * stride. With the
// 8-lane function alone installed, 11 lanes take one wide call and three single ones; zero lanes
// do nothing.
void SHA256TransformLanes(uint32_t* s, const unsigned char* in, size_t stride, size_t lanes)
{
    if (TransformLanes8) {
        for (; lanes >= 8; lanes -= 8, s += 64, in += 8 * stride) TransformLanes8(s, in, stride);
    }
    if (TransformLanes2) {
        for (; lanes >= 2; lanes -= 2, s += 16, in += 2 * stride) TransformLanes2(s, in, stride);
    }
    for (; lanes; --lanes, s += 8, in += stride) Transform(s, in, 1);
}

// Hashes each 64-byte input twice into 32 bytes, so output advances half as fast as input. With
// the 8-way and 4-way functions installed, 15 blocks are split into 8, 4 and three single ones.
void SHA256D64(unsigned char* output, const unsigned char* input, size_t blocks)
{
    if (TransformD64_8way) {
        for (; blocks >= 8; blocks -= 8, output += 256, input += 512) TransformD64_8way(output, input);
    }
    if (TransformD64_4way) {
        for (; blocks >= 4; blocks -= 4, output += 128, input += 256) TransformD64_4way(output, input);
    }
    if (TransformD64_2way) {
        for (; blocks >= 2; blocks -= 2, output += 64, input += 128) TransformD64_2way(output, input);
    }
    for (; blocks; --blocks, output += 32, input += 64) TransformD64(output, input);
}
