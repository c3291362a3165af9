/*
 * Checks the text forms of destinations, secret keys and extended keys by encoding values,
 * decoding the texts again and feeding the decoders texts with known faults. The codecs work on
 * the network chosen by SelectParams, which is global state, so each test selects a network before
 * it builds or reads a text. Expected texts come from the encoder itself, from the small Witness
 * builder, from published vectors or from a Python model, so that encoder and decoder cannot
 * merely agree with each other. Refusals are mostly checked by exact message, which also pins the
 * order in which the decoders test their rules.
 */
#include <base58.h>
#include <bech32.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <extkey.h>
#include <key.h>
#include <key_io.h>
#include <key_io/ext_key_text.h>
#include <script/descriptor.h>
#include <script/standard.h>
#include <test/consensus/descriptor_test_util.h>
#include <test/consensus/ecc_fixture.h>
#include <test/consensus/zlp32_vectors.h>
#include <test/lib/python_oracle.h>
#include <util/args.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Every test picks its network and puts main back afterwards.
class KeyIoTest : public test::EccTest
{
protected:
    // Runs even when a failed ASSERT has left the test body early, so a test that stops on regtest
    // does not pass that network on to the next one.
    void TearDown() override { SelectParams(CBaseChainParams::MAIN); }
};

uint256 Filled(unsigned char b)
{
    uint256 h;
    std::fill(h.begin(), h.end(), b);
    return h;
}

// The order is relied on: tests pick entries by position, with 0 and 1 the two Base58 kinds, 3 the
// version 0 key hash, and 4, 5 and 6 the versions 1, 2 and 3. Append new kinds at the end.
std::vector<CTxDestination> AllKinds()
{
    // Three kinds share these 20 bytes, so only the prefix or form of the text can tell the
    // decoder which type to return.
    uint160 h160;
    std::fill(h160.begin(), h160.end(), 0x11);
    WitnessUnknown unknown;
    // Version 5 has no type of its own here, so it must come back as WitnessUnknown with its
    // version, length and bytes intact.
    unknown.version = 5;
    unknown.length = 7;
    for (unsigned i = 0; i < 7; ++i) unknown.program[i] = static_cast<unsigned char>(i + 1);
    // The temporary Filled(0x33) lives until the whole return expression ends, so the span still
    // points at live bytes while the key is built from it.
    return {PKHash(h160),
            ScriptHash(h160),
            WitnessV0ScriptHash(Filled(0x22)),
            WitnessV0KeyHash(h160),
            WitnessV1Taproot(XOnlyPubKey(Span<const unsigned char>(Filled(0x33).begin(), 32))),
            WitnessV2MLDSA(Filled(0x44)),
            WitnessV3SLHDSA(Filled(0x55)),
            unknown};
}

// A witness address of version v over program, with the given checksum variant.
std::string Witness(bech32::Encoding enc, uint8_t version, const Bytes& program)
{
    // The version is a 5-bit value of its own and takes no part in the regrouping below. Nothing
    // is checked here, so callers can build texts with version 17 or with a program of a refused
    // length.
    std::vector<uint8_t> values{version};
    int acc = 0, bits = 0;
    for (unsigned char b : program) {
        acc = (acc << 8) | b;
        bits += 8;
        // Regroups 8-bit bytes into 5-bit values, high bits first. For the bytes 7, 7 the first
        // leaves 3 bits after pushing 0; the second makes 11 bits and pushes 28 and 3, leaving 1
        // bit.
        while (bits >= 5) {
            bits -= 5;
            values.push_back((acc >> bits) & 31);
        }
    }
    // Left-over bits are padded with zeros on the right; in the example above the last bit becomes
    // 16. Twenty bytes give exactly 32 values with no padding, while 32 bytes give 51 values and
    // one bit, so a 52nd value with four padding bits.
    if (bits) values.push_back((acc << (5 - bits)) & 31);
    // The prefix is that of the network selected at the time of the call, so SelectParams must
    // come first.
    return bech32::Encode(enc, Params().Bech32HRP(), values);
}

