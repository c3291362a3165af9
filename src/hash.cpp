/*
 * Computes single SHA-256 digests, tag-prefixed SHA-256 writers, the HMAC-SHA512 child step and
 * MurmurHash3. TaggedHash runs during static initialization to fill the four shared writers, whose
 * absorbed prefix a copy reuses. The other functions keep no state between calls.
 */
#include <hash.h>

#include <crypto/hmac_sha512.h>

namespace {
// r must be 1 to 31, since shifting a 32-bit value by 32 is undefined.
inline uint32_t Rotl32(uint32_t x, int8_t r) { return (x << r) | (x >> (32 - r)); }
} // namespace

uint256 SHA256Uint256(const uint256& input)
{
    uint256 result;
    CSHA256().Write(input.data(), input.size()).Finalize(result.data());
    return result;
}

CHashWriter TaggedHash(const std::string& tag)
{
    unsigned char taghash[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(tag.data()), tag.size()).Finalize(taghash);
    CHashWriter writer(SER_GETHASH, 0);
    writer.write(reinterpret_cast<const char*>(taghash), sizeof(taghash));
    // Two 32-byte digests fill one 64-byte SHA-256 block, so a copied writer starts on a block
    // boundary.
    writer.write(reinterpret_cast<const char*>(taghash), sizeof(taghash));
    return writer;
}

const CHashWriter HASHER_TAPTWEAK = TaggedHash("TapTweak");
const CHashWriter HASHER_TAPSIGHASH = TaggedHash("TapSighash");
const CHashWriter HASHER_TAPLEAF = TaggedHash("TapLeaf");
const CHashWriter HASHER_TAPBRANCH = TaggedHash("TapBranch");

void ZLP32Hash(const uint256& chaincode, uint32_t nChild, unsigned char header, const unsigned char data[32], unsigned char output[64])
{
    unsigned char num[4];
    // The byte order is the same on every host: nChild 0x80000001 becomes 80 00 00 01.
    WriteBE32(num, nChild);
    CHMAC_SHA512(chaincode.data(), chaincode.size()).Write(&header, 1).Write(data, 32).Write(num, 4).Finalize(output);
}

uint32_t MurmurHash3(uint32_t nHashSeed, Span<const unsigned char> vDataToHash)
{
    uint32_t h1 = nHashSeed;
    const uint32_t c1 = 0xcc9e2d51;
    const uint32_t c2 = 0x1b873593;

    const size_t nblocks = vDataToHash.size() / 4;
    for (size_t i = 0; i < nblocks; ++i) {
        uint32_t k1 = ReadLE32(vDataToHash.data() + 4 * i);
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = Rotl32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }

    const unsigned char* tail = vDataToHash.data() + nblocks * 4;
    uint32_t k1 = 0;
    // Seven bytes make one block and leave 7 & 3 = 3 for the tail. The cases fall through to
    // gather them little-endian, so 01 02 03 gives k1 = 0x030201, mixed once in case 1.
    switch (vDataToHash.size() & 3) {
    case 3:
        k1 ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k1 ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    // Final mix, with the length taken modulo 2^32.
    h1 ^= uint32_t(vDataToHash.size());
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6b;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35;
    h1 ^= h1 >> 16;
    return h1;
}
