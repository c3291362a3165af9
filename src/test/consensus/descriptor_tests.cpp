// Descriptor types, their expansion and text forms, the parser's placement rules
// and limits, and inference of descriptors from scripts.
#include <test/consensus/descriptor_test_util.h>

#include <random.h>
#include <script/taproot_builder.h>
#include <util/strprintf.h>

#include <gtest/gtest.h>

#include <utility>

namespace {

using test::ExpandHex;
using test::MustParse;
using test::ParseError;
using test::PubHex;
using test::TestKey;
using test::WithoutChecksum;
using test::XPRV_MASTER;
using test::XPUB_MASTER;
using DescriptorTypeTest = test::DescriptorTest;
using DescriptorParseTest = test::DescriptorTest;
using DescriptorInferTest = test::DescriptorTest;

// Checks the descriptor parser, the texts and scripts that parsed descriptors give, and the
// inference of descriptors from scripts. Most expected scripts are built directly with
// GetScriptForDestination, GetScriptForMultisig or TaprootBuilder and compared as hex, so they do
// not pass through the descriptor code. Data can run in a circle: text is parsed into a descriptor
// and a FlatSigningProvider, expansion yields scripts and fills a second provider, and inference
// turns script and provider back into text. The fixture selects the main network before each test;
// a test that switches networks must switch back before it parses.
std::string Hex(const CScript& s)
{
    return HexStr(s);
}

// Each key is preceded by a comma, so the result can follow a threshold directly: "multi(1" +
// Keys(1, 2) + ")" gives multi(1,K1,K2). A count of 0 gives an empty string. The key numbers run
// upward from first and must stay within the range of TestKey.
std::string Keys(int first, int count, bool compressed = true)
{
    std::string ret;
    for (int i = 0; i < count; ++i) ret += "," + PubHex(first + i, compressed);
    return ret;
}

TEST_F(DescriptorTypeTest, ComboCountsAndSortedMultisig)
{
    FlatSigningProvider keys;
    const CPubKey c = TestKey(1).GetPubKey();
    auto combo = MustParse("combo(" + PubHex(1) + ")", keys);
    ASSERT_TRUE(combo);
    // One combo() covers several script types, so no single output type can be reported for it.
    EXPECT_FALSE(combo->IsSingleType());
    EXPECT_EQ(combo->GetOutputType(), std::nullopt);
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(c));
    FlatSigningProvider out;
    // A compressed key gives four scripts, and ExpandHex joins them in order, so the order is
    // checked too: P2PK, P2PKH, P2WPKH, then P2SH around the P2WPKH.
    EXPECT_EQ(ExpandHex(*combo, 0, keys, &out), Hex(GetScriptForRawPubKey(c)) + " " +
                                                      Hex(GetScriptForDestination(PKHash(c))) + " " + Hex(p2wpkh) +
                                                      " " + Hex(GetScriptForDestination(ScriptHash(p2wpkh))));
    // The P2SH output shows only a hash, so expansion has to leave the P2WPKH script in the
    // provider under its CScriptID, and the key under its own id for the hashed forms.
    EXPECT_EQ(out.scripts.at(CScriptID(p2wpkh)), p2wpkh);
    EXPECT_EQ(out.pubkeys.at(c.GetID()), c);
    // Witness programs need compressed keys, so an uncompressed key loses the last two forms and
    // keeps two.
    const CPubKey u = TestKey(2, false).GetPubKey();
    auto combo_u = MustParse("combo(" + PubHex(2, false) + ")", keys);
    EXPECT_EQ(ExpandHex(*combo_u, 0, keys), Hex(GetScriptForRawPubKey(u)) + " " + Hex(GetScriptForDestination(PKHash(u))));

    std::vector<CPubKey> pubs{TestKey(5).GetPubKey(), TestKey(3).GetPubKey(), TestKey(4).GetPubKey()};
    std::vector<CPubKey> sorted = pubs;
    // The expected order is that of the serialized key bytes, spelled out here instead of relying
    // on the comparison operator of CPubKey.
    std::sort(sorted.begin(), sorted.end(), [](const CPubKey& a, const CPubKey& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    });
    ASSERT_NE(sorted, pubs) << "test keys should not already be in order";
    const std::string expected_sorted = Hex(GetScriptForMultisig(2, sorted));
    // This writes the keys as 5, 3, 4, the order of pubs, while Keys(3, 3) writes 3, 4, 5.
    // sortedmulti() must turn both into one script; multi() must keep 5, 3, 4.
    const std::string written = Keys(5, 1) + Keys(3, 1) + Keys(4, 1);
    for (const std::string& order : {Keys(3, 3), written}) {
        auto sm = MustParse("sortedmulti(2" + order + ")", keys);
        EXPECT_EQ(ExpandHex(*sm, 0, keys), expected_sorted);
    }
    auto multi = MustParse("multi(2" + written + ")", keys);
    EXPECT_EQ(ExpandHex(*multi, 0, keys), Hex(GetScriptForMultisig(2, pubs)));
}

