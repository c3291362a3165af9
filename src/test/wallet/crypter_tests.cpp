// Wallet secret encryption: the passphrase derivation against a hashlib model, the
// cipher against the NIST SP 800-38A CBC vectors and `openssl enc`, the refusals,
// and the recovery of secp256k1 keys.

#include <hash.h>
#include <clientversion.h>
#include <key.h>
#include <streams.h>
#include <pubkey.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <uint256.h>
#include <util/strencodings.h>
#include <wallet/crypter.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace wallet;

namespace {

using WalletCrypter = test::EccTest;

// Both helpers copy byte for byte, so the tests can compare keys, IVs and plaintexts as hex text,
// and a mismatch prints readable digits.
SecureBytes SecureOf(const std::vector<unsigned char>& bytes) { return SecureBytes(bytes.begin(), bytes.end()); }
std::string HexOf(const SecureBytes& bytes) { return HexStr(std::vector<unsigned char>(bytes.begin(), bytes.end())); }

// The derivation as Python's hashlib computes it.
const char* const DERIVE_MODEL = R"(import hashlib, sys
for line in sys.stdin:
    phrase, salt, count = line.split()
    d = hashlib.sha512(bytes.fromhex(phrase[1:]) + bytes.fromhex(salt)).digest()
    for _ in range(int(count) - 1):
        d = hashlib.sha512(d).digest()
    print(d[:32].hex(), d[32:48].hex())
)";

// The model runs once for the whole table and prints one line per case, in table order, so output
// line i belongs to case i. Each case is then checked twice: through the raw derivation and
// through the call that installs its result in the crypter.
TEST_F(WalletCrypter, PassphraseDerivationMatchesHashlibModel)
{
    struct Case {
        std::string passphrase;
        std::string salt_hex;
        int count;
    };
    // The count is the total number of SHA-512 runs, the first over passphrase and salt: count 1
    // means no further round and count 3 means two more. The last passphrase needs its explicit
    // length, 3 + 1 + 6 = 10, because a string built from the bare literal would stop at the NUL
    // and never test the bytes after it.
    const std::vector<Case> cases{
        {"correct horse", "0001020304050607", 1},
        {"correct horse", "0001020304050607", 2},
        {"correct horse", "a0b1c2d3e4f50617", 25000},
        {"", "ffeeddccbbaa9988", 1},
        {"", "ffeeddccbbaa9988", 3},
        {std::string("nul\0inside", 10), "1111111111111111", 7},
    };
    std::vector<std::string> input;
    for (const auto& c : cases) {
        input.push_back("x" + HexStr(std::vector<unsigned char>(c.passphrase.begin(), c.passphrase.end())) + " " + c.salt_hex + " " + std::to_string(c.count));
    }
    // Each passphrase goes as "x" and its hex, so an empty one is still a field.
    const auto expected = test::RunPython(DERIVE_MODEL, input);
    // This has to stop the test, not just record a failure, since the loop below indexes expected
    // with the positions of cases.
    ASSERT_EQ(expected.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const SecurePassphrase phrase(c.passphrase.begin(), c.passphrase.end());
        const auto salt = ParseHex(c.salt_hex);
        CCrypter crypter;
        unsigned char key[32], iv[16];
        // The return value is the key length in bytes. Of the 64-byte digest, bytes 0 to 31 become
        // the key and bytes 32 to 47 the IV; the last 16 go unused. The single space joining the
        // two below is the one Python's print puts between its arguments.
        ASSERT_EQ(crypter.BytesToKeySHA512AES(salt, phrase, c.count, key, iv), 32);
        EXPECT_EQ(HexStr(Span<const unsigned char>(key, 32)) + " " + HexStr(Span<const unsigned char>(iv, 16)), expected[i]);

        // Method 0 has to give the same bytes as the direct call, this time read back from the
        // crypter's own storage.
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(phrase, salt, c.count, 0));
        EXPECT_TRUE(crypter.IsKeySet());
        EXPECT_EQ(HexOf(crypter.KeyForTest()) + " " + HexOf(crypter.IVForTest()), expected[i]);
    }
}

