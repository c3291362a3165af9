/*
 * Entry hashes the three values into one key, which Contains looks up and Insert adds. The hashing
 * runs before m_mutex is taken, so the lock covers just the set operation.
 */
#include <randomx_hasher/pow_cache.h>

#include <random.h>

#include <mutex>

namespace {

// Fills the rest of the first SHA-256 block after the nonce.
constexpr unsigned char PADDING[32] = {'R'};

} // namespace

RandomXPoWCache::RandomXPoWCache(const uint256& nonce, uint32_t slots)
{
    // Nonce and padding make 64 bytes, one whole SHA-256 block, so the copies taken in Entry start
    // with that compression already done.
    m_salted_hasher.Write(nonce.begin(), 32).Write(PADDING, sizeof(PADDING));
    m_set.setup(slots);
}

uint256 RandomXPoWCache::Entry(const uint256& block_hash, const uint256& seed, const uint256& target_limit) const
{
    uint256 entry;
    CSHA256 hasher = m_salted_hasher;
    hasher.Write(block_hash.begin(), 32).Write(seed.begin(), 32).Write(target_limit.begin(), 32).Finalize(entry.begin());
    return entry;
}

bool RandomXPoWCache::Contains(const uint256& block_hash, const uint256& seed, const uint256& target_limit) const
{
    const uint256 entry = Entry(block_hash, seed, target_limit);
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    // Passing false leaves the entry in place for later lookups.
    return m_set.contains(entry, /*erase=*/false);
}

void RandomXPoWCache::Insert(const uint256& block_hash, const uint256& seed, const uint256& target_limit)
{
    const uint256 entry = Entry(block_hash, seed, target_limit);
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    m_set.insert(entry);
}

RandomXPoWCache& GetRandomXPoWCache()
{
    static RandomXPoWCache cache(GetRandHash(), RandomXPoWCache::DEFAULT_SLOTS);
    return cache;
}
