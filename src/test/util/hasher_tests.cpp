/*
 * Checks that two separately built salted hashers disagree on the same input, while one object
 * repeats its result for equal inputs and tells slightly different ones apart.
 */
#include <util/hasher.h>

#include <crypto/siphash.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
struct TestOutPoint {
    uint256 hash;
    uint32_t n;
};
} // namespace

TEST(SaltedHasherTest, EachFunctorObjectHasItsOwnKeys)
{
    const uint256 txid = uint256S("7f");
    // Both sides construct a temporary of their own, so equal results could come about only by
    // chance.
    EXPECT_NE(SaltedTxidHasher()(txid), SaltedTxidHasher()(txid));
    EXPECT_NE(SaltedOutpointHasher()(TestOutPoint{txid, 1}), SaltedOutpointHasher()(TestOutPoint{txid, 1}));
    const std::vector<unsigned char> bytes{1, 2, 3};
    EXPECT_NE(SaltedSipHasher()(bytes), SaltedSipHasher()(bytes));
    EXPECT_NE(ByteVectorHash()(bytes), ByteVectorHash()(bytes));
}

TEST(SaltedHasherTest, OneObjectIsAFunctionOfItsInput)
{
    const SaltedOutpointHasher outpoints;
    const uint256 txid = uint256S("01");
    EXPECT_EQ(outpoints(TestOutPoint{txid, 0}), outpoints(TestOutPoint{txid, 0}));
    // The txid is the same on both sides, so n has to enter the hash too.
    EXPECT_NE(outpoints(TestOutPoint{txid, 0}), outpoints(TestOutPoint{txid, 1}));

    const ByteVectorHash vectors;
    const SaltedSipHasher spans;
    const std::vector<unsigned char> a{1, 2, 3}, b{1, 2, 4};
    EXPECT_EQ(vectors(a), vectors(a));
    EXPECT_NE(vectors(a), vectors(b));
    EXPECT_EQ(spans(a), spans(a));
    EXPECT_NE(spans(a), spans(b));
}
