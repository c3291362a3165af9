/*
 * Turns text such as "4M" into a byte count by splitting off the unit letter, parsing the rest and
 * multiplying.
 */
#include <util/byte_units.h>

#include <util/strencodings.h>

#include <limits>

std::optional<uint64_t> ParseByteUnits(const std::string& text, uint64_t default_unit)
{
    if (text.empty()) return std::nullopt;
    uint64_t unit = 0;
    switch (text.back()) {
    case 'k': unit = 1000ULL; break;
    case 'K': unit = 1ULL << 10; break;
    case 'm': unit = 1000ULL * 1000; break;
    case 'M': unit = 1ULL << 20; break;
    case 'g': unit = 1000ULL * 1000 * 1000; break;
    case 'G': unit = 1ULL << 30; break;
    case 't': unit = 1000ULL * 1000 * 1000 * 1000; break;
    case 'T': unit = 1ULL << 40; break;
    default: break;
    }
    const std::string number = unit == 0 ? text : text.substr(0, text.size() - 1);
    if (unit == 0) unit = default_unit;
    uint64_t count;
    if (!ParseUInt64(number, &count)) return std::nullopt;
    // Dividing first detects overflow without causing it: "16777215T" fits, "16777216T" does not.
    // A default_unit of 0 skips the division and gives 0.
    if (unit != 0 && count > std::numeric_limits<uint64_t>::max() / unit) return std::nullopt;
    return count * unit;
}
