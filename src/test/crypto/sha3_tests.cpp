/*
 * Checks SHA3-256 against fixed digests and Python's hashlib, then its piecewise writes, its Reset
 * and its output size check. Sha3 hashes a whole message with a fresh hasher and is the reference
 * for the piecewise test.
 */
#include <crypto/sha3.h>
#include <test/crypto/oracle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test::Hex;

namespace {
std::string Sha3(const std::vector<unsigned char>& msg)
{
    unsigned char out[SHA3_256::OUTPUT_SIZE];
    SHA3_256().Write(msg).Finalize(out);
    return Hex(out, sizeof(out));
}
} // namespace

TEST(SHA3_256Test, StandardDigests)
{
    EXPECT_EQ(Sha3({}), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
    EXPECT_EQ(Sha3(test::Bytes("abc")), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
    EXPECT_EQ(Sha3(std::vector<unsigned char>(200, 0xa3)), "79f38adec5c20307a98ef76e8324afbfd46cfd81b22e3973c65fa1bd9de31787");
}

TEST(SHA3_256Test, MatchesPythonAroundTheRate)
{
    // 135 and 136 bytes are one below and exactly the rate; 271/272 the second block.
    std::vector<std::string> input;
    // Line n carries the message of length n. The first line is empty, which Python decodes to the
    // empty message.
    for (size_t n = 0; n <= 280; ++n) input.push_back(Hex(test::TestBytes(n, n)));
    const auto expected = test::RunPython(
        "import sys, hashlib\n"
        "for line in sys.stdin: print(hashlib.sha3_256(bytes.fromhex(line.strip())).hexdigest())\n",
        input);
    // Stops before expected is indexed if Python printed fewer lines.
    ASSERT_EQ(expected.size(), input.size());
    for (size_t n = 0; n < input.size(); ++n) EXPECT_EQ(Sha3(test::TestBytes(n, n)), expected[n]) << "length " << n;
}

TEST(SHA3_256Test, PiecewiseWritesAndReset)
{
    const auto msg = test::TestBytes(321);
    SHA3_256 h;
    h.Write(test::Bytes("something else")); // discarded by the Reset below
    h.Reset();
    size_t pos = 0;
    // The pieces add up to the 321 bytes of msg. The last starts at 21 and passes the rate
    // boundaries at 136 and 272 in one write.
    for (size_t piece : {7, 1, 3, 10, 300}) {
        h.Write(Span<const unsigned char>(msg).subspan(pos, piece));
        pos += piece;
    }
    unsigned char out[SHA3_256::OUTPUT_SIZE];
    h.Finalize(out);
    EXPECT_EQ(Hex(out, sizeof(out)), Sha3(msg));
}

TEST(SHA3_256DeathTest, FinalizeNeedsExactlyThirtyTwoBytes)
{
    unsigned char out[33];
    // The second argument is a regular expression matched against the child process's error
    // output, hence the escaped parentheses.
    EXPECT_DEATH(SHA3_256().Finalize(Span<unsigned char>(out, 33)), "output.size\\(\\) == OUTPUT_SIZE");
}
