/*
 * Checks single-block AES and CBC mode against published vectors and the openssl command run
 * through Python, and by decrypting back to the plaintext. Vectors are kept as hex, unpacked into
 * bytes for the cipher and turned back into hex for comparison, so a failure prints readable text.
 * The CBC tests share one encryption helper, which trims its buffer to the length the cipher
 * reported. The bad-padding test leans on the unpadded mode: it encrypts chosen final blocks as
 * they are, then hands them to a padded decryptor.
 */
#include <crypto/aes.h>
#include <test/crypto/oracle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test::Hex;
using test::Unhex;

namespace {

// Shared by the 256-bit ECB row and the unpadded CBC test; the 64 hex digits unpack to 32 bytes.
const std::string SP_KEY256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// 128 hex digits make four 16-byte blocks, so CBC chaining is exercised beyond the first block and
// the length is valid without padding.
const std::string SP_PLAIN = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                             "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const std::string SP_IV = "000102030405060708090a0b0c0d0e0f";

// A refused input comes back as an empty vector, because Encrypt then reports 0 bytes. The key
// must hold 32 bytes and the IV 16, since just their pointers are passed on.
std::vector<unsigned char> CBCEncrypt(const std::vector<unsigned char>& key, const std::vector<unsigned char>& iv,
                                      const std::vector<unsigned char>& data, bool pad)
{
    // Padding adds between 1 and 16 bytes, so one extra block is enough room: 16 bytes of input
    // become 32, and 17 also become 32.
    std::vector<unsigned char> out(data.size() + AES_BLOCKSIZE, 0xee);
    const int n = AES256CBCEncrypt(key.data(), iv.data(), pad).Encrypt(data.data(), int(data.size()), out.data());
    out.resize(n);
    return out;
}

} // namespace

