/*
 * Tests the conversion between key path text such as m/0'/1 and lists of 32-bit child numbers, in
 * which an apostrophe stands for the high bit. Parsing appends to the caller's list and reports
 * bad text by its return value; writing is checked directly and by parsing its output again.
 */
#include <hdkeypath.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint32_t H = 0x80000000;

TEST(HDKeypath, ParseAcceptsOnlyDigitsWithOneTrailingApostrophe)
{
    const struct {
        const char* text;
        bool ok;
        std::vector<uint32_t> path;
    } cases[] = {
        {"m/0'/1'/2", true, {0 | H, 1 | H, 2}},
        {"m", true, {}},
        {"", true, {}},
        {"0/1", true, {0, 1}},
        {"m/1/", true, {1}},
        {"m/007", true, {7}},
        {"m/4294967295", true, {4294967295u}},
        {"m/2147483648", true, {0 | H}}, // plain numbers keep their high bit
        {"m/2147483649'", true, {1 | H}},
        {"m/m/1", false, {}},
        {"1/m", false, {1}},
        {"/1", false, {}},
        {"m//1", false, {}},
        {"m/1''", false, {}},
        {"m/1'2", false, {}},
        {"m/'", false, {}},
        {"m/1h", false, {}},
        {"m/1H", false, {}},
        {"m/-1", false, {}},
        {"m/+1", false, {}},
        {"m/ 1", false, {}},
        {"m/1 ", false, {}},
        {"m/4294967296", false, {}},
        {"m/0x10", false, {}},
        {"m/1/2/x/3", false, {1, 2}}, // what came before the fault stays appended
        {"m'", false, {}},
        {"M/1", false, {}},
    };
    for (const auto& c : cases) {
        // A fresh list per case is needed because parsing appends. It is compared after failures
        // too, since numbers read before the bad part remain.
        std::vector<uint32_t> path;
        EXPECT_EQ(ParseHDKeypath(c.text, path), c.ok) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
    }
    std::vector<uint32_t> appended{5};
    EXPECT_TRUE(ParseHDKeypath("m/6", appended));
    EXPECT_EQ(appended, (std::vector<uint32_t>{5, 6}));
}

TEST(HDKeypath, WriteFormatsEachNumberAndMarksHardenedOnes)
{
    EXPECT_EQ(WriteHDKeypath({}), "m");
    EXPECT_EQ(FormatHDKeypath({}), "");
    EXPECT_EQ(WriteHDKeypath({0 | H, 1 | H, 2}), "m/0'/1'/2");
    EXPECT_EQ(WriteHDKeypath({0x80000000, 1}), "m/0'/1");
    // 0xffffffff is 2147483647 with the high bit set, so it prints as 2147483647 with an
    // apostrophe. This form leaves out the leading m.
    EXPECT_EQ(FormatHDKeypath({0x7fffffff, 0xffffffff, 0}), "/2147483647/2147483647'/0");
    std::vector<uint32_t> back;
    ASSERT_TRUE(ParseHDKeypath(WriteHDKeypath({0x7fffffff, 0xffffffff, 0}), back));
    EXPECT_EQ(back, (std::vector<uint32_t>{0x7fffffff, 0xffffffff, 0}));
}

} // namespace
