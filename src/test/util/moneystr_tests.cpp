/*
 * Pins down the conversion between integer amounts and decimal text. The range limits come first,
 * then tables of exact texts for formatting and parsing, and last a round trip that feeds
 * formatted amounts to both parsers. The parsers accept less than the formatter can print, so the
 * largest valid amount does not survive the trip.
 */
#include <consensus/amount.h>
#include <util/moneystr.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

using namespace std::string_literals;

TEST(AmountTest, MoneyRange)
{
    EXPECT_EQ(COIN, 100000000);
    EXPECT_EQ(MAX_MONEY, 2100000000000000000);
    EXPECT_TRUE(MoneyRange(0));
    EXPECT_TRUE(MoneyRange(MAX_MONEY));
    // Both ends of the range are inclusive. MAX_MONEY + 1 still fits in 64 bits, so the sum does
    // not overflow.
    EXPECT_FALSE(MoneyRange(MAX_MONEY + 1));
    EXPECT_FALSE(MoneyRange(-1));
}

TEST(FormatMoneyTest, KeepsTwoDecimals)
{
    struct Case { CAmount n; std::string text; };
    // Trailing zeros go until two decimals remain: 10 is 0.00000010 and prints as 0.0000001, while
    // 50000000 stops at 0.50. The int64 minimum is a case of its own because its magnitude does
    // not fit in an int64.
    const Case cases[] = {
        {0, "0.00"},
        {1, "0.00000001"},
        {-5, "-0.00000005"},
        {10, "0.0000001"},
        {1000000, "0.01"},
        {50000000, "0.50"},
        {100000000, "1.00"},
        {-100000000, "-1.00"},
        {150000000, "1.50"},
        {12345678900, "123.456789"},
        {COIN * 10 + 1, "10.00000001"},
        {MAX_MONEY, "21000000000.00"},
        {-MAX_MONEY, "-21000000000.00"},
        {999999999999999999, "9999999999.99999999"},
        {std::numeric_limits<int64_t>::max(), "92233720368.54775807"},
        {std::numeric_limits<int64_t>::min(), "-92233720368.54775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMoney(c.n), c.text) << c.n;
}

TEST(ParseMoneyTest, AcceptsAndRejects)
{
    struct Case { std::string text; bool ok; CAmount value; };
    // Whitespace is accepted at the ends only, and either side of the point may be empty. The s
    // suffix keeps the embedded NUL in the string; without it the literal "1\0" would shrink to
    // "1" and be a valid amount.
    const Case cases[] = {
        {"0", true, 0},
        {"1", true, COIN},
        {" 1.5 ", true, 150000000},
        {"\t\n1.5\r\v\f", true, 150000000},
        {"1.", true, COIN},
        {".5", true, 50000000},
        {".", true, 0},
        {"0.00000001", true, 1},
        {"12345.6789", true, 1234567890000},
        {"0000000001", true, COIN}, // ten digits, leading zeros included
        {"21000000000", false, 0},   // eleven digits, although it is MAX_MONEY
        {"9999999999.99999999", true, 999999999999999999},
        {"", false, 0},
        {"   ", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1 000", false, 0},
        {"1 .5", false, 0},
        {"1.123456789", false, 0},
        {"1.12345678 9", false, 0},
        {"1e5", false, 0},
        {"1,5", false, 0},
        {"1..5", false, 0},
        {"1.5.", false, 0},
        {"00000000001", false, 0},
        {"0x10", false, 0},
        {"1\0"s, false, 0},
        {"\0 1"s, false, 0},
    };
    for (const auto& c : cases) {
        // 42 is no expected value in the table, so a failed parse that still wrote to its output
        // shows up.
        CAmount out = 42;
        EXPECT_EQ(ParseMoney(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 42) << c.text;
    }
}

// Every amount below 10^18 zelnits prints to a text that ParseMoney and
// ParseFixedPoint read back as the same value; negative ones go through
// ParseFixedPoint. Both readers stop there, below MAX_MONEY.
TEST(ParseMoneyTest, RoundTripsFormatMoney)
{
    std::mt19937_64 rng(7);
    const CAmount edges[] = {0, 1, 9, 10, 99, COIN - 1, COIN, COIN + 1, 999999999999999999};
    auto check = [](CAmount n) {
        const std::string text = FormatMoney(n);
        // Starts at -1, not 0, so that a parser that wrote nothing is caught for n = 0 too.
        CAmount back = -1;
        EXPECT_TRUE(ParseMoney(text, back)) << text;
        EXPECT_EQ(back, n) << text;
        int64_t fixed = 0, negated = 0;
        EXPECT_TRUE(ParseFixedPoint(text, 8, &fixed)) << text;
        EXPECT_EQ(fixed, n) << text;
        if (n != 0) {
            EXPECT_TRUE(ParseFixedPoint(FormatMoney(-n), 8, &negated)) << text;
            EXPECT_EQ(negated, -n) << text;
        }
    };
    for (CAmount n : edges) check(n);
    CAmount out = 0;
    EXPECT_FALSE(ParseMoney(FormatMoney(MAX_MONEY), out));
    // The null output asks only for the verdict. The next line tests the exact bound: 10^18 is
    // refused, while 10^18 - 1 is among the edges that pass.
    EXPECT_FALSE(ParseFixedPoint(FormatMoney(MAX_MONEY), 8, nullptr));
    EXPECT_FALSE(ParseFixedPoint(FormatMoney(1000000000000000000), 8, nullptr));
    // The shift is 0 to 59 bits; as 10^18 is below 2^60, the largest shift leaves just 0 or 1.
    for (int i = 0; i < 2000; ++i) {
        // Spread over every magnitude, not only the largest.
        const CAmount n = static_cast<CAmount>(rng() % 1000000000000000000ULL) >> (rng() % 60);
        check(n);
    }
}
