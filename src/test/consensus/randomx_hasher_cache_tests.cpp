#include <randomx_hasher/cache.h>

#include <primitives/block.h>
#include <randomx_hasher.h>
#include <streams.h>
#include <uint256.h>
#include <version.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

/** Stands in for a RandomX cache: logs every fill with the number of other filled
 *  caches alive at that moment. Allocation fails while refuse_allocation is set; a
 *  key whose first byte is 0xff cannot be filled; a fill waits while gate is held. */
class FakeCache
{
public:
    struct Log {
        std::vector<uint8_t> fills;
        std::vector<int> alive_at_fill;
        int alive{0};
        bool refuse_allocation{false};
        std::mutex gate;
    };
    static Log& TheLog()
    {
        static Log log;
        return log;
    }

    FakeCache() : m_allocated{!TheLog().refuse_allocation} {}
    ~FakeCache()
    {
        if (m_filled) --TheLog().alive;
    }
    bool IsAllocated() const { return m_allocated; }
    bool Fill(const unsigned char* key, uint64_t key_len)
    {
        if (key_len != 32) return false;
        const std::lock_guard<std::mutex> wait_for_gate(TheLog().gate);
        TheLog().fills.push_back(key[0]);
        TheLog().alive_at_fill.push_back(TheLog().alive);
        if (key[0] == 0xff) return false;
        m_id = key[0];
        m_filled = true;
        ++TheLog().alive;
        return true;
    }
    uint8_t Id() const { return m_id; }

private:
    bool m_allocated;
    bool m_filled{false};
    uint8_t m_id{0};
};

class FakeHasher
{
public:
    explicit FakeHasher(std::shared_ptr<const FakeCache> cache) : m_cache{std::move(cache)} { ++Made(); }
    static int& Made()
    {
        static int made{0};
        return made;
    }
    bool IsValid() const { return m_cache != nullptr; }
    uint8_t Id() const { return m_cache->Id(); }

private:
    std::shared_ptr<const FakeCache> m_cache;
};

using FakeSet = RandomXHasherCache<FakeCache, FakeHasher>;

uint256 Seed(uint8_t id)
{
    uint256 seed;
    seed.data()[0] = id;
    seed.data()[31] = 0x5a;
    return seed;
}

std::vector<uint8_t> Ids(const std::vector<uint256>& seeds)
{
    std::vector<uint8_t> ids;
    for (const uint256& s : seeds) ids.push_back(s.data()[0]);
    return ids;
}

/** Asks for each seed in turn (each lease let go at once) and returns the seeds
 *  that needed a fill. */
std::vector<uint8_t> AskAll(FakeSet& set, const std::vector<uint8_t>& ids)
{
    FakeCache::TheLog().fills.clear();
    FakeCache::TheLog().alive_at_fill.clear();
    for (const uint8_t id : ids) {
        const FakeSet::Lease lease = set.Get(Seed(id));
        if (id == 0xff) {
            EXPECT_FALSE(lease);
        } else {
            EXPECT_TRUE(lease && lease->Id() == id) << int{id};
        }
        EXPECT_LE(set.Seeds().size(), FakeSet::CAPACITY);
    }
    return FakeCache::TheLog().fills;
}

} // namespace

TEST(RandomXHasherCache, KeepsTheTwoSeedsUsedLastWhileAThirdFills)
{
    const struct {
        std::vector<uint8_t> asked;
        std::vector<uint8_t> filled;
        std::vector<uint8_t> kept; // most recently used first
    } cases[] = {
        // Two seeds alternating (a peer switching epochs) are filled once each.
        {{1, 2, 1, 2, 1, 2, 2, 1}, {1, 2}, {1, 2}},
        // A third seed replaces the least recently used one, not the oldest.
        {{1, 2, 1, 3, 1, 2}, {1, 2, 3, 2}, {2, 1}},
        {{1, 2, 3, 1}, {1, 2, 3, 1}, {1, 3}},
        // A fill that fails releases nothing.
        {{1, 2, 0xff, 2, 1}, {1, 2, 0xff}, {1, 2}},
        {{0xff, 0xff, 1}, {0xff, 0xff, 1}, {1}},
    };
    for (const auto& c : cases) {
        FakeSet set;
        EXPECT_EQ(AskAll(set, c.asked), c.filled);
        EXPECT_EQ(set.Builds(), c.filled.size());
        EXPECT_EQ(Ids(set.Seeds()), c.kept);
        // No fill ever starts while more than the two kept caches are alive.
        for (const int alive : FakeCache::TheLog().alive_at_fill) EXPECT_LE(alive, 2);
    }
    EXPECT_EQ(FakeCache::TheLog().alive, 0);
}

