/*
 * Exercises CKey and its DER helpers: range checks, key generation, negation, export and import,
 * ECDSA signing with and without grinding, and Schnorr signing. The tests check results by a
 * second route where there is one: the openssl command reads back an exported key, and direct
 * libsecp256k1 calls reproduce the plain signatures. Secrets are random where the property must
 * hold for whatever key comes up, and fixed where exact bytes are compared. Tests declared with
 * CKeyTest run in the shared EccTest fixture, while the last one uses plain TEST and drives
 * ECC_Start and ECC_Stop itself.
 */
#include <crypto/common.h>
#include <key.h>
#include <pubkey.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/paths.h>
#include <uint256.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using CKeyTest = test::EccTest;

using test::GROUP_ORDER_HEX;
using test::KeyFromHex;

std::string Hex(const CPubKey& pub) { return HexStr(Span<const unsigned char>(pub.data(), pub.size())); }
std::string Hex(const CKey& key) { return HexStr(Span<const unsigned char>(key.data(), key.size())); }

// Gives distinct, repeatable hashes: the multiplier is odd, so different values of i stay
// different modulo 2^32. For i = 1 the first four bytes are b1 79 37 9e. Byte 31 is set last so
// that even i = 0 yields a nonzero hash.
uint256 HashOf(int i)
{
    uint256 h;
    // The cast comes before the multiplication, so a large product wraps as unsigned arithmetic
    // instead of overflowing a signed int.
    WriteLE32(h.data(), static_cast<uint32_t>(i) * 2654435761u);
    h.data()[31] = 0x5a;
    return h;
}

TEST_F(CKeyTest, CheckAcceptsExactlyTheScalarsBelowTheOrder)
{
    // The order of secp256k1 ends in byte 0x41, so replacing the last two digits with 40 or 42
    // gives the order minus one and plus one. Together with 0 and 1 these cases pin both ends of
    // the valid range, 1 to order - 1.
    const struct {
        std::string hex;
        bool valid;
    } cases[] = {
        {std::string(64, '0'), false},
        {std::string(63, '0') + "1", true},
        {GROUP_ORDER_HEX.substr(0, 62) + "40", true},
        {GROUP_ORDER_HEX, false},
        {GROUP_ORDER_HEX.substr(0, 62) + "42", false},
        {std::string(64, 'f'), false},
    };
    for (const auto& c : cases) {
        const Bytes b = ParseHex(c.hex);
        EXPECT_EQ(CKey::Check(b.data()), c.valid) << c.hex;
        CKey key;
        // Set has to reach the same verdict as Check on the same bytes, or a caller could hold a
        // key that signing cannot use.
        key.Set(b.begin(), b.end(), true);
        EXPECT_EQ(key.IsValid(), c.valid) << c.hex;
    }
    const Bytes short_key(31, 1);
    // Starting from a valid key shows that a Set refused for its length, 31 bytes here, also
    // discards the earlier secret.
    CKey key = KeyFromHex(std::string(63, '0') + "1", true);
    key.Set(short_key.begin(), short_key.end(), true);
    EXPECT_FALSE(key.IsValid());
    EXPECT_EQ(key.size(), 0u);
}

TEST_F(CKeyTest, NewKeysMatchOnlyTheirOwnPublicKeyInTheirOwnForm)
{
    EXPECT_TRUE(ECC_InitSanityCheck());
    for (bool compressed : {true, false}) {
        CKey key;
        EXPECT_FALSE(key.IsValid());
        key.MakeNewKey(compressed);
        ASSERT_TRUE(key.IsValid());
        EXPECT_EQ(key.IsCompressed(), compressed);
        const CPubKey pub = key.GetPubKey();
        EXPECT_EQ(pub.size(), compressed ? 33u : 65u);
        EXPECT_TRUE(pub.IsFullyValid());
        EXPECT_TRUE(key.VerifyPubKey(pub));

        // The same secret with the flag flipped gives the same curve point but another
        // serialization, 33 against 65 bytes. VerifyPubKey has to tell the two apart, since they
        // hash to different key ids.
        CKey other_form = key;
        const Bytes bytes(key.begin(), key.end());
        other_form.Set(bytes.begin(), bytes.end(), !compressed);
        EXPECT_FALSE(key.VerifyPubKey(other_form.GetPubKey()));
        CKey stranger;
        stranger.MakeNewKey(compressed);
        EXPECT_FALSE(key.VerifyPubKey(stranger.GetPubKey()));
        EXPECT_FALSE(stranger == key);
    }
}

