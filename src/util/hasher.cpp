/*
 * Draws the random keys of the salted hash functors and runs SipHash over byte strings; two
 * functor objects therefore hash the same input differently.
 */
#include <util/hasher.h>

#include <crypto/common.h>
#include <random.h>

#include <limits>

namespace {
uint64_t RandomKey() { return GetRand(std::numeric_limits<uint64_t>::max()); }

uint64_t RandomKeyFromBytes()
{
    // Eight random bytes read as one little-endian integer, so any 64-bit value can come out.
    unsigned char bytes[8];
    GetRandBytes(bytes, sizeof(bytes));
    return ReadLE64(bytes);
}
} // namespace

SaltedTxidHasher::SaltedTxidHasher() : k0(RandomKey()), k1(RandomKey()) {}

SaltedOutpointHasher::SaltedOutpointHasher() : k0(RandomKey()), k1(RandomKey()) {}

SaltedSipHasher::SaltedSipHasher() : m_k0(RandomKey()), m_k1(RandomKey()) {}

size_t SaltedSipHasher::operator()(Span<const unsigned char> script) const
{
    // A new hasher per call keeps results independent of earlier calls.
    return CSipHasher(m_k0, m_k1).Write(script.data(), script.size()).Finalize();
}

ByteVectorHash::ByteVectorHash() : m_k0(RandomKeyFromBytes()), m_k1(RandomKeyFromBytes()) {}

size_t ByteVectorHash::operator()(const std::vector<unsigned char>& input) const
{
    return CSipHasher(m_k0, m_k1).Write(input.data(), input.size()).Finalize();
}
