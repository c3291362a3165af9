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
    EXPECT_THROW(strprintf("%d %d", 1), fmt::format_error);
}