// Negating a secret d gives order - d, whose point has the same x and the negated y. The field
// prime is odd, so y and its negation differ in parity, and that parity is what the compressed
// prefix records.
TEST_F(CKeyTest, NegateMirrorsThePublicKey)
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    CKey neg = key;
    ASSERT_TRUE(neg.Negate());
    const CPubKey npub = neg.GetPubKey();
    // Two hex digits are one byte, so substr(2) drops the prefix and compares only x.
    EXPECT_EQ(Hex(npub).substr(2), Hex(pub).substr(2));
    EXPECT_EQ(npub[0] ^ pub[0], 1); // 02 <-> 03
    ASSERT_TRUE(neg.Negate());
    EXPECT_EQ(neg, key);
}

// The DER private key must be a standard SEC 1 structure: OpenSSL reads it back and
// reports the same secret and public key.
TEST_F(CKeyTest, PrivateKeyExportIsStandardDerThatLoadReadsBack)
{
    test::TempDir dir;
    for (bool compressed : {true, false}) {
        CKey key;
        key.MakeNewKey(compressed);
        const CPrivKey der = key.GetPrivKey();
        const CPubKey pub = key.GetPubKey();
        // The sizes follow from the DER lengths: 0xd3 is 211 content bytes plus 3 header bytes,
        // 214 in all; 0x0113 is 275 plus 4, 279 in all.
        ASSERT_EQ(der.size(), compressed ? 214u : 279u);
        const std::string hex = HexStr(der);
        // The prefix holds the sequence header, the version integer 1 (02 01 01) and the octet
        // string header for 32 bytes (04 20). The longer sequence length makes it 9 bytes instead
        // of 8 for an uncompressed key.
        EXPECT_EQ(hex.substr(0, compressed ? 16 : 18), compressed ? "3081d30201010420" : "308201130201010420");
        EXPECT_EQ(hex.substr(hex.size() - 2 * pub.size()), Hex(pub));

        const auto path = dir.path() / (compressed ? "c.der" : "u.der");
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the file before openssl opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), der.size());
        int status = -1;
        const std::string text = test::RunCommand("openssl ec -inform DER -in " + path.string() + " -text -noout 2>&1", &status);
        ASSERT_EQ(status, 0) << text;
        // "priv:" and "pub:" blocks list the bytes as colon-separated hex.
        auto block = [&](const std::string& label) {
            // Including the newline in the search skips places where the label text is followed by
            // something else on its line. A missing label yields an empty string, which then fails
            // the comparison with the key.
            const size_t at = text.find(label + "\n");
            if (at == std::string::npos) return std::string();
            std::string out;
            for (size_t i = at + label.size() + 1; i < text.size(); ++i) {
                const char c = text[i];
                // Colons and spaces fall through all the tests and are skipped; a letter beyond f
                // means the hex block has ended.
                if (std::isalpha(static_cast<unsigned char>(c)) && !std::isxdigit(static_cast<unsigned char>(c))) break;
                // Continuation lines are indented, so a newline followed by anything but a space
                // ends the block. The letter test alone is not enough: a label such as "Field
                // Type" begins with F, itself a hex digit, which would be appended to the key.
                if (c == '\n' && i + 1 < text.size() && text[i + 1] != ' ') break;
                if (std::isxdigit(static_cast<unsigned char>(c))) out += c;
            }
            return out;
        };
        std::string priv = block("priv:");
        // OpenSSL writes the secret as an integer: a leading zero byte may be added or dropped.
        while (priv.size() > 64 && priv.compare(0, 2, "00") == 0) priv.erase(0, 2);
        // Pads a shortened secret back to 64 digits: 62 digits get two zeros in front. The min
        // keeps the unsigned subtraction from wrapping if more than 64 digits remain.
        EXPECT_EQ(std::string(64 - std::min<size_t>(64, priv.size()), '0') + priv, Hex(key)) << text;
        EXPECT_EQ(block("pub:"), Hex(pub)) << text;
        EXPECT_NE(text.find("Field Type: prime-field"), std::string::npos) << text;
        const std::string check = test::RunCommand("openssl ec -inform DER -in " + path.string() + " -check -noout 2>&1", &status);
        EXPECT_EQ(status, 0) << check;

        CKey loaded;
        ASSERT_TRUE(loaded.Load(der, pub, false));
        EXPECT_EQ(loaded, key);
        EXPECT_EQ(loaded.IsCompressed(), compressed);
    }
}