TEST_F(WalletCrypter, RefusedKeysAndCalls)
{
    const SecurePassphrase phrase{"passphrase"};
    const std::vector<unsigned char> salt8(8, 0x55), salt7(7, 0x55), salt9(9, 0x55);
    // Two hex digits per byte: 64 for the 32-byte key and 32 for the 16-byte IV. A crypter without
    // a key still reports buffers of full length, so the comparison is with zeros and not with
    // empty text.
    const std::string zero_key(64, '0'), zero_iv(32, '0');

    struct Case {
        const char* what;
        std::vector<unsigned char> salt;
        unsigned int iterations;
        unsigned int method;
    };
    // Each case differs in one argument from a call that succeeds further down (8-byte salt, 1
    // iteration, method 0), so a refusal can be put down to that argument.
    for (const Case& c : {Case{"0 iterations", salt8, 0, 0}, Case{"7-byte salt", salt7, 1, 0},
                          Case{"9-byte salt", salt9, 1, 0}, Case{"method 1", salt8, 1, 1}}) {
        SCOPED_TRACE(c.what);
        CCrypter crypter;
        EXPECT_FALSE(crypter.SetKeyFromPassphrase(phrase, c.salt, c.iterations, c.method));
        EXPECT_FALSE(crypter.IsKeySet());
        EXPECT_EQ(HexOf(crypter.KeyForTest()), zero_key);
        EXPECT_EQ(HexOf(crypter.IVForTest()), zero_iv);
    }

    // A failed derivation wipes what an earlier one installed.
    {
        CCrypter crypter;
        // A key has to be in place first; otherwise the zeros checked below could simply be the
        // initial state.
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(phrase, salt8, 1, 0));
        EXPECT_FALSE(crypter.SetKeyFromPassphrase(phrase, salt8, 1, 1));
        EXPECT_EQ(HexOf(crypter.KeyForTest()), zero_key);
        EXPECT_EQ(HexOf(crypter.IVForTest()), zero_iv);
    }

    // BytesToKeySHA512AES refuses null outputs and a zero count.
    {
        CCrypter crypter;
        unsigned char key[32], iv[16];
        EXPECT_EQ(crypter.BytesToKeySHA512AES(salt8, phrase, 0, key, iv), 0);
        // The count is a valid 1 here, so only the null pointer can cause the 0.
        EXPECT_EQ(crypter.BytesToKeySHA512AES(salt8, phrase, 1, nullptr, iv), 0);
        EXPECT_EQ(crypter.BytesToKeySHA512AES(salt8, phrase, 1, key, nullptr), 0);
    }

    // SetKey with a wrong size keeps the key in place.
    {
        CCrypter crypter;
        const SecureBytes key(32, 0xAB);
        const std::vector<unsigned char> iv(16, 0xCD);
        ASSERT_TRUE(crypter.SetKey(key, iv));
        // The refused values are filled with 1, unlike the 0xAB key and 0xCD IV, so even a partial
        // overwrite would show in the comparisons below.
        EXPECT_FALSE(crypter.SetKey(SecureBytes(31, 1), iv));
        EXPECT_FALSE(crypter.SetKey(SecureBytes(33, 1), iv));
        EXPECT_FALSE(crypter.SetKey(key, std::vector<unsigned char>(15, 1)));
        EXPECT_EQ(HexOf(crypter.KeyForTest()), HexOf(key));
        EXPECT_EQ(HexStr(std::vector<unsigned char>(crypter.IVForTest().begin(), crypter.IVForTest().end())), HexStr(iv));
    }

    // Unkeyed crypters do nothing.
    {
        CCrypter crypter;
        std::vector<unsigned char> out;
        SecureBytes plain;
        EXPECT_FALSE(crypter.Encrypt(SecureBytes(32, 7), out));
        // 32 bytes are two whole cipher blocks, so the length gives no ground for refusal and the
        // absent key does.
        EXPECT_FALSE(crypter.Decrypt(std::vector<unsigned char>(32, 7), plain));
    }

    // Ciphertexts that cannot decrypt.
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(SecureBytes(32, 0x11), std::vector<unsigned char>(16, 0x22)));
    std::vector<unsigned char> good;
    // A 32-byte plaintext fills two blocks and gains a third of pure padding, so good has 48
    // bytes. Dropping one leaves 47, which is not a multiple of 16.
    ASSERT_TRUE(crypter.Encrypt(SecureBytes(32, 0x33), good));
    std::vector<unsigned char> bad_pad = good;
    // The scrambled block held only padding. Key, IV and plaintext are all fixed, so the garbage
    // is the same on every run and the refusal does not depend on chance.
    bad_pad.back() ^= 0x01; // scrambles the whole last plaintext block
    for (const auto& [what, cipher] : std::vector<std::pair<std::string, std::vector<unsigned char>>>{
             {"empty", {}}, {"47 bytes", std::vector<unsigned char>(good.begin(), good.end() - 1)}, {"bad padding", bad_pad}}) {
        SCOPED_TRACE(what);
        SecureBytes plain;
        EXPECT_FALSE(crypter.Decrypt(cipher, plain));
    }
}

