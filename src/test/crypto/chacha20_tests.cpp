/*
 * Checks the ChaCha20 keystream against published blocks, the openssl command and a small Python
 * model, then checks how the counter moves between calls. Most comparisons go through two helpers:
 * one sets key, nonce and block counter on a new cipher, and the other draws bytes from an
 * existing cipher and so advances it. The layout under test has a 64-bit counter in state words 12
 * and 13 and a 64-bit nonce in words 14 and 15. Encryption is then tied to the keystream by XOR.
 */
#include <crypto/chacha20.h>
#include <crypto/common.h>
#include <test/crypto/oracle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test::Hex;
using test::Unhex;

namespace {

// Draws from the caller's object and moves its counter on, so repeated calls give successive
// output. The overload below starts afresh each time.
std::vector<unsigned char> Stream(ChaCha20& c, size_t n)
{
    std::vector<unsigned char> out(n);
    c.Keystream(out.data(), n);
    return out;
}

/** Keystream for a key, a 64-bit block counter and a 64-bit nonce. */
std::vector<unsigned char> Stream(const std::vector<unsigned char>& key, uint64_t counter, uint64_t nonce, size_t n)
{
    // The nonce and counter have to be in place before the first bytes are drawn. Seek counts in
    // 64-byte blocks, not bytes.
    ChaCha20 c(key.data(), key.size());
    c.SetIV(nonce);
    c.Seek(counter);
    return Stream(c, n);
}

} // namespace

TEST(ChaCha20Test, PublishedBlocks)
{
    // The all-zero key and nonce: its first two blocks are the published vectors.
    EXPECT_EQ(Hex(Stream(std::vector<unsigned char>(32, 0), 0, 0, 128)),
              "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"
              "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f");

    // RFC 8439's block-function example (32-bit counter 1, nonce 00000009 0000004a 00000000),
    // carried over to this layout: its nonce's first word becomes the counter's high half.
    const auto key = Unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // The nonce bytes 00 00 00 09 read as a little-endian word are 0x09000000, which lands above
    // the counter's low word 1. The next word, 0x4a000000, becomes the low half of the 64-bit
    // nonce, and the last word leaves its high half zero.
    EXPECT_EQ(Hex(Stream(key, 0x0900000000000001ULL, 0x4a000000, 64)),
              "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4ed2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
}

TEST(ChaCha20Test, MatchesOpensslForKeysCountersAndNonces)
{
    // OpenSSL's 16-byte IV is state words 12 to 15: here the counter, then the nonce, little-endian.
    struct Case {
        uint32_t seed;
        uint64_t counter, nonce;
        size_t len;
    };
    // The lengths cover one exact block, one block plus 50 bytes, three blocks plus 8, and a
    // single byte. The last nonce has all its bits set.
    const Case cases[] = {{1, 0, 0, 64}, {2, 1, 0x4a000000, 114}, {3, 0x12345678, 0x0123456789abcdefULL, 200}, {4, 7, ~0ULL, 1}};
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        unsigned char iv[16];
        // Counter 1 is written as 01 followed by seven zero bytes, which makes word 12 equal to 1
        // and word 13 zero.
        WriteLE64(iv, c.counter);
        WriteLE64(iv + 8, c.nonce);
        lines.push_back(Hex(test::TestBytes(32, c.seed)) + " " + Hex(iv, 16) + " " + std::to_string(c.len));
    }
    // Encrypting n zero bytes yields the bare keystream, since XOR with zero changes nothing.
    const auto expected = test::RunPython(
        "import sys, subprocess\n"
        "for line in sys.stdin:\n"
        "    k, iv, n = line.split()\n"
        "    r = subprocess.run(['openssl', 'enc', '-chacha20', '-K', k, '-iv', iv], input=bytes(int(n)),\n"
        "                       capture_output=True, check=True)\n"
        "    print(r.stdout.hex())\n",
        lines);
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(Hex(Stream(test::TestBytes(32, c.seed), c.counter, c.nonce, c.len)), expected[i]) << "case " << i;
    }
}