TEST_F(DescriptorTypeTest, OutputTypesAndSolvability)
{
    const std::string k = PubHex(1);
    const CTxDestination v2 = WitnessV2MLDSA(uint256::ONE);
    // The address is encoded at run time, so the rows below follow the address format of the
    // selected network.
    const std::string v2_addr = EncodeDestination(v2);
    ASSERT_FALSE(v2_addr.empty());
    struct Case {
        std::string text;
        std::optional<OutputType> type;
        bool solvable;
    };
    // Bare pk(), multi() and combo() have no address type. sh() takes its type from what it wraps:
    // P2SH_SEGWIT around wpkh() or wsh(), LEGACY around pkh() or multi(). raw() and addr() are
    // typed from the script or destination alone and are not solvable, because they name no keys.
    // Destinations of witness versions 2 and 3 are accepted by addr() but have no output type.
    const Case cases[] = {
        {"pk(" + k + ")", std::nullopt, true},
        {"pkh(" + k + ")", OutputType::LEGACY, true},
        {"wpkh(" + k + ")", OutputType::BECH32, true},
        {"combo(" + k + ")", std::nullopt, true},
        {"multi(1," + k + ")", std::nullopt, true},
        {"sh(wpkh(" + k + "))", OutputType::P2SH_SEGWIT, true},
        {"sh(wsh(pkh(" + k + ")))", OutputType::P2SH_SEGWIT, true},
        {"sh(multi(1," + k + "))", OutputType::LEGACY, true},
        {"sh(pkh(" + k + "))", OutputType::LEGACY, true},
        {"wsh(multi(1," + k + "))", OutputType::BECH32, true},
        {"tr(" + k + ")", OutputType::BECH32M, true},
        {"raw(" + Hex(GetScriptForDestination(WitnessV0KeyHash(TestKey(1).GetPubKey()))) + ")", OutputType::BECH32,
         false},
        {"raw(deadbeef)", std::nullopt, false},
        {"raw(" + Hex(GetScriptForDestination(v2)) + ")", std::nullopt, false},
        {"addr(" + EncodeDestination(PKHash(TestKey(1).GetPubKey())) + ")", OutputType::LEGACY, false},
        {"addr(" + v2_addr + ")", std::nullopt, false},
        {"addr(" + EncodeDestination(WitnessV3SLHDSA(uint256::ONE)) + ")", std::nullopt, false},
    };
    for (const Case& c : cases) {
        FlatSigningProvider keys;
        auto desc = MustParse(c.text, keys);
        ASSERT_TRUE(desc) << c.text;
        EXPECT_EQ(desc->GetOutputType(), c.type) << c.text;
        EXPECT_EQ(desc->IsSolvable(), c.solvable) << c.text;
        EXPECT_FALSE(desc->IsRange());
        // ToString appends a checksum that the rows do not have. What remains must match the input
        // character by character, so a new row has to be written exactly as the printer would
        // write it.
        EXPECT_EQ(WithoutChecksum(desc->ToString()), c.text);
    }
    FlatSigningProvider keys;
    auto addr = MustParse("addr(" + v2_addr + ")", keys);
    // Having no output type does not stop an address from expanding to its script.
    EXPECT_EQ(ExpandHex(*addr, 0, keys), Hex(GetScriptForDestination(v2)));
}

