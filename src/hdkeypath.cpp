/*
 * Converts key paths between text and child numbers, with bit 31 carrying the hardened mark that
 * the text shows as a quote.
 */
#include <hdkeypath.h>

#include <util/strencodings.h>
#include <util/strprintf.h>

namespace {

constexpr uint32_t HARDENED_BIT = 0x80000000;

} // namespace

bool ParseHDKeypath(const std::string& keypath_str, std::vector<uint32_t>& keypath)
{
    size_t start = 0;
    bool first = true;
    while (start < keypath_str.size()) {
        size_t slash = keypath_str.find('/', start);
        if (slash == std::string::npos) slash = keypath_str.size();
        std::string item = keypath_str.substr(start, slash - start);
        // Without a further slash this is size + 1, which ends the loop; after a trailing slash it
        // equals size, so no empty item is read.
        start = slash + 1;

        if (item == "m") {
            if (!first) return false;
            first = false;
            continue;
        }
        first = false;

        uint32_t path = 0;
        const size_t pos = item.find('\'');
        if (pos != std::string::npos) {
            if (pos != item.size() - 1) return false;
            path |= HARDENED_BIT;
            item.pop_back();
        }
        // Stops signs and spaces, but an empty item, as in "0//1", passes and is left to
        // ParseUInt32.
        if (item.find_first_not_of("0123456789") != std::string::npos) return false;
        uint32_t number;
        if (!ParseUInt32(item, &number)) return false;
        // For 44' this is 0x80000000 | 44 = 0x8000002C.
        keypath.push_back(path | number);
    }
    return true;
}

std::string FormatHDKeypath(const std::vector<uint32_t>& path)
{
    std::string ret;
    for (const uint32_t i : path) {
        ret += strprintf("/%i", i & ~HARDENED_BIT);
        if (i & HARDENED_BIT) ret += "'";
    }
    return ret;
}

std::string WriteHDKeypath(const std::vector<uint32_t>& path)
{
    return "m" + FormatHDKeypath(path);
}
