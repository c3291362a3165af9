/*
 * Checks SipHash-2-4 against a table of known values, a Python model of the algorithm, and itself
 * when the input arrives in pieces or as whole words. Sip hashes a byte vector in one write and is
 * the reference for the streaming and fixed-length forms. The streaming tests also pin down two
 * rules of CSipHasher: Finalize can be called repeatedly, and a word write needs a byte count that
 * is a multiple of 8.
 */
#include <crypto/common.h>
#include <crypto/siphash.h>
#include <test/crypto/oracle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The key 00 01 .. 0f as its two little-endian halves.
constexpr uint64_t K0 = 0x0706050403020100ULL, K1 = 0x0F0E0D0C0B0A0908ULL;

// Uses the table's key unless a test passes its own.
uint64_t Sip(const std::vector<unsigned char>& msg, uint64_t k0 = K0, uint64_t k1 = K1)
{
    return CSipHasher(k0, k1).Write(msg.data(), msg.size()).Finalize();
}

std::vector<unsigned char> Counting(size_t n)
{
    std::vector<unsigned char> msg(n);
    for (size_t i = 0; i < n; ++i) msg[i] = (unsigned char)i;
    return msg;
}

} // namespace

TEST(SipHashTest, ReferenceTable)
{
    // The start of the authors' table: key 00..0f, message 00 01 .. (len - 1).
    const uint64_t expected[] = {
        0x726fdb47dd0e0e31ULL, 0x74f839c593dc67fdULL, 0x0d6c8009d9a94f5aULL, 0x85676696d7fb7e2dULL,
        0xcf2794e0277187b7ULL, 0x18765564cd99a68dULL, 0xcbc9466e58fee3ceULL, 0xab0200f58b01d137ULL,
        0x93f5f5799a932462ULL, 0x9e0082df0ba9e4b0ULL, 0x7a5dbbc594ddb9f3ULL, 0xf4b32f46226bada7ULL,
        0x751e8fbc860ee5fbULL, 0x14ea5627c0843d90ULL, 0xf723ca908e7af2eeULL, 0xa129ca6149be45e5ULL,
        0x3f2acc7f57c29bdbULL};
    // The 17 entries cover lengths 0 to 16: every possible tail of 0 to 7 bytes, after no word and
    // after one, and then two full words.
    for (size_t len = 0; len < std::size(expected); ++len) EXPECT_EQ(Sip(Counting(len)), expected[len]) << len;
}

TEST(SipHashTest, MatchesAModelOfThePaperForEveryLengthAndOtherKeys)
{
    // Lengths 0..63 (the whole reference table) and beyond 256, where the length byte wraps.
    std::vector<std::string> lines;
    // Keeps key and message next to the line sent to Python, so both sides hash the same input.
    std::vector<std::tuple<uint64_t, uint64_t, std::vector<unsigned char>>> cases;
    for (size_t len = 0; len < 64; ++len) cases.emplace_back(K0, K1, Counting(len));
    // The algorithm mixes in the length modulo 256: 256 gives 0 and 300 gives 44. The second key
    // half has all bits set.
    for (size_t len : {255, 256, 257, 300}) cases.emplace_back(0x1234567890abcdefULL, ~0ULL, test::TestBytes(len, len));
    // Keys travel as decimal numbers. An empty message leaves a trailing space, so the script
    // strips just the newline and pads the split fields before it unpacks three of them.
    for (const auto& [k0, k1, msg] : cases) lines.push_back(std::to_string(k0) + " " + std::to_string(k1) + " " + test::Hex(msg));
    // The model pads with zeros up to the last byte of a word and puts the length there: 5 bytes
    // get 2 zeros and a 5, while 8 bytes get a second word of 7 zeros and an 8. Python integers do
    // not wrap, so each addition and rotation is masked to 64 bits.
    const auto expected = test::RunPython(
        "import sys\n"
        "M = (1 << 64) - 1\n"
        "def rotl(x, b): return ((x << b) | (x >> (64 - b))) & M\n"
        "def rnd(v):\n"
        "    v[0] = (v[0] + v[1]) & M; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)\n"
        "    v[2] = (v[2] + v[3]) & M; v[3] = rotl(v[3], 16) ^ v[2]\n"
        "    v[0] = (v[0] + v[3]) & M; v[3] = rotl(v[3], 21) ^ v[0]\n"
        "    v[2] = (v[2] + v[1]) & M; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)\n"
        "def siphash24(k0, k1, m):\n"
        "    v = [k0 ^ 0x736f6d6570736575, k1 ^ 0x646f72616e646f6d, k0 ^ 0x6c7967656e657261, k1 ^ 0x7465646279746573]\n"
        "    b = m + bytes((8 - len(m) % 8) - 1) + bytes([len(m) & 255])\n"
        "    for i in range(0, len(b), 8):\n"
        "        w = int.from_bytes(b[i:i + 8], 'little')\n"
        "        v[3] ^= w; rnd(v); rnd(v); v[0] ^= w\n"
        "    v[2] ^= 0xff\n"
        "    for _ in range(4): rnd(v)\n"
        "    return v[0] ^ v[1] ^ v[2] ^ v[3]\n"
        "for line in sys.stdin:\n"
        "    k0, k1, m = (line.rstrip('\\n').split(' ') + [''])[:3]\n"
        "    print(siphash24(int(k0), int(k1), bytes.fromhex(m)))\n",
        lines);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [k0, k1, msg] = cases[i];
        EXPECT_EQ(std::to_string(Sip(msg, k0, k1)), expected[i]) << "length " << msg.size();
    }
}

