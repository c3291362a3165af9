// The published descriptor test vectors (ZLP380 to ZLP386: key expressions,
// non-segwit, segwit, multisig, combo, raw and taproot descriptors), checked by
// their output scripts. The expected scripts come from an independent Python
// model of the standards (descriptor_model.py), so they do not depend on this
// network's address texts.
#include <test/consensus/descriptor_test_util.h>

#include <test/lib/python_oracle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DescriptorVectorsTest = test::DescriptorTest;

// Compares the scripts of parsed descriptors with two references: the answers of a Python model
// and a few fixed hex texts. Each Vector is parsed, expanded at its positions while a cache fills,
// and expanded again from that cache. Every position adds one request line and one result, and the
// model then runs once on the whole batch, so both lists must stay in step. The second test holds
// the parser and the model to the same fixed hex, which would expose an error shared by both.
struct Vector {
    std::string text;
    int positions; //!< expanded at 0 .. positions - 1
};

// The inline strings of the header are defined earlier in this translation unit, so they are
// initialised before these copies are made.
const std::string XPUB1 = test::XPUB_MASTER;
const std::string XPRV1 = test::XPRV_MASTER;
const std::string XPUB2 =
    "xpub661MyMwAqRbcFW31YEwpkMuc5THy2PSt5bDMsktWQcFF8syAmRUapSCGu8ED9W6oDMSgv6Zz8idoc4a6mr8BDzTJY47LJhkJ8UB7WEGuduB";
const std::string XPRV2 =
    "xprv9s21ZrQH143K31xYSDQpPDxsXRTUcvj2iNHm5NUtrGiGG5e2DtALGdso3pGz6ssrdK4PFmM8NSpSBHNqPqm55Qn3LqFtT2emdEXVYsCzC2U";
const std::string XPUB2_0 =
    "xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3ZuxV27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap6r1D3tgFxHmwMkQTPH";
const std::string XPRV2_0 =
    "xprv9vHkqa6EV4sPZHYqZznhT2NPtPCjKuDKGY38FBWLvgaDx45zo9WQRUT3dKYnjwih2yJD9mkrocEZXo1ex8G81dwSM1fwqWpWkeS3v86pgKt";
const std::string XPUB1_0H1 =
    "xpub6ASuArnXKPbfEwhqN6e3mwBcDTgzisQN1wXN9BJcM47sSikHjJf3UFHKkNAWbWMiGj7Wf5uMash7SyYq527Hqck2AxYysAA7xmALppuCkwQ";

const std::string G1 = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const std::string G2 = "02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5";
const std::string G3 = "02f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9";
const std::string G4 = "02e493dbf1c10d80f3581e4904930b1404cc6c13900ee0758474fa94abe8c4cd13";
const std::string G5 = "022f8bde4d1a07209355b4a7250a5c5128e88b84bddc619ab7cba8d569b240efe4";
const std::string G6 = "03fff97bd5755eeea420453a14355235d382f6472f8568a18b2f057a1460297556";
const std::string G7 = "025cbdf0646e5db4eaa398f365f2ea7a0e3d419b7e0330e39ce92bddedcac4f9bc";
const std::string UNCOMPRESSED =
    "04a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd5b8dec5235a0fa8722476c7709c02559e3aa73aa03918ba2d492eea75abea235";
// The same key as UNCOMPRESSED without its first byte and its second half: the 64 hex characters
// of the x coordinate.
const std::string XONLY = "a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd";

const std::vector<Vector>& Vectors()
{
    // Built on the first call, which comes from a running test, so the strings above are already
    // initialised. A fixed descriptor must have positions 1 and a ranged one at least 2, because
    // the test takes the expected IsRange from that number.
    static const std::vector<Vector> vectors = {
        // Key expressions.
        {"pk(" + G1 + ")", 1},
        {"pk(" + UNCOMPRESSED + ")", 1},
        {"pkh([deadbeef/1/2'/3/4']" + G2 + ")", 1},
        {"pkh([deadbeef/0h/0h/0h]" + G1 + ")", 1},
        {"pkh(" + XPUB1 + "/1/2/*)", 3},
        {"pkh([deadbeef/1'/2]" + XPUB1_0H1 + "/1/2/3)", 1},
        {"pk(" + XPRV2 + "/2147483647'/0)", 1},
        {"pkh(" + XPRV1 + "/1h/2/*h)", 3},
        {"pkh(" + XPRV1 + "/1'/2/*')", 3},
        {"wpkh([ffffffff/13']" + XPRV2_0 + "/1/2/*)", 3},
        {"pkh([d34db33f/44'/0'/0']" + XPUB1 + "/1/*)", 2},
        // Non-segwit and segwit.
        {"pkh(" + G2 + ")", 1},
        {"sh(pk(" + G4 + "))", 1},
        {"sh(pkh(" + G2 + "))", 1},
        {"wpkh(" + G3 + ")", 1},
        {"sh(wpkh(" + G6 + "))", 1},
        {"wsh(pkh(" + G4 + "))", 1},
        {"sh(wsh(pk(" + G5 + ")))", 1},
        {"wsh(pk(" + XPUB1 + "/0/*))", 2},
        // Multisig.
        {"multi(1," + G5 + "," + G7 + ")", 1},
        {"sortedmulti(1," + G7 + "," + G5 + ")", 1},
        {"sh(multi(2," + G1 + "," + G6 + "))", 1},
        {"sh(sortedmulti(2," + G6 + "," + G1 + "))", 1},
        {"wsh(multi(2," + G2 + "," + G3 + "," + G4 + "))", 1},
        {"sh(wsh(multi(1," + G6 + "," + G1 + "," + G7 + ")))", 1},
        {"wsh(multi(1," + XPUB2 + "/1/0/*," + XPUB2_0 + "/0/0/*))", 3},
        {"wsh(sortedmulti(1," + XPUB2 + "/1/0/*," + XPUB2_0 + "/0/0/*))", 3},
        {"sh(wsh(multi(1," + XPUB2 + "/1/0/*," + XPUB2_0 + "/0/0/*)))", 3},
        // Combo and raw.
        {"combo(" + G1 + ")", 1},
        {"combo(" + UNCOMPRESSED + ")", 1},
        {"combo(" + XPUB1 + "/0/*)", 2},
        {"raw(deadbeef)", 1},
        {"raw(a9149a4d9901d6af519b2a23d4a2f51650fcba87ce7b87)", 1},
        // Taproot.
        {"tr(" + XONLY + ")", 1},
        {"tr(" + G1 + ")", 1},
        {"tr(" + XPRV1 + "/0/*)", 2},
        {"tr(" + XONLY + ",pk(" + G3.substr(2) + "))", 1},
        {"tr(" + XONLY + ",{pk(" + XPRV1 + "/0/*),pk(" + XPUB2 + "/1/*)})", 2},
        {"tr(" + XPUB1 + "/0/*,{pk(" + G2 + "),{pk(" + G3 + "),pk(" + G4 + ")}})", 2},
        {"tr(" + G1 + ",{{pk(" + G2 + "),pk(" + G3 + ")},pk(" + G4 + ")})", 1},
    };
    return vectors;
}