// A failed load must leave no usable key behind, so that a caller who forgets the
// result cannot sign with a secret whose public key was never recorded.
TEST_F(CKeyTest, LoadLeavesNoValidKeyOnAMismatchOrUnreadableInput)
{
    CKey key, stranger;
    key.MakeNewKey(true);
    stranger.MakeNewKey(true);
    const CPrivKey der = key.GetPrivKey();

    CKey loaded;
    // The DER itself is readable here; with the check requested, the mismatch with the other
    // public key is what makes Load fail.
    EXPECT_FALSE(loaded.Load(der, stranger.GetPubKey(), false));
    EXPECT_FALSE(loaded.IsValid());
    Bytes sig;
    EXPECT_FALSE(loaded.Sign(uint256::ONE, sig));

    CKey full = key;
    const Bytes bytes(key.begin(), key.end());
    full.Set(bytes.begin(), bytes.end(), false);
    // The public key's form, not the DER's, decides the flag.
    EXPECT_TRUE(loaded.Load(der, full.GetPubKey(), false));
    EXPECT_FALSE(loaded.IsCompressed());

    // The secret comes from the DER alone, so with the check skipped the unrelated public key
    // affects no more than the compressed flag.
    EXPECT_TRUE(loaded.Load(der, stranger.GetPubKey(), true)); // check skipped on request
    EXPECT_EQ(Hex(loaded), Hex(key));

    // The target begins as a valid key, so the final check proves that a failed Load clears it.
    // Skipping the public key check leaves the truncated DER, 20 bytes of it, as the reason for
    // refusal.
    CKey reused = stranger;
    EXPECT_FALSE(reused.Load(CPrivKey(der.begin(), der.begin() + 20), key.GetPubKey(), true));
    EXPECT_FALSE(reused.IsValid());
}

TEST_F(CKeyTest, DerImportReadsByTheLaxRules)
{
    const std::string secret = "0000000000000000000000000000000000000000000000000000000000000000";
    // The value 0x7f fits in one byte, which lets a case below encode it as a one-byte octet
    // string and still expect the same 32-byte key.
    const CKey one = KeyFromHex(std::string(62, '0') + "7f", true);
    const std::string good = HexStr(one.GetPrivKey());
    // Skips 16 digits of headers (8 bytes) and 64 digits of key (32 bytes). This split holds for
    // the compressed form only, whose header is 8 bytes.
    const std::string tail = good.substr(16 + 64); // parameters and public key
    const std::string key_hex = Hex(one);
    struct Case {
        const char* what;
        std::string der;
        std::string key; // empty: refused
    };
    // The importer wants a long-form sequence length of one or two bytes, and that length may not
    // exceed the input. It may fall short of the content: 0x10 claims 16 bytes where 5 + 32 = 37
    // follow, and the key is still read. The octet string is held to its own length: 0x20 promises
    // 32 bytes, so 62 digits, or 31 bytes, are refused.
    const std::vector<Case> cases = {
        {"as written", good, key_hex},
        {"short-form sequence length", "307f0201010420" + key_hex + tail, ""},
        {"three length bytes", "30830000d30201010420" + key_hex + tail, ""},
        {"no length bytes", "30800201010420" + key_hex + tail, ""},
        {"sequence length below the content", "308110020101" "0420" + key_hex, key_hex},
        {"sequence length beyond the input", "3082ffff0201010420" + key_hex, ""},
        {"version 2", "3081d30201020420" + key_hex + tail, ""},
        {"version as two bytes", "3081d3020200010420" + key_hex + tail, ""},
        {"not an octet string", "3081d30201010320" + key_hex + tail, ""},
        {"key of 33 bytes", "3081d3020101042100" + key_hex + tail, ""},
        {"key runs past the end", "3081100201010420" + key_hex.substr(0, 62), ""},
        {"short key padded on the left", "308110020101" "0401" "7f" + tail, key_hex},
        {"key of zero", "3081d30201010420" + secret + tail, ""},
        {"key equal to the order", "3081d30201010420" + GROUP_ORDER_HEX + tail, ""},
        {"nothing after the key", "3081250201010420" + key_hex, key_hex},
        {"too short", "30", ""},
    };
    for (const Case& c : cases) {
        const Bytes der = ParseHex(c.der);
        unsigned char out[32];
        // The fill makes bytes that the import leaves unwritten show up in the comparison below,
        // for refused input as well as accepted.
        std::memset(out, 0xAA, sizeof(out));
        const bool ok = ec_seckey_import_der(GetVerifyContext(), out, der.data(), der.size());
        EXPECT_EQ(ok, !c.key.empty()) << c.what;
        EXPECT_EQ(HexStr(out), c.key.empty() ? secret : c.key) << c.what;
    }
}

