/*
 * Checks key parsing, signature verification, key recovery and the taproot tweak against fixed
 * byte strings, published vectors and a separate Python computation. Most tests turn hex into
 * bytes, pass them through a key or signature call and compare the result as hex again, so both
 * sides of a comparison must use the same letter case and byte order. Verification relies on one
 * process-wide context: the fixture-based tests run with it in place, while the two handle tests
 * at the end require that none exists when they start. Parsing and serializing signatures needs
 * only the library's static context, so the lax DER test runs without the fixture.
 */
#include <key.h>
#include <pubkey.h>
#include <streams.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/python_oracle.h>
#include <uint256.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <cstring>
#include <ios>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using CPubKeyTest = test::EccTest;
using XOnlyPubKeyTest = test::EccTest;

// 128 hex digits are 64 zero bytes, that is r and s both zero. The lax parser leaves this value
// when a number is readable but too large for the group.
const std::string ZERO64(128, '0');
using test::KeyFromHex;

// The library's signature struct is opaque, so signatures are compared through their compact form:
// 32 big-endian bytes of r, then 32 of s.
std::string CompactHex(const secp256k1_ecdsa_signature& sig)
{
    unsigned char compact[64];
    secp256k1_ecdsa_signature_serialize_compact(secp256k1_context_static, compact, &sig);
    return HexStr(compact);
}

// Gives the 64 digits of a 32-byte big-endian number only for values up to 0xff: 2 becomes 62
// zeros and "02", but 256 would give "100" and so 65 digits.
std::string Int32Hex(unsigned value) { return std::string(62, '0') + strprintf("%02x", value); }

// A result of 1 means only that two integers could be read, not that they form a usable signature.
// Numbers out of range still return 1, with both r and s set to zero.
TEST(EcdsaLaxDer, ReadsHistoricalEncodingsAndRefusesUnreadableOnes)
{
    const std::string& n = test::GROUP_ORDER_HEX;
    // The top bit is set, so strict DER would put a 00 byte in front to keep the number positive.
    // It is still below the group order, which starts with ffffffff, so it is read back unchanged.
    const std::string r32 = "8000000000000000000000000000000000000000000000000000000000000001";
    const std::string ok12 = Int32Hex(1) + Int32Hex(2);
    struct Case {
        const char* what;
        std::string der;
        int result;
        std::string compact; // r || s as read, when the result is 1
    };
    // In the length fields, a byte of 0x80 or more gives the number of length bytes that follow.
    // Thus 02 84 00000001 01 is an R of one byte, 01, after four length bytes, while 84 01000000
    // claims 16777216 bytes and is refused. In the overflow row, 0x21 announces 33 bytes starting
    // with 01, which is more than 32 bytes can hold, so r and s both come out zero even though S
    // was a plain 2. The order ends in 41, hence the 40 in the row that is one less.
    const std::vector<Case> cases = {
        {"empty", "", 0, ""},
        {"not a sequence", "3106020101020102", 0, ""},
        {"no length byte", "30", 0, ""},
        {"R tag missing", "3006030101020102", 0, ""},
        {"plain", "3006020101020102", 1, ok12},
        {"short sequence length not checked", "307f020101020102", 1, ok12},
        {"long sequence length skipped unread", "3084ffffffff020101020102", 1, ok12},
        {"sequence length bytes past the end", "308500000006", 0, ""},
        {"R length runs past the end", "3006020501020102", 0, ""},
        {"R length bytes past the end", "30060288", 0, ""},
        {"S missing", "3003020101", 0, ""},
        {"S tag wrong", "3006020101030102", 0, ""},
        {"S length runs past the end", "3006020101020302", 0, ""},
        {"R length with leading zeros", "300f028400000001010283000001" "02", 1, ok12},
        {"R length of four significant bytes", "300f02840100000001020102", 0, ""},
        {"33-byte R with a leading zero", "3028028400000021" "00" + r32 + "020102", 1, r32 + Int32Hex(2)},
        {"33 significant bytes of R", "302702210180" + r32.substr(2) + "020102", 1, ZERO64},
        {"S equal to the group order", "3026020101022100" + n, 1, ZERO64},
        {"S is the order less one", "3026020101022100" + n.substr(0, 62) + "40", 1, Int32Hex(1) + n.substr(0, 62) + "40"},
        {"zero-length integers", "300402000200", 1, ZERO64},
        {"bytes after S ignored", "3006020101020102deadbeef", 1, ok12},
    };
    for (const Case& c : cases) {
        const std::string& hex = c.der;
        const Bytes der = ParseHex(hex);
        // Guards the table itself: a mistyped digit or an odd digit count would not survive the
        // round trip, and the row would then test other bytes than it shows.
        ASSERT_EQ(HexStr(der), hex) << c.what;
        secp256k1_ecdsa_signature sig;
        // Filled with a non-zero pattern so that a parser returning 1 without writing the
        // signature cannot match the all-zero rows by luck.
        std::memset(&sig, 0xAA, sizeof(sig));
        EXPECT_EQ(ecdsa_signature_parse_der_lax(secp256k1_context_static, &sig, der.data(), der.size()), c.result) << c.what;
        if (c.result == 1) {
            EXPECT_EQ(CompactHex(sig), c.compact) << c.what;
        }
    }
}

