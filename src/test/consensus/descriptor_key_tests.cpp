// Descriptor key expressions: paths, literal and extended keys per context,
// private keys met while parsing, origins, normalisation and the cache.
#include <test/consensus/descriptor_test_util.h>
#include <test/consensus/zlp32_vectors.h>

#include <base58.h>
#include <extkey.h>
#include <hdkeypath.h>

#include <gtest/gtest.h>

namespace {

using test::MustParse;
using test::ParseError;
using test::PubHex;
using test::QuotesKeyText;
using test::TestKey;
using test::WithoutChecksum;
using test::XPRV_MASTER;
using test::XPUB_0H;
using test::XPUB_MASTER;
using DescriptorKeyTest = test::DescriptorTest;

// The top bit of a path step marks it as hardened, so step 7h is recorded as 7 | H and plain steps
// stay below this value.
constexpr uint32_t H = 0x80000000;

/** The origin recorded for the single key of desc at pos. */
KeyOriginInfo OriginAt(const Descriptor& desc, int pos, const SigningProvider& provider)
{
    FlatSigningProvider out;
    std::vector<CScript> scripts;
    // Written with EXPECT and not ASSERT, because a fatal assertion returns without a value and
    // cannot be used in a function that returns one.
    EXPECT_TRUE(desc.Expand(pos, provider, scripts, out));
    EXPECT_EQ(out.origins.size(), 1u);
    // The fallback avoids reading the first element of an empty map after a failed expansion, so
    // the test goes on to report the failure.
    return out.origins.empty() ? KeyOriginInfo{} : out.origins.begin()->second.second;
}

TEST_F(DescriptorKeyTest, PathsAndTheirLimits)
{
    // Parsing stores the private key here. The hardened steps cannot be derived without it, so the
    // same provider is passed on to the expansion.
    FlatSigningProvider keys;
    // "h" and "'" are the same step and render as "'".
    auto with_h = MustParse("pkh(" + XPRV_MASTER + "/0h/1/2147483647h/*h)", keys);
    auto with_quote = MustParse("pkh(" + XPRV_MASTER + "/0'/1/2147483647'/*')", keys);
    ASSERT_TRUE(with_h && with_quote);
    EXPECT_EQ(with_h->ToString(), with_quote->ToString());
    EXPECT_EQ(WithoutChecksum(with_h->ToString()), "pkh(" + XPUB_MASTER + "/0'/1/2147483647'/*')");
    // Position 7 takes the place of the '*', and because the range is written "*h" the last step
    // becomes 7 | H.
    const KeyOriginInfo origin = OriginAt(*with_h, 7, keys);
    EXPECT_EQ(origin.path, (std::vector<uint32_t>{0 | H, 1, 2147483647u | H, 7 | H}));

    // A checksum of the "h" text does not match the text ToString writes.
    const std::string h_text = "pkh(" + XPUB_MASTER + "/1h)";
    FlatSigningProvider none;
    auto parsed = MustParse(h_text + "#" + GetDescriptorChecksum(h_text), none);
    ASSERT_TRUE(parsed);
    EXPECT_NE(parsed->ToString(), h_text + "#" + GetDescriptorChecksum(h_text));

    // 2147483648 is 2^31. It fits a uint32 but would need the hardened bit, so it gets the range
    // error with or without "h". 4294967296, further down, is 2^32 and no longer fits a uint32, so
    // it gets the other message.
    EXPECT_EQ(ParseError("pk(" + XPUB_MASTER + "/2147483648)"), "Key path value 2147483648 is out of range");
    EXPECT_EQ(ParseError("pk(" + XPUB_MASTER + "/2147483648h)"), "Key path value 2147483648 is out of range");
    // Path elements are counted from 1 after the key. In "/1/" the second one is empty, and in
    // "//1" the first one is. A '*' counts as a wrong element when another step follows it.
    EXPECT_EQ(ParseError("pk(" + XPUB_MASTER + "/1/)"), "Key 1: path element 2 is not a valid uint32");
    EXPECT_EQ(ParseError("pk(" + XPUB_MASTER + "//1)"), "Key 1: path element 1 is not a valid uint32");
    EXPECT_EQ(ParseError("pk(" + XPUB_MASTER + "/x')"), "Key 1: path element 1 is not a valid uint32");
    EXPECT_EQ(ParseError("pk(" + XPUB_MASTER + "/*/1)"), "Key 1: path element 1 is not a valid uint32");
    EXPECT_EQ(ParseError("pk(" + XPUB_MASTER + "/4294967296)"), "Key 1: path element 1 is not a valid uint32");
    // Keys are counted from 1 across the whole expression, so the fault in the second argument of
    // multi() is reported as key 2.
    EXPECT_EQ(ParseError("multi(1," + XPUB_MASTER + "," + XPUB_MASTER + "/0/x)"),
              "Key 2: path element 2 is not a valid uint32");
}

TEST_F(DescriptorKeyTest, LiteralKeysPerContext)
{
    const std::string c = PubHex(1);
    const std::string u = PubHex(2, false);
    // Cutting two hex digits removes the leading byte of the compressed key and leaves the 32-byte
    // x coordinate.
    const std::string x = c.substr(2);
    // The WIF prefix depends on the chosen network, so it is set before the private keys are
    // encoded and stays the same while the table is parsed.
    SelectParams(CBaseChainParams::MAIN);
    const std::string wif_c = EncodeSecret(TestKey(3));
    const std::string wif_u = EncodeSecret(TestKey(4, false));
    // With the digit "5" added in the table this makes 64 hex digits, the number 5. No point of
    // the curve has that x coordinate, so the text has the right length and still is no key.
    const std::string off_curve(63, '0');
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string uncompressed = "Uncompressed keys are not allowed";
    const Case cases[] = {
        {"pk(" + u + ")", ""},
        {"sh(pk(" + u + "))", ""},
        {"pk(" + wif_u + ")", ""},
        {"sh(multi(1," + wif_u + "," + u + "))", ""},
        {"wpkh(" + u + ")", uncompressed},
        {"sh(wpkh(" + u + "))", uncompressed},
        {"wsh(pk(" + u + "))", uncompressed},
        {"tr(" + u + ")", uncompressed},
        {"tr(" + c + ",pk(" + u + "))", uncompressed},
        {"wpkh(" + wif_u + ")", uncompressed},
        {"wsh(pk(" + wif_u + "))", uncompressed},
        {"tr(" + wif_u + ")", uncompressed},
        {"wpkh(" + wif_c + ")", ""},
        // 32-byte keys only inside tr().
        {"tr(" + x + ")", ""},
        {"tr(" + c + ",pk(" + x + "))", ""},
        {"pk(" + x + ")", "Key 1 is not a valid public key: a 32-byte key is allowed only inside tr()"},
        {"wsh(pk(" + x + "))", "Key 1 is not a valid public key: a 32-byte key is allowed only inside tr()"},
        {"tr(" + off_curve + "5)", "Key 1 is not a valid public key: it is not a point of the curve"},
        {"pk(02" + off_curve + "5)", "Key 1 is not a valid public key: it is not a point of the curve"},
        {"pk(" + c + "00)", "Key 1 is not a valid public key: 34 bytes of hex are no public key (33 or 65 expected)"},
        {"pk()", "No key provided"},
        {"pk(/0)", "No key provided"},
        {"pk(" + c + "/0)", "Key 1 is not valid: only an extended key can be followed by a path"},
        {"pk(" + wif_c + "/0)", "Key 1 is not valid: only an extended key can be followed by a path"},
        {"pk(xpubnothing)",
         "Key 1 is not a valid key: its Base58 checksum does not match (a character is mistyped, missing or extra)"},
        {"pk(xpub-nothing)", "Key 1 is not a valid key: it is neither hex nor Base58 text"},
    };
    for (const Case& k : cases) EXPECT_EQ(ParseError(k.text), k.error) << k.text;

    FlatSigningProvider keys;
    auto tr = MustParse("tr(" + c + ")", keys);
    auto tr_x = MustParse("tr(" + x + ")", keys);
    ASSERT_TRUE(tr && tr_x);
    // Each key keeps the length it was written with: 32 bytes come back as 32, and the 33-byte
    // form below is not shortened.
    EXPECT_EQ(WithoutChecksum(tr_x->ToString()), "tr(" + x + ")");
    EXPECT_EQ(WithoutChecksum(tr->ToString()), "tr(" + c + ")");
}

TEST_F(DescriptorKeyTest, PrivateKeysAreRecorded)
{
    const CKey wif_key = TestKey(5);
    const std::string wif = EncodeSecret(wif_key);
    FlatSigningProvider keys;
    auto pk = MustParse("pk(" + wif + ")", keys);
    ASSERT_TRUE(pk);
    // Private keys are filed under the id of their public key, which is how the later lookups find
    // them.
    ASSERT_EQ(keys.keys.count(wif_key.GetPubKey().GetID()), 1u);
    EXPECT_EQ(WithoutChecksum(pk->ToString()), "pk(" + PubHex(5) + ")");
    std::string priv;
    ASSERT_TRUE(pk->ToPrivateString(keys, priv));
    // ToString gives the public form, and the WIF text comes back only through ToPrivateString
    // with a provider that holds the key. The dummy provider holds none, so the next call fails.
    EXPECT_EQ(WithoutChecksum(priv), "pk(" + wif + ")");
    EXPECT_FALSE(pk->ToPrivateString(DUMMY_SIGNING_PROVIDER, priv));

    // Inside tr() a WIF key is x-only.
    FlatSigningProvider tr_keys;
    auto tr = MustParse("tr(" + wif + ")", tr_keys);
    ASSERT_TRUE(tr);
    // A WIF key loses its leading byte here, while a 33-byte hex key inside tr() keeps it.
    EXPECT_EQ(WithoutChecksum(tr->ToString()), "tr(" + PubHex(5).substr(2) + ")");

    FlatSigningProvider xkeys;
    auto ext = MustParse("wpkh([01020304/7]" + XPRV_MASTER + "/0/*)", xkeys);
    ASSERT_TRUE(ext);
    const CExtKey master = DecodeExtKey(XPRV_MASTER);
    ASSERT_EQ(xkeys.keys.size(), 1u);
    EXPECT_EQ(xkeys.keys.begin()->first, master.key.GetPubKey().GetID());
    EXPECT_EQ(WithoutChecksum(ext->ToString()), "wpkh([01020304/7]" + XPUB_MASTER + "/0/*)");
    ASSERT_TRUE(ext->ToPrivateString(xkeys, priv));
    EXPECT_EQ(WithoutChecksum(priv), "wpkh([01020304/7]" + XPRV_MASTER + "/0/*)");
    // A key already recorded stays as it was.
    const CKey other = TestKey(6);
    FlatSigningProvider prefilled;
    // The id of key 5 is paired with key 6 on purpose. If parsing replaced existing entries, the
    // mismatch would be gone afterwards.
    prefilled.keys.emplace(wif_key.GetPubKey().GetID(), other);
    MustParse("pk(" + wif + ")", prefilled);
    EXPECT_EQ(prefilled.keys.at(wif_key.GetPubKey().GetID()), other);
}

/** Base58Check text of an extended key payload behind version bytes. */
std::string ExtKeyText(std::vector<unsigned char> version, const unsigned char* code, size_t size)
{
    // The size is the caller's choice, so a payload can be passed too short or too long. The
    // checksum is computed over whatever is given and is therefore right, which lets the text get
    // past that check and fail on the fault under test.
    version.insert(version.end(), code, code + size);
    return EncodeBase58Check(version);
}

// A refused key is named by its place and the reason, never quoted: its text may
// be a secret. The same for a valid private key standing where no key may.
TEST_F(DescriptorKeyTest, ErrorsNameTheKeyNeverItsText)
{
    const CExtKey master = DecodeExtKey(XPRV_MASTER);
    ASSERT_TRUE(master.key.IsValid());
    unsigned char code[ZLP32_EXTKEY_SIZE];
    // The encoded payload is 74 bytes. With the four version bytes in front it makes the 78 that
    // the messages below speak of.
    master.Encode(code);
    const std::vector<unsigned char> version = Params().Base58Prefix(CChainParams::PREFIX_EXT_SECRET);
    const std::vector<unsigned char> other_network = {0x04, 0x35, 0x83, 0x94};
    // Were the two prefixes equal, the case for a foreign network below would test nothing.
    ASSERT_NE(version, other_network);

    struct Invalid {
        std::string text;
        std::string reason; // "" where the published vector states it
    };
    std::vector<Invalid> invalid;
    for (const test::Zlp32Invalid& bad : test::Zlp32InvalidKeys()) invalid.push_back({bad.text, ""});
    const std::string alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    for (size_t i = 0; i < XPRV_MASTER.size(); ++i) {
        std::string typo = XPRV_MASTER;
        // Replaces one character by its successor in the alphabet, so 'H' becomes 'J' and the last
        // one, 'z', wraps round to '1'. The text stays valid Base58 and fails on its checksum,
        // once for each position of the key.
        typo[i] = alphabet[(alphabet.find(typo[i]) + 1) % alphabet.size()];
        invalid.push_back({typo, "its Base58 checksum does not match"});
    }
    invalid.push_back({ExtKeyText(other_network, code, sizeof(code)),
                       "its version bytes are not those of an extended key of this network"});
    // One byte less gives 4 + 73 = 77, and the longer payload below gives 4 + 75 = 79.
    invalid.push_back({ExtKeyText(version, code, sizeof(code) - 1), "it decodes to 77 bytes, not the 78"});
    std::vector<unsigned char> longer(code, code + sizeof(code));
    longer.push_back(0);
    invalid.push_back({ExtKeyText(version, longer.data(), longer.size()), "it decodes to 79 bytes, not the 78"});
    unsigned char above_order[ZLP32_EXTKEY_SIZE];
    std::copy(code, code + sizeof(code), above_order);
    // The private key fills the last 32 of the 74 bytes, from offset 42. All bits set is a number
    // above the order of the curve, while the depth, chain code and other fields stay valid.
    std::fill(above_order + 42, above_order + ZLP32_EXTKEY_SIZE, 0xff);
    invalid.push_back({ExtKeyText(version, above_order, sizeof(above_order)),
                       "extended private key: its private key is zero or not below the order of the curve"});

    for (const Invalid& bad : invalid) {
        struct Place {
            std::string text;
            std::string key_name;
        };
        // The key number follows the order of the keys in the text. In the last row the internal
        // key of tr() is 1, the first leaf holds 2 and the second leaf holds 3, and neither the
        // nesting nor the origin changes that count.
        const Place places[] = {
            {"wpkh(" + bad.text + "/0/*)", "Key 1"},
            {"pk(" + bad.text + ")", "Key 1"},
            {"tr(" + bad.text + ")", "Key 1"},
            {"sh(wsh(multi(1," + XPUB_MASTER + "," + bad.text + "/1)))", "Key 2"},
            {"tr(" + XPUB_MASTER + ",{pk(" + XPUB_0H + "),pk([deadbeef/1]" + bad.text + "/2)})", "Key 3"},
        };
        for (const Place& place : places) {
            const std::string error = ParseError(place.text);
            SCOPED_TRACE(place.text);
            // A search from the end limited to position 0 succeeds only if the error starts with
            // this text.
            EXPECT_EQ(error.rfind(place.key_name + " is not a valid ", 0), 0u) << error;
            EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
            EXPECT_FALSE(QuotesKeyText(error, bad.text)) << error;
            // A mistyped key still shares nearly all its characters with the real one, so the
            // message must not quote the master key either.
            EXPECT_FALSE(QuotesKeyText(error, XPRV_MASTER)) << error;
        }
    }

    // Valid private keys where the language takes no key, or too many of them.
    const std::string x = XPRV_MASTER;
    const std::string wif = EncodeSecret(master.key);
    const std::string hex = HexStr(Span<const unsigned char>(master.key.begin(), master.key.size()));
    // The same private key in three spellings: extended, WIF and plain hex. The rows place it
    // behind unknown function names, in surplus arguments, after the closing bracket, and inside
    // origins and paths, since any part of a text that gets quoted in an error could hold a key.
    for (const std::string& k : {x, wif, hex}) {
        const std::string wrong[] = {
            "foo(" + k + "/0/*)",
            k,
            k + "/0/*",
            "wpkh(" + k + "/0/*," + k + ")",
            "pkh(" + k + "," + XPUB_MASTER + ")",
            "multi(" + k + "," + XPUB_MASTER + ")",
            "sh(wpkh(" + k + "),pk(" + k + "))",
            "wpkh(" + XPUB_MASTER + "))" + k,
            "wpkh(" + XPUB_MASTER + ")," + k,
            "tr(" + XPUB_MASTER + ",foo(" + k + "))",
            "tr(" + XPUB_MASTER + ",{pk(" + XPUB_0H + ")," + k + "})",
            "pk([deadbeef/" + k + "]" + XPUB_MASTER + ")",
            "pk([" + k + "]" + XPUB_MASTER + ")",
            "pk(" + XPUB_MASTER + "/0/" + k + ")",
            "pk(" + k + "/0/x)",
            "wsh(" + k + ")",
            "sh(" + k + ")",
            "combo(" + k + "," + k + ")",
            "addr(" + k + ")",
            "raw(" + k + "x)",
            "wpkh(" + k + ")x",
        };
        for (const std::string& text : wrong) {
            const std::string error = ParseError(text);
            // The wording is left open here. What counts is that the text is refused and that the
            // error holds no part of the key.
            EXPECT_FALSE(error.empty()) << text;
            EXPECT_FALSE(QuotesKeyText(error, k)) << text << ": " << error;
        }
    }
    // A 32-byte hex secret is no public key outside tr().
    EXPECT_EQ(ParseError("wpkh(" + hex + ")"), "Key 1 is not a valid public key: a 32-byte key is allowed only inside tr()");
}

TEST_F(DescriptorKeyTest, OriginsAndFingerprints)
{
    FlatSigningProvider keys;
    auto desc = MustParse("pkh([DEADbeef/1h/2]" + XPUB_MASTER + "/3/*)", keys);
    ASSERT_TRUE(desc);
    // The fingerprint is rewritten in lower case and "h" as "'", so the text that comes back can
    // differ from the one parsed.
    EXPECT_EQ(WithoutChecksum(desc->ToString()), "pkh([deadbeef/1'/2]" + XPUB_MASTER + "/3/*)");
    const KeyOriginInfo origin = OriginAt(*desc, 5, keys);
    EXPECT_EQ(HexStr(origin.fingerprint), "deadbeef");
    // The path joins three parts: 1h and 2 from the origin, 3 from the key's own path, and 5 from
    // the position.
    EXPECT_EQ(origin.path, (std::vector<uint32_t>{1 | H, 2, 3, 5}));

    // Without an origin a key is its own: the first bytes of its key id.
    auto literal = MustParse("pk(" + PubHex(1) + ")", keys);
    ASSERT_TRUE(literal);
    const KeyOriginInfo own = OriginAt(*literal, 0, keys);
    const CKeyID id = TestKey(1).GetPubKey().GetID();
    // The id is 20 bytes long, and a fingerprint is its first four.
    EXPECT_EQ(HexStr(own.fingerprint), HexStr(Span<const unsigned char>(id.begin(), 4)));
    EXPECT_TRUE(own.path.empty());
    auto ext = MustParse("pk(" + XPUB_MASTER + "/1)", keys);
    const CExtPubKey child = DecodeExtPubKey(XPUB_0H);
    // An extended key carries the fingerprint of its parent. XPUB_0H is a child of the master key,
    // so the value stored in it is the one expected for the master.
    EXPECT_EQ(HexStr(OriginAt(*ext, 0, keys).fingerprint), HexStr(child.vchFingerprint));

    const std::string k = PubHex(1);
    // The length is checked before the digits. Seven or nine characters give the length error, and
    // "deadbeeg" has the right length and so reaches the hex check.
    EXPECT_EQ(ParseError("pk([deadbee]" + k + ")"), "Fingerprint is not 4 bytes (7 characters instead of 8 characters)");
    EXPECT_EQ(ParseError("pk([deadbeef0]" + k + ")"),
              "Fingerprint is not 4 bytes (9 characters instead of 8 characters)");
    EXPECT_EQ(ParseError("pk([deadbeeg]" + k + ")"), "Key 1: fingerprint is not hex");
    EXPECT_EQ(ParseError("pk([deadbeef/x]" + k + ")"), "Key 1: path element 1 is not a valid uint32");
    // A ']' with no '[' at the start is reported with the first character found instead, which is
    // 'd' here and ']' in the next case.
    EXPECT_EQ(ParseError("pk(deadbeef]" + k + ")"),
              "Key origin start '[ character expected but not found, got 'd' instead");
    EXPECT_EQ(ParseError("pk(]" + k + ")"), "Key origin start '[ character expected but not found, got ']' instead");
    EXPECT_EQ(ParseError("pk([deadbeef]]" + k + ")"), "Multiple ']' characters found for a single pubkey");
    EXPECT_EQ(ParseError("pk([deadbeef])"), "No key provided");
}

TEST_F(DescriptorKeyTest, NormalizedForm)
{
    const CExtPubKey at_0h = DecodeExtPubKey(XPUB_0H);
    // This is the master's fingerprint, held in its child, and it becomes the origin in the
    // normalized text.
    const std::string fpr = HexStr(at_0h.vchFingerprint);
    FlatSigningProvider keys;
    auto desc = MustParse("wpkh(" + XPRV_MASTER + "/0h/1/*)", keys);
    ASSERT_TRUE(desc);
    const std::string expected = "wpkh([" + fpr + "/0']" + XPUB_0H + "/1/*)";
    std::string out;
    ASSERT_TRUE(desc->ToNormalizedString(keys, out));
    EXPECT_EQ(out, expected + "#" + GetDescriptorChecksum(expected));
    EXPECT_FALSE(desc->ToNormalizedString(DUMMY_SIGNING_PROVIDER, out)) << "needs the private key";

    // With the last hardened key cached, no private key is needed.
    DescriptorCache cache;
    std::vector<CScript> scripts;
    FlatSigningProvider expanded;
    // Expanding with a cache also stores the key at the last hardened step, filed under index 0
    // for the first key expression. The lookup below relies on that.
    ASSERT_TRUE(desc->Expand(0, keys, scripts, expanded, &cache));
    CExtPubKey last;
    ASSERT_TRUE(cache.GetCachedLastHardenedExtPubKey(0, last));
    EXPECT_EQ(last, at_0h);
    ASSERT_TRUE(desc->ToNormalizedString(DUMMY_SIGNING_PROVIDER, out, &cache));
    EXPECT_EQ(WithoutChecksum(out), expected);

    // The normalized text describes the same scripts.
    FlatSigningProvider none;
    auto normalized = MustParse(out, none);
    ASSERT_TRUE(normalized);
    // Here the normalized descriptor works with a provider that received no private key, while the
    // original needs its own for the hardened step.
    for (int pos : {0, 1, 9}) {
        EXPECT_EQ(test::ExpandHex(*normalized, pos, none), test::ExpandHex(*desc, pos, keys)) << pos;
    }

    // An outer origin takes the fingerprint and goes in front of the path.
    auto with_origin = MustParse("wpkh([aabbccdd/5']" + XPRV_MASTER + "/0h/1/*)", keys);
    ASSERT_TRUE(with_origin->ToNormalizedString(keys, out));
    EXPECT_EQ(WithoutChecksum(out), "wpkh([aabbccdd/5'/0']" + XPUB_0H + "/1/*)");

    // Hardened ranges, unhardened paths and literal keys stay as written.
    for (const std::string& text : {"wpkh(" + XPUB_MASTER + "/1/*)", "pk([aabbccdd]" + PubHex(1) + ")"}) {
        auto d = MustParse(text, none);
        ASSERT_TRUE(d->ToNormalizedString(DUMMY_SIGNING_PROVIDER, out));
        EXPECT_EQ(out, d->ToString());
    }
    // The '*' itself is hardened, so no public key can stand in for the steps before it. The text
    // stays as ToString writes it, and the dummy provider is enough.
    auto hardened_range = MustParse("wpkh(" + XPRV_MASTER + "/0h/*h)", keys);
    ASSERT_TRUE(hardened_range->ToNormalizedString(DUMMY_SIGNING_PROVIDER, out));
    EXPECT_EQ(out, hardened_range->ToString());
}

TEST_F(DescriptorKeyTest, CacheServesExpansionWithoutPrivateKeys)
{
    FlatSigningProvider keys;
    // A hardened step before an unhardened range: one private derivation fills the
    // cache, and every position then expands from it.
    auto desc = MustParse("wpkh(" + XPRV_MASTER + "/0h/*)", keys);
    ASSERT_TRUE(desc);
    DescriptorCache cache;
    FlatSigningProvider out;
    std::vector<CScript> scripts;
    // An empty cache passed to Expand does not replace the private key. The first call fails, and
    // the cache is filled by the second.
    EXPECT_FALSE(desc->Expand(0, DUMMY_SIGNING_PROVIDER, scripts, out, &cache));
    ASSERT_TRUE(desc->Expand(0, keys, scripts, out, &cache));
    // Only position 0 was expanded above. The others, 999 included, can come from the cache
    // because unhardened children derive from the cached parent public key.
    for (int pos : {0, 1, 2, 999}) {
        std::vector<CScript> from_cache;
        FlatSigningProvider cached_out;
        ASSERT_TRUE(desc->ExpandFromCache(pos, cache, from_cache, cached_out)) << pos;
        std::vector<CScript> direct;
        FlatSigningProvider direct_out;
        ASSERT_TRUE(desc->Expand(pos, keys, direct, direct_out));
        EXPECT_EQ(from_cache, direct) << pos;
        // The origin found through the cache still gives the full path from the master, with the
        // hardened step in front of the position.
        EXPECT_EQ(cached_out.origins.begin()->second.second.path, (std::vector<uint32_t>{0 | H, (uint32_t)pos}));
    }
    EXPECT_FALSE(desc->ExpandFromCache(0, DescriptorCache{}, scripts, out)) << "empty cache";

    // A hardened range needs the cached key of each position.
    auto hardened = MustParse("wpkh(" + XPRV_MASTER + "/1/*h)", keys);
    DescriptorCache hcache;
    ASSERT_TRUE(hardened->Expand(3, keys, scripts, out, &hcache));
    // A parent public key is of no use for hardened children, so none is stored. Position 3 is
    // served by its own derived entry.
    EXPECT_TRUE(hcache.GetCachedParentExtPubKeys().empty());
    std::vector<CScript> again;
    EXPECT_TRUE(hardened->ExpandFromCache(3, hcache, again, out));
    EXPECT_EQ(again, scripts);
    // Adds a parent entry by hand, to show that even then position 4, which was not expanded, is
    // refused and not derived wrongly.
    hcache.CacheParentExtPubKey(0, DecodeExtPubKey(XPUB_MASTER));
    EXPECT_FALSE(hardened->ExpandFromCache(4, hcache, again, out)) << "parent key alone serves no hardened position";

    // Literal keys expand from an empty cache; the position is ignored.
    auto literal = MustParse("pkh(" + PubHex(1) + ")", keys);
    EXPECT_TRUE(literal->ExpandFromCache(5, DescriptorCache{}, again, out));
    EXPECT_FALSE(literal->IsRange());
}

// The expansion for ownership is the cache's expansion less the key origins:
// the same scripts, the same keys and scripts they pay to, and nothing for a
// position the cache cannot serve; the full one still carries the origins.
TEST_F(DescriptorKeyTest, OwnershipExpansionIsTheCacheExpansionWithoutOrigins)
{
    const std::string x = XPRV_MASTER;
    // The list mixes unhardened ranges, a hardened range, several keys in one script, combo() with
    // its several scripts, a taproot tree and a literal key, so the two expansions are compared
    // for different uses of the cache.
    const std::string texts[] = {
        "pkh(" + x + "/44h/1h/0h/0/*)",
        "wpkh([d34db33f/84h]" + x + "/84h/1h/0h/1/*)",
        "sh(wpkh(" + x + "/49h/1h/0h/0/*))",
        "wpkh(" + x + "/1/*h)",
        "combo(" + x + "/2/*)",
        "sh(sortedmulti(2," + PubHex(1) + "," + x + "/3/*," + XPUB_MASTER + "/4/*))",
        "wsh(multi(1," + x + "/5/*," + PubHex(2) + "))",
        "tr(" + x + "/6/*,{pk(" + PubHex(3) + "),pk(" + x + "/7/*)})",
        "pk(" + PubHex(4) + ")",
    };
    for (const std::string& text : texts) {
        FlatSigningProvider keys;
        const auto desc = MustParse(text, keys);
        ASSERT_TRUE(desc) << text;
        DescriptorCache cache;
        // All three positions are expanded with the private keys because the hardened range needs
        // a cache entry for each. For the unhardened ranges the first pass would do.
        for (int pos = 0; pos < 3; ++pos) {
            std::vector<CScript> scripts;
            FlatSigningProvider out;
            ASSERT_TRUE(desc->Expand(pos, keys, scripts, out, &cache)) << text;
        }
        for (int pos = 0; pos < 3; ++pos) {
            // Each expansion gets its own empty outputs. Sharing them would let results of one
            // call hide what the other leaves out.
            std::vector<CScript> full_scripts, scripts;
            FlatSigningProvider full, lean;
            ASSERT_TRUE(desc->ExpandFromCache(pos, cache, full_scripts, full)) << text << " " << pos;
            ASSERT_TRUE(desc->ExpandScriptsFromCache(pos, cache, scripts, lean)) << text << " " << pos;
            EXPECT_EQ(scripts, full_scripts) << text << " " << pos;
            EXPECT_EQ(lean.pubkeys, full.pubkeys) << text << " " << pos;
            EXPECT_EQ(lean.scripts, full.scripts) << text << " " << pos;
            // Only the number of taproot outputs is compared, while the public keys and scripts
            // above are compared in full.
            EXPECT_EQ(lean.taproot_outputs.size(), full.taproot_outputs.size()) << text;
            EXPECT_TRUE(lean.origins.empty()) << text;
            EXPECT_TRUE(lean.keys.empty()) << text;
            // Shows that the origins were there to leave out, so the empty map in the lean result
            // is not down to the descriptor.
            EXPECT_FALSE(full.origins.empty()) << text;
        }
        // Past the cached positions only a descriptor of literal keys or an
        // unhardened range with its parent key cached expands; both ways agree.
        std::vector<CScript> a, b;
        FlatSigningProvider full, lean;
        EXPECT_EQ(desc->ExpandScriptsFromCache(3, cache, a, lean), desc->ExpandFromCache(3, cache, b, full)) << text;
        EXPECT_EQ(a, b) << text;
    }
    // A hardened range past its cached positions: neither way.
    FlatSigningProvider keys;
    const auto hardened = MustParse("wpkh(" + x + "/1/*h)", keys);
    DescriptorCache cache;
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    ASSERT_TRUE(hardened->Expand(0, keys, scripts, out, &cache));
    // Position 0 alone is cached, so position 1 has no entry and, being hardened, cannot be
    // derived from public data.
    EXPECT_FALSE(hardened->ExpandScriptsFromCache(1, cache, scripts, out));
}

} // namespace