TEST(AESTest, Fips197AndSp80038aBlockVectors)
{
    // FIPS 197 appendix C: one block per key size.
    const auto plain = Unhex("00112233445566778899aabbccddeeff");
    // All three key sizes start from this pointer. The 128-bit and 192-bit ciphers use its first
    // 16 and 24 bytes, which are the appendix's shorter keys.
    const auto key = Unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    unsigned char out[16], back[16];

    AES128_ctx c128;
    AES128_init(&c128, key.data());
    AES128_encrypt(&c128, 1, out, plain.data());
    EXPECT_EQ(Hex(out, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    AES128_decrypt(&c128, 1, back, out);
    EXPECT_EQ(Hex(back, 16), Hex(plain));

    AES192_ctx c192;
    AES192_init(&c192, key.data());
    AES192_encrypt(&c192, 1, out, plain.data());
    EXPECT_EQ(Hex(out, 16), "dda97ca4864cdfe06eaf70a0ec0d7191");
    AES192_decrypt(&c192, 1, back, out);
    EXPECT_EQ(Hex(back, 16), Hex(plain));

    // This interface takes the destination first and one block per call, whereas the CBC classes
    // take input, length, then output. Swapped arguments would still compile for two mutable
    // buffers.
    AES256Encrypt enc(key.data());
    enc.Encrypt(out, plain.data());
    EXPECT_EQ(Hex(out, 16), "8ea2b7ca516745bfeafc49904b496089");
    AES256Decrypt(key.data()).Decrypt(back, out);
    EXPECT_EQ(Hex(back, 16), Hex(plain));

    // SP 800-38A appendix F.1: four ECB blocks per key size.
    struct Ecb {
        // The key's length picks the cipher in the loop: 32 hex digits are 16 bytes and so select
        // AES-128.
        std::string key, cipher;
    };
    const Ecb ecb[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                                             "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
                                                             "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
        {SP_KEY256, "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
                    "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    };
    const auto p4 = Unhex(SP_PLAIN);
    for (const auto& e : ecb) {
        const auto k = Unhex(e.key);
        // Room for four blocks. The count passed to the calls below is in blocks, not bytes, so 4
        // means 64 bytes.
        std::vector<unsigned char> c(64), d(64);
        if (k.size() == 16) {
            AES128_init(&c128, k.data());
            AES128_encrypt(&c128, 4, c.data(), p4.data());
            AES128_decrypt(&c128, 4, d.data(), c.data());
        } else if (k.size() == 24) {
            AES192_init(&c192, k.data());
            AES192_encrypt(&c192, 4, c.data(), p4.data());
            AES192_decrypt(&c192, 4, d.data(), c.data());
        } else {
            // Whatever is neither 16 nor 24 bytes long lands here, so a new row for this branch
            // needs a full 32-byte key.
            AES256_ctx c256;
            AES256_init(&c256, k.data());
            AES256_encrypt(&c256, 4, c.data(), p4.data());
            AES256_decrypt(&c256, 4, d.data(), c.data());
        }
        EXPECT_EQ(Hex(c), e.cipher) << e.key;
        EXPECT_EQ(Hex(d), SP_PLAIN) << e.key;
    }
}

TEST(AESTest, CbcWithoutPaddingMatchesSp80038a)
{
    const auto key = Unhex(SP_KEY256), iv = Unhex(SP_IV), plain = Unhex(SP_PLAIN);
    const std::string expected = "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                 "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";
    // The comparison also fixes the length: 64 bytes in give 64 out, with no padding block added.
    const auto cipher = CBCEncrypt(key, iv, plain, false);
    EXPECT_EQ(Hex(cipher), expected);
    // The IV is not advanced: a second call gives the same bytes.
    EXPECT_EQ(Hex(CBCEncrypt(key, iv, plain, false)), expected);

    std::vector<unsigned char> back(cipher.size());
    EXPECT_EQ(AES256CBCDecrypt(key.data(), iv.data(), false).Decrypt(cipher.data(), int(cipher.size()), back.data()), 64);
    EXPECT_EQ(Hex(back), SP_PLAIN);

    // Without padding only whole blocks are accepted, and nothing is written otherwise.
    std::vector<unsigned char> out(48, 0xee);
    EXPECT_EQ(AES256CBCEncrypt(key.data(), iv.data(), false).Encrypt(plain.data(), 20, out.data()), 0);
    // The 0xee fill makes a stray write visible; a partly processed first block would change it.
    EXPECT_EQ(out, std::vector<unsigned char>(48, 0xee));
    // The same setup with two whole blocks succeeds, which shows that the refusal above came from
    // the length alone.
    EXPECT_EQ(AES256CBCEncrypt(key.data(), iv.data(), false).Encrypt(plain.data(), 32, out.data()), 32);
}

TEST(AESTest, CbcWithPaddingMatchesOpenssl)
{
    const auto key = test::TestBytes(32, 3), iv = test::TestBytes(16, 4);
    std::vector<std::string> lines;
    // Lengths 1 to 49 cover every remainder modulo 16 and pass three block boundaries. Zero is
    // left out because Encrypt returns 0 for it instead of a block of padding. The loop below
    // calls TestBytes again with the same arguments and relies on getting the same bytes.
    for (size_t n = 1; n <= 49; ++n) lines.push_back(Hex(test::TestBytes(n, n)));
    // The openssl enc command applies PKCS#7 padding by default. With check=True a failing openssl
    // raises an exception in the script instead of printing an empty result.
    const auto expected = test::RunPython(
        "import sys, subprocess\n"
        "for line in sys.stdin:\n"
        "    r = subprocess.run(['openssl', 'enc', '-aes-256-cbc', '-K', '" + Hex(key) + "', '-iv', '" + Hex(iv) + "'],\n"
        "                       input=bytes.fromhex(line.strip()), capture_output=True, check=True)\n"
        "    print(r.stdout.hex())\n",
        lines);
    // Must stop the test on a mismatch, since the loop indexes expected by message length.
    ASSERT_EQ(expected.size(), lines.size());
    // One decryptor serves all 49 messages, which works only if a call leaves its starting IV
    // unchanged.
    AES256CBCDecrypt dec(key.data(), iv.data(), true);
    for (size_t n = 1; n <= 49; ++n) {
        const auto plain = test::TestBytes(n, n);
        const auto cipher = CBCEncrypt(key, iv, plain, true);
        EXPECT_EQ(cipher.size(), (n / 16 + 1) * 16) << n; // 1 and 15 bytes give 16, 16 and 17 give 32
        EXPECT_EQ(Hex(cipher), expected[n - 1]) << n;
        std::vector<unsigned char> back(cipher);
        // Decryption in place, as the output may be the input buffer.
        ASSERT_EQ(dec.Decrypt(back.data(), int(back.size()), back.data()), int(n));
        // The buffer still has the ciphertext's length; the message is its first n bytes.
        back.resize(n);
        EXPECT_EQ(back, plain);
    }
}

TEST(AESTest, CbcRejectsBadInputAndBadPadding)
{
    const auto key = test::TestBytes(32, 5), iv = test::TestBytes(16, 6);
    AES256CBCEncrypt enc(key.data(), iv.data(), true);
    AES256CBCDecrypt dec(key.data(), iv.data(), true);
    unsigned char buf[64];
    const auto data = test::TestBytes(32);
    EXPECT_EQ(enc.Encrypt(data.data(), 0, buf), 0);
    // The length is a signed int, and -16 is a multiple of 16, so a test of the remainder alone
    // would let it through.
    EXPECT_EQ(enc.Encrypt(data.data(), -16, buf), 0);
    EXPECT_EQ(enc.Encrypt(nullptr, 16, buf), 0);
    EXPECT_EQ(enc.Encrypt(data.data(), 16, nullptr), 0);
    EXPECT_EQ(dec.Decrypt(data.data(), 0, buf), 0);
    EXPECT_EQ(dec.Decrypt(data.data(), 20, buf), 0);
    EXPECT_EQ(dec.Decrypt(data.data(), -16, buf), 0);
    EXPECT_EQ(dec.Decrypt(nullptr, 16, buf), 0);

    // 20 bytes pad to 32. Flipping a bit in the last cipher block scrambles the whole last
    // plaintext block and with it the padding; the same flip in the first block would alter just
    // one bit of the last.
    auto cipher = CBCEncrypt(key, iv, test::TestBytes(20), true);
    cipher.back() ^= 1;
    EXPECT_EQ(dec.Decrypt(cipher.data(), int(cipher.size()), buf), 0);

    // Last blocks made by unpadded encryption, so the padded decryption sees exactly them.
    struct Case {
        // Plaintext of the second block, whose final byte is read as the pad length.
        std::string last_block;
        int result;
    };
    // A valid row expects 32 minus the pad length: an ending of 03 03 03 gives 29. An invalid one
    // expects 0, which no valid row here yields, as even a full block of padding leaves 16.
    const Case cases[] = {
        {"0102030405060708090a0b0c0d0e0f01", 31},
        {"0102030405060708090a0b0c0d030303", 29},
        {"10101010101010101010101010101010", 16}, // a whole block of padding
        {"0102030405060708090a0b0c0d0e0f00", 0},  // pad length 0
        {"01020304050607080910111213141511", 0},  // pad length 17
        {"ffffffffffffffffffffffffffffffff", 0},  // pad length 255
        {"0102030405060708090a0b0c0d020303", 0},  // pad bytes disagree
        {"0f101010101010101010101010101010", 0},  // the first pad byte of sixteen disagrees
    };
    for (const auto& c : cases) {
        auto plain = test::TestBytes(16);
        const auto last = Unhex(c.last_block);
        plain.insert(plain.end(), last.begin(), last.end());
        // Padding must stay off here. Otherwise a valid third block would be appended, and the
        // hand-made one would no longer be the block that is checked.
        const auto ct = CBCEncrypt(key, iv, plain, false);
        ASSERT_EQ(ct.size(), 32u);
        std::vector<unsigned char> out(32, 0);
        EXPECT_EQ(dec.Decrypt(ct.data(), 32, out.data()), c.result) << c.last_block;
        // The return value, not the buffer, tells whether the padding held, because both blocks
        // are written even when the result is 0.
        EXPECT_EQ(out, plain) << "the decrypted bytes stay in the output: " << c.last_block;
    }
}
