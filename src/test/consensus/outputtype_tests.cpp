// Output type names and the destinations of keys and scripts per output type.
#include <outputtype.h>

#include <script/signingprovider.h>
#include <script/standard.h>
#include <test/consensus/ecc_fixture.h>

#include <gtest/gtest.h>

namespace {

using OutputTypeTest = test::EccTest;

// The function-local static is built on the first call, within a running test rather than at
// program start, and later callers share the same key by reference.
const CKey& CompressedKey()
{
    static const CKey key = test::KeyFromHex("0101010101010101010101010101010101010101010101010101010101010101", true);
    return key;
}

const CKey& UncompressedKey()
{
    // The false flag gives a 65-byte public key, the form the witness output types cannot use.
    static const CKey key = test::KeyFromHex("0202020202020202020202020202020202020202020202020202020202020202", false);
    return key;
}

TEST(OutputTypeNames, ParseIsExactAndFormatRoundTrips)
{
    // The order of the rows matters: row i is also compared with OUTPUT_TYPES[i], so a new output
    // type needs its row at the same position.
    const std::pair<const char*, OutputType> names[] = {
        {"legacy", OutputType::LEGACY}, {"p2sh-segwit", OutputType::P2SH_SEGWIT}, {"bech32", OutputType::BECH32},
        {"bech32m", OutputType::BECH32M}, {"mldsa", OutputType::MLDSA},           {"slhdsa", OutputType::SLHDSA},
    };
    ASSERT_EQ(OUTPUT_TYPES.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        OutputType parsed = OutputType::LEGACY;
        ASSERT_TRUE(ParseOutputType(names[i].first, parsed)) << names[i].first;
        EXPECT_EQ(parsed, names[i].second);
        EXPECT_EQ(OUTPUT_TYPES[i], names[i].second);
        EXPECT_EQ(FormatOutputType(names[i].second), names[i].first);
    }
    // Covers wrong case, stray spaces, the empty string and shortened names, so neither trimming,
    // case folding nor prefix matching could slip in.
    for (const char* bad : {"Legacy", "BECH32", " bech32", "bech32 ", "", "bech", "p2sh", "MLDSA"}) {
        // Starts from a value that none of the bad names resembles, so a write on failure would be
        // noticed.
        OutputType out = OutputType::SLHDSA;
        EXPECT_FALSE(ParseOutputType(bad, out)) << bad;
        EXPECT_EQ(out, OutputType::SLHDSA) << "untouched on failure";
    }
    EXPECT_EQ(LEGACY_OUTPUT_TYPES.size(), 5u);
    for (OutputType t : LEGACY_OUTPUT_TYPES) EXPECT_NE(t, OutputType::BECH32M);
}

TEST_F(OutputTypeTest, DestinationsOfKeys)
{
    const CPubKey pub = CompressedKey().GetPubKey();
    const CTxDestination p2wpkh = WitnessV0KeyHash(pub);
    // The nested form hashes the witness program, not the public key: the P2SH redeem script is
    // the P2WPKH output script.
    const CTxDestination p2sh_p2wpkh = ScriptHash(GetScriptForDestination(p2wpkh));
    EXPECT_EQ(GetDestinationForKey(pub, OutputType::LEGACY), CTxDestination(PKHash(pub)));
    EXPECT_EQ(GetDestinationForKey(pub, OutputType::BECH32), p2wpkh);
    EXPECT_EQ(GetDestinationForKey(pub, OutputType::P2SH_SEGWIT), p2sh_p2wpkh);
    // Comparing vectors fixes the order as well as the content: legacy, nested, then native
    // segwit.
    EXPECT_EQ(GetAllDestinationsForKey(pub), (std::vector<CTxDestination>{PKHash(pub), p2sh_p2wpkh, p2wpkh}));

    // Witness scripts refuse uncompressed keys, so every type falls back to P2PKH.
    const CPubKey upub = UncompressedKey().GetPubKey();
    ASSERT_FALSE(upub.IsCompressed());
    for (OutputType t : {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32}) {
        EXPECT_EQ(GetDestinationForKey(upub, t), CTxDestination(PKHash(upub)));
    }
    // A single destination is expected, not three equal copies of the fallback.
    EXPECT_EQ(GetAllDestinationsForKey(upub), std::vector<CTxDestination>{PKHash(upub)});
}

TEST_F(OutputTypeTest, DestinationsOfScripts)
{
    const CPubKey pub = CompressedKey().GetPubKey();
    const CPubKey other = test::KeyFromHex("0303030303030303030303030303030303030303030303030303030303030303", true).GetPubKey();
    const CScript compressed_ms = GetScriptForMultisig(1, {pub, other});
    // One uncompressed key among the two is enough to rule out the witness form for the whole
    // script.
    const CScript uncompressed_ms = GetScriptForMultisig(1, {pub, UncompressedKey().GetPubKey()});
    // The output script that commits to the multisig by hash. It serves as the native witness
    // output and as the redeem script of the nested form.
    const CScript witprog = GetScriptForDestination(WitnessV0ScriptHash(compressed_ms));

    {
        FillableSigningProvider provider;
        EXPECT_EQ(AddAndGetDestinationForScript(provider, compressed_ms, OutputType::BECH32),
                  CTxDestination(WitnessV0ScriptHash(compressed_ms)));
        // The provider must learn both scripts: the multisig to satisfy the witness program, and
        // the program itself so that a P2SH wrapping of it can be resolved too.
        EXPECT_EQ(provider.GetCScripts(), (std::set<CScriptID>{CScriptID(compressed_ms), CScriptID(witprog)}));
    }
    {
        FillableSigningProvider provider;
        // The address is the hash of the witness program; hashing the multisig directly would give
        // the legacy address tested next.
        EXPECT_EQ(AddAndGetDestinationForScript(provider, compressed_ms, OutputType::P2SH_SEGWIT),
                  CTxDestination(ScriptHash(witprog)));
    }
    {
        FillableSigningProvider provider;
        EXPECT_EQ(AddAndGetDestinationForScript(provider, compressed_ms, OutputType::LEGACY),
                  CTxDestination(ScriptHash(compressed_ms)));
        EXPECT_EQ(provider.GetCScripts(), std::set<CScriptID>{CScriptID(compressed_ms)});
    }
    // An uncompressed key makes the witness form unspendable: plain P2SH, one script.
    for (OutputType t : {OutputType::BECH32, OutputType::P2SH_SEGWIT}) {
        FillableSigningProvider provider;
        EXPECT_EQ(AddAndGetDestinationForScript(provider, uncompressed_ms, t),
                  CTxDestination(ScriptHash(uncompressed_ms)));
        // The provider holds the multisig only, so no witness program is left behind that would
        // suggest a segwit form exists.
        EXPECT_EQ(provider.GetCScripts(), std::set<CScriptID>{CScriptID(uncompressed_ms)});
    }
}

TEST_F(OutputTypeTest, OutputTypeOfDestinations)
{
    const CPubKey pub = CompressedKey().GetPubKey();
    // Stands for a witness version without a type of its own. The program bytes are not filled in
    // because only the kind of destination is being classified.
    WitnessUnknown v5;
    v5.version = 5;
    v5.length = 2;
    // A script hash reports LEGACY even though it might wrap a witness program: the hash does not
    // reveal the inner script, so P2SH_SEGWIT cannot be derived from it. An empty optional means
    // that no output type applies, as for CNoDestination.
    const std::pair<CTxDestination, std::optional<OutputType>> table[] = {
        {CNoDestination(), std::nullopt},
        {PKHash(pub), OutputType::LEGACY},
        {ScriptHash(CScript() << OP_1), OutputType::LEGACY},
        {WitnessV0KeyHash(pub), OutputType::BECH32},
        {WitnessV0ScriptHash(CScript() << OP_1), OutputType::BECH32},
        {WitnessV1Taproot(XOnlyPubKey(Span<const unsigned char>(pub.data() + 1, 32))), OutputType::BECH32M},
        {v5, OutputType::BECH32M},
        // The post-quantum destinations have no output type here.
        {WitnessV2MLDSA(uint256::ONE), std::nullopt},
        {WitnessV3SLHDSA(uint256::ONE), std::nullopt},
    };
    // On failure the variant index is printed, which identifies the destination kind of the
    // failing row.
    for (const auto& [dest, type] : table) EXPECT_EQ(OutputTypeFromDestination(dest), type) << dest.index();
}

} // namespace