TEST_F(WalletCrypter, CbcMatchesNistVectors)
{
    // SP 800-38A F.2.5 / F.2.6, CBC-AES256; the crypter pads, so one padding block follows.
    const auto key = ParseHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = ParseHex("000102030405060708090a0b0c0d0e0f");
    const auto plain = ParseHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::string cipher_hex = "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                   "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(SecureOf(key), iv));
    // In CBC a ciphertext block depends only on its own plaintext block and those before it, so
    // every prefix of the plaintext must encrypt to the matching prefix of the vector.
    for (size_t blocks = 1; blocks <= 4; ++blocks) {
        SCOPED_TRACE(blocks);
        std::vector<unsigned char> cipher;
        ASSERT_TRUE(crypter.Encrypt(SecureBytes(plain.begin(), plain.begin() + 16 * blocks), cipher));
        // Input that ends on a block boundary still gets a full padding block: 1 block in gives 32
        // bytes out, 4 blocks give 80.
        ASSERT_EQ(cipher.size(), 16 * blocks + 16);
        // The padding block is left out because the vector has none. For 2 blocks, 32 bytes are
        // compared with the first 64 hex digits.
        EXPECT_EQ(HexStr(Span<const unsigned char>(cipher.data(), 16 * blocks)), cipher_hex.substr(0, 32 * blocks));
        SecureBytes back;
        ASSERT_TRUE(crypter.Decrypt(cipher, back));
        EXPECT_EQ(HexOf(back), HexStr(Span<const unsigned char>(plain.data(), 16 * blocks)));
    }
}

TEST_F(WalletCrypter, CbcMatchesOpenssl)
{
    const std::string key_hex = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b3c1f45e1f9a5a0c4";
    const std::string iv_hex = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(SecureOf(ParseHex(key_hex)), ParseHex(iv_hex)));
    test::TempDir dir;
    // The lengths cover the empty input and both sides of the block boundaries at 16 and 32.
    for (size_t len = 0; len <= 33; ++len) {
        SCOPED_TRACE(len);
        SecureBytes plain(len);
        for (size_t i = 0; i < len; ++i) plain[i] = static_cast<unsigned char>(i * 37 + 5);
        std::vector<unsigned char> cipher;
        ASSERT_TRUE(crypter.Encrypt(plain, cipher));
        if (len == 0) {
            // The block primitive encrypts nothing for no input, and the crypter
            // takes that as success: an empty secret has an empty ciphertext.
            EXPECT_TRUE(cipher.empty());
            // The round trip is skipped as well, since Decrypt refuses an empty ciphertext. The
            // comparison would not hold either: openssl pads empty input to one full block.
            continue;
        }
        // Padding adds 1 to 16 bytes: length 15 gives 16, 16 gives 32 and 33 gives 48.
        EXPECT_EQ(cipher.size(), (len / 16 + 1) * 16);
        const auto in = dir.path() / "plain.bin";
        {
            // The inner scope closes the stream, which flushes the file before openssl reads it.
            // Opening it again for the next length truncates the old content.
            std::ofstream f(in, std::ios::binary);
            f.write(reinterpret_cast<const char*>(plain.data()), plain.size());
        }
        // Starting at -1 makes the check below fail if the status is never set.
        int status = -1;
        // With -K and -iv openssl takes the raw key and IV, deriving nothing and writing no salt
        // header. The -v keeps od from folding repeated lines into an asterisk, and tr joins the
        // digits into the form HexStr gives.
        const std::string out = test::RunCommand("openssl enc -aes-256-cbc -K " + key_hex + " -iv " + iv_hex + " -in '" +
                                                     in.string() + "' | od -An -v -tx1 | tr -d ' \\n'",
                                                 &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(HexStr(cipher), out);
        SecureBytes back;
        ASSERT_TRUE(crypter.Decrypt(cipher, back));
        EXPECT_EQ(HexOf(back), HexOf(plain));
    }
}

TEST_F(WalletCrypter, SecretsUnderTheMasterKey)
{
    const SecureBytes master(32, 0x42);
    const uint256 id_a = Hash(std::string("key a")), id_b = Hash(std::string("key b"));
    const SecureBytes secret(32, 0x99);

    std::vector<unsigned char> ca, cb;
    // Master key and secret are the same in both calls, so only the id can make the ciphertexts
    // differ.
    ASSERT_TRUE(EncryptSecret(master, secret, id_a, ca));
    ASSERT_TRUE(EncryptSecret(master, secret, id_b, cb));
    EXPECT_EQ(ca.size(), 48u);
    EXPECT_NE(ca, cb); // each key its own IV

    // The IV is the first 16 bytes of the id as stored.
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKey(master, std::vector<unsigned char>(id_a.begin(), id_a.begin() + 16)));
    std::vector<unsigned char> direct;
    ASSERT_TRUE(crypter.Encrypt(secret, direct));
    EXPECT_EQ(direct, ca);

    SecureBytes back;
    ASSERT_TRUE(DecryptSecret(master, ca, id_a, back));
    EXPECT_EQ(HexOf(back), HexOf(secret));

    std::vector<unsigned char> out;
    // The master key is one byte short; every other argument is one that worked above.
    EXPECT_FALSE(EncryptSecret(SecureBytes(31, 0x42), secret, id_a, out));
    EXPECT_FALSE(DecryptSecret(SecureBytes(31, 0x42), ca, id_a, back));
}

