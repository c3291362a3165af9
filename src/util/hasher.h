#ifndef ZELNO_UTIL_HASHER_H
#define ZELNO_UTIL_HASHER_H

#include <crypto/siphash.h>
#include <span.h>
#include <uint256.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Hash functors for hash tables keyed by data a peer chooses. Each functor object
// draws its own random SipHash keys when it is made, so nobody outside can predict
// which entries collide. Immutable afterwards: any number of threads may use one.

/** Transaction ids and witness ids. */
class SaltedTxidHasher
{
    const uint64_t k0, k1;

public:
    SaltedTxidHasher();
    size_t operator()(const uint256& txid) const { return SipHashUint256(k0, k1, txid); }
};

/** Outpoints: anything with a uint256 `hash` and a 32-bit output index `n`. */
class SaltedOutpointHasher
{
    const uint64_t k0, k1;

public:
    SaltedOutpointHasher();
    template <typename OutPoint>
    size_t operator()(const OutPoint& id) const noexcept
    {
        return SipHashUint256Extra(k0, k1, id.hash, id.n);
    }
};

/** Byte strings (the wallet's maps keyed by key ids). */
class SaltedSipHasher
{
    const uint64_t m_k0, m_k1;

public:
    SaltedSipHasher();
    size_t operator()(Span<const unsigned char> script) const;
};

/** Byte vectors (the element sets of block filters); keys span the full 64 bits. */
class ByteVectorHash
{
    const uint64_t m_k0, m_k1;

public:
    ByteVectorHash();
    size_t operator()(const std::vector<unsigned char>& input) const;
};

#endif // ZELNO_UTIL_HASHER_H
