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
 *  and returns its output lines. The script runs from a copy, so it imports the
 *  shared encoding helpers (src/test/lib/zelno_ser.py) from PYTHONPATH, which
 *  this sets to that directory. A failing script fails the current test. */
inline std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& input = {})
{
    TempDir dir;
    std::ofstream(dir.path() / "oracle.py") << script;
    {
        std::ofstream in(dir.path() / "input.txt");
        for (const auto& line : input) in << line << '\n';
    }
    int status = -1;
    const std::string out = RunCommand("PYTHONPATH='" + (SourceDir() / "src" / "test" / "lib").string() + "' " +
                                           Python3() + " " + (dir.path() / "oracle.py").string() + " < " +
                                           (dir.path() / "input.txt").string(),
                                       &status);
    EXPECT_EQ(status, 0) << "python oracle failed";
    std::vector<std::string> lines;
    std::istringstream ss(out);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
}

/** Python source of a MuHash3072 model with big integers, for oracle scripts to
 *  start with: MUHASH_P, muhash_num(element) (the element's number: SHA-256 of it
 *  keys OpenSSL's ChaCha20 with zero counter and nonce, whose first 384 keystream
 *  bytes, little-endian, are the number) and muhash_digest(value) (SHA-256 of the
 *  value as 384 little-endian bytes). A set's value is the product of its
 *  elements' numbers modulo MUHASH_P, 1 for the empty set. */
inline const char* const PYTHON_MUHASH_MODEL =
    "import hashlib, subprocess\n"
    "MUHASH_P = 2**3072 - 1103717\n"
    "def muhash_num(e):\n"
    "    key = hashlib.sha256(e).hexdigest()\n"
    "    ks = subprocess.run(['openssl', 'enc', '-chacha20', '-K', key, '-iv', '00' * 16], input=bytes(384),\n"
    "                        capture_output=True, check=True).stdout\n"
    "    return int.from_bytes(ks, 'little')\n"
    "def muhash_digest(value):\n"
    "    return hashlib.sha256((value % MUHASH_P).to_bytes(384, 'little')).hexdigest()\n";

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