TEST_F(WalletCrypter, DecryptKeyChecksThePublicKey)
{
    const SecureBytes master(32, 0x07);
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        CKey key;
        key.MakeNewKey(compressed);
        const CPubKey pub = key.GetPubKey();
        // DecryptKey is given no id, so the secret must be encrypted under the hash of the public
        // key's serialized bytes for the IVs to agree.
        const uint256 iv_source = Hash(Span<const unsigned char>(pub.data(), pub.size()));
        std::vector<unsigned char> crypted;
        ASSERT_TRUE(EncryptSecret(master, SecureBytes(key.begin(), key.end()), iv_source, crypted));

        CKey out;
        ASSERT_TRUE(DecryptKey(master, crypted, pub, out));
        EXPECT_TRUE(out == key);
        // The 32 secret bytes do not say whether the key is compressed, so DecryptKey can learn it
        // only from pub.
        EXPECT_EQ(out.IsCompressed(), compressed);
    }

    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    const uint256 iv_source = Hash(Span<const unsigned char>(pub.data(), pub.size()));
    CKey other;
    other.MakeNewKey(true);
    // Valid secp256k1 secrets run from 1 to the group order minus 1. The order itself has the
    // right length, yet is the first value above that range.
    const auto order = ParseHex(test::GROUP_ORDER_HEX);
    struct Case {
        const char* what;
        SecureBytes secret;
    };
    // EncryptSecret accepts all four, so the refusal has to come from DecryptKey. Ciphertext
    // length cannot expose the 33-byte case: 32 and 33 bytes both encrypt to 48. The last case is
    // a valid secret that does not belong to pub.
    for (const Case& c : {Case{"31 bytes", SecureBytes(key.begin(), key.end() - 1)},
                          Case{"33 bytes", [&] { SecureBytes s(key.begin(), key.end()); s.push_back(1); return s; }()},
                          Case{"not a secret", SecureBytes(order.begin(), order.end())},
                          Case{"another key", SecureBytes(other.begin(), other.end())}}) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> crypted;
        ASSERT_TRUE(EncryptSecret(master, c.secret, iv_source, crypted));
        CKey out;
        EXPECT_FALSE(DecryptKey(master, crypted, pub, out));
    }
    // The wrong master key fails on padding or on the key check.
    std::vector<unsigned char> crypted;
    ASSERT_TRUE(EncryptSecret(master, SecureBytes(key.begin(), key.end()), iv_source, crypted));
    CKey out;
    // The key is new on each run, so which check stops it can vary; only the refusal is asserted.
    EXPECT_FALSE(DecryptKey(SecureBytes(32, 0x08), crypted, pub, out));
}

TEST_F(WalletCrypter, MasterKeyDefaultsAndLayout)
{
    const CMasterKey fresh;
    EXPECT_EQ(fresh.nDerivationMethod, 0u);
    EXPECT_EQ(fresh.nDeriveIterations, 25000u);
    EXPECT_TRUE(fresh.vchEncryptedKey.empty() && fresh.vchSalt.empty() && fresh.vchOtherParameters.empty());

    CMasterKey mk;
    mk.vchEncryptedKey = std::vector<unsigned char>(48, 0xEE);
    mk.vchSalt = ParseHex("0102030405060708");
    // Four different bytes make the byte order visible in the serialized text, where they appear
    // as 04030201.
    mk.nDeriveIterations = 0x01020304;
    mk.vchOtherParameters = {0xAA};
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << mk;
    // In order: length 0x30 = 48 and the encrypted key, length 8 and the salt, the method as four
    // bytes, the iterations as four little-endian bytes, then length 1 and the other parameters.
    // This is the storage form, so changing the order or a width would break the reading of
    // records already written.
    EXPECT_EQ(HexStr(MakeUCharSpan(ss)), "30" + std::string(96, 'e') + "080102030405060708" + "00000000" + "04030201" + "01aa");
    CMasterKey back;
    ss >> back;
    EXPECT_EQ(back.vchEncryptedKey, mk.vchEncryptedKey);
    EXPECT_EQ(back.vchOtherParameters, mk.vchOtherParameters);
    EXPECT_EQ(back.nDeriveIterations, mk.nDeriveIterations);
}

} // namespace