TEST_F(DescriptorTypeTest, TaprootTreesAndTexts)
{
    const std::string k = PubHex(1);
    // Leaves inside tr() use 32-byte keys: substr(2) removes the first byte, two hex characters,
    // of the 33-byte compressed key and leaves 64 characters.
    const std::string a = "pk(" + PubHex(2).substr(2) + ")";
    const std::string b = "pk(" + PubHex(3).substr(2) + ")";
    const std::string c = "pk(" + PubHex(4).substr(2) + ")";
    // Leaf depths 0 / 1,1 / 1,2,2 / 2,2,1.
    const std::pair<std::string, std::vector<int>> trees[] = {
        {a, {0}},
        {"{" + a + "," + b + "}", {1, 1}},
        {"{" + a + ",{" + b + "," + c + "}}", {1, 2, 2}},
        {"{{" + a + "," + b + "}," + c + "}", {2, 2, 1}},
    };
    // The leading byte is skipped here as well, on the raw bytes instead of the hex text.
    const XOnlyPubKey internal(Span<const unsigned char>(TestKey(1).GetPubKey().data() + 1, 32));
    for (const auto& [tree, depths] : trees) {
        FlatSigningProvider keys;
        const std::string text = "tr(" + k + "," + tree + ")";
        auto desc = MustParse(text, keys);
        ASSERT_TRUE(desc);
        EXPECT_EQ(WithoutChecksum(desc->ToString()), text);
        // The same tree built directly gives the same output.
        TaprootBuilder builder;
        // The leaves a, b and c hold the keys 2, 3 and 4 and stand in that order from left to
        // right in each tree, so the index of a leaf also selects its key.
        const std::vector<int> key_numbers{2, 3, 4};
        for (size_t i = 0; i < depths.size(); ++i) {
            const CPubKey leaf_key = TestKey(key_numbers[i]).GetPubKey();
            // Leaves go in from left to right, and their depths alone fix the shape: 1, 2, 2 is a
            // leaf beside a pair, while 2, 2, 1 is a pair beside a leaf. The script is the one
            // pk() stands for within tr(): a push of the 32-byte key, then OP_CHECKSIG.
            builder.Add(depths[i], CScript() << std::vector<unsigned char>(leaf_key.begin() + 1, leaf_key.end()) << OP_CHECKSIG,
                        0xc0, true);
        }
        // Depths that do not close into one tree, such as a single leaf at depth 1, would leave no
        // root for Finalize to work with.
        ASSERT_TRUE(builder.IsComplete());
        builder.Finalize(internal);
        FlatSigningProvider out;
        EXPECT_EQ(ExpandHex(*desc, 0, keys, &out), Hex(GetScriptForDestination(builder.GetOutput())));
        ASSERT_EQ(out.taproot_outputs.size(), 1u);
        // Each leaf has a different key, so no two leaf scripts coincide and the number of scripts
        // equals the number of leaves.
        EXPECT_EQ(out.taproot_outputs.begin()->second.scripts.size(), depths.size());
    }
    // Only a key: one script, spend data with no tree, no comma or braces.
    FlatSigningProvider keys;
    auto bare = MustParse("tr(" + k + ")", keys);
    FlatSigningProvider out;
    std::vector<CScript> scripts;
    // Expand is called directly because ExpandHex returns joined text, while the number of scripts
    // is checked here.
    ASSERT_TRUE(bare->Expand(0, keys, scripts, out));
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_EQ(out.taproot_outputs.size(), 1u);
    EXPECT_TRUE(out.taproot_outputs.begin()->second.scripts.empty());
    EXPECT_TRUE(out.taproot_outputs.begin()->second.merkle_root.IsNull());
    EXPECT_EQ(out.taproot_outputs.begin()->second.internal_key, internal);
    EXPECT_EQ(WithoutChecksum(bare->ToString()), "tr(" + k + ")");
}

TEST_F(DescriptorTypeTest, PrivateExpansionAndTexts)
{
    FlatSigningProvider keys;
    // Parse moves the private half of the extended key into keys. The literal public key brings no
    // private key with it, and the checks below depend on this difference.
    auto desc = MustParse("sh(wsh(multi(1," + XPRV_MASTER + "/0/*," + PubHex(1) + ")))", keys);
    ASSERT_TRUE(desc);
    EXPECT_TRUE(desc->IsRange());
    FlatSigningProvider priv;
    desc->ExpandPrivate(3, keys, priv);
    ASSERT_EQ(priv.keys.size(), 1u) << "the literal key has no private key";
    // This provider is filled by the public expansion at the same position. Finding the id of the
    // private key among its origins shows that both routes derived the same child key.
    FlatSigningProvider out;
    ASSERT_NE(ExpandHex(*desc, 3, keys, &out), "fail");
    EXPECT_EQ(out.origins.count(priv.keys.begin()->first), 1u) << "the key of position 3";
    FlatSigningProvider nothing;
    // Private keys come from the provider that is passed in, not from the descriptor, so the same
    // call with an empty source yields nothing.
    desc->ExpandPrivate(3, DUMMY_SIGNING_PROVIDER, nothing);
    EXPECT_TRUE(nothing.keys.empty());
    std::string text;
    EXPECT_FALSE(desc->ToPrivateString(keys, text)) << "the literal key's private key is missing";
    keys.keys.emplace(TestKey(1).GetPubKey().GetID(), TestKey(1));
    ASSERT_TRUE(desc->ToPrivateString(keys, text));
    EXPECT_EQ(WithoutChecksum(text), "sh(wsh(multi(1," + XPRV_MASTER + "/0/*," + EncodeSecret(TestKey(1)) + ")))");
    // Sub-scripts land in the provider: the witness script and the P2SH redeem script.
    EXPECT_EQ(out.scripts.size(), 2u);
}