TEST_F(KeyIoTest, EveryDestinationRoundTripsOnEveryNetwork)
{
    for (const std::string chain : {"main", "test", "signet", "regtest"}) {
        SelectParams(chain);
        for (const auto& dest : AllKinds()) {
            const std::string text = EncodeDestination(dest);
            std::string error;
            EXPECT_EQ(DecodeDestination(text, error), dest) << chain << " " << text;
            EXPECT_EQ(error, "");
            EXPECT_TRUE(IsValidDestinationString(text));
            std::string upper = text;
            // The cast to unsigned char matters because toupper is undefined for negative char
            // values.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // This is the position in the variant, not in AllKinds. Base58 distinguishes case, so
            // the upper-case form is tried only for alternatives from 3 on, which must all be
            // Bech32 kinds for this check to hold.
            if (dest.index() >= 3) {
                EXPECT_EQ(DecodeDestination(upper), dest) << "upper case " << upper;
            }
        }
    }
    SelectParams("main");
    const std::string taproot = EncodeDestination(AllKinds()[4]);
    // Three prefix characters, the separator, one for the version, 52 for the 32-byte program and
    // 6 for the checksum make 63. The key hash below needs 32 instead of 52, hence 43.
    EXPECT_EQ(taproot.size(), 63u);
    // The character after the separator is the version in the Bech32 alphabet, which starts q, p,
    // z, r for 0, 1, 2, 3.
    EXPECT_EQ(taproot.substr(0, 5), "zln1p");
    EXPECT_EQ(EncodeDestination(AllKinds()[5]).substr(0, 5), "zln1z");
    EXPECT_EQ(EncodeDestination(AllKinds()[6]).substr(0, 5), "zln1r");
    EXPECT_EQ(EncodeDestination(AllKinds()[3]).size(), 43u);
    EXPECT_EQ(EncodeDestination(CNoDestination()), "");
    EXPECT_FALSE(IsValidDestinationString(""));
    // Witness versions end at 16, so the encoder returns an empty text for 17 although a length of
    // 2 is otherwise allowed.
    WitnessUnknown v17;
    v17.version = 17;
    v17.length = 2;
    EXPECT_EQ(EncodeDestination(v17), "");
}

TEST_F(KeyIoTest, OtherNetworksRefuseWithPrefixMessages)
{
    SelectParams("main");
    // Both texts must be made while main is selected; they are then read under regtest, where only
    // the prefix is wrong.
    const std::string pkh = EncodeDestination(AllKinds()[0]);
    const std::string wpkh = EncodeDestination(AllKinds()[3]);
    SelectParams("regtest");
    std::string error;
    EXPECT_EQ(DecodeDestination(pkh, error), CTxDestination(CNoDestination()));
    EXPECT_EQ(error, "Invalid prefix for Base58-encoded address");
    EXPECT_EQ(DecodeDestination(wpkh, error), CTxDestination(CNoDestination()));
    EXPECT_EQ(error, "Invalid prefix for Bech32 address");
    EXPECT_FALSE(IsValidDestinationString(wpkh));
    // This overload judges against the parameters it is given, so a main address is valid here
    // while regtest stays selected.
    EXPECT_TRUE(IsValidDestinationString(wpkh, *CreateChainParams(ArgsManager(), "main")));

    // Test network and signet share their forms.
    SelectParams("test");
    const std::string test_text = EncodeDestination(AllKinds()[1]);
    SelectParams("signet");
    EXPECT_EQ(DecodeDestination(test_text), AllKinds()[1]);
}

