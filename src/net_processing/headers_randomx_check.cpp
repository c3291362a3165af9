#include <net_processing/headers_randomx_check.h>

#include <validation/randomx_work.h>

#include <arith_uint256.h>
#include <chain.h>
#include <consensus/params.h>
#include <logging.h>
#include <pow.h>
#include <primitives/block.h>
#include <randomx_hasher/pow_cache.h>
#include <randomx_hasher/shared.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

/** The work of headers on prev; *first_seeded is the index of the first RandomX
 *  header whose seed block is an earlier header of the list (headers.size() when
 *  none). Items past it are only listed when all is set. */
std::vector<RandomXHeaderWork> WorkOf(const std::vector<CBlockHeader>& headers, const CBlockIndex& prev,
                                      const Consensus::Params& params, bool all, size_t& first_seeded)
{
    std::vector<RandomXHeaderWork> work;
    first_seeded = headers.size();
    const RandomXPoWCache& passed = GetRandomXPoWCache();
    // Acceptance compares nBits before it hashes; here only prev's is known, so a
    // header far easier than that is left to acceptance, which refuses it unhashed.
    arith_uint256 required;
    required.SetCompact(GetNextWorkRequired(&prev, nullptr, params, ALGO_RANDOMX));
    bool hashing = true;
    for (size_t i = 0; i < headers.size(); ++i) {
        const CBlockHeader& header = headers[i];
        const int height = prev.nHeight + 1 + static_cast<int>(i);
        if (height < params.nRandomXHeight || header.GetAlgo() != ALGO_RANDOMX) continue;
        const int seed_height = GetRandomXSeedHeight(height, params);
        size_t seed_header = RandomXHeaderWork::NO_HEADER;
        if (seed_height > prev.nHeight) {
            seed_header = static_cast<size_t>(seed_height - prev.nHeight - 1);
            if (seed_header >= i) continue; // acceptance will fail to resolve it
            // Seeded by an unchecked header of this list.
            first_seeded = std::min(first_seeded, i);
            if (!all) break;
        }
        if (!hashing) continue;
        bool negative = false;
        bool overflow = false;
        arith_uint256 target;
        target.SetCompact(header.nBits, &negative, &overflow);
        if (negative || overflow || target == 0 || (target >> 2) > required) {
            hashing = false;
            continue;
        }
        const uint256 seed = seed_header == RandomXHeaderWork::NO_HEADER ? prev.GetAncestor(seed_height)->GetBlockHash()
                                                                         : headers[seed_header].GetHash();
        if (passed.Contains(header.GetHash(), seed, params.targetLimit)) continue;
        work.push_back({&header, seed, seed_header});
    }
    return work;
}

/** Hashes item's header under its seed; true when its work passed. */
bool HashWork(const RandomXHeaderWork& item, const Consensus::Params& params, uint256& hash)
{
    try {
        return item.header->GetRandomXPoWHash(item.seed, hash) && CheckProofOfWork(hash, item.header->nBits, params);
    } catch (const std::exception& e) {
        LogPrintf("RandomX header check failed: %s\n", e.what());
        return false;
    }
}

/** Records the passes (the null hashes are not), taking cs_main. */
void RecordPasses(const std::vector<RandomXHeaderWork>& work, const std::vector<uint256>& hashes,
                  const Consensus::Params& params)
{
    // The record makes the work count after a restart too, as for a header the
    // chain's own check hashed.
    for (size_t i = 0; i < work.size(); ++i) {
        if (!hashes[i].IsNull()) WriteRandomXWorkWithSeed(work[i].header->GetHash(), work[i].seed, params, hashes[i]);
    }
}

/** Threads started for fn, fewer when the system refuses some; joined on
 *  destruction. */
class Pool
{
public:
    template <typename Fn>
    Pool(size_t n, Fn fn)
    {
        m_threads.reserve(n);
        for (size_t k = 0; k < n; ++k) {
            try {
                m_threads.emplace_back(fn);
            } catch (const std::system_error&) {
                break; // fewer threads, same result
            }
        }
    }
    ~Pool() { Join(); }
    size_t Size() const { return m_threads.size(); }
    void Join()
    {
        for (std::thread& t : m_threads) {
            if (t.joinable()) t.join();
        }
    }

private:
    std::vector<std::thread> m_threads;
};

/** The shared state of AcceptHeadersWithRandomXWork: the items, the seeds they
 *  need and how far acceptance is. */
