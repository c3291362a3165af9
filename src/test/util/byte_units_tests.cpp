#include <util/byte_units.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ByteUnitsTest, SuffixesAndDefaultUnit)
{
    constexpr uint64_t MIB = uint64_t{1} << 20;
    struct Case {
        std::string text;
        std::optional<uint64_t> bytes;
    };
    const std::vector<Case> cases{
        {"0", 0},
        {"5", 5 * MIB}, // no suffix: the default unit
        {"+5", 5 * MIB},
        {"5000k", 5'000'000},
        {"5000K", 5'120'000},
        {"5m", 5'000'000},
        {"5M", 5 * MIB},
        {"2g", 2'000'000'000},
        {"2G", uint64_t{2} << 30},
        {"3t", 3'000'000'000'000},
        {"3T", uint64_t{3} << 40},
        {"0k", 0},
        {"16777215T", uint64_t{16777215} << 40},
        {"16777216T", std::nullopt}, // 2^64: does not fit
        {"17592186044416", std::nullopt}, // 2^44 MiB, also 2^64
        {"18446744073709551615k", std::nullopt},
        {"", std::nullopt},
        {"k", std::nullopt},
        {"-5", std::nullopt},
        {"5 M", std::nullopt},
        {" 5", std::nullopt},
        {"5MB", std::nullopt},
        {"5x", std::nullopt},
        {"5.5M", std::nullopt},
        {"0x10", std::nullopt},
        {"MiB", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseByteUnits(c.text, MIB), c.bytes) << c.text;
    EXPECT_EQ(ParseByteUnits("7", 1), 7u);
}

} // namespace