TEST_F(DescriptorParseTest, PlacementAndLimits)
{
    const std::string k = PubHex(1);
    const std::string pk = "pk(" + k + ")";
    // addr() must refuse an address of another network, so one is encoded under the test network.
    // The main network has to be selected again before any row is parsed, or the address would
    // count as valid.
    SelectParams(CBaseChainParams::TESTNET);
    // The same address also shows which check comes first: inside wsh() the message is about
    // placement, not about an invalid address.
    const std::string test_addr = EncodeDestination(PKHash(TestKey(1).GetPubKey()));
    SelectParams(CBaseChainParams::MAIN);
    // Each pass wraps the tree in one more pair of braces, so the innermost pk() ends up at depth
    // 128, the deepest that is allowed. The row that adds another pair moves it to 129 and must
    // fail.
    std::string nested = pk;
    for (int i = 0; i < 128; ++i) nested = "{" + pk + "," + nested + "}";
    struct Case {
        std::string text;
        // Empty when the text must parse, matching what ParseError returns on success.
        std::string error;
    };
    // A multisig script takes 3 bytes for threshold, key count and opcode, plus 34 per compressed
    // or 66 per uncompressed key. So 15 compressed keys give 513 bytes and fit the P2SH limit of
    // 520, while 16 give 547; 7 uncompressed keys give 465 and 8 give 531. Character positions in
    // messages count from 1: pk() around a 66-character key is 70 long, so the extra bracket is
    // character 71.
    const Case cases[] = {
        {"sh(wpkh(" + k + "))", ""},
        {"sh(wsh(multi(1," + k + ")))", ""},
        {"wsh(wpkh(" + k + "))", "Can only have wpkh() at top level or inside sh()"},
        {"tr(" + k + ",wpkh(" + k + "))", "Can only have wpkh() at top level or inside sh()"},
        {"wsh(wsh(" + pk + "))", "Can only have wsh() at top level or inside sh()"},
        {"sh(sh(" + pk + "))", "Can only have sh() at top level"},
        {"wsh(sh(" + pk + "))", "Can only have sh() at top level"},
        {"sh(combo(" + k + "))", "Can only have combo() at top level"},
        {"wsh(addr(" + test_addr + "))", "Can only have addr() at top level"},
        {"sh(raw(00))", "Can only have raw() at top level"},
        {"sh(tr(" + k + "))", "Can only have tr at top level"},
        {"tr(" + k + ",pkh(" + k + "))", "Can only have pkh at top level, in sh(), or in wsh()"},
        {"tr(" + k + ",multi(1," + k + "))", "Can only have multi/sortedmulti at top level, in sh(), or in wsh()"},
        {"tr(" + k + ",sortedmulti(1," + k + "))", "Can only have multi/sortedmulti at top level, in sh(), or in wsh()"},
        {"tr(" + k + ",raw(00))", "Can only have raw() at top level"},
        {"tr(" + k + ",foo(" + k + "))", "foo is not a valid descriptor function"},
        {"foo(bar)", "foo is not a valid descriptor function"},
        {"Foo(bar)", "A descriptor function is expected, such as wpkh(KEY); the text is not one"},
        {"", "A descriptor function is expected, but the text is empty"},
        {"sh(pk(" + k + "),pk(" + k + "))", "sh() takes one script, but more text follows it"},
        {"wsh(pk(" + k + "),pk(" + k + "))", "wsh() takes one script, but more text follows it"},
        {"pk(" + k + "))", "Unexpected text after the descriptor, from character " + std::to_string(k.size() + 5) + " on"},
        {"wpkh(" + k + "," + k + ")", "wpkh() takes one key, but more than one argument was given"},
        {"sh(foo(bar))", "A function is needed within P2SH"},
        {"wsh(foo)", "A function is needed within P2WSH"},
        // Key counts, thresholds and script sizes.
        {"multi(1" + Keys(1, 3) + ")", ""},
        {"multi(1" + Keys(1, 4) + ")", "Cannot have 4 pubkeys in bare multisig; only at most 3 pubkeys"},
        {"wsh(multi(1" + Keys(1, 20) + "))", ""},
        {"wsh(multi(1" + Keys(1, 21) + "))", "Cannot have 21 keys in multisig; must have between 1 and 20 keys, inclusive"},
        {"sh(multi(1" + Keys(1, 15) + "))", ""},
        {"sh(multi(1" + Keys(1, 16) + "))", "P2SH script is too large, 547 bytes is larger than 520 bytes"},
        {"sh(multi(1" + Keys(1, 7, false) + "))", ""},
        {"sh(multi(1" + Keys(1, 8, false) + "))", "P2SH script is too large, 531 bytes is larger than 520 bytes"},
        {"multi(0," + k + ")", "Multisig threshold cannot be 0, must be at least 1"},
        {"multi(1)", "Cannot have 0 keys in multisig; must have between 1 and 20 keys, inclusive"},
        {"multi(," + k + ")", "Multi threshold '' is not valid"},
        {"multi(-1," + k + ")", "Multi threshold '-1' is not valid"},
        {"multi(x," + k + ")", "Multi threshold 'x' is not valid"},
        {"multi(" + k + "," + k + ")", "Multi threshold is not valid: the first argument must be a number"},
        {"multi(3" + Keys(1, 2) + ")",
         "Multisig threshold cannot be larger than the number of keys; threshold is 3 but only 2 keys specified"},
        {"multi(1," + k + "}{)", "Multi: expected ',', got '}'"},
        // Raw scripts and addresses.
        {"raw()", "Raw script is not hex"},
        {"raw(abc)", "Raw script is not hex"},
        {"raw(zz)", "Raw script is not hex"},
        {"addr(" + test_addr + ")", "Address is not valid"},
        {"addr(" + EncodeDestination(WitnessV2MLDSA(uint256::ONE)) + ")", ""},
        // Taproot trees.
        {"tr(" + k + "," + nested + ")", ""},
        {"tr(" + k + ",{" + pk + "," + nested + "})", "tr() supports at most 128 nesting levels"},
        {"tr(" + k + "}{)", "tr: expected ',', got '}'"},
        {"tr(" + k + ",{" + pk + "})", "tr(): expected ',' after script expression"},
        {"tr(" + k + ",{" + pk + "," + pk + ")", "tr(): expected '}' after script expression"},
        {"tr(" + k + "," + pk + "," + pk + ")", "tr(): expected ')' after script expression"},
    };
    // The label is cut to 200 characters because the nested tree texts run to more than 9000.
    for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), c.error) << c.text.substr(0, 200);

    // Text after the expression gives no descriptor, and a message that says so
    // without quoting the text (which may hold a key).
    const std::pair<std::string, std::string> trailing[] = {
        {pk + ",x", strprintf("Unexpected text after the descriptor, from character %u on", pk.size() + 1)},
        {"sh(" + pk + ",x)", "sh() takes one script, but more text follows it"},
        {"wsh(" + pk + "," + pk + ")", "wsh() takes one script, but more text follows it"},
    };
    for (const auto& [text, message] : trailing) {
        FlatSigningProvider keys;
        std::string error;
        // A valid front part must not be returned as a descriptor, so the result is tested as well
        // as the message.
        EXPECT_FALSE(Parse(text, keys, error)) << text;
        EXPECT_EQ(error, message) << text;
    }
    FlatSigningProvider keys;
    std::string error;
    // A missing checksum is an error only when the caller requires one; the rows above are parsed
    // without that flag.
    EXPECT_FALSE(Parse(pk, keys, error, /*require_checksum=*/true));
    EXPECT_EQ(error, "Missing checksum");
    auto with_sum = Parse(pk + "#" + GetDescriptorChecksum(pk), keys, error, true);
    ASSERT_TRUE(with_sum);
    EXPECT_EQ(with_sum->ToString(), pk + "#" + GetDescriptorChecksum(pk));
}