// A DER signature is 2 bytes of sequence header plus, for r and s, 2 header bytes and up to 32
// value bytes: 2 + 34 + 34 = 70. A value with its top bit set needs a zero byte in front, so
// signatures stay within 70 bytes only if both r and s are low.
TEST_F(CKeyTest, GrindingGivesLowRSignaturesOfAtMost70Bytes)
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    // Each ungrinded signature has a chance of about one half of a high r, so with 64 hashes the
    // count staying at zero is practically impossible, even though the key is random.
    size_t ungrinded_long = 0;
    for (int i = 0; i < 64; ++i) {
        const uint256 hash = HashOf(i);
        Bytes sig;
        ASSERT_TRUE(key.Sign(hash, sig));
        EXPECT_LE(sig.size(), 70u);
        // Must be an ASSERT, because the next lines index the signature: sig[3] is the length of r
        // and sig[4] its first byte.
        ASSERT_GE(sig.size(), 8u);
        EXPECT_LE(sig[3], 0x20); // r needs no padding byte
        EXPECT_LT(sig[4], 0x80);
        EXPECT_TRUE(pub.Verify(hash, sig));
        EXPECT_TRUE(CPubKey::CheckLowS(sig));

        Bytes plain;
        ASSERT_TRUE(key.Sign(hash, plain, false));
        EXPECT_TRUE(pub.Verify(hash, plain));
        if (plain.size() > 70) ++ungrinded_long;
    }
    // Half of all r values are high: without grinding some signatures are longer.
    EXPECT_GT(ungrinded_long, 0u);
}