class Schedule
{
public:
    Schedule(const std::vector<CBlockHeader>& headers, const std::vector<RandomXHeaderWork>& work,
             const Consensus::Params& params)
        : m_headers{headers}, m_work{work}, m_params{params}, m_items(work.size()), m_hashes(work.size()),
          m_item_at(headers.size(), NONE), m_end{work.size()}
    {
        for (size_t i = 0; i < work.size(); ++i) {
            m_item_at[static_cast<size_t>(work[i].header - headers.data())] = i;
            auto seed = std::find_if(m_seeds.begin(), m_seeds.end(), [&](const Seed& s) { return s.hash == work[i].seed; });
            if (seed == m_seeds.end()) {
                m_seeds.push_back({work[i].seed, work[i].seed_header});
                seed = m_seeds.end() - 1;
            }
            m_items[i].seed = static_cast<size_t>(seed - m_seeds.begin());
        }
        // Seeds of stored blocks are filled at once; the others when their header
        // is accepted.
        Release(0);
    }

    /** A hashing thread: fills released seeds' caches and hashes the items whose
     *  cache is ready, in order, until there is nothing left or Stop. */
    void Work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            if (const auto seed = Take(m_seeds, Seed::RELEASED)) {
                m_seeds[*seed].state = Seed::FILLING;
                const uint256 hash = m_seeds[*seed].hash;
                lock.unlock();
                bool filled = false;
                try {
                    filled = static_cast<bool>(SharedRandomXHashers().Get(hash));
                } catch (const std::exception& e) {
                    LogPrintf("RandomX seed cache failed: %s\n", e.what());
                }
                lock.lock();
                // Without a cache the items are left to acceptance, which reports it.
                m_seeds[*seed].state = filled ? Seed::READY : Seed::FAILED;
                m_changed.notify_all();
                continue;
            }
            const std::optional<size_t> next = NextItem();
            if (!next) {
                if (AllStarted()) return;
                m_changed.wait(lock);
                continue;
            }
            const size_t i = *next;
            m_items[i].state = Item::HASHING;
            lock.unlock();
            uint256 hash;
            const bool pass = HashWork(m_work[i], m_params, hash);
            if (pass) GetRandomXPoWCache().Insert(m_work[i].header->GetHash(), m_work[i].seed, m_params.targetLimit);
            lock.lock();
            m_items[i].state = Item::DONE;
            if (pass) {
                m_hashes[i] = hash;
            } else {
                // Acceptance stops at this header; nothing after it is worth a hash.
                m_end = std::min(m_end, i + 1);
            }
            m_changed.notify_all();
        }
    }

    /** The end of the part acceptance may take after headers[0 .. accepted): as
     *  far as every item is hashed or will not be, waiting until that reaches the
     *  next header that seeds a cache, the end, or a part of some size. */
    size_t WaitForPart(size_t accepted)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        size_t end = accepted;
        m_changed.wait(lock, [&] {
            end = accepted;
            while (end < m_headers.size() && Ready(end)) ++end;
            return end == m_headers.size() || end > NextSeedHeader(accepted) || end - accepted >= MIN_PART;
        });
        return end;
    }

    /** Acceptance took headers[0 .. accepted). */
    void Accepted(size_t accepted)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Release(accepted);
        m_changed.notify_all();
    }

    void Stop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }

    const std::vector<uint256>& Hashes() const { return m_hashes; }

private:
    static constexpr size_t NONE = std::numeric_limits<size_t>::max();
    /** Parts of at least this many headers between seed headers: each part costs
     *  acceptance a walk of the block tree when consistency checks are on. */
    static constexpr size_t MIN_PART = 64;

    struct Item {
        enum { WAITING, HASHING, DONE } state{WAITING};
        size_t seed{0};
    };
    struct Seed {
        uint256 hash;
        size_t header; // RandomXHeaderWork::seed_header
        enum { HELD, RELEASED, FILLING, READY, FAILED } state{HELD};
    };

    template <typename T, typename S>
    static std::optional<size_t> Take(const std::vector<T>& list, S state)
    {
        for (size_t k = 0; k < list.size(); ++k) {
            if (list[k].state == state) return k;
        }
        return std::nullopt;
    }

    /** Releases the seeds whose header is among headers[0 .. accepted). */
    void Release(size_t accepted)
    {
        for (Seed& seed : m_seeds) {
            if (seed.state == Seed::HELD && (seed.header == RandomXHeaderWork::NO_HEADER || seed.header < accepted)) {
                seed.state = Seed::RELEASED;
            }
        }
    }

    /** The first waiting item before m_end whose cache is ready; an item whose
     *  cache failed is let go unhashed on the way. */
    std::optional<size_t> NextItem()
    {
        for (size_t i = m_first_waiting; i < m_end; ++i) {
            Item& item = m_items[i];
            if (item.state != Item::WAITING) {
                if (i == m_first_waiting) ++m_first_waiting;
                continue;
            }
            const auto state = m_seeds[item.seed].state;
            if (state == Seed::READY) return i;
            if (state == Seed::FAILED) {
                item.state = Item::DONE;
                m_changed.notify_all();
            }
        }
        return std::nullopt;
    }

    bool AllStarted() const
    {
        for (size_t i = m_first_waiting; i < m_end; ++i) {
            if (m_items[i].state == Item::WAITING) return false;
        }
        return !Take(m_seeds, Seed::RELEASED);
    }

    /** Whether acceptance may take headers[index]: no item, or its item is done
     *  or will not be started. */
    bool Ready(size_t index) const
    {
        const size_t i = m_item_at[index];
        return i == NONE || i >= m_end || m_items[i].state == Item::DONE;
    }

    /** The first header at or after accepted that seeds a cache not released. */
    size_t NextSeedHeader(size_t accepted) const
    {
        size_t first = m_headers.size();
        for (const Seed& seed : m_seeds) {
            if (seed.state == Seed::HELD && seed.header >= accepted) first = std::min(first, seed.header);
        }
        return first;
    }

    const std::vector<CBlockHeader>& m_headers;
    const std::vector<RandomXHeaderWork>& m_work;
    const Consensus::Params& m_params;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Item> m_items;
    std::vector<uint256> m_hashes;
    /** The item of each header, NONE for a header without one. */
    std::vector<size_t> m_item_at;
    std::vector<Seed> m_seeds;
    /** Items at or past it are not started. */
    size_t m_end;
    size_t m_first_waiting{0};
    bool m_stop{false};
};

} // namespace