TEST_F(DescriptorParseTest, KeyExpressionIndexesFollowTheText)
{
    // The cache shows each extended key's index: its position among all keys.
    const std::pair<std::string, std::vector<uint32_t>> cases[] = {
        {"sh(multi(2," + PubHex(1) + "," + XPUB_MASTER + "/0/*," + XPUB_MASTER + "/1/*))", {1, 2}},
        {"tr(" + PubHex(1) + ",{pk(" + XPUB_MASTER + "/*),pk(" + XPUB_MASTER + "/1/*)})", {1, 2}},
        {"wsh(multi(1," + XPUB_MASTER + "/*," + PubHex(1) + "," + XPUB_MASTER + "/2/*))", {0, 2}},
    };
    for (const auto& [text, indexes] : cases) {
        FlatSigningProvider keys;
        auto desc = MustParse(text, keys);
        ASSERT_TRUE(desc);
        DescriptorCache cache;
        // Run mainly for its side effect: the expansion stores the parent key of each ranged
        // expression in the cache.
        ASSERT_NE(ExpandHex(*desc, 0, keys, nullptr, &cache), "fail");
        std::vector<uint32_t> got;
        for (const auto& entry : cache.GetCachedParentExtPubKeys()) got.push_back(entry.first);
        // Sorting keeps the comparison independent of the order in which the cache lists its
        // entries.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, indexes) << text;
        // And the cache alone reproduces the expansion.
        std::vector<CScript> a, b;
        FlatSigningProvider o1, o2;
        // The cache was filled at position 0 but also serves position 4. The last path step is not
        // hardened, so any child follows from the cached parent public key.
        ASSERT_TRUE(desc->ExpandFromCache(4, cache, a, o1));
        ASSERT_TRUE(desc->Expand(4, keys, b, o2));
        EXPECT_EQ(a, b);
    }
}

