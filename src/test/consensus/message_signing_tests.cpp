/*
 * Checks message signing and the signing providers that hand keys and scripts to signers. The
 * message tests rebuild the signed hash by hand, then run one signature through MessageVerify with
 * a single input altered per case, so each result code has a known cause. The provider test puts
 * the same key into the flat, hiding and fillable kinds and compares what each one discloses. It
 * builds on its own earlier steps: scripts learnt while adding keys are needed by the destination
 * lookups at the end.
 */
#include <chainparams.h>
#include <chainparamsbase.h>
#include <hash.h>
#include <key.h>
#include <key_io.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <test/consensus/ecc_fixture.h>
#include <test/util/log_capture.h>
#include <util/message.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using MessageSigningTest = test::EccTest;
using SigningProviderTest = test::EccTest;

TEST_F(MessageSigningTest, HashIsDoubleShaOfPrefixedStrings)
{
    // 0x16, the 22 prefix bytes, the CompactSize length, the message.
    const std::string message = "hello";
    // The message is 5 bytes long, so its CompactSize is the single byte 05. The prefix is part of
    // the hash, so changing even one character of it would stop existing signatures from
    // verifying.
    const std::string bytes = std::string(1, '\x16').append("Zelno Signed Message:\n").append(1, '\x05').append(message);
    EXPECT_EQ(MessageHash(message), Hash(MakeUCharSpan(bytes)));
}

TEST_F(MessageSigningTest, SignAndVerifyResults)
{
    // Addresses are encoded with the prefixes of the selected chain, so this has to come before
    // the EncodeDestination calls.
    SelectParams(CBaseChainParams::MAIN);
    CKey key;
    key.MakeNewKey(true);
    CKey uncompressed;
    // Same secret, other public key form: its key hash, and so its address, differs from that of
    // `key`.
    uncompressed.Set(key.begin(), key.end(), false);
    const std::string address = EncodeDestination(PKHash(key.GetPubKey()));
    std::string signature;
    ASSERT_TRUE(MessageSign(key, "msg", signature));
    std::string other_form;
    ASSERT_TRUE(MessageSign(uncompressed, "msg", other_form));
    std::string untouched = "x";
    // A default-constructed key cannot sign, and the caller's string must survive the failure
    // unchanged.
    EXPECT_FALSE(MessageSign(CKey(), "msg", untouched));
    EXPECT_EQ(untouched, "x");

    using R = MessageVerificationResult;
    struct Case {
        std::string address, signature, message;
        R result;
    };
    // The witness address decodes but is not a plain key hash, so it is refused before the
    // signature matters. Sixty-four bytes are valid base64 yet one short of a 65-byte compact
    // signature, so no key can be recovered. With another message a key may be recovered, but not
    // the right one. The signature in the other form recovers the same point, serialized
    // uncompressed, which hashes to another address.
    const std::vector<Case> cases = {
        {address, signature, "msg", R::VERIFY_OK},
        {"nonsense", signature, "msg", R::VERIFY_INVALID_ADDRESS},
        {EncodeDestination(WitnessV0KeyHash(key.GetPubKey())), signature, "msg", R::VERIFY_ADDRESS_NO_KEY},
        {address, "not base64!", "msg", R::VERIFY_MALFORMED_SIGNATURE},
        {address, EncodeBase64(std::string(64, 'a')), "msg", R::VERIFY_PUBKEY_NOT_RECOVERED},
        {address, signature, "other message", R::VERIFY_NOT_SIGNED},
        {address, other_form, "msg", R::VERIFY_NOT_SIGNED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageVerify(c.address, c.signature, c.message), c.result) << c.address << " " << c.signature;
    }
    EXPECT_EQ(SigningResultString(SigningResult::SIGN_OK), "No error");
    EXPECT_EQ(SigningResultString(SigningResult::SIGN_NO_PRIVATE_KEY), "Private key not available");
    EXPECT_EQ(SigningResultString(SigningResult::SIGN_FAILED), "Sign failed");
}

