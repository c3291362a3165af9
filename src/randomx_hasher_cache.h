#ifndef ZELNO_RANDOMX_HASHER_CACHE_H
#define ZELNO_RANDOMX_HASHER_CACHE_H

#include <uint256.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

/** Up to CAPACITY RandomX hashers, one per seed, for one thread.
 *
 *  Building a hasher fills a 256 MiB cache (about a second), so hashers are kept
 *  for the seeds used last. Two are kept so that headers on both sides of a seed
 *  change (or a peer alternating between two epochs) never force a rebuild; the
 *  least recently used one goes when a third seed arrives.
 *
 *  Hasher is built as Hasher(key, key_len) from the seed's 32 bytes as stored and
 *  must offer IsValid(). Not thread-safe: each thread has its own cache. */
template <typename Hasher>
class RandomXHasherCache
{
public:
    static constexpr size_t CAPACITY = 2;

    /** The hasher for seed, which becomes the most recently used: a kept one, or
     *  a new one that replaces the least recently used when CAPACITY are kept.
     *  Null when the new hasher is invalid; it is then dropped and the kept
     *  hashers stay as they were. The pointer lives until the next call. */
    Hasher* Get(const uint256& seed)
    {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].seed == seed) {
                // Move it to the front, keeping the order of the others.
                for (size_t j = i; j > 0; --j) std::swap(m_entries[j], m_entries[j - 1]);
                return m_entries.front().hasher.get();
            }
        }
        auto hasher = std::make_unique<Hasher>(seed.data(), seed.size());
        if (!hasher->IsValid()) return nullptr;
        if (m_entries.size() == CAPACITY) m_entries.pop_back();
        m_entries.insert(m_entries.begin(), Entry{seed, std::move(hasher)});
        return m_entries.front().hasher.get();
    }

    /** Number of hashers kept. */
    size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        uint256 seed;
        std::unique_ptr<Hasher> hasher;
    };
    /** Most recently used first. */
    std::vector<Entry> m_entries;
};

#endif // ZELNO_RANDOMX_HASHER_CACHE_H