// Random scripts of every template family: inference, text, parse and expansion
// give back the script.
TEST_F(DescriptorInferTest, RoundTripOfEveryFamily)
{
    // The deterministic generator lets a failing round be repeated by running the same build
    // again.
    FastRandomContext rng(/*fDeterministic=*/true);
    // Adding 1 keeps the number within 1 to 150, because a secret of zero bytes is not a valid
    // key. The same number can come up twice within one script.
    const auto key = [&](bool compressed = true) { return TestKey(1 + static_cast<int>(rng.randrange(150)), compressed); };
    // When allow_uncompressed is false, the condition is already true before a random bit is
    // drawn, so all keys are compressed. Witness scripts need this, and so does the P2SH family
    // with up to 15 keys to stay within 520 bytes.
    const auto keys_of = [&](int n, bool allow_uncompressed) {
        std::vector<CPubKey> ret;
        for (int i = 0; i < n; ++i) ret.push_back(key(!allow_uncompressed || (rng.randbits(1) == 1)).GetPubKey());
        return ret;
    };
    // Indexed by family, so the entries must keep the order of the switch below. Fourteen families
    // over 280 rounds give 20 samples of each.
    const char* const expected_prefix[] = {"pk(",  "pkh(", "wpkh(", "multi(", "sh(multi(", "sh(wpkh(", "wsh(multi(",
                                           "sh(wsh(pkh(", "tr(", "addr(", "addr(", "addr(", "raw(", "raw("};
    for (int round = 0; round < 280; ++round) {
        const int family = round % 14;
        FlatSigningProvider provider;
        CScript script;
        switch (family) {
        // The script contains the key itself, so the provider can stay empty. The families that
        // hold only a hash must register the key, or inference gets no further than an address, as
        // in family 9.
        case 0: script = GetScriptForRawPubKey(key((rng.randbits(1) == 1)).GetPubKey()); break;
        case 1: {
            const CPubKey pub = key((rng.randbits(1) == 1)).GetPubKey();
            provider.pubkeys.emplace(pub.GetID(), pub);
            script = GetScriptForDestination(PKHash(pub));
            break;
        }
        case 2: {
            const CPubKey pub = key().GetPubKey();
            provider.pubkeys.emplace(pub.GetID(), pub);
            script = GetScriptForDestination(WitnessV0KeyHash(pub));
            break;
        }
        case 3: {
            // The parser accepts at most 3 keys in a bare multisig, and the inferred text is
            // parsed again below. The threshold is drawn from 1 to n, so it cannot exceed the
            // number of keys.
            const int n = 1 + static_cast<int>(rng.randrange(3));
            script = GetScriptForMultisig(1 + static_cast<int>(rng.randrange(n)), keys_of(n, true));
            break;
        }
        case 4: {
            const int n = 1 + static_cast<int>(rng.randrange(15));
            const CScript ms = GetScriptForMultisig(1 + static_cast<int>(rng.randrange(n)), keys_of(n, false));
            provider.scripts.emplace(CScriptID(ms), ms);
            script = GetScriptForDestination(ScriptHash(ms));
            break;
        }
        case 5: {
            const CPubKey pub = key().GetPubKey();
            provider.pubkeys.emplace(pub.GetID(), pub);
            const CScript w = GetScriptForDestination(WitnessV0KeyHash(pub));
            // Two lookups lead from the output to the key: the script hash finds the witness
            // program, and the key hash inside that finds the public key. Without either entry the
            // expected prefix would not be reached.
            provider.scripts.emplace(CScriptID(w), w);
            script = GetScriptForDestination(ScriptHash(w));
            break;
        }
        case 6: {
            const int n = 1 + static_cast<int>(rng.randrange(20));
            const CScript ms = GetScriptForMultisig(1 + static_cast<int>(rng.randrange(n)), keys_of(n, false));
            // The provider files scripts under CScriptID even though this output commits to the
            // script through WitnessV0ScriptHash.
            provider.scripts.emplace(CScriptID(ms), ms);
            script = GetScriptForDestination(WitnessV0ScriptHash(ms));
            break;
        }
        case 7: {
            const CPubKey pub = key().GetPubKey();
            provider.pubkeys.emplace(pub.GetID(), pub);
            const CScript inner = GetScriptForDestination(PKHash(pub));
            const CScript w = GetScriptForDestination(WitnessV0ScriptHash(inner));
            // Both wrapped layers are registered, since inference has to open sh(), then wsh(),
            // and then find the key for pkh().
            provider.scripts.emplace(CScriptID(inner), inner);
            provider.scripts.emplace(CScriptID(w), w);
            script = GetScriptForDestination(ScriptHash(w));
            break;
        }
        case 8: {
            // Spend data from a parsed descriptor with a random tree of pk() leaves.
            std::string tree = "pk(" + PubHex(2 + static_cast<int>(rng.randrange(100))).substr(2) + ")";
            // Up to three leaves join the first one, each on a random side, so a tree has one to
            // four leaves. The tree is then left out of the text about half of the time, which
            // also covers outputs with only a key.
            const int leaves = static_cast<int>(rng.randrange(4));
            for (int i = 0; i < leaves; ++i) {
                const std::string leaf = "pk(" + PubHex(2 + static_cast<int>(rng.randrange(100))).substr(2) + ")";
                tree = (rng.randbits(1) == 1) ? "{" + tree + "," + leaf + "}" : "{" + leaf + "," + tree + "}";
            }
            const std::string text = "tr(" + PubHex(1) + ((rng.randbits(1) == 1) ? "," + tree : "") + ")";
            FlatSigningProvider parse_keys;
            auto src = MustParse(text, parse_keys);
            std::vector<CScript> scripts;
            // Expanding into provider hands inference the internal key and the tree, neither of
            // which can be read from the output script.
            ASSERT_TRUE(src->Expand(0, parse_keys, scripts, provider));
            script = scripts.at(0);
            break;
        }
        case 9: script = GetScriptForDestination(PKHash(key().GetPubKey())); break; // key unknown
        case 10: script = GetScriptForDestination(WitnessV2MLDSA(rng.rand256())); break;
        case 11: script = GetScriptForDestination(WitnessV3SLHDSA(rng.rand256())); break;
        // The last two families match no key or address template, which leaves raw() as the only
        // form. The pushed data is 1 to 40 bytes long.
        case 12: script = CScript() << OP_RETURN << rng.randbytes(1 + rng.randrange(40)); break;
        case 13: script = CScript() << OP_1 << OP_DROP << rng.randbytes(1 + rng.randrange(40)); break;
        }
        auto inferred = InferDescriptor(script, provider);
        ASSERT_TRUE(inferred);
        const std::string text = inferred->ToString();
        SCOPED_TRACE(text);
        // With a start position of 0, rfind can match only at the front, so this tests the prefix
        // without searching the rest.
        EXPECT_EQ(text.rfind(expected_prefix[family], 0), 0u) << "family " << family;
        FlatSigningProvider keys;
        std::string error;
        // The provider is a fresh one: the text must be complete by itself, without the keys and
        // scripts that inference was given.
        auto parsed = Parse(text, keys, error, /*require_checksum=*/true);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(parsed->ToString(), text);
        EXPECT_EQ(ExpandHex(*parsed, 0, keys), Hex(script));
    }
}

