#ifndef ZELNO_RANDOMX_HASHER_CACHE_H
#define ZELNO_RANDOMX_HASHER_CACHE_H

#include <uint256.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/** The RandomX caches of the whole process, at most CAPACITY seeds, and the
 *  machines that hash over them.
 *
 *  A cache costs 256 MiB and a second to fill, a machine 2 MiB, so the process
 *  keeps one cache per seed for the seeds used last and gives every thread that
 *  hashes a machine of its own over the shared cache. Two are kept so that headers
 *  on both sides of a seed change (a peer alternating between two epochs) never
 *  force a refill; the least recently used goes when a third seed arrives. Its
 *  memory is given back before the new one is filled, so no more than two caches
 *  are ever filled at once (a machine that is hashing on the released cache keeps
 *  it until the hash ends). Only one cache is filled at a time; a thread asking for
 *  a kept seed meanwhile is served at once.
 *
 *  Cache is made as std::make_unique<Cache>() and must offer IsAllocated() and
 *  Fill(key, key_len) (the seed's 32 bytes as stored); Hasher is made as
 *  Hasher(std::shared_ptr<const Cache>) and must offer IsValid(). A failed build
 *  leaves the cache set usable: an allocation that fails keeps every kept cache, a
 *  fill that fails keeps the one not released for it.
 *
 *  Thread-safe. Idle machines are kept with their cache and go with it. */
template <typename Cache, typename Hasher>
class RandomXHasherCache
{
public:
    static constexpr size_t CAPACITY = 2;

    /** A machine lent to one thread: use it, then let it go (the destructor hands it
     *  back). It keeps its cache alive even when the set releases that cache. Must
     *  not outlive the set. */
    class Lease
    {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&& other) noexcept
        {
            Return();
            m_owner = other.m_owner;
            m_cache = std::move(other.m_cache);
            m_hasher = std::move(other.m_hasher);
            return *this;
        }
        ~Lease() { Return(); }

        explicit operator bool() const { return m_hasher != nullptr; }
        Hasher& operator*() const { return *m_hasher; }
        Hasher* operator->() const { return m_hasher.get(); }

    private:
        friend class RandomXHasherCache;
        Lease(RandomXHasherCache* owner, std::shared_ptr<const Cache> cache, std::unique_ptr<Hasher> hasher)
            : m_owner{owner}, m_cache{std::move(cache)}, m_hasher{std::move(hasher)} {}

        void Return()
        {
            if (m_owner && m_hasher) m_owner->Return(std::move(m_cache), std::move(m_hasher));
            m_cache.reset();
            m_hasher.reset();
        }

        RandomXHasherCache* m_owner{nullptr};
        std::shared_ptr<const Cache> m_cache;
        std::unique_ptr<Hasher> m_hasher;
    };

    RandomXHasherCache() = default;
    RandomXHasherCache(const RandomXHasherCache&) = delete;
    RandomXHasherCache& operator=(const RandomXHasherCache&) = delete;

    /** A machine over the cache of seed, which becomes the most recently used: a
     *  kept cache, or one filled now (see above). Empty when no cache or machine can
     *  be made; the set then stays usable. */
    Lease Get(const uint256& seed)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (Entry* entry = Find(seed)) return LeaseFrom(*entry, lock);
            if (!m_filling) break;
            m_filled.wait(lock);
        }
        // This thread fills; others asking for a seed not kept wait for it.
        m_filling = true;
        ++m_builds;
        lock.unlock();
        std::shared_ptr<const Cache> cache;
        try {
            cache = Build(seed);
        } catch (...) {
            Filled(lock, nullptr, seed);
            throw;
        }
        if (!cache) {
            Filled(lock, nullptr, seed);
            return {};
        }
        Filled(lock, cache, seed);
        return LeaseFrom(m_entries.front(), lock);
    }

    /** A machine over the kept cache of seed, which becomes the most recently used;
     *  empty when that cache is not kept (or no machine can be made). Never fills
     *  a cache and never waits for a fill: for callers that must not take the
     *  second a fill costs. */
    Lease GetKept(const uint256& seed)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (Entry* entry = Find(seed)) return LeaseFrom(*entry, lock);
        return {};
    }

    /** The seeds kept, most recently used first. */
    std::vector<uint256> Seeds() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint256> seeds;
        for (const Entry& e : m_entries) seeds.push_back(e.seed);
        return seeds;
    }

    /** Caches this set began to build (allocate and fill), failed ones included. */
    uint64_t Builds() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_builds;
    }

    /** Machines kept idle over the cache of seed (0 when not kept). */
    size_t IdleHashers(const uint256& seed) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& e : m_entries) {
            if (e.seed == seed) return e.idle.size();
        }
        return 0;
    }

private:
    struct Entry {
        uint256 seed;
        std::shared_ptr<const Cache> cache;
        std::vector<std::unique_ptr<Hasher>> idle;
    };

    Entry* Find(const uint256& seed)
    {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].seed != seed) continue;
            std::rotate(m_entries.begin(), m_entries.begin() + i, m_entries.begin() + i + 1);
            return &m_entries.front();
        }
        return nullptr;
    }

    /** Takes an idle machine of entry or makes one (unlocked: it takes a moment). */
    Lease LeaseFrom(Entry& entry, std::unique_lock<std::mutex>& lock)
    {
        std::shared_ptr<const Cache> cache = entry.cache;
        std::unique_ptr<Hasher> hasher;
        if (!entry.idle.empty()) {
            hasher = std::move(entry.idle.back());
            entry.idle.pop_back();
        }
        lock.unlock();
        if (!hasher) {
            hasher = std::make_unique<Hasher>(cache);
            if (!hasher->IsValid()) return {};
        }
        return Lease(this, std::move(cache), std::move(hasher));
    }

    /** Allocates, releases the least recently used cache when CAPACITY are kept,
     *  then fills. Called unlocked by the one filling thread. */
    std::shared_ptr<const Cache> Build(const uint256& seed)
    {
        auto cache = std::make_unique<Cache>();
        if (!cache->IsAllocated()) return nullptr;
        Entry released;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_entries.size() == CAPACITY) {
                released = std::move(m_entries.back());
                m_entries.pop_back();
            }
        }
        // Its idle machines, then (unless a lease still hashes on it) the cache.
        released = Entry{};
        if (!cache->Fill(seed.data(), seed.size())) return nullptr;
        return std::shared_ptr<const Cache>(std::move(cache));
    }

    /** Ends a fill, keeping cache (when not null) as the most recently used, and
     *  wakes the waiting threads. Leaves lock locked. */
    void Filled(std::unique_lock<std::mutex>& lock, std::shared_ptr<const Cache> cache, const uint256& seed)
    {
        lock.lock();
        m_filling = false;
        if (cache) m_entries.insert(m_entries.begin(), Entry{seed, std::move(cache), {}});
        m_filled.notify_all();
    }

    /** Keeps a lent machine idle when its cache is still kept; otherwise drops it,
     *  and with it maybe the last hold on a released cache. */
    void Return(std::shared_ptr<const Cache> cache, std::unique_ptr<Hasher> hasher)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (Entry& e : m_entries) {
                if (e.cache != cache) continue;
                e.idle.push_back(std::move(hasher));
                return;
            }
        }
        hasher.reset();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_filled;
    bool m_filling{false};
    uint64_t m_builds{0};
    /** Most recently used first. */
    std::vector<Entry> m_entries;
};

#endif // ZELNO_RANDOMX_HASHER_CACHE_H
