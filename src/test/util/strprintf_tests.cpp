#include <util/strprintf.h>

#include <gtest/gtest.h>

#include <cstdint>

TEST(StrprintfTest, PrintfConversions)
{
    EXPECT_EQ(strprintf("%s|%d|%u|%x|%08.3f", std::string("ab"), -5, 7u, 255, 3.14159), "ab|-5|7|ff|0003.142");
    EXPECT_EQ(strprintf("%04i-%02i-%02iT%02i:%02i:%02iZ", 2026, 1, 2, 3, 4, 5), "2026-01-02T03:04:05Z");
    EXPECT_EQ(strprintf("%d %s", int64_t{-9000000000}, "x"), "-9000000000 x");
    EXPECT_EQ(strprintf("%u", uint8_t{200}), "200");
    EXPECT_EQ(strprintf("100%%"), "100%");
    EXPECT_EQ(strprintf("%lld %zu %lu %5.1f%%", 1LL, size_t{2}, 3UL, 12.345), "1 2 3  12.3%");
    EXPECT_THROW(strprintf("%d %d", 1), fmt::format_error);
}

TEST(StrprintfTest, TheArgumentTypeDecidesHowAValuePrints)
{
    // Any value prints through %s.
    EXPECT_EQ(strprintf("%s %s %s %s", 5, uint64_t{18446744073709551615ULL}, true, 'c'), "5 18446744073709551615 true c");
    EXPECT_EQ(strprintf("%s", 0.5), "0.5");
    EXPECT_EQ(strprintf("[%5s|%-4s]", 42, 7), "[   42|7   ]");
    // A number given to a fixed-point conversion prints as a plain integer.
    EXPECT_EQ(strprintf("%.2f %.2f", 7, 1.5), "7 1.50");
    EXPECT_EQ(strprintf("%.2f", int64_t{-3}), "-3");
    // Text and doubles given to integer conversions keep their own form.
    EXPECT_EQ(strprintf("%d %i", std::string("txt"), 2.5), "txt 2.5");
    // A signed value given to %u keeps its sign; hex shows the bits as printf does.
    EXPECT_EQ(strprintf("%u %x", -1, -1), "-1 ffffffff");
    // Width and padding survive the fitting.
    EXPECT_EQ(strprintf("%08s|%-6s|%3d", 12, "ab", 5), "00000012|ab    |  5");
    // Enumerations print as their numbers.
    enum class E { A = 3 };
    EXPECT_EQ(strprintf("%s %d", E::A, E::A), "3 3");
}