TEST_F(KeyIoTest, EveryErrorText)
{
    SelectParams("main");
    using bech32::Encoding;
    const Bytes key_hash(20, 7), program(32, 9);
    // A key hash behind the secret key prefix, later given a correct checksum, so that the prefix
    // is what gets reported.
    Bytes secret_prefixed = Params().Base58Prefix(CChainParams::PREFIX_SECRET_KEY);
    secret_prefixed.insert(secret_prefixed.end(), key_hash.begin(), key_hash.end());
    // One version value and 52 data values carry 260 bits: 256 of program and 4 of padding.
    // Setting the last value to 1 sets the lowest padding bit.
    std::vector<uint8_t> bad_padding(53, 0);
    bad_padding.back() = 1;
    struct Case {
        std::string text;
        std::string error;
    };
    // Some cases fix the order of the checks. Version 17 with the Bech32 checksum is refused for
    // its checksum and only with Bech32m for its version. Lengths 41 and 1 lie just outside the
    // allowed 2 to 40 bytes.
    const std::vector<Case> cases = {
        {EncodeBase58Check(secret_prefixed), "Invalid prefix for Base58-encoded address"},
        {bech32::Encode(Encoding::BECH32, "zlnx", {0, 1, 2}), "Invalid prefix for Bech32 address"},
        {Witness(Encoding::BECH32M, 0, key_hash), "Version 0 witness address must use Bech32 checksum"},
        {Witness(Encoding::BECH32, 2, program), "Version 1+ witness address must use Bech32m checksum"},
        {Witness(Encoding::BECH32, 17, program), "Version 1+ witness address must use Bech32m checksum"},
        {Witness(Encoding::BECH32, 0, Bytes(25, 1)), "Invalid Bech32 v0 address data size"},
        {Witness(Encoding::BECH32M, 17, program), "Invalid Bech32 address witness version"},
        {Witness(Encoding::BECH32M, 5, Bytes(41, 1)), "Invalid Bech32 address data size"},
        {Witness(Encoding::BECH32M, 5, Bytes(1, 1)), "Invalid Bech32 address data size"},
        {"zln1qqqqqqq", "Invalid address format"},
        {bech32::Encode(Encoding::BECH32, "zln", {}), "Invalid address format"},
        // A 32-byte program whose last value carries a non-zero padding bit.
        {bech32::Encode(Encoding::BECH32, "zln", bad_padding), "Invalid address format"},
        {"", "Invalid address format"},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty text proves that the decoder replaces the old message and does
        // not leave or extend it.
        std::string error = "stale";
        EXPECT_EQ(DecodeDestination(c.text, error), CTxDestination(CNoDestination())) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Other lengths of version 1 are unknown programs, not taproot.
    const auto v1 = DecodeDestination(Witness(Encoding::BECH32M, 1, key_hash));
    // Must be an ASSERT, since std::get below throws if the variant holds another type.
    ASSERT_TRUE(std::holds_alternative<WitnessUnknown>(v1));
    EXPECT_EQ(std::get<WitnessUnknown>(v1).version, 1u);
    EXPECT_EQ(std::get<WitnessUnknown>(v1).length, 20u);
}

// Versions 2 and 3 can be spent only with a 32-byte program, so no other length
// is an address, not even one the encoder can still write; 32 bytes round-trip.
TEST_F(KeyIoTest, PostQuantumVersionsOnlyAt32Bytes)
{
    for (const std::string chain : {"main", "regtest"}) {
        SelectParams(chain);
        for (uint8_t v : {2, 3}) {
            // The two limits of the general length rule, the size of a key hash, and both
            // neighbours of 32.
            for (size_t len : {2, 20, 31, 33, 40}) {
                SCOPED_TRACE(testing::Message() << chain << " v" << int(v) << " " << len << " bytes");
                WitnessUnknown unknown;
                unknown.version = v;
                unknown.length = len;
                // Distinct byte values, so a swapped or dropped byte would change the text; the
                // largest is 0x67 for 40 bytes.
                for (size_t i = 0; i < len; ++i) unknown.program[i] = static_cast<unsigned char>(0x40 + i);
                const std::string text = EncodeDestination(unknown);
                // Shows that the refusal below concerns a well-formed Bech32m text of the intended
                // version and length, not some slip of the encoder.
                EXPECT_EQ(text, Witness(bech32::Encoding::BECH32M, v, Bytes(unknown.program, unknown.program + len)));
                std::string error;
                EXPECT_EQ(DecodeDestination(text, error), CTxDestination(CNoDestination()));
                EXPECT_EQ(error, v == 2 ? "Invalid Bech32 v2 address data size" : "Invalid Bech32 v3 address data size");
                EXPECT_FALSE(IsValidDestinationString(text));
            }
            const Bytes program(32, static_cast<unsigned char>(0x60 + v));
            const std::string text = Witness(bech32::Encoding::BECH32M, v, program);
            std::string error = "stale";
            const CTxDestination dest = DecodeDestination(text, error);
            EXPECT_EQ(error, "");
            // The length that can be spent must give the version's own type, not WitnessUnknown,
            // and hold the program bytes in unchanged order.
            if (v == 2) {
                ASSERT_TRUE(std::holds_alternative<WitnessV2MLDSA>(dest));
                EXPECT_EQ(Bytes(std::get<WitnessV2MLDSA>(dest).begin(), std::get<WitnessV2MLDSA>(dest).end()), program);
            } else {
                ASSERT_TRUE(std::holds_alternative<WitnessV3SLHDSA>(dest));
                EXPECT_EQ(Bytes(std::get<WitnessV3SLHDSA>(dest).begin(), std::get<WitnessV3SLHDSA>(dest).end()), program);
            }
            EXPECT_EQ(EncodeDestination(dest), text);
        }
    }
    // The regtest address of the report (version 2, twenty 0x11 bytes), as a
    // bech32m reader outside this code spells it.
    SelectParams("regtest");
    std::string error;
    EXPECT_EQ(DecodeDestination("zlnrt1zzyg3zyg3zyg3zyg3zyg3zyg3zyg3zyg3cvrjra", error),
              CTxDestination(CNoDestination()));
    EXPECT_EQ(error, "Invalid Bech32 v2 address data size");
    // The checksum variant is still judged before the length.
    SelectParams("main");
    DecodeDestination(Witness(bech32::Encoding::BECH32, 2, Bytes(20, 1)), error);
    EXPECT_EQ(error, "Version 1+ witness address must use Bech32m checksum");
}

TEST_F(KeyIoTest, SecretKeysInImportFormat)
{
    for (const std::string chain : {"main", "regtest"}) {
        SelectParams(chain);
        for (bool compressed : {true, false}) {
            CKey key;
            key.MakeNewKey(compressed);
            // The text also has to carry whether the public key is compressed, so both settings
            // are tried and the flag is compared as well as the key.
            const CKey back = DecodeSecret(EncodeSecret(key));
            ASSERT_TRUE(back.IsValid());
            EXPECT_EQ(back, key);
            EXPECT_EQ(back.IsCompressed(), compressed);
        }
    }
    SelectParams("main");
    const Bytes prefix = Params().Base58Prefix(CChainParams::PREFIX_SECRET_KEY);
    // Puts the right prefix and a correct checksum around any body, so a refusal can come only
    // from the body's length, suffix or value.
    auto wif = [&](Bytes body) {
        Bytes data = prefix;
        data.insert(data.end(), body.begin(), body.end());
        return EncodeBase58Check(data);
    };
    Bytes good(32, 0x01);
    // A 33rd byte marks a compressed key only when it is 0x01; with 0x02 the same 32 bytes are
    // refused.
    Bytes suffix2 = good;
    suffix2.push_back(0x02);
    const Bytes order = ParseHex(test::GROUP_ORDER_HEX);
    // A secret must lie from 1 to the group order minus 1, so zero, the order and the order plus
    // one are tried. Adding to the last byte has no carry and needs that byte to be below 0xff.
    Bytes above = order;
    above.back() += 1;
    EXPECT_TRUE(DecodeSecret(wif(good)).IsValid());
    EXPECT_FALSE(DecodeSecret(wif(suffix2)).IsValid());
    EXPECT_FALSE(DecodeSecret(wif(Bytes(32, 0))).IsValid());
    EXPECT_FALSE(DecodeSecret(wif(order)).IsValid());
    EXPECT_FALSE(DecodeSecret(wif(above)).IsValid());
    EXPECT_FALSE(DecodeSecret(wif(Bytes(31, 1))).IsValid());
    // The body stays the one accepted above, so the changed prefix byte is what makes this text
    // invalid.
    Bytes other = {static_cast<unsigned char>(prefix[0] + 1)};
    other.insert(other.end(), good.begin(), good.end());
    EXPECT_FALSE(DecodeSecret(EncodeBase58Check(other)).IsValid());
}

// The published chains on main, whose extended-key prefixes are the published
// ones: decode, encode again, and derive each child from its decoded parent.
TEST_F(KeyIoTest, PublishedExtendedKeyChains)
{
    SelectParams("main");
    for (size_t v = 0; v < test::Zlp32Vectors().size(); ++v) {
        const std::vector<test::Zlp32Step>& chain = test::Zlp32Vectors()[v].chain;
        // These hold the previous step's decoded keys. They are unset for the first key of a
        // chain, which is why derivation starts at i = 1.
        CExtKey parent;
        CExtPubKey parent_pub;
        for (size_t i = 0; i < chain.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "vector " << v + 1 << " key " << i);
            const CExtKey prv = DecodeExtKey(chain[i].prv);
            const CExtPubKey pub = DecodeExtPubKey(chain[i].pub);
            // Stops before an invalid key could be derived from or kept as the parent of the next
            // step.
            ASSERT_TRUE(prv.key.IsValid());
            ASSERT_TRUE(pub.pubkey.IsValid());
            EXPECT_EQ(EncodeExtKey(prv), chain[i].prv);
            EXPECT_EQ(EncodeExtPubKey(pub), chain[i].pub);
            EXPECT_EQ(prv.Neuter(), pub);
            if (i > 0) {
                CExtKey child;
                ASSERT_TRUE(parent.Derive(child, chain[i].child));
                EXPECT_EQ(EncodeExtKey(child), chain[i].prv);
                // A hardened child is computed from the parent's private key, so it cannot be
                // derived from the public parent and only the private path is checked.
                if (!(chain[i].child & test::ZLP32_HARDENED)) {
                    CExtPubKey child_pub;
                    ASSERT_TRUE(parent_pub.Derive(child_pub, chain[i].child));
                    EXPECT_EQ(EncodeExtPubKey(child_pub), chain[i].pub);
                }
            }
            // The next step derives from the key read from text, not from the derived child, so
            // one wrong derivation does not spread along the chain.
            parent = prv;
            parent_pub = pub;
            // Each form refuses the other's prefix.
            EXPECT_FALSE(DecodeExtPubKey(chain[i].prv).pubkey.IsValid());
            EXPECT_FALSE(DecodeExtKey(chain[i].pub).key.IsValid());
        }
    }
}

