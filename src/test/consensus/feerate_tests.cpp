// Fee rates: construction from a fee and a size, fees for a size (rounded up, never
// zero for a non-zero rate) and the two text forms.
#include <consensus/amount.h>
#include <policy/feerate.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(CFeeRate, FromFeeAndSize)
{
    struct Case {
        CAmount fee;
        uint32_t bytes;
        CAmount rate;
    };
    // The rate is fee * 1000 / bytes, cut toward zero: 1 over 3 bytes gives 333 and -1 gives -333.
    // Size 0 yields rate 0 instead of a division. MAX_MONEY is 2.1e18, so over 228 bytes the rate
    // is about 9.21e18 and still fits, while over 227 it is about 9.25e18 and is clamped to the
    // 64-bit maximum.
    const Case cases[] = {
        {1000, 0, 0}, {-5, 0, 0}, {1, 3, 333}, {-1000, 1000, -1000}, {-1, 3, -333},
        {123, 1000, 123}, {1, 1001, 0}, {MAX_MONEY, 1000, MAX_MONEY},
        {26, 789, 32}, {10, std::numeric_limits<uint32_t>::max(), 0},
        // Fees whose product with 1,000 leaves 64 bits are still exact...
        {MAX_MONEY, 300, 7'000'000'000'000'000'000}, {-MAX_MONEY, 300, -7'000'000'000'000'000'000},
        {MAX_MONEY, 228, 9'210'526'315'789'473'684}, {MAX_MONEY - 1, 229, 9'170'305'676'855'895'192},
        {-MAX_MONEY + 7, 333, -6'306'306'306'306'306'285},
        // ... and a rate beyond them saturates.
        {MAX_MONEY, 227, std::numeric_limits<CAmount>::max()}, {-MAX_MONEY, 1, std::numeric_limits<CAmount>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(CFeeRate(c.fee, c.bytes).GetFeePerK(), c.rate) << c.fee << "/" << c.bytes;
    EXPECT_EQ(CFeeRate().GetFeePerK(), 0);
    // With a single argument the amount is the rate itself, not a fee to be divided.
    EXPECT_EQ(CFeeRate(CAmount{7}).GetFeePerK(), 7);
}

TEST(CFeeRate, GetFeeRoundsUpAndNeverToZero)
{
    struct Case {
        CAmount rate;
        uint32_t bytes;
        CAmount fee;
    };
    // Fractions round toward positive infinity: rate 1500 for one byte is 1.5 and gives 2, while
    // -1500 gives -1. Rate -1 for one byte would round up to 0 and is moved to -1 to stay
    // non-zero. MAX_MONEY for 4,000,000 bytes is 8.4e21, so it saturates.
    const Case cases[] = {
        {0, 0, 0}, {0, 1000, 0}, {1000, 0, 0}, {-1000, 0, 0},
        {1, 1, 1}, {-1, 1, -1}, {1500, 1, 2}, {-1500, 1, -1},
        {1000, 121, 121}, {999, 121, 121}, {1001, 121, 122}, {123, 1000, 123}, {123, 999, 123},
        {123, 1001, 124}, {-123, 1001, -123}, {100'000, 225, 22'500},
        {1, 999'999, 1000}, {-1, 1001, -1},
        {MAX_MONEY, 4'000'000, std::numeric_limits<CAmount>::max()},
        {-MAX_MONEY, 4'000'000, std::numeric_limits<CAmount>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(CFeeRate(c.rate).GetFee(c.bytes), c.fee) << c.rate << " x " << c.bytes;
}

TEST(CFeeRate, ComparisonAndText)
{
    EXPECT_LT(CFeeRate(1), CFeeRate(2));
    EXPECT_EQ(CFeeRate(1000, 1000), CFeeRate(1000));
    EXPECT_GE(CFeeRate(-1), CFeeRate(-2));

    struct Case {
        CAmount rate;
        const char* kvb;
        const char* vb;
    };
    // The same rate is divided by 100,000,000 for the kvB text and by 1,000 for the vB text, so
    // 123456789 reads 1.23456789 and 123456.789.
    const Case cases[] = {
        {0, "0.00000000 ZLN/kvB", "0.000 zelnit/vB"},
        {1, "0.00000001 ZLN/kvB", "0.001 zelnit/vB"},
        {1234, "0.00001234 ZLN/kvB", "1.234 zelnit/vB"},
        {123'456'789, "1.23456789 ZLN/kvB", "123456.789 zelnit/vB"},
        {MAX_MONEY, "21000000000.00000000 ZLN/kvB", "2100000000000000.000 zelnit/vB"},
        // A negative rate keeps its sign in front rather than inside the fraction.
        {-1, "-0.00000001 ZLN/kvB", "-0.001 zelnit/vB"},
        {-123'456'789, "-1.23456789 ZLN/kvB", "-123456.789 zelnit/vB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFeeRate(c.rate).ToString(), c.kvb);
        EXPECT_EQ(CFeeRate(c.rate).ToString(FeeEstimateMode::ZLN_KVB), c.kvb);
        // A mode that names no unit falls back to the kvB text.
        EXPECT_EQ(CFeeRate(c.rate).ToString(FeeEstimateMode::ECONOMICAL), c.kvb);
        EXPECT_EQ(CFeeRate(c.rate).ToString(FeeEstimateMode::ZELNIT_VB), c.vb);
    }
}