std::vector<RandomXHeaderWork> RandomXWorkOf(const std::vector<CBlockHeader>& headers, const CBlockIndex& prev,
                                             const Consensus::Params& params, size_t* seeded_end)
{
    size_t first_seeded;
    std::vector<RandomXHeaderWork> work = WorkOf(headers, prev, params, /*all=*/false, first_seeded);
    if (seeded_end) *seeded_end = first_seeded;
    return work;
}

std::vector<RandomXHeaderWork> RandomXWorkOfAll(const std::vector<CBlockHeader>& headers, const CBlockIndex& prev,
                                                const Consensus::Params& params)
{
    size_t first_seeded;
    return WorkOf(headers, prev, params, /*all=*/true, first_seeded);
}

size_t PrefillRandomXWork(const std::vector<RandomXHeaderWork>& work, const Consensus::Params& params, int threads)
{
    if (work.empty()) return 0;
    RandomXPoWCache& passed = GetRandomXPoWCache();
    std::atomic<size_t> next{0};
    std::atomic<size_t> end{work.size()};
    std::atomic<size_t> passes{0};
    // Each pass's hash, kept for its work record: written after the threads are
    // done, so that they never wait for cs_main.
    std::vector<uint256> hashes(work.size());
    const auto stop_after = [&](size_t i) {
        size_t current = end.load();
        while (i + 1 < current && !end.compare_exchange_weak(current, i + 1)) {}
    };
    const auto run = [&]() noexcept {
        for (size_t i; (i = next.fetch_add(1)) < end.load();) {
            const RandomXHeaderWork& item = work[i];
            uint256 hash;
            if (!HashWork(item, params, hash)) {
                // Acceptance stops at this header; nothing after it is worth a hash.
                stop_after(i);
                continue;
            }
            passed.Insert(item.header->GetHash(), item.seed, params.targetLimit);
            hashes[i] = hash;
            ++passes;
        }
    };
    {
        Pool pool(std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), work.size()) - 1, run);
        run();
    }
    RecordPasses(work, hashes, params);
    return passes.load();
}

bool AcceptHeadersWithRandomXWork(const std::vector<CBlockHeader>& headers, const std::vector<RandomXHeaderWork>& work,
                                  const Consensus::Params& params, int threads,
                                  const std::function<bool(size_t begin, size_t end)>& accept)
{
    if (headers.empty()) return true;
    if (work.empty()) return accept(0, headers.size());
    Schedule schedule(headers, work, params);
    bool accepted = true;
    {
        Pool pool(static_cast<size_t>(std::max(threads, 1)), [&] { schedule.Work(); });
        // Stops the threads however acceptance ends (an exception included).
        struct Stopper {
            Schedule& schedule;
            ~Stopper() { schedule.Stop(); }
        } stopper{schedule};
        if (pool.Size() == 0) {
            // No thread: acceptance hashes every header itself.
            accepted = accept(0, headers.size());
        } else {
            for (size_t begin = 0; begin < headers.size() && accepted;) {
                const size_t end = schedule.WaitForPart(begin);
                accepted = accept(begin, end);
                begin = end;
                if (accepted) schedule.Accepted(end);
            }
        }
    }
    RecordPasses(work, schedule.Hashes(), params);
    return accepted;
}