TEST(SipHashTest, WritesInPiecesWordsAndRepeatedFinalize)
{
    const auto msg = test::TestBytes(45);
    CSipHasher pieces(K0, K1);
    // The steps grow by one: 1 + 2 + ... + 9 = 45, the whole message. The pieces therefore start
    // and end at changing places within the 8-byte words.
    for (size_t pos = 0, step = 1; pos < msg.size(); pos += step, ++step) {
        pieces.Write(msg.data() + pos, std::min(step, msg.size() - pos));
    }
    EXPECT_EQ(pieces.Finalize(), Sip(msg));

    // Write(uint64_t) equals writing its 8 little-endian bytes, mixed with byte runs.
    const uint64_t x = 0x0123456789abcdefULL;
    unsigned char xb[8];
    WriteLE64(xb, x);
    // 16 bytes are two whole words, which the word write that follows requires.
    std::vector<unsigned char> joined(msg.begin(), msg.begin() + 16);
    joined.insert(joined.end(), xb, xb + 8);
    CSipHasher words(K0, K1);
    words.Write(msg.data(), 16).Write(x);
    EXPECT_EQ(words.Finalize(), Sip(joined));

    // Finalize leaves the object as it was.
    const uint64_t first = words.Finalize();
    EXPECT_EQ(words.Finalize(), first);
    // Writing after Finalize must continue the same message, so the result has to match the joined
    // bytes with these three added.
    words.Write(msg.data(), 3);
    joined.insert(joined.end(), msg.begin(), msg.begin() + 3);
    EXPECT_EQ(words.Finalize(), Sip(joined));
}

TEST(SipHashDeathTest, WordWriteNeedsAWholeNumberOfWords)
{
    CSipHasher h(K0, K1);
    const unsigned char b = 1;
    // One byte puts the count at 1, so the word write below must abort with the quoted condition.
    h.Write(&b, 1);
    EXPECT_DEATH(h.Write(uint64_t{5}), "count % 8 == 0");
}

TEST(SipHashTest, FixedLengthFormsEqualTheStreamingHasher)
{
    for (uint32_t seed = 1; seed < 6; ++seed) {
        const auto bytes = seed == 1 ? Counting(32) : test::TestBytes(32, seed);
        uint256 val;
        std::copy(bytes.begin(), bytes.end(), val.begin());
        // The product wraps modulo 2^64, which is well defined for unsigned values; it gives each
        // seed a different key pair.
        const uint64_t k0 = seed * 0x9e3779b97f4a7c15ULL, k1 = ~k0;
        EXPECT_EQ(SipHashUint256(k0, k1, val), Sip(bytes, k0, k1));

        // Up to seed 5 (0x050a0f14) no byte carries into the next and the four bytes differ, so a
        // wrong byte order would change the hash.
        const uint32_t extra = 0x01020304u * seed;
        auto with_extra = bytes;
        // Appends extra in little-endian order: for seed 1 the bytes are 04 03 02 01. The
        // fixed-length form must equal hashing these 36 bytes.
        for (int i = 0; i < 4; ++i) with_extra.push_back((unsigned char)(extra >> (8 * i)));
        EXPECT_EQ(SipHashUint256Extra(k0, k1, val, extra), Sip(with_extra, k0, k1));
    }
}