TEST(ChaCha20Test, SixteenByteKeysUseTheirOwnConstant)
{
    // An independent model of the block function: tau constant, the 16-byte key twice.
    const auto key16 = test::TestBytes(16, 8);
    // Each of the ten passes does four column and four diagonal quarter rounds, twenty rounds in
    // total, and the starting state is added at the end. The last four state words are counter, 0,
    // 5, 0, matching a 64-bit nonce of 5. Both blocks are joined into one output line.
    const auto expected = test::RunPython(
        "import struct\n"
        "def rotl(v, c): return ((v << c) | (v >> (32 - c))) & 0xffffffff\n"
        "def qr(x, a, b, c, d):\n"
        "    x[a] = (x[a] + x[b]) & 0xffffffff; x[d] = rotl(x[d] ^ x[a], 16)\n"
        "    x[c] = (x[c] + x[d]) & 0xffffffff; x[b] = rotl(x[b] ^ x[c], 12)\n"
        "    x[a] = (x[a] + x[b]) & 0xffffffff; x[d] = rotl(x[d] ^ x[a], 8)\n"
        "    x[c] = (x[c] + x[d]) & 0xffffffff; x[b] = rotl(x[b] ^ x[c], 7)\n"
        "key = bytes.fromhex('" + Hex(key16) + "')\n"
        "out = b''\n"
        "for counter in range(2):\n"
        "    s = list(struct.unpack('<4I', b'expand 16-byte k')) + list(struct.unpack('<4I', key)) * 2 + [counter, 0, 5, 0]\n"
        "    x = list(s)\n"
        "    for _ in range(10):\n"
        "        qr(x, 0, 4, 8, 12); qr(x, 1, 5, 9, 13); qr(x, 2, 6, 10, 14); qr(x, 3, 7, 11, 15)\n"
        "        qr(x, 0, 5, 10, 15); qr(x, 1, 6, 11, 12); qr(x, 2, 7, 8, 13); qr(x, 3, 4, 9, 14)\n"
        "    out += struct.pack('<16I', *[(a + b) & 0xffffffff for a, b in zip(x, s)])\n"
        "print(out.hex())\n");
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(Hex(Stream(key16, 0, 5, 128)), expected[0]);

    // The doubled key fills the same eight key words as the 16-byte key, so the constant is what
    // makes the two streams differ.
    auto key32 = key16;
    key32.insert(key32.end(), key16.begin(), key16.end());
    EXPECT_NE(Hex(Stream(key32, 0, 5, 128)), expected[0]);
}

TEST(ChaCha20Test, CallsStartOnBlockBoundaries)
{
    const auto key = test::TestBytes(32, 9);
    // Six blocks from counter 0 serve as the reference from which the expected blocks are cut.
    const auto full = Stream(key, 0, 0, 64 * 6);
    auto block = [&](size_t i) { return std::vector<unsigned char>(full.begin() + 64 * i, full.begin() + 64 * (i + 1)); };

    // Bytes asked for -> blocks the counter moves by.
    for (auto [bytes, blocks] : std::initializer_list<std::pair<size_t, size_t>>{{0, 0}, {1, 1}, {63, 1}, {64, 1}, {65, 2}, {130, 3}}) {
        // A new cipher for each row starts at counter 0 with nonce 0, as the comparison with the
        // reference needs.
        ChaCha20 c(key.data(), key.size());
        const auto head = Stream(c, bytes);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), full.begin())) << bytes;
        // The unused tail of a partly used block is dropped: after 130 bytes, three blocks are
        // spent and the next output starts at byte 192, not 130.
        EXPECT_EQ(Stream(c, 64), block(blocks)) << bytes;
    }
    // Two calls of 10 bytes differ from one call of 20.
    ChaCha20 c(key.data(), key.size());
    // The first call gives stream bytes 0 to 9, the second bytes 64 to 73, while a single call of
    // 20 continues with bytes 10 to 19.
    auto a = Stream(c, 10), b = Stream(c, 10);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_NE(a, Stream(key, 0, 0, 20));

    EXPECT_EQ(Stream(key, 1, 0, 64), block(1));
    // The counter carries from its low word into its high word.
    const auto across = Stream(key, 0xffffffffULL, 3, 128);
    EXPECT_EQ(std::vector<unsigned char>(across.begin() + 64, across.end()), Stream(key, 0x100000000ULL, 3, 64));
}

TEST(ChaCha20Test, CryptIsKeystreamXorAndItsOwnInverse)
{
    const auto key = test::TestBytes(32, 10);
    const auto msg = test::TestBytes(150, 11);
    // The 150 bytes span two full blocks and 22 bytes of a third, so the XOR of a partial block is
    // covered too.
    const auto ks = Stream(key, 2, 77, msg.size());

    ChaCha20 c(key.data(), key.size());
    c.SetIV(77);
    c.Seek(2);
    std::vector<unsigned char> ct(msg.size());
    c.Crypt(msg.data(), ct.data(), msg.size());
    for (size_t i = 0; i < msg.size(); ++i) ASSERT_EQ(ct[i], msg[i] ^ ks[i]) << i;

    // Encryption moved the counter from 2 to 5, so it must be set back. The nonce is not set
    // again, as Seek leaves it alone.
    c.Seek(2);
    c.Crypt(ct.data(), ct.data(), ct.size()); // in place
    EXPECT_EQ(ct, msg);
}
