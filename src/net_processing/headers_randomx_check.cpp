#include <net_processing/headers_randomx_check.h>

#include <validation/randomx_work.h>

#include <arith_uint256.h>
#include <chain.h>
#include <consensus/params.h>
#include <logging.h>
#include <pow.h>
#include <primitives/block.h>
#include <randomx_hasher/pow_cache.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

std::vector<RandomXHeaderWork> RandomXWorkOf(const std::vector<CBlockHeader>& headers, const CBlockIndex& prev,
                                             const Consensus::Params& params, size_t* seeded_end)
{
    std::vector<RandomXHeaderWork> work;
    if (seeded_end) *seeded_end = headers.size();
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
        if (seed_height > prev.nHeight) {
            if (static_cast<size_t>(seed_height - prev.nHeight - 1) < i) {
                // Seeded by an unchecked header of this list.
                if (seeded_end) *seeded_end = i;
                break;
            }
            continue; // acceptance will fail to resolve it
        }
        if (!hashing) continue;
        bool negative = false;
        bool overflow = false;
        arith_uint256 target;
        target.SetCompact(header.nBits, &negative, &overflow);
        if (negative || overflow || target == 0 || (target >> 2) > required) {
            hashing = false;
            if (!seeded_end) break;
            continue;
        }
        const uint256 seed = prev.GetAncestor(seed_height)->GetBlockHash();
        if (passed.Contains(header.GetHash(), seed, params.targetLimit)) continue;
        work.push_back({&header, seed});
    }
    return work;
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
            bool pass = false;
            uint256 hash;
            try {
                pass = item.header->GetRandomXPoWHash(item.seed, hash) && CheckProofOfWork(hash, item.header->nBits, params);
            } catch (const std::exception& e) {
                LogPrintf("RandomX header check failed: %s\n", e.what());
            }
            if (!pass) {
                // Acceptance stops at this header; nothing after it is worth a hash.
                stop_after(i);
                continue;
            }
            passed.Insert(item.header->GetHash(), item.seed, params.targetLimit);
            hashes[i] = hash;
            ++passes;
        }
    };
    const size_t helpers = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), work.size()) - 1;
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t k = 0; k < helpers; ++k) {
        try {
            pool.emplace_back(run);
        } catch (const std::system_error&) {
            break; // fewer threads, same result
        }
    }
    run();
    for (std::thread& t : pool) t.join();
    // The record makes the work count after a restart too, as for a header the
    // chain's own check hashed.
    for (size_t i = 0; i < work.size(); ++i) {
        if (!hashes[i].IsNull()) WriteRandomXWorkWithSeed(work[i].header->GetHash(), work[i].seed, params, hashes[i]);
    }
    return passes.load();
}