// Master keys on this network: HMAC-SHA512 keyed with "Zelno master" over the
// seed, written as a main extended private key; Python's hmac and a base58 model
// give the expected texts independently of the node's code.
TEST_F(KeyIoTest, MasterKeyFromSeedUsesThisNetworksText)
{
    SelectParams("main");
    std::vector<std::string> seeds{""};
    for (const test::Zlp32Vector& vector : test::Zlp32Vectors()) seeds.emplace_back(vector.seed_hex);
    // The model joins 4 version bytes, 9 zero bytes for depth, fingerprint and index, the second
    // half of the HMAC as chain code, a zero byte and the first half as key: 78 bytes, then 4 of
    // checksum. The first byte is not zero, so the base58 loop needs no leading '1' characters.
    const std::vector<std::string> lines = test::RunPython(R"(
import hashlib, hmac, sys
A = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
for line in sys.stdin:
    i = hmac.new(b"Zelno master", bytes.fromhex(line.strip()), hashlib.sha512).digest()
    b = bytes.fromhex("0488ade4") + bytes(9) + i[32:] + b"\0" + i[:32]
    b += hashlib.sha256(hashlib.sha256(b).digest()).digest()[:4]
    n, s = int.from_bytes(b, "big"), ""
    while n: n, r = divmod(n, 58); s = A[r] + s
    print(s)
)",
                                                           seeds);
    // The script prints one line per seed; the loop below indexes both lists together and would
    // read past the end if a line were absent.
    ASSERT_EQ(lines.size(), seeds.size());
    for (size_t i = 0; i < seeds.size(); ++i) {
        const Bytes seed = ParseHex(seeds[i]);
        CExtKey master;
        // Whatever the key held before, a master has depth 0, no parent and index 0.
        master.nDepth = 9;
        master.nChild = 9;
        master.vchFingerprint[0] = 9;
        master.SetSeed(seed.data(), static_cast<unsigned int>(seed.size()));
        EXPECT_EQ(EncodeExtKey(master), lines[i]) << seeds[i];
        EXPECT_EQ(DecodeExtKey(lines[i]), master) << seeds[i];
    }
}

