/*
 * Checks memory estimates against known block sizes: first the rounding rule by itself, then
 * containers whose cost is built from such rounded blocks. The expected figures assume a 64-bit
 * platform.
 */
#include <memusage.h>
#include <prevector.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

TEST(MemUsage, MallocUsageRoundsLikeTheAllocator)
{
    // 0 for nothing, else (n + 31) rounded down to a multiple of 16.
    const std::pair<size_t, size_t> cases[] = {{0, 0}, {1, 32}, {16, 32}, {17, 48}, {32, 48}, {33, 64}, {100, 128}, {1000, 1024}};
    for (const auto& [n, cost] : cases) EXPECT_EQ(memusage::MallocUsage(n), cost) << n;
}

TEST(MemUsage, ContainersCountTheirOwnBlocks)
{
    std::vector<uint32_t> v;
    EXPECT_EQ(memusage::DynamicUsage(v), 0u);
    // Capacity counts, not size: 25 slots of 4 bytes make 100 bytes although the vector is still
    // empty.
    v.reserve(25);
    EXPECT_EQ(memusage::DynamicUsage(v), memusage::MallocUsage(100));

    prevector<28, unsigned char> script(28);
    EXPECT_EQ(memusage::DynamicUsage(script), 0u); // inline
    script.push_back(0);
    EXPECT_EQ(memusage::DynamicUsage(script), 64u); // a 43-byte block

    const std::set<int> s{1, 2, 3};
    EXPECT_EQ(memusage::DynamicUsage(s), 3 * memusage::IncrementalDynamicUsage(s));
    EXPECT_EQ(memusage::IncrementalDynamicUsage(s), 64u); // a 40-byte node: 32-byte header + an int, padded

    const std::map<int, uint64_t> m{{1, 1}};
    // 32-byte header, 4-byte key, 4 of padding, 8-byte value; 48 + 31 = 79 rounds down to 64.
    EXPECT_EQ(memusage::DynamicUsage(m), 64u); // a 48-byte node

    std::unordered_map<uint64_t, uint64_t> um{{1, 1}, {2, 2}};
    // One block per node plus the bucket array; the library picks the bucket count, so it is read
    // back here.
    EXPECT_EQ(memusage::DynamicUsage(um), 2 * memusage::MallocUsage(24) + memusage::MallocUsage(8 * um.bucket_count()));

    EXPECT_EQ(memusage::DynamicUsage(std::shared_ptr<const int>()), 0u);
    EXPECT_EQ(memusage::DynamicUsage(std::make_shared<const uint64_t>(1)), 32u + 48u);
}