TEST(CPubKeyEncoding, LengthFollowsTheHeaderByte)
{
    // The counter is wider than a byte on purpose: an unsigned char would wrap from 255 to 0 and
    // the loop would not end.
    for (unsigned h = 0; h < 256; ++h) {
        // Headers 2 and 3 are compressed points; 4, 6 and 7 carry both coordinates. Header 5 lies
        // between them but has no length, so it falls to 0 like the rest.
        const unsigned expected = (h == 2 || h == 3) ? 33 : (h == 4 || h == 6 || h == 7) ? 65 : 0;
        EXPECT_EQ(CPubKey::GetLen(static_cast<unsigned char>(h)), expected) << h;
    }
    Bytes bytes(33, 0x11);
    bytes[0] = 0x02;
    // This check looks at header and length only; whether the x coordinate lies on the curve is
    // left to IsFullyValid.
    EXPECT_TRUE(CPubKey(bytes).IsValid());
    bytes[0] = 0x04; // a 65-byte header on 33 bytes
    EXPECT_FALSE(CPubKey(bytes).IsValid());
    // An empty key is marked by the header 0xFF, for which GetLen gives 0, so its size follows
    // from the header like that of other keys.
    EXPECT_EQ(CPubKey()[0], 0xFF);
    EXPECT_EQ(CPubKey().size(), 0u);
}

TEST(CPubKeyEncoding, UnserializeKeepsOnlyMatchingLengthsAndSkipsOversizedOnes)
{
    // Returns the key together with the count of unread bytes, which shows whether the reader
    // stopped exactly at the end of the key.
    auto read = [](const std::string& hex) {
        CDataStream ss(ParseHex(hex), SER_NETWORK, 0);
        CPubKey key;
        ss >> key;
        return std::make_pair(key, ss.size());
    };
    const std::string body = "02" + std::string(64, '1');
    // 0x21 is 33, the length of the body. The trailing ee belongs to whatever comes next in the
    // stream and must stay unread.
    auto [kept, left] = read("21" + body + "ee");
    EXPECT_TRUE(kept.IsValid());
    EXPECT_EQ(HexStr(Span<const unsigned char>(kept.data(), kept.size())), body);
    EXPECT_EQ(left, 1u);
    CDataStream out(SER_NETWORK, 0);
    out << kept;
    EXPECT_EQ(HexStr(MakeUCharSpan(out)), "21" + body);

    // The stated length is 33 but header 04 calls for 65, so the key is dropped rather than kept
    // half filled.
    EXPECT_FALSE(read("21" "04" + std::string(64, '1')).first.IsValid());
    EXPECT_EQ(read("00ee").first[0], 0xFF);
    CDataStream none(SER_NETWORK, 0);
    none << CPubKey();
    EXPECT_EQ(HexStr(MakeUCharSpan(none)), "00");

    // 70 bytes: all consumed, none kept.
    auto [skipped, rest] = read("46" + std::string(140, 'a') + "ee");
    EXPECT_FALSE(skipped.IsValid());
    EXPECT_EQ(rest, 1u);
    // 138 digits are 69 bytes, one short of the 70 announced. Skipping must fail at the end of the
    // stream just as reading does; the next case has 31 of 33 bytes.
    EXPECT_THROW(read("46" + std::string(138, 'a')), std::ios_base::failure);
    EXPECT_THROW(read("21" + std::string(62, '2')), std::ios_base::failure);
}