TEST(RandomXHasherCache, FailedAllocationKeepsBothCaches)
{
    FakeSet set;
    AskAll(set, {1, 2});
    FakeCache::TheLog().refuse_allocation = true;
    EXPECT_FALSE(set.Get(Seed(3)));
    EXPECT_EQ(Ids(set.Seeds()), (std::vector<uint8_t>{2, 1}));
    FakeCache::TheLog().refuse_allocation = false;
    // Both still serve without a fill; the refused one counts as begun.
    EXPECT_EQ(AskAll(set, {1, 2, 1}), std::vector<uint8_t>{});
    EXPECT_EQ(set.Builds(), 3u);
}

TEST(RandomXHasherCache, PrefetchFillsInTheBackgroundOnceAndQueuesTheLastAsked)
{
    FakeSet set;
    FakeCache::TheLog().fills.clear();
    FakeCache::TheLog().alive_at_fill.clear();
    {
        // Held: the prefetch of 1 is under way and 2, then 3, are asked for meanwhile.
        std::unique_lock<std::mutex> hold(FakeCache::TheLog().gate);
        set.Prefetch(Seed(1));
        EXPECT_EQ(set.Filling(), Seed(1));
        set.Prefetch(Seed(1)); // under way: nothing more
        set.Prefetch(Seed(2));
        set.Prefetch(Seed(3)); // replaces 2 in the queue
        EXPECT_TRUE(set.Seeds().empty());
    }
    set.WaitForFills();
    EXPECT_EQ(FakeCache::TheLog().fills, (std::vector<uint8_t>{1, 3}));
    EXPECT_EQ(Ids(set.Seeds()), (std::vector<uint8_t>{3, 1}));
    // Kept seeds are neither filled again nor touched by a prefetch.
    set.Prefetch(Seed(1));
    set.WaitForFills();
    EXPECT_EQ(AskAll(set, {3, 1}), std::vector<uint8_t>{});
    EXPECT_EQ(set.Builds(), 2u);

    // A Get of the seed being prefetched waits for that fill rather than filling
    // it a second time, and a third seed's prefetch keeps both kept seeds serving
    // while it fills.
    FakeCache::TheLog().fills.clear();
    FakeCache::TheLog().alive_at_fill.clear();
    std::unique_lock<std::mutex> hold(FakeCache::TheLog().gate);
    set.Prefetch(Seed(4));
    EXPECT_TRUE(set.GetKept(Seed(3)));
    EXPECT_TRUE(set.GetKept(Seed(1)));
    std::thread asker([&] { EXPECT_TRUE(set.Get(Seed(4)) && set.GetKept(Seed(4))->Id() == 4); });
    hold.unlock();
    asker.join();
    set.WaitForFills();
    EXPECT_EQ(FakeCache::TheLog().fills, std::vector<uint8_t>{4});
    EXPECT_EQ(FakeCache::TheLog().alive_at_fill, std::vector<int>{2});
    EXPECT_EQ(Ids(set.Seeds()), (std::vector<uint8_t>{4, 1}));
    EXPECT_EQ(set.Builds(), 3u);
}

