#ifndef ZELNO_TEST_UTIL_STREAM_TEST_UTIL_H
#define ZELNO_TEST_UTIL_STREAM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <ios>
#include <string>
#include <string_view>
#include <vector>

namespace test {

/** Bytes from hex written by hand ("fd fd 00"); spaces are skipped. */
inline std::vector<unsigned char> Hex(std::string_view hex)
{
    std::vector<unsigned char> out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits += c;
    }
    EXPECT_EQ(digits.size() % 2, 0u) << hex;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

/** The message a std::ios_base::failure was built with: what() without the
 *  standard library's ": iostream error" suffix. */
inline std::string FailureMessage(const std::ios_base::failure& e)
{
    std::string what = e.what();
    const std::string suffix = ": iostream error";
    if (what.size() >= suffix.size() && what.compare(what.size() - suffix.size(), suffix.size(), suffix) == 0) {
        what.resize(what.size() - suffix.size());
    }
    return what;
}

/** Runs fn and returns the message of the std::ios_base::failure it throws, or
 *  "(no failure)". */
template <typename Fn>
std::string FailureOf(Fn&& fn)
{
    try {
        fn();
    } catch (const std::ios_base::failure& e) {
        return FailureMessage(e);
    }
    return "(no failure)";
}

} // namespace test

#endif // ZELNO_TEST_UTIL_STREAM_TEST_UTIL_H