TEST(CPubKeyEncoding, OrdersByHeaderThenBytes)
{
    // The first two keys share a header and differ in the last byte alone, so only a comparison
    // that reaches the end tells them apart. The third sorts last by its header, 04 against 03.
    Bytes a(33, 0x00), b(33, 0x00), c(65, 0x00);
    a[0] = 0x03;
    b[0] = 0x03;
    b[32] = 0x01;
    c[0] = 0x04;
    EXPECT_TRUE(CPubKey(a) < CPubKey(b));
    EXPECT_FALSE(CPubKey(b) < CPubKey(a));
    EXPECT_TRUE(CPubKey(b) < CPubKey(c));
    // A key must not sort before itself, or ordered containers would break; this holds for empty
    // keys too.
    EXPECT_FALSE(CPubKey() < CPubKey());
    EXPECT_EQ(CPubKey(), CPubKey());
}

// Key id and curve checks of the first private key (1): its public key is the generator.
TEST_F(CPubKeyTest, GeneratorKeyHasItsKnownIdAndForms)
{
    // Multiplying the generator by 1 gives the generator itself, whose y is even, hence the header
    // 02 below.
    const CKey one = KeyFromHex(Int32Hex(1), true);
    const CPubKey g = one.GetPubKey();
    EXPECT_EQ(HexStr(Span<const unsigned char>(g.data(), g.size())),
              "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    // The id is a hash of the serialized bytes, so it belongs to the compressed form; the 65-byte
    // form of the same point has another id.
    EXPECT_EQ(HexStr(g.GetID()), "751e76e8199196d454941c45d1b3a323f1433bd6");
    EXPECT_TRUE(g.IsFullyValid());
    // Decompress rewrites the key in place, so it works on a copy and the compressed form stays
    // available.
    CPubKey full = g;
    ASSERT_TRUE(full.Decompress());
    EXPECT_EQ(HexStr(Span<const unsigned char>(full.data(), full.size())),
              "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
              "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8");
    EXPECT_EQ(full, KeyFromHex(Int32Hex(1), false).GetPubKey());

    Bytes off_curve(33, 0x00);
    off_curve[0] = 0x02;
    off_curve[32] = 0x05; // x = 5: 125 + 7 is not a square modulo p
    const CPubKey bad(off_curve);
    // The header fits the length, so the cheap check passes; only the full check and Decompress
    // try to solve for y and fail.
    EXPECT_TRUE(bad.IsValid());
    EXPECT_FALSE(bad.IsFullyValid());
    CPubKey bad_copy = bad;
    EXPECT_FALSE(bad_copy.Decompress());
    EXPECT_FALSE(CPubKey().IsFullyValid());
}

// If (r, s) is a valid signature then so is (r, n - s). Verify must accept both, while CheckLowS
// accepts only the one with the smaller s.
TEST_F(CPubKeyTest, VerifyNormalisesHighSWhileCheckLowSTellsThemApart)
{
    const Bytes n = ParseHex(test::GROUP_ORDER_HEX);
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    for (int i = 0; i < 8; ++i) {
        uint256 hash;
        hash.data()[0] = static_cast<unsigned char>(i + 1);
        Bytes low;
        ASSERT_TRUE(key.Sign(hash, low));
        EXPECT_TRUE(pub.Verify(hash, low));
        EXPECT_TRUE(CPubKey::CheckLowS(low));

        // s' = n - s, the other signature of the same nonce.
        secp256k1_ecdsa_signature sig;
        ASSERT_EQ(ecdsa_signature_parse_der_lax(secp256k1_context_static, &sig, low.data(), low.size()), 1);
        unsigned char compact[64];
        secp256k1_ecdsa_signature_serialize_compact(secp256k1_context_static, compact, &sig);
        // Subtracts s from n by hand, from the last byte to the first, carrying a borrow. With a
        // last byte of 0x50 in s, 0x41 - 0x50 is -15, so 241 is stored and 1 is taken from the
        // next byte. As s is below n, no borrow remains at the end. The r half is left alone.
        int borrow = 0;
        for (int j = 31; j >= 0; --j) {
            int d = n[j] - compact[32 + j] - borrow;
            borrow = d < 0;
            compact[32 + j] = static_cast<unsigned char>(d + (borrow ? 256 : 0));
        }
        ASSERT_TRUE(secp256k1_ecdsa_signature_parse_compact(secp256k1_context_static, &sig, compact));
        // 72 bytes is the largest DER form: a 2-byte sequence header and two integers of 2 + 33
        // bytes. The length goes in as the capacity and comes back as the size used, so the buffer
        // is cut to it.
        Bytes high(72);
        size_t len = high.size();
        secp256k1_ecdsa_signature_serialize_der(secp256k1_context_static, high.data(), &len, &sig);
        high.resize(len);
        EXPECT_TRUE(pub.Verify(hash, high));
        EXPECT_FALSE(CPubKey::CheckLowS(high));

        uint256 other = hash;
        other.data()[31] ^= 1;
        EXPECT_FALSE(pub.Verify(other, low));
        EXPECT_FALSE(CPubKey().Verify(hash, low));
    }
    EXPECT_FALSE(CPubKey::CheckLowS(Bytes{0x30}));
    EXPECT_FALSE(pub.Verify(uint256::ONE, Bytes{}));
}

// The first byte is 27 plus a recovery number from 0 to 3, plus 4 when the key is compressed. So
// 32 means recovery number 1 and a compressed key.
TEST_F(CPubKeyTest, RecoverCompactFollowsTheHeaderBits)
{
    const uint256 hash = uint256S("ab12cd34");
    for (bool compressed : {false, true}) {
        for (int i = 0; i < 6; ++i) {
            CKey key;
            key.MakeNewKey(compressed);
            Bytes sig;
            ASSERT_TRUE(key.SignCompact(hash, sig));
            ASSERT_EQ(sig.size(), 65u);
            EXPECT_GE(sig[0], compressed ? 31 : 27);
            EXPECT_LE(sig[0], compressed ? 34 : 30);
            CPubKey recovered;
            ASSERT_TRUE(recovered.RecoverCompact(hash, sig));
            EXPECT_EQ(recovered, key.GetPubKey());

            // Flipping the compressed bit gives the other form of the same point.
            Bytes flipped = sig;
            // Moves between the two header ranges while keeping the recovery number: 28 becomes 32
            // and 32 becomes 28.
            flipped[0] = static_cast<unsigned char>(compressed ? sig[0] - 4 : sig[0] + 4);
            ASSERT_TRUE(recovered.RecoverCompact(hash, flipped));
            EXPECT_EQ(recovered.IsCompressed(), !compressed);
            CPubKey full = key.GetPubKey();
            CPubKey other = recovered;
            // The two keys hold one point in different forms and would compare unequal as they
            // are, so both are brought to 65 bytes first.
            ASSERT_TRUE(full.Decompress());
            ASSERT_TRUE(other.Decompress());
            EXPECT_EQ(full, other);
        }
    }
    CKey key;
    key.MakeNewKey(true);
    Bytes sig;
    ASSERT_TRUE(key.SignCompact(hash, sig));
    CPubKey untouched;
    EXPECT_FALSE(untouched.RecoverCompact(hash, Bytes(sig.begin(), sig.end() - 1)));
    Bytes longer = sig;
    longer.push_back(0);
    EXPECT_FALSE(untouched.RecoverCompact(hash, longer));
    // Must come after the wrong-length attempts: it shows that these leave the key empty instead
    // of holding part of a result.
    EXPECT_FALSE(untouched.IsValid());
    Bytes zero_r = sig;
    // Bytes 1 to 32 are r. The header and s stay intact, so the refusal comes from r being zero.
    std::fill(zero_r.begin() + 1, zero_r.begin() + 33, 0);
    EXPECT_FALSE(untouched.RecoverCompact(hash, zero_r));
}

// The published test vectors of the ZLP340 Schnorr signature scheme (index, secret
// key when signing applies, x-only key, auxiliary randomness, message, signature).
struct SchnorrVector {
    const char* seckey;
    const char* pubkey;
    const char* aux;
    const char* msg;
    const char* sig;
};
const std::vector<SchnorrVector> SCHNORR_VECTORS = {
    {"0000000000000000000000000000000000000000000000000000000000000003",
     "F9308A019258C31049344F85F89D5229B531C845836F99B08601F113BCE036F9",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "E907831F80848D1069A5371B402410364BDF1C5F8307B0084C55F1CE2DCA821525F66A4A85EA8B71E482A74F382D2CE5EBEEE8FDB2172F477DF4900D310536C0"},
    {"B7E151628AED2A6ABF7158809CF4F3C762E7160F38B4DA56A784D9045190CFEF",
     "DFF1D77F2A671C5F36183726DB2341BE58FEAE1DA2DECED843240F7B502BA659",
     "0000000000000000000000000000000000000000000000000000000000000001",
     "243F6A8885A308D313198A2E03707344A4093822299F31D0082EFA98EC4E6C89",
     "6896BD60EEAE296DB48A229FF71DFE071BDE413E6D43F917DC8DCF8C78DE33418906D11AC976ABCCB20B091292BFF4EA897EFCB639EA871CFA95F6DE339E4B0A"},
    {"C90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B14E5C9",
     "DD308AFEC5777E13121FA72B9CC1B7CC0139715309B086C960E18FD969774EB8",
     "C87AA53824B4D7AE2EB035A2B5BBBCCC080E76CDC6D1692C4B0B62D798E6D906",
     "7E2D58D8B3BCDF1ABADEC7829054F90DDA9805AAB56C77333024B9D0A508B75C",
     "5831AAEED7B44BB74E5EAB94BA9D4294C49BCF2A60728D8B4C200F50DD313C1BAB745879A5AD954A72C45A91C3A51D3C7ADEA98D82F8481E0E1E03674A6F3FB7"},
    {"0B432B2677937381AEF05BB02A66ECD012773062CF3FA2549E44F58ED2401710",
     "25D1DFF95105F5253C4022F628A996AD3A0D95FBF21D468A1B33F8C160D8F517",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "7EB0509757E246F19449885651611CB965ECC1A187DD51B64FDA1EDC9637D5EC97582B9CB13DB3933705B32BA982AF5AF25FD78881EBB32771FC5922EFC66EA3"},
    {nullptr, "D69C3509BB99E412E68B0FE8544E72837DFA30746D8BE2AA65975F29D22DC7B9", nullptr,
     "4DF3C3F68FCC83B27E9D42C90431A72499F17875C81A599B566C9889B9696703",
     "00000000000000000000003B78CE563F89A0ED9414F5AA28AD0D96D6795F9C6376AFB1548AF603B3EB45C9F8207DEE1060CB71C04E80F593060B07D28308D7F4"},
};

// The published vectors hold messages and digests in their natural byte order,
// which is the blob's stored order.
uint256 Blob(const char* hex)
{
    // Not uint256S, which reads the digits as a number and so stores them in reverse byte order;
    // the message would then differ from the published one.
    const Bytes b = ParseHex(hex);
    return uint256(b);
}

TEST_F(XOnlyPubKeyTest, PublishedSchnorrVectorsSignAndVerify)
{
    for (size_t i = 0; i < SCHNORR_VECTORS.size(); ++i) {
        const SchnorrVector& v = SCHNORR_VECTORS[i];
        const XOnlyPubKey pub(ParseHex(v.pubkey));
        const uint256 msg = Blob(v.msg);
        const Bytes sig = ParseHex(v.sig);
        EXPECT_TRUE(pub.IsFullyValid()) << i;
        EXPECT_TRUE(pub.VerifySchnorr(msg, sig)) << i;
        if (v.seckey) {
            const CKey key = KeyFromHex(v.seckey, true);
            ASSERT_TRUE(key.IsValid());
            // The x-only key is the compressed key without its header byte. The vectors are in
            // upper case and HexStr writes lower case, hence ToLower.
            EXPECT_EQ(HexStr(Span<const unsigned char>(key.GetPubKey().data() + 1, 32)), ToLower(v.pubkey)) << i;
            const uint256 aux = Blob(v.aux);
            unsigned char made[64];
            // The null argument means that no taproot tweak is applied, so the signature belongs
            // to the plain key. With the auxiliary randomness fixed, signing is deterministic and
            // can be compared byte for byte.
            ASSERT_TRUE(key.SignSchnorr(msg, made, nullptr, &aux)) << i;
            EXPECT_EQ(HexStr(made), ToLower(v.sig)) << i;
        }
        // Each of these alterations must fail.
        Bytes bad = sig;
        // Alters the lowest bit of s; the copy leaves the good signature for the message check
        // that follows.
        bad[63] ^= 1;
        EXPECT_FALSE(pub.VerifySchnorr(msg, bad)) << i;
        uint256 other = msg;
        other.data()[0] ^= 0x80;
        EXPECT_FALSE(pub.VerifySchnorr(other, sig)) << i;
    }
    // s equal to the group order, r equal to the field size, a key equal to the field
    // size and a key off the curve.
    const SchnorrVector& v = SCHNORR_VECTORS[1];
    const XOnlyPubKey pub(ParseHex(v.pubkey));
    const std::string p = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f";
    const std::string& n = test::GROUP_ORDER_HEX;
    const std::string sig = ToLower(v.sig);
    // The first 64 digits are r and the rest is s. Out-of-range values must be refused, not
    // reduced: n would otherwise pass as an s of 0, and below it p as an r of 0.
    EXPECT_FALSE(pub.VerifySchnorr(Blob(v.msg), ParseHex(sig.substr(0, 64) + n)));
    EXPECT_FALSE(pub.VerifySchnorr(Blob(v.msg), ParseHex(p + sig.substr(64))));
    const XOnlyPubKey field_size(ParseHex(p));
    EXPECT_FALSE(field_size.IsFullyValid());
    EXPECT_FALSE(field_size.VerifySchnorr(Blob(v.msg), ParseHex(sig)));
    const XOnlyPubKey off_curve(ParseHex("EEFDEA4CDB677750A420FEE807EACF21EB9898AE79B9768766E4FAA04A2D4A34"));
    EXPECT_FALSE(off_curve.IsFullyValid());
}

// The taproot tweak, checked against Python: the tagged hash with hashlib and the
// tweaked point with plain integer curve arithmetic.
TEST_F(XOnlyPubKeyTest, TapTweakMatchesAnIndependentComputation)
{
    const std::string internal_hex = "dff1d77f2a671c5f36183726db2341be58feae1da2deced843240f7b502ba659";
    const std::string root_hex = "5b75adecf53548f3ec6ad7d78383bf84cc57b55a3127c72b9a2481752dd88b21";
    // The raw string is closed and reopened to splice in the two hex values. The script prints one
    // line per root with the tweak, the x of the tweaked point and the parity of its y. Its roots
    // come in the order none, given, 32 zero bytes, and the array of pointers below must keep that
    // order.
    const std::string script = R"(
import hashlib
P = 2**256 - 2**32 - 977
N = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141
G = (0x79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798,
     0x483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8)
def add(a, b):
    if a is None: return b
    if b is None: return a
    if a[0] == b[0] and (a[1] + b[1]) % P == 0: return None
    if a == b: l = 3 * a[0] * a[0] * pow(2 * a[1], -1, P) % P
    else: l = (b[1] - a[1]) * pow(b[0] - a[0], -1, P) % P
    x = (l * l - a[0] - b[0]) % P
    return (x, (l * (a[0] - x) - a[1]) % P)
def mul(k, pt):
    r = None
    while k:
        if k & 1: r = add(r, pt)
        pt = add(pt, pt)
        k >>= 1
    return r
def lift_x(x):
    y = pow((x ** 3 + 7) % P, (P + 1) // 4, P)
    return (x, y if y % 2 == 0 else P - y)
def tagged(tag, msg):
    t = hashlib.sha256(tag.encode()).digest()
    return hashlib.sha256(t + t + msg).digest()
internal = bytes.fromhex(")" + internal_hex + R"(")
for root in (b"", bytes.fromhex(")" + root_hex + R"("), bytes(32)):
    t = tagged("TapTweak", internal + root)
    q = add(lift_x(int.from_bytes(internal, "big")), mul(int.from_bytes(t, "big") % N, G))
    print(t.hex(), q[0].to_bytes(32, "big").hex(), q[1] % 2)
)";
    const std::vector<std::string> lines = test::RunPython(script);
    // Stops here if Python printed too little, since the loop indexes the lines without a further
    // check.
    ASSERT_EQ(lines.size(), 3u);
    const XOnlyPubKey internal(ParseHex(internal_hex));
    const uint256 root = Blob(root_hex.c_str());
    const uint256 zero;
    // No root and a zero root are different cases: the first hashes the 32 key bytes alone, the
    // second hashes 64 bytes, so their tweaks differ.
    const uint256* roots[] = {nullptr, &root, &zero};
    for (size_t i = 0; i < 3; ++i) {
        const uint256* r = roots[i];
        std::istringstream out(lines[i]);
        std::string tweak_hex, key_hex;
        int parity = -1;
        out >> tweak_hex >> key_hex >> parity;
        const uint256 tweak = internal.ComputeTapTweakHash(r);
        EXPECT_EQ(HexStr(tweak), tweak_hex);
        const auto tweaked = internal.CreateTapTweak(r);
        ASSERT_TRUE(tweaked.has_value());
        EXPECT_EQ(HexStr(tweaked->first), key_hex);
        // An x-only key drops the sign of y, so the parity is returned beside it and is needed
        // again to check the tweak.
        EXPECT_EQ(tweaked->second, parity == 1);
        // CheckTapTweak takes the root by reference and so has no form for a missing root; that
        // case is checked only through the values above.
        if (r) {
            EXPECT_TRUE(tweaked->first.CheckTapTweak(internal, *r, tweaked->second));
            EXPECT_FALSE(tweaked->first.CheckTapTweak(internal, *r, !tweaked->second));
            EXPECT_FALSE(internal.CheckTapTweak(internal, *r, tweaked->second));
        }
    }
    const XOnlyPubKey off_curve(ParseHex("EEFDEA4CDB677750A420FEE807EACF21EB9898AE79B9768766E4FAA04A2D4A34"));
    EXPECT_FALSE(off_curve.CreateTapTweak(nullptr).has_value());
    EXPECT_FALSE(internal.CheckTapTweak(off_curve, root, false));
}

TEST(ECCVerifyHandle, HandlesShareOneContextThatTheLastOneDestroys)
{
    // Holds only while no other handle is alive in the process, which is why this test does not
    // use the fixture.
    ASSERT_EQ(GetVerifyContext(), nullptr);
    // Kept on the heap so that the test can choose when it is destroyed, after the inner handle is
    // gone.
    auto first = std::make_unique<ECCVerifyHandle>();
    const secp256k1_context* ctx = GetVerifyContext();
    ASSERT_NE(ctx, nullptr);
    {
        ECCVerifyHandle second;
        EXPECT_EQ(GetVerifyContext(), ctx);
    }
    // The inner handle was destroyed at the end of its block; the context must outlive it because
    // the first handle still counts.
    EXPECT_EQ(GetVerifyContext(), ctx);
    first.reset();
    EXPECT_EQ(GetVerifyContext(), nullptr);
}

TEST(ECCVerifyHandleDeathTest, VerifyingWithoutAContextStops)
{
    ASSERT_EQ(GetVerifyContext(), nullptr);
    Bytes g = ParseHex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    const CPubKey pub(g);
    // The call runs in a child process, which must die with this text in its error output; the
    // test process itself goes on.
    EXPECT_DEATH(pub.Verify(uint256::ONE, Bytes{0x30}), "secp256k1_context_verify must be initialized");
}

} // namespace