// Without grinding, signatures are RFC 6979 as the library makes them, with the test
// case (little-endian, then zeros) as extra nonce data when it is not zero.
TEST_F(CKeyTest, TestCaseIsTheExtraNonceData)
{
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    const CKey key = KeyFromHex("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b14e5c9", true);
    const uint256 hash = HashOf(7);
    // Signs directly through the library as the reference result. A null extra means plain RFC
    // 6979; otherwise it must point to 32 bytes that are mixed into the nonce.
    auto library = [&](const unsigned char* extra) {
        secp256k1_ecdsa_signature sig;
        // EXPECT is used because the ASSERT macros return without a value and would not compile in
        // a lambda that returns Bytes.
        EXPECT_TRUE(secp256k1_ecdsa_sign(ctx, &sig, hash.data(), key.data(), secp256k1_nonce_function_rfc6979, extra));
        // 72 bytes is the longest DER signature. The serializer takes the capacity in len and
        // replaces it with the length written, so the buffer is trimmed afterwards.
        Bytes der(72);
        size_t len = der.size();
        secp256k1_ecdsa_signature_serialize_der(ctx, der.data(), &len, &sig);
        der.resize(len);
        return der;
    };
    unsigned char five[32] = {5};
    Bytes plain, again, with5;
    ASSERT_TRUE(key.Sign(hash, plain, false, 0));
    ASSERT_TRUE(key.Sign(hash, again, false, 0));
    ASSERT_TRUE(key.Sign(hash, with5, false, 5));
    EXPECT_EQ(plain, library(nullptr));
    EXPECT_EQ(again, plain);
    EXPECT_EQ(with5, library(five));
    EXPECT_NE(with5, plain);
    Bytes ground;
    ASSERT_TRUE(key.Sign(hash, ground, true, 5));
    Bytes ground0;
    ASSERT_TRUE(key.Sign(hash, ground0, true, 0));
    EXPECT_EQ(ground, ground0); // the test case plays no part when grinding
    secp256k1_context_destroy(ctx);

    CKey invalid;
    Bytes sig{1, 2, 3};
    EXPECT_FALSE(invalid.Sign(hash, sig));
    EXPECT_FALSE(invalid.SignCompact(hash, sig));
}

TEST_F(CKeyTest, SchnorrSigningTweaksOnlyWhenAMerkleRootIsGiven)
{
    CKey key;
    key.MakeNewKey(true);
    // Skips the 02 or 03 prefix byte, leaving the 32-byte x coordinate that Schnorr verification
    // uses.
    const XOnlyPubKey internal(Span<const unsigned char>(key.GetPubKey().data() + 1, 32));
    const uint256 msg = HashOf(3);
    uint256 root;
    root.data()[5] = 0x42;
    const uint256 zero;
    // A tweak with no root and a tweak with a root give different output keys; `first` of each
    // result is the tweaked key used for verification.
    const auto key_only = internal.CreateTapTweak(nullptr);
    const auto with_root = internal.CreateTapTweak(&root);
    ASSERT_TRUE(key_only && with_root);

    unsigned char sig[64];
    // A null root pointer means no tweak at all, so the signature verifies under the internal key.
    ASSERT_TRUE(key.SignSchnorr(msg, sig, nullptr, nullptr));
    EXPECT_TRUE(internal.VerifySchnorr(msg, sig));
    EXPECT_FALSE(key_only->first.VerifySchnorr(msg, sig));

    // A pointer to a zero root is a different request from a null pointer: the key is tweaked
    // without a script tree, matching CreateTapTweak(nullptr).
    ASSERT_TRUE(key.SignSchnorr(msg, sig, &zero, nullptr));
    EXPECT_TRUE(key_only->first.VerifySchnorr(msg, sig));
    EXPECT_FALSE(internal.VerifySchnorr(msg, sig));

    ASSERT_TRUE(key.SignSchnorr(msg, sig, &root, &zero));
    EXPECT_TRUE(with_root->first.VerifySchnorr(msg, sig));
    EXPECT_FALSE(key_only->first.VerifySchnorr(msg, sig));

    // The uncompressed flag does not matter: Schnorr keys are x-only.
    CKey full = key;
    const Bytes bytes(key.begin(), key.end());
    full.Set(bytes.begin(), bytes.end(), false);
    ASSERT_TRUE(full.SignSchnorr(msg, sig, nullptr, nullptr));
    EXPECT_TRUE(internal.VerifySchnorr(msg, sig));

    CKey invalid;
    EXPECT_FALSE(invalid.SignSchnorr(msg, sig, nullptr, nullptr));
}

TEST(ECCStartDeathTest, StartingTwiceStopsAndStoppingTwiceIsHarmless)
{
    // The block runs in a child process, so its first ECC_Start leaves the parent unstarted and
    // the call below can succeed. The string is matched against the assertion text the child
    // prints.
    EXPECT_DEATH({
        ECC_Start();
        ECC_Start();
    }, "secp256k1_context_sign == nullptr");
    ECC_Start();
    ECC_Stop();
    // The context is already gone at this point, so this second stop must cope with having nothing
    // to release.
    ECC_Stop();
}

} // namespace
