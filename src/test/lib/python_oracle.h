#ifndef ZELNO_TEST_LIB_PYTHON_ORACLE_H
#define ZELNO_TEST_LIB_PYTHON_ORACLE_H

// Python's standard library (hashlib, hmac, big integers) as an independent
// oracle: a test sends lines to a short script and compares its answers.

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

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

#endif // ZELNO_TEST_LIB_PYTHON_ORACLE_H