// The published invalid keys, on main (their prefixes are its own): each refused by
// both decoders and by the descriptor parser with its reason, never repeating a
// private key's text; read as stored, the texts faulty only in fields a stored
// descriptor of an earlier version may hold decode and parse.
TEST_F(KeyIoTest, PublishedInvalidExtendedKeys)
{
    SelectParams("main");
    // Why each fault is refused. The text is taken for an extended key of the kind
    // its version bytes name, or for a key when they name none.
    const std::map<std::string, std::string> REASONS = {
        {"public prefix, private key body", "its public key data does not start with 0x02 or 0x03"},
        {"private prefix, public key body", "its private key data does not start with 0x00"},
        {"public key begins with 0x04", "its public key data does not start with 0x02 or 0x03"},
        {"private key begins with 0x04", "its private key data does not start with 0x00"},
        {"public key begins with 0x01", "its public key data does not start with 0x02 or 0x03"},
        {"private key begins with 0x01", "its private key data does not start with 0x00"},
        {"depth 0 with a parent fingerprint", "it has depth 0 and a non-zero parent fingerprint"},
        {"depth 0 with a child number", "it has depth 0 and a non-zero child number"},
        {"unknown version", "its version bytes are not those of an extended key of this network"},
        {"secret 0", "its private key is zero or not below the order of the curve"},
        {"secret equal to the group order", "its private key is zero or not below the order of the curve"},
        {"public key not on the curve", "its public key is not a point of the curve"},
        {"bad checksum", "its Base58 checksum does not match (a character is mistyped, missing or extra)"},
    };
    for (const test::Zlp32Invalid& bad : test::Zlp32InvalidKeys()) {
        SCOPED_TRACE(bad.fault);
        // Empty for a fault that is refused under both rule sets. Otherwise it is the reason the
        // strict decoder gives for a fault that the STORED rules let through.
        const std::string refusal = bad.refusal;
        std::string prv_refusal, pub_refusal;
        EXPECT_FALSE(DecodeExtKey(bad.text, &prv_refusal).key.IsValid());
        EXPECT_FALSE(DecodeExtPubKey(bad.text, &pub_refusal).pubkey.IsValid());
        // At most one of the two decoders may report a reason, the one whose kind the text is; the
        // other leaves its string empty.
        EXPECT_EQ(prv_refusal.empty() ? pub_refusal : prv_refusal, refusal);
        EXPECT_TRUE(prv_refusal.empty() || pub_refusal.empty());

        // Either decoder may accept the text, since the list mixes private and public keys.
        const bool stored = DecodeExtKey(bad.text, nullptr, ExtKeyRules::STORED).key.IsValid() ||
                            DecodeExtPubKey(bad.text, nullptr, ExtKeyRules::STORED).pubkey.IsValid();
        EXPECT_EQ(stored, !refusal.empty());

        const std::string text = bad.text;
        const std::string kind = text.rfind("xprv", 0) == 0 ? "extended private key"
                                 : text.rfind("xpub", 0) == 0 ? "extended public key"
                                                               : "key";
        const std::string bad_checksum = "bad checksum";
        // Guards the lookup below, because at() throws for a fault that has no entry in the map.
        ASSERT_EQ(REASONS.count(bad.fault), 1u);
        // With a failed checksum the kind is plain "key", whatever the first characters are. A
        // text starting with xpub whose point is off the curve gives "extended public key: its
        // public key is not a point of the curve".
        const std::string diagnosis = (bad.fault == bad_checksum ? "key" : kind) + ": " + REASONS.at(bad.fault);
        const ExtKeyTextFault fault = DiagnoseExtKeyText(bad.text);
        EXPECT_EQ(fault.kind + ": " + fault.reason, diagnosis);
        if (!refusal.empty()) {
            EXPECT_EQ(fault.reason, refusal);
        }

        // The key is placed in a descriptor with a path after it, so the parser has to separate
        // the key text before judging it.
        const std::string desc = std::string("wpkh(") + bad.text + "/0/*)";
        FlatSigningProvider keys;
        std::string error;
        EXPECT_FALSE(Parse(desc, keys, error));
        EXPECT_EQ(error, "Key 1 is not a valid " + diagnosis);
        EXPECT_FALSE(test::QuotesKeyText(error, bad.text)) << error;
        // Drops the message of the strict parse, so that a failure below prints only what the
        // STORED parse reported.
        error.clear();
        EXPECT_EQ(Parse(desc, keys, error, /*require_checksum=*/false, DescriptorSource::STORED) != nullptr,
                  !refusal.empty())
            << error;
    }
}

