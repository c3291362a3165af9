// The descriptor cache: lookups and MergeAndDiff with its three conflicts.
#include <script/descriptor.h>

#include <extkey.h>
#include <test/consensus/ecc_fixture.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using DescriptorCacheTest = test::EccTest;

// Fills a 32-byte seed with one repeated byte, makes the master key from it and returns its public
// half. The same seed_byte gives the same key again, so the tests can build a = Xpub(1) and b =
// Xpub(2) afresh and compare them by value.
CExtPubKey Xpub(unsigned char seed_byte)
{
    CExtKey master;
    const std::vector<unsigned char> seed(32, seed_byte);
    master.SetSeed(seed.data(), seed.size());
    return master.Neuter();
}

TEST_F(DescriptorCacheTest, StoresAndLooksUp)
{
    DescriptorCache cache;
    const CExtPubKey a = Xpub(1), b = Xpub(2);
    // Starts from a known key, so the failed lookup below can be shown to leave out alone.
    CExtPubKey out = b;
    EXPECT_FALSE(cache.GetCachedParentExtPubKey(0, out));
    EXPECT_EQ(out, b) << "untouched on a miss";
    cache.CacheParentExtPubKey(0, a);
    // Index 0 is written twice. Had the first store won, the next lookup would put a into out.
    cache.CacheParentExtPubKey(0, b);
    ASSERT_TRUE(cache.GetCachedParentExtPubKey(0, out));
    EXPECT_EQ(out, b) << "the second store wins";

    cache.CacheDerivedExtPubKey(3, 7, a);
    EXPECT_TRUE(cache.GetCachedDerivedExtPubKey(3, 7, out));
    EXPECT_FALSE(cache.GetCachedDerivedExtPubKey(3, 8, out)) << "index present, position absent";
    // Position 7 exists, but under index 3 and not 4, so both numbers have to match for a hit.
    EXPECT_FALSE(cache.GetCachedDerivedExtPubKey(4, 7, out));

    // Index 3 already holds a derived key at this point. The miss shows that last hardened keys
    // are looked up apart from derived ones.
    EXPECT_FALSE(cache.GetCachedLastHardenedExtPubKey(3, out));
    cache.CacheLastHardenedExtPubKey(3, a);
    EXPECT_TRUE(cache.GetCachedLastHardenedExtPubKey(3, out));
    EXPECT_EQ(out, a);
    // Two stores at parent index 0 leave one entry, since the second replaced the first.
    EXPECT_EQ(cache.GetCachedParentExtPubKeys().size(), 1u);
    EXPECT_EQ(cache.GetCachedDerivedExtPubKeys().at(3).size(), 1u);
    EXPECT_EQ(cache.GetCachedLastHardenedExtPubKeys().size(), 1u);
}

TEST_F(DescriptorCacheTest, MergeAndDiff)
{
    const CExtPubKey a = Xpub(1), b = Xpub(2);
    DescriptorCache base;
    base.CacheParentExtPubKey(0, a);
    base.CacheDerivedExtPubKey(1, 0, a);
    base.CacheDerivedExtPubKey(1, 1, b);
    base.CacheLastHardenedExtPubKey(0, b);

    // An identical cache adds nothing.
    DescriptorCache same = base;
    // MergeAndDiff changes the cache it is called on and returns just the entries that were new to
    // it, so both the result and the target are checked.
    const DescriptorCache empty_diff = same.MergeAndDiff(base);
    EXPECT_TRUE(empty_diff.GetCachedParentExtPubKeys().empty());
    EXPECT_TRUE(empty_diff.GetCachedDerivedExtPubKeys().empty());
    EXPECT_TRUE(empty_diff.GetCachedLastHardenedExtPubKeys().empty());
    EXPECT_EQ(same.GetCachedDerivedExtPubKeys(), base.GetCachedDerivedExtPubKeys());

    // One new position of an index that has others: the diff holds just that.
    DescriptorCache more = base;
    more.CacheDerivedExtPubKey(1, 2, a);
    DescriptorCache merged = base;
    const DescriptorCache diff = merged.MergeAndDiff(more);
    EXPECT_TRUE(diff.GetCachedParentExtPubKeys().empty());
    EXPECT_TRUE(diff.GetCachedLastHardenedExtPubKeys().empty());
    ASSERT_EQ(diff.GetCachedDerivedExtPubKeys().size(), 1u);
    ASSERT_EQ(diff.GetCachedDerivedExtPubKeys().at(1).size(), 1u);
    EXPECT_EQ(diff.GetCachedDerivedExtPubKeys().at(1).at(2), a);
    CExtPubKey out;
    // The new position must also have reached the target and not just the returned diff.
    EXPECT_TRUE(merged.GetCachedDerivedExtPubKey(1, 2, out));

    // Conflicts: a chain code alone differs.
    CExtPubKey a_other_chain = a;
    // Flips one bit of the chain code and leaves the public key as it was, so a conflict check
    // that compared public keys alone would miss it.
    a_other_chain.chaincode.begin()[0] ^= 1;
    const auto expect_throw = [&](const DescriptorCache& conflicting, const std::string& message) {
        // Each call merges into a fresh copy of base, because a merge that throws can leave its
        // target partly changed.
        DescriptorCache target = base;
        try {
            target.MergeAndDiff(conflicting);
            ADD_FAILURE() << "no conflict reported: " << message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "MergeAndDiff: " + message);
        }
    };
    DescriptorCache parent_conflict;
    parent_conflict.CacheParentExtPubKey(0, a_other_chain);
    expect_throw(parent_conflict, "New cached parent xpub does not match already cached parent xpub");
    DescriptorCache derived_conflict;
    derived_conflict.CacheDerivedExtPubKey(1, 0, a_other_chain);
    expect_throw(derived_conflict, "New cached derived xpub does not match already cached derived xpub");
    DescriptorCache hardened_conflict;
    // Base holds b at this index, so here the whole key differs and not just the chain code.
    hardened_conflict.CacheLastHardenedExtPubKey(0, a);
    expect_throw(hardened_conflict, "New cached last hardened xpub does not match already cached last hardened xpub");

    // Entries merged before the conflicting one stay.
    DescriptorCache partial;
    // Parent index 9 is free in base, while derived position (1, 0) conflicts. Finding the parent
    // key after the exception shows that parents are merged before derived keys and that nothing
    // is rolled back.
    partial.CacheParentExtPubKey(9, b);
    partial.CacheDerivedExtPubKey(1, 0, a_other_chain);
    DescriptorCache target = base;
    EXPECT_THROW(target.MergeAndDiff(partial), std::runtime_error);
    EXPECT_TRUE(target.GetCachedParentExtPubKey(9, out));
}

} // namespace