TEST(RandomXHasherCache, LeasesShareTheCacheAndKeepAReleasedOneAlive)
{
    FakeSet set;
    FakeCache::TheLog().fills.clear();
    FakeHasher::Made() = 0;
    {
        // Two leases at once: two machines over one cache.
        const FakeSet::Lease a = set.Get(Seed(1));
        const FakeSet::Lease b = set.Get(Seed(1));
        ASSERT_TRUE(a && b);
        EXPECT_NE(&*a, &*b);
        EXPECT_EQ(FakeCache::TheLog().fills, std::vector<uint8_t>{1});
    }
    // Let go, they wait idle with their cache and are lent again.
    EXPECT_EQ(set.IdleHashers(Seed(1)), 2u);
    {
        const FakeSet::Lease c = set.Get(Seed(1));
        EXPECT_EQ(FakeHasher::Made(), 2);
        EXPECT_EQ(set.IdleHashers(Seed(1)), 1u);
    }

    FakeSet::Lease held = set.Get(Seed(1));
    AskAll(set, {2, 3});
    // Seed 1 is released by the set, yet the lease still hashes on its cache.
    EXPECT_EQ(Ids(set.Seeds()), (std::vector<uint8_t>{3, 2}));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Id(), 1);
    EXPECT_EQ(FakeCache::TheLog().alive, 3);
    held = FakeSet::Lease{};
    EXPECT_EQ(FakeCache::TheLog().alive, 2);
    EXPECT_EQ(set.IdleHashers(Seed(1)), 0u);
}

TEST(RandomXHasherCache, ThreadsHashConcurrentlyOverOneRealCache)
{
    // A header mined over the regtest genesis seed, with hashes computed through
    // the RandomX library's own interface.
    const uint256 seed = uint256S("05454d346456b01277aa2ecd50c392238b70199599166ec87e9d93144b8a78c6");
    CBlockHeader block;
    block.nVersion = 0x20000400;
    block.hashPrevBlock = seed;
    block.hashMerkleRoot = uint256S("4ba841f47abb90e346e7cd45e25de48a986c73adbe46ebdd885ec89becf3f8a4");
    block.nTime = 1783555261;
    block.nBits = 0x207fffff;
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    stream << block;
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
    const std::vector<unsigned char> header(bytes, bytes + stream.size());
    ASSERT_EQ(header.size(), 80u);
    const std::string expected[2] = {"10d68cf41c17ba15053970045f8c2e5f82855051cdebd2345dc78c05108a03bb",
                                     "ccac3d5a6b87f842e897858e004ba8961bd2b9573d5e0754b0ae50b13b1e543b"};

    RandomXHasherCache<ZelnoRandomXCache, ZelnoRandomXHasher> set;
    constexpr int THREADS = 6;
    std::latch all_hold_one(THREADS);
    std::vector<const ZelnoRandomXHasher*> machines(THREADS);
    std::vector<std::vector<std::string>> hashes(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round) {
                auto lease = set.Get(seed);
                if (round == 0) {
                    machines[t] = lease ? &*lease : nullptr;
                    all_hold_one.arrive_and_wait();
                }
                std::vector<unsigned char> input = header;
                input[76] = static_cast<unsigned char>((t + round) % 2 ? 4 : 0); // the nonce
                unsigned char out[ZelnoRandomXHasher::OUTPUT_SIZE];
                if (!lease || !lease->Hash(input.data(), input.size(), out)) {
                    hashes[t].push_back("(no hash)");
                    continue;
                }
                hashes[t].push_back(uint256(std::vector<unsigned char>(out, out + sizeof(out))).ToString());
            }
        });
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(set.Seeds(), std::vector<uint256>{seed});
    // Every thread had a machine of its own while all held one at once.
    EXPECT_EQ(std::set<const ZelnoRandomXHasher*>(machines.begin(), machines.end()).size(), size_t{THREADS});
    EXPECT_EQ(set.IdleHashers(seed), size_t{THREADS});
    for (int t = 0; t < THREADS; ++t) {
        ASSERT_EQ(hashes[t].size(), 2u);
        for (int round = 0; round < 2; ++round) EXPECT_EQ(hashes[t][round], expected[(t + round) % 2]) << t;
    }
}