TEST_F(DescriptorVectorsTest, ScriptsMatchIndependentModel)
{
    const std::string model = test::ReadFileToString(test::SourceDir() / "src/test/consensus/descriptor_model.py");
    std::vector<std::string> requests;
    std::vector<std::string> got;
    for (const Vector& v : Vectors()) {
        FlatSigningProvider keys;
        std::string error;
        auto desc = Parse(v.text, keys, error);
        ASSERT_TRUE(desc) << v.text << ": " << error;
        EXPECT_EQ(desc->IsRange(), v.positions > 1) << v.text;
        // The rendered text (with its checksum) parses to the same scripts.
        FlatSigningProvider none;
        // The checksum is required here, so ToString must have written one that fits its text. The
        // provider starts empty, so the text has to parse without the keys collected from the
        // first parse.
        auto again = Parse(desc->ToString(), none, error, /*require_checksum=*/true);
        ASSERT_TRUE(again) << error;
        // One cache serves all positions of a descriptor and grows with each expansion.
        DescriptorCache cache;
        for (int pos = 0; pos < v.positions; ++pos) {
            requests.push_back(std::to_string(pos) + " " + v.text);
            got.push_back(test::ExpandHex(*desc, pos, keys, nullptr, &cache));
            std::vector<CScript> cached;
            FlatSigningProvider out;
            ASSERT_TRUE(desc->ExpandFromCache(pos, cache, cached, out)) << v.text;
            std::string cached_hex;
            // Joined with blanks exactly as ExpandHex does it, so that a combo() with several
            // scripts compares equal.
            for (const CScript& s : cached) cached_hex += (cached_hex.empty() ? "" : " ") + HexStr(s);
            EXPECT_EQ(cached_hex, got.back()) << v.text;
        }
    }
    // A single run of the model answers all requests, one line each. The sizes are checked first
    // because the loop uses one index for both lists.
    const std::vector<std::string> expected = test::RunPython(model, requests);
    ASSERT_EQ(expected.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(got[i], expected[i]) << requests[i];
}

// A few scripts as the published vectors print them, as a check on the model.
TEST_F(DescriptorVectorsTest, PublishedScripts)
{
    // The pk() row shows how the hex is read: 21 is a push of 33 bytes, the length of G1, and ac
    // is OP_CHECKSIG. The texts are scripts and not addresses, so they hold for any network.
    const std::pair<std::string, std::string> published[] = {
        {"pk(" + G1 + ")", "21" + G1 + "ac"},
        {"pkh(" + G2 + ")", "76a91406afd46bcdfd22ef94ac122aa11f241244a37ecc88ac"},
        {"wpkh(" + G3 + ")", "00147dd65592d0ab2fe0d0257d571abf032cd9db93dc"},
        {"tr(" + XONLY + ")", "512077aab6e066f8a7419c5ab714c12c67d25007ed55a43cadcacb4d7a970a093f11"},
    };
    std::vector<std::string> requests;
    for (const auto& [text, hex] : published) {
        FlatSigningProvider keys;
        auto desc = test::MustParse(text, keys);
        ASSERT_TRUE(desc);
        // The C++ result is checked here against the fixed text, not against the model, so the two
        // are tested separately.
        EXPECT_EQ(test::ExpandHex(*desc, 0, keys), hex) << text;
        // The request format is a position, a blank and the descriptor; none of these descriptors
        // is ranged, so the position is 0.
        requests.push_back("0 " + text);
    }
    const std::string model = test::ReadFileToString(test::SourceDir() / "src/test/consensus/descriptor_model.py");
    const std::vector<std::string> lines = test::RunPython(model, requests);
    // A short or failed answer stops the test here, before the loop pairs each line with its
    // published script by index.
    ASSERT_EQ(lines.size(), std::size(published));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], published[i].second);
}

} // namespace
