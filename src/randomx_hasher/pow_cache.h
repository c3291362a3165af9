#ifndef ZELNO_RANDOMX_POW_CACHE_H
#define ZELNO_RANDOMX_POW_CACHE_H

#include <crypto/sha256.h>
#include <cuckoocache.h>
#include <script/sigcache.h>
#include <uint256.h>

#include <cstddef>
#include <cstdint>
#include <shared_mutex>

// Headers whose RandomX work passed in this process, so that the checks a block
// meets again (at connection, on every read from disk) cost a lookup instead of a
// light hash of tens of milliseconds.

/** A bounded set of (block hash, seed, target limit) triples whose RandomX hash
 *  was seen to meet the header's nBits under that limit. The block hash covers
 *  every header byte, nBits included, so an entry answers exactly the question
 *  the hash would. An entry is SHA-256 of a salted state (a 32-byte random nonce
 *  and 32 bytes of padding, one compression block, saved once) followed by the
 *  three values; entries mean nothing outside the process and are never stored.
 *  Only passes are ever added, and an element pushed out costs a new hash, never
 *  a wrong answer. Thread-safe: lookups share the lock, inserts take it alone. */
class RandomXPoWCache
{
public:
    /** Slots of the process's cache: 4 MiB of entries. */
    static constexpr uint32_t DEFAULT_SLOTS = uint32_t{1} << 17;

    /** A cache salted with nonce and slots slots (at least 2). */
    RandomXPoWCache(const uint256& nonce, uint32_t slots);

    /** Whether the header's work was seen to pass under seed and target_limit. */
    bool Contains(const uint256& block_hash, const uint256& seed, const uint256& target_limit) const;
    /** Remembers a header whose work passed (it may push out another). */
    void Insert(const uint256& block_hash, const uint256& seed, const uint256& target_limit);

private:
    uint256 Entry(const uint256& block_hash, const uint256& seed, const uint256& target_limit) const;

    CSHA256 m_salted_hasher;
    CuckooCache::cache<uint256, SignatureCacheHasher> m_set;
    mutable std::shared_mutex m_mutex;
};

/** The process's cache, salted with a fresh random nonce and sized on first use. */
RandomXPoWCache& GetRandomXPoWCache();

#endif // ZELNO_RANDOMX_POW_CACHE_H