TEST_F(KeyIoTest, ExtendedPublicKeyOffTheCurveIsRefused)
{
    SelectParams("main");
    CExtKey master;
    const Bytes seed(32, 5);
    master.SetSeed(seed.data(), seed.size());
    CExtPubKey pub = master.Neuter();
    unsigned char code[ZLP32_EXTKEY_SIZE];
    // The 74 bytes are depth (1), fingerprint (4), index (4), chain code (32), then the public
    // key: its parity byte at 41 and the big-endian x coordinate at 42 to 73.
    pub.Encode(code);
    // x = 5 has no point on the curve for either parity.
    std::fill(code + 42, code + 74, 0);
    code[73] = 5;
    // Prefix and checksum are made correct again around the altered bytes, so the point itself is
    // the only reason left to refuse the text.
    Bytes data = Params().Base58Prefix(CChainParams::PREFIX_EXT_PUBLIC);
    data.insert(data.end(), code, code + sizeof(code));
    EXPECT_FALSE(DecodeExtPubKey(EncodeBase58Check(data)).pubkey.IsValid());
    // Control case: the same key with its own x coordinate decodes, so the refusal above is due to
    // the replaced coordinate.
    EXPECT_EQ(DecodeExtPubKey(EncodeExtPubKey(pub)), pub);
}

} // namespace
