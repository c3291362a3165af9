#ifndef ZELNO_TEST_CRYPTO_ORACLE_H
#define ZELNO_TEST_CRYPTO_ORACLE_H

// Hex helpers and a Python runner for the crypto tests: Python's hashlib, hmac
// and big integers serve as independent oracles.

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace test {

inline std::string Hex(const unsigned char* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

template <typename V>
std::string Hex(const V& v) { return Hex(reinterpret_cast<const unsigned char*>(v.data()), v.size()); }

inline std::vector<unsigned char> Unhex(std::string_view hex)
{
    std::vector<unsigned char> out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((unsigned char)(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

inline std::vector<unsigned char> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

/** Runs script under Debian's python3 with the given lines on its standard input
 *  and returns its output lines. A failing script fails the current test. */
inline std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& input = {})
{
    TempDir dir;
    std::ofstream(dir.path() / "oracle.py") << script;
    {
        std::ofstream in(dir.path() / "input.txt");
        for (const auto& line : input) in << line << '\n';
    }
    int status = -1;
    const std::string out = RunCommand(Python3() + " " + (dir.path() / "oracle.py").string() + " < " +
                                           (dir.path() / "input.txt").string(),
                                       &status);
    EXPECT_EQ(status, 0) << "python oracle failed";
    std::vector<std::string> lines;
    std::istringstream ss(out);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
}

/** Deterministic test bytes: n bytes from a small linear congruential generator. */
inline std::vector<unsigned char> TestBytes(size_t n, uint32_t seed = 1)
{
    std::vector<unsigned char> out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = (unsigned char)(seed >> 16);
    }
    return out;
}

} // namespace test

#endif // ZELNO_TEST_CRYPTO_ORACLE_H
