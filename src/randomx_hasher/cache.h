#ifndef ZELNO_RANDOMX_HASHER_CACHE_H
#define ZELNO_RANDOMX_HASHER_CACHE_H

#include <uint256.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

/** The RandomX caches of the whole process, at most CAPACITY seeds, and the
 *  machines that hash over them.
 *
 *  A cache costs 256 MiB and a second to fill, a machine 2 MiB, so the process
 *  keeps one cache per seed for the seeds used last and gives every thread that
 *  hashes a machine of its own over the shared cache. Two are kept so that headers
 *  on both sides of a seed change (a peer alternating between two epochs) never
 *  force a refill; the least recently used goes when a third seed's fill ends, so
 *  that both kept seeds serve while it fills: at most CAPACITY filled caches are
 *  kept plus the one being filled (a machine that is hashing on a released cache
 *  keeps it until the hash ends). Only one cache is filled at a time; a thread
 *  asking for a kept seed meanwhile is served at once.
 *
 *  Prefetch fills a seed on a thread of the set's own, so that the first thread
 *  to need it finds it kept (or waits only for the rest of the fill).
 *
 *  Cache is made as std::make_unique<Cache>() and must offer IsAllocated() and
 *  Fill(key, key_len) (the seed's 32 bytes as stored); Hasher is made as
 *  Hasher(std::shared_ptr<const Cache>) and must offer IsValid(). A failed build
 *  leaves the cache set usable and every kept cache kept.
 *
 *  Thread-safe. Idle machines are kept with their cache and go with it. The
 *  destructor waits for a prefetch under way. */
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
    ~RandomXHasherCache()
    {
        std::thread prefetcher;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queued.reset();
            prefetcher = std::move(m_prefetcher);
        }
        if (prefetcher.joinable()) prefetcher.join();
    }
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
        m_filling = seed;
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
        if (Entry* entry = Find(seed)) return LeaseFrom(*entry, lock);
        // Released already by fills of others while this one let go of the lock.
        lock.unlock();
        auto hasher = std::make_unique<Hasher>(cache);
        if (!hasher->IsValid()) return {};
        return Lease(this, std::move(cache), std::move(hasher));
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

    /** Starts filling the cache of seed on the set's own thread unless it is kept
     *  or being filled, and returns at once. While another fill runs, seed is
     *  filled after it (only the last seed so asked for waits). A failed fill is
     *  not retried here: the next Get tries again. */
    void Prefetch(const uint256& seed)
    {
        std::thread finished;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (Kept(seed) || m_filling == seed) return;
            if (m_filling || m_prefetching) {
                m_queued = seed;
                return;
            }
            m_filling = seed;
            m_prefetching = true;
            ++m_builds;
            // The thread of the last prefetch is done: only its return is left.
            finished = std::move(m_prefetcher);
            m_prefetcher = std::thread([this, seed] { PrefetchFrom(seed); });
        }
        if (finished.joinable()) finished.join();
    }

    /** Whether the cache of seed is kept (it does not become the most recently
     *  used). */
    bool IsKept(const uint256& seed) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Kept(seed);
    }

    /** The seed whose cache is being filled, if any. */
    std::optional<uint256> Filling() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_filling;
    }

    /** Waits until no fill is under way or queued. */
    void WaitForFills() const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_filled.wait(lock, [this] { return !m_filling && !m_queued && !m_prefetching; });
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

    bool Kept(const uint256& seed) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.seed == seed; });
    }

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

    /** Allocates and fills; called unlocked by the one filling thread. */
    std::shared_ptr<const Cache> Build(const uint256& seed)
    {
        auto cache = std::make_unique<Cache>();
        if (!cache->IsAllocated()) return nullptr;
        if (!cache->Fill(seed.data(), seed.size())) return nullptr;
        return std::shared_ptr<const Cache>(std::move(cache));
    }

    /** Ends a fill, keeping cache (when not null) as the most recently used and
     *  releasing the least recently used one beyond CAPACITY, and wakes the
     *  waiting threads. Takes lock and leaves it locked. */
    void Filled(std::unique_lock<std::mutex>& lock, std::shared_ptr<const Cache> cache, const uint256& seed)
    {
        Entry released;
        lock.lock();
        m_filling.reset();
        if (cache) {
            m_entries.insert(m_entries.begin(), Entry{seed, std::move(cache), {}});
            if (m_entries.size() > CAPACITY) {
                released = std::move(m_entries.back());
                m_entries.pop_back();
            }
        }
        m_filled.notify_all();
        if (!released.cache) return;
        // Its idle machines, then (unless a lease still hashes on it) the cache,
        // are freed unlocked.
        lock.unlock();
        released = Entry{};
        lock.lock();
    }

    /** The prefetch thread: fills seed, then the seed queued meanwhile, if any. */
    void PrefetchFrom(uint256 seed)
    {
        std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
        for (;;) {
            std::shared_ptr<const Cache> cache;
            try {
                cache = Build(seed);
            } catch (...) {
                cache.reset(); // a failed prefetch only leaves the fill to the next Get
            }
            Filled(lock, std::move(cache), seed);
            // Another thread's fill first: one fill at a time.
            m_filled.wait(lock, [this] { return !m_filling; });
            if (!m_queued || Kept(*m_queued)) {
                m_queued.reset();
                m_prefetching = false;
                m_filled.notify_all();
                return;
            }
            seed = *m_queued;
            m_queued.reset();
            m_filling = seed;
            ++m_builds;
            lock.unlock();
        }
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
    mutable std::condition_variable m_filled;
    /** The seed being filled, by Get or by the prefetch thread. */
    std::optional<uint256> m_filling;
    /** The seed to prefetch after the fill under way. */
    std::optional<uint256> m_queued;
    /** Whether the prefetch thread runs. */
    bool m_prefetching{false};
    std::thread m_prefetcher;
    uint64_t m_builds{0};
    /** Most recently used first. */
    std::vector<Entry> m_entries;
};

#endif // ZELNO_RANDOMX_HASHER_CACHE_H