TEST_F(SigningProviderTest, KindsAnswerByTheirTables)
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    const CScript script = GetScriptForRawPubKey(pub);
    FlatSigningProvider flat;
    flat.keys[pub.GetID()] = key;
    flat.pubkeys[pub.GetID()] = pub;
    flat.scripts[CScriptID(script)] = script;
    KeyOriginInfo origin;
    origin.fingerprint[0] = 7;
    origin.path = {1, 2};
    flat.origins[pub.GetID()] = {pub, origin};
    // The flat provider answers the Have queries with false even though its tables hold both
    // entries; GetKey is the call that finds the key.
    EXPECT_FALSE(flat.HaveKey(pub.GetID()));
    EXPECT_FALSE(flat.HaveCScript(CScriptID(script)));
    CKey got;
    EXPECT_TRUE(flat.GetKey(pub.GetID(), got));
    KeyOriginInfo got_origin;
    EXPECT_TRUE(flat.GetKeyOrigin(pub.GetID(), got_origin));
    EXPECT_EQ(got_origin, origin);

    // The two switches act independently, so all four combinations are tried. Public keys pass
    // through in each, and HaveKey stays false even with nothing hidden, because the wrapped flat
    // provider says so.
    for (bool hide_keys : {false, true}) {
        for (bool hide_origins : {false, true}) {
            const HidingSigningProvider hiding(&flat, hide_keys, hide_origins);
            CPubKey p;
            EXPECT_TRUE(hiding.GetPubKey(pub.GetID(), p));
            EXPECT_EQ(hiding.GetKey(pub.GetID(), got), !hide_keys);
            EXPECT_EQ(hiding.GetKeyOrigin(pub.GetID(), got_origin), !hide_origins);
            EXPECT_FALSE(hiding.HaveKey(pub.GetID()));
        }
    }

    FillableSigningProvider fill;
    CPubKey p;
    EXPECT_FALSE(fill.GetPubKey(pub.GetID(), p));
    EXPECT_TRUE(fill.AddKey(key));
    // Adding the same key again succeeds without creating a second entry, as the size below shows.
    EXPECT_TRUE(fill.AddKey(key));
    EXPECT_EQ(fill.GetKeys().size(), 1u);
    EXPECT_TRUE(fill.GetPubKey(pub.GetID(), p));
    EXPECT_EQ(p, pub);
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(pub));
    EXPECT_TRUE(fill.HaveCScript(CScriptID(p2wpkh))) << "the wrapped key-hash script is learnt";
    CKey plain;
    plain.MakeNewKey(false);
    fill.AddKey(plain);
    EXPECT_EQ(fill.GetCScripts().size(), 1u) << "no script for an uncompressed key";
    // One byte over the 520-byte limit; the first 520 bytes alone are accepted, so the limit is
    // inclusive.
    const std::vector<unsigned char> big(521, 0x51);
    EXPECT_TRUE(fill.AddCScript(CScript(big.begin(), big.begin() + 520)));
    {
        test::LogInstanceCapture log;
        EXPECT_FALSE(fill.AddCScript(CScript(big.begin(), big.end())));
        EXPECT_EQ(log.Written(),
                  "ERROR: FillableSigningProvider::AddCScript(): redeemScripts > 520 bytes are invalid\n");
    }
    // One script learnt from the compressed key plus the 520-byte script; the refused one left
    // nothing behind.
    EXPECT_EQ(fill.GetCScripts().size(), 2u);

    // The first provider wins a clash; taproot data merges.
    FlatSigningProvider a, b;
    // Both providers use the same id for different scripts, which forces the clash that shows
    // which side Merge keeps.
    a.scripts[CScriptID(script)] = script;
    b.scripts[CScriptID(script)] = p2wpkh;
    const XOnlyPubKey out(Span<const unsigned char>(pub.begin() + 1, 32));
    // Each side holds only part of the data for one output, so the merged entry must combine the
    // internal key from `a` with the root and script from `b`.
    a.taproot_outputs[out].internal_key = out;
    b.taproot_outputs[out].merkle_root = uint256::ONE;
    b.taproot_outputs[out].scripts[{script, 0xc0}].insert({1, 2});
    const FlatSigningProvider merged = Merge(a, b);
    EXPECT_EQ(merged.scripts.at(CScriptID(script)), script);
    EXPECT_EQ(merged.taproot_outputs.at(out).internal_key, out);
    EXPECT_EQ(merged.taproot_outputs.at(out).merkle_root, uint256::ONE);
    EXPECT_EQ(merged.taproot_outputs.at(out).scripts.size(), 1u);

    EXPECT_EQ(GetKeyForDestination(fill, PKHash(pub)), pub.GetID());
    EXPECT_EQ(GetKeyForDestination(fill, WitnessV0KeyHash(pub)), pub.GetID());
    // Resolving a script hash means fetching the script behind it first. `fill` learnt that script
    // in AddKey, while the dummy provider has none, so the next line gets the empty key id.
    EXPECT_EQ(GetKeyForDestination(fill, ScriptHash(p2wpkh)), pub.GetID());
    EXPECT_EQ(GetKeyForDestination(DUMMY_SIGNING_PROVIDER, ScriptHash(p2wpkh)), CKeyID());
    EXPECT_EQ(GetKeyForDestination(fill, WitnessV1Taproot(out)), CKeyID());
    EXPECT_EQ(GetKeyForDestination(fill, WitnessV2MLDSA(uint256::ONE)), CKeyID());
    EXPECT_FALSE(DUMMY_SIGNING_PROVIDER.GetPubKey(pub.GetID(), p));
}

} // namespace