TEST_F(DescriptorInferTest, SpecificCases)
{
    const CPubKey a = TestKey(1).GetPubKey(), b = TestKey(2).GetPubKey();
    // A bare multisig keeps script order and is never sortedmulti.
    std::vector<CPubKey> reversed{b, a};
    // Descending order is one that sortedmulti() would not produce, so an inference that sorted
    // the keys would change the text.
    std::sort(reversed.begin(), reversed.end());
    std::reverse(reversed.begin(), reversed.end());
    auto ms = InferDescriptor(GetScriptForMultisig(1, reversed), DUMMY_SIGNING_PROVIDER);
    EXPECT_EQ(WithoutChecksum(ms->ToString()),
              "multi(1," + HexStr(reversed[0]) + "," + HexStr(reversed[1]) + ")");
    // Known origins are written; an x-only key finds the origin of either parity.
    FlatSigningProvider provider;
    KeyOriginInfo info;
    info.fingerprint[0] = 0xaa;
    // The top bit marks a hardened step: 0x80000002 is step 2 with the mark, so the path is
    // written as /1/2'.
    info.path = {1, 0x80000002};
    provider.origins.emplace(a.GetID(), std::make_pair(a, info));
    provider.pubkeys.emplace(a.GetID(), a);
    auto pkh = InferDescriptor(GetScriptForDestination(PKHash(a)), provider);
    EXPECT_EQ(WithoutChecksum(pkh->ToString()), "pkh([aa000000/1/2']" + HexStr(a) + ")");
    EXPECT_TRUE(pkh->IsSolvable());
    // Inference does not check placement: an unknown script inside sh() stays addr().
    const CScript inner = GetScriptForDestination(PKHash(b));
    FlatSigningProvider sh_provider;
    sh_provider.scripts.emplace(CScriptID(inner), inner);
    // The inner script is known but its public key is not, so the inner part can only be shown as
    // an address. This text could not be parsed again, because the parser allows addr() at top
    // level only.
    auto sh = InferDescriptor(GetScriptForDestination(ScriptHash(inner)), sh_provider);
    EXPECT_EQ(WithoutChecksum(sh->ToString()), "sh(addr(" + EncodeDestination(PKHash(b)) + "))");
    EXPECT_FALSE(sh->IsSolvable());
    // Witness version 3 gives addr() and no output type.
    auto v3 = InferDescriptor(GetScriptForDestination(WitnessV3SLHDSA(uint256::ONE)), DUMMY_SIGNING_PROVIDER);
    EXPECT_EQ(WithoutChecksum(v3->ToString()), "addr(" + EncodeDestination(WitnessV3SLHDSA(uint256::ONE)) + ")");
    EXPECT_EQ(v3->GetOutputType(), std::nullopt);
    // A taproot output with a pk() leaf of a 32-byte key.
    FlatSigningProvider keys;
    const std::string tr_text = "tr(" + HexStr(a) + ",pk(" + HexStr(b).substr(2) + "))";
    auto tr = MustParse(tr_text, keys);
    FlatSigningProvider tr_provider;
    std::vector<CScript> scripts;
    ASSERT_TRUE(tr->Expand(0, keys, scripts, tr_provider));
    tr_provider.origins.clear(); // else each key shows its own fingerprint
    auto inferred_tr = InferDescriptor(scripts[0], tr_provider);
    // The internal key went in with 33 bytes and comes back with 32, because a taproot output
    // commits only to the x coordinate.
    EXPECT_EQ(WithoutChecksum(inferred_tr->ToString()), "tr(" + HexStr(a).substr(2) + ",pk(" + HexStr(b).substr(2) + "))");
    // The keys stand literally in the inferred text, so expansion needs nothing from a provider.
    EXPECT_EQ(ExpandHex(*inferred_tr, 0, DUMMY_SIGNING_PROVIDER), Hex(scripts[0]));
    // Without the spend data the same output is only an address.
    EXPECT_EQ(InferDescriptor(scripts[0], DUMMY_SIGNING_PROVIDER)->ToString().rfind("addr(", 0), 0u);
}

} // namespace
