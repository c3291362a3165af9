// Taproot script trees: building, spend data, and rebuilding trees from it.
#include <script/interpreter.h>
#include <script/taproot_builder.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using TaprootBuilderTest = test::EccTest;
using Leaves = std::vector<std::tuple<int, CScript, int>>;

// The x coordinate of the generator: a valid internal key.
const XOnlyPubKey INTERNAL(ParseHex("79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"));

CScript Script(unsigned char tag, size_t extra = 0)
{
    CScript s;
    s << std::vector<unsigned char>(1 + extra, tag) << OP_DROP << OP_1;
    return s;
}

const CScript X = Script(0x01), Y = Script(0x02), Z = Script(0x03);

std::vector<unsigned char> OnlyControlBlock(const TaprootSpendData& spd, const CScript& script)
{
    const auto it = spd.scripts.find({script, TAPROOT_LEAF_TAPSCRIPT});
    if (it == spd.scripts.end() || it->second.size() != 1) return {};
    return *it->second.begin();
}

TaprootBuilder Build(const std::vector<std::pair<int, CScript>>& leaves)
{
    TaprootBuilder builder;
    for (const auto& [depth, script] : leaves) builder.Add(depth, script, TAPROOT_LEAF_TAPSCRIPT, /*track=*/true);
    return builder;
}

TEST_F(TaprootBuilderTest, CompletenessOfLeafSequences)
{
    const struct {
        std::vector<int> depths;
        bool valid, complete;
    } cases[] = {
        {{}, true, true},          {{0}, true, true},          {{1}, true, false},
        {{1, 1}, true, true},      {{1, 1, 1}, true, false},   {{0, 0}, false, false},
        {{2, 0}, false, false},    {{1, 2, 2}, true, true},    {{2, 2, 1}, true, true},
        {{2, 1, 2}, false, false},  {{1, 1, 0}, false, false},  {{2, 2, 2, 2}, true, true},
        {{3, 3, 2, 1}, true, true},
    };
    for (const auto& c : cases) {
        TaprootBuilder builder;
        unsigned char tag = 0;
        for (const int d : c.depths) builder.Add(d, Script(++tag), TAPROOT_LEAF_TAPSCRIPT, true);
        EXPECT_EQ(builder.IsValid(), c.valid) << ::testing::PrintToString(c.depths);
        EXPECT_EQ(builder.IsComplete(), c.complete) << ::testing::PrintToString(c.depths);
        EXPECT_EQ(TaprootBuilder::ValidDepths(c.depths), c.complete) << ::testing::PrintToString(c.depths);
    }
    for (const std::vector<int>& out_of_range : std::vector<std::vector<int>>{{129}, {-1}, {1, -1}, {1, 129}}) {
        EXPECT_FALSE(TaprootBuilder::ValidDepths(out_of_range));
    }
    // Once invalid, later leaves change nothing.
    TaprootBuilder broken = Build({{0, X}, {0, Y}});
    broken.Add(0, Z, TAPROOT_LEAF_TAPSCRIPT, true);
    EXPECT_FALSE(broken.IsValid());
}

TEST_F(TaprootBuilderTest, RootAndControlBlocksMatchIndependentModel)
{
    // A tree of X at depth 1 and Y, Z at depth 2, its hashes modelled with hashlib.
    // The tweak itself is checked against a curve model with the key tests; here the
    // builder must tweak by the right root and put the tweak's parity in the blocks.
    const std::vector<std::string> oracle = test::RunPython(R"(
import hashlib, sys
internal, x, y, z = [bytes.fromhex(l.strip()) for l in sys.stdin]
def tagged(tag, msg):
    t = hashlib.sha256(tag.encode()).digest()
    return hashlib.sha256(t + t + msg).digest()
def leaf(script):
    return tagged('TapLeaf', bytes([0xc0, len(script)]) + script)
def branch(a, b):
    return tagged('TapBranch', min(a, b) + max(a, b))
lx, ly, lz = leaf(x), leaf(y), leaf(z)
yz = branch(ly, lz)
print(branch(lx, yz).hex())
print((internal + yz).hex())
print((internal + lz + lx).hex())
print((internal + ly + lx).hex())
)", {HexStr(INTERNAL), HexStr(X), HexStr(Y), HexStr(Z)});
    ASSERT_EQ(oracle.size(), 4u);
    const uint256 root(ParseHex(oracle[0]));
    const auto tweaked = INTERNAL.CreateTapTweak(&root);
    ASSERT_TRUE(tweaked.has_value());
    const std::string leaf_byte = tweaked->second ? "c1" : "c0";

    TaprootBuilder builder = Build({{1, X}, {2, Y}, {2, Z}});
    ASSERT_TRUE(builder.IsComplete());
    builder.Finalize(INTERNAL);
    const TaprootSpendData spd = builder.GetSpendData();
    EXPECT_EQ(HexStr(spd.merkle_root), oracle[0]); // HexStr is in stored order
    EXPECT_EQ(builder.GetOutput(), WitnessV1Taproot(tweaked->first));
    EXPECT_EQ(spd.internal_key, INTERNAL);
    EXPECT_EQ(HexStr(OnlyControlBlock(spd, X)), leaf_byte + oracle[1]);
    EXPECT_EQ(HexStr(OnlyControlBlock(spd, Y)), leaf_byte + oracle[2]);
    EXPECT_EQ(HexStr(OnlyControlBlock(spd, Z)), leaf_byte + oracle[3]);
    EXPECT_EQ(HexStr(GetScriptForDestination(builder.GetOutput())), "5120" + HexStr(tweaked->first));
    // Every control block proves the root it was built for.
    for (const auto& [key, blocks] : spd.scripts) {
        for (const auto& control : blocks) {
            EXPECT_EQ(ComputeTaprootMerkleRoot(control, ComputeTapleafHash(key.second, key.first)), spd.merkle_root);
        }
    }

    TaprootBuilder key_only;
    key_only.Finalize(INTERNAL);
    EXPECT_EQ(key_only.GetOutput(), WitnessV1Taproot(INTERNAL.CreateTapTweak(nullptr)->first));
    const TaprootSpendData key_spd = key_only.GetSpendData();
    EXPECT_TRUE(key_spd.merkle_root.IsNull());
    EXPECT_TRUE(key_spd.scripts.empty());
}

TEST_F(TaprootBuilderTest, SmallTrees)
{
    TaprootBuilder one = Build({{0, X}});
    one.Finalize(INTERNAL);
    EXPECT_EQ(one.GetSpendData().merkle_root, ComputeTapleafHash(TAPROOT_LEAF_TAPSCRIPT, X));
    EXPECT_EQ(OnlyControlBlock(one.GetSpendData(), X).size(), 33u);

    // The branch hash sorts its children: the order of the two leaves does not matter,
    // and each control block ends in the other leaf's hash.
    TaprootBuilder xy = Build({{1, X}, {1, Y}}), yx = Build({{1, Y}, {1, X}});
    xy.Finalize(INTERNAL);
    yx.Finalize(INTERNAL);
    const TaprootSpendData spd = xy.GetSpendData();
    EXPECT_EQ(spd.merkle_root, yx.GetSpendData().merkle_root);
    EXPECT_EQ(spd.scripts, yx.GetSpendData().scripts);
    const uint256 lx = ComputeTapleafHash(TAPROOT_LEAF_TAPSCRIPT, X), ly = ComputeTapleafHash(TAPROOT_LEAF_TAPSCRIPT, Y);
    const std::vector<unsigned char> cx = OnlyControlBlock(spd, X), cy = OnlyControlBlock(spd, Y);
    ASSERT_EQ(cx.size(), 65u);
    ASSERT_EQ(cy.size(), 65u);
    EXPECT_TRUE(std::equal(ly.begin(), ly.end(), cx.begin() + 33));
    EXPECT_TRUE(std::equal(lx.begin(), lx.end(), cy.begin() + 33));

    // An omitted subtree shows up only as a path hash; untracked leaves get no block.
    const uint256 omitted = uint256S("1111111111111111111111111111111111111111111111111111111111111111");
    TaprootBuilder partial;
    partial.AddOmitted(1, omitted).Add(1, X, TAPROOT_LEAF_TAPSCRIPT, true);
    ASSERT_TRUE(partial.IsComplete());
    partial.Finalize(INTERNAL);
    const TaprootSpendData partial_spd = partial.GetSpendData();
    ASSERT_EQ(partial_spd.scripts.size(), 1u);
    const std::vector<unsigned char> cb = OnlyControlBlock(partial_spd, X);
    ASSERT_EQ(cb.size(), 65u);
    EXPECT_TRUE(std::equal(omitted.begin(), omitted.end(), cb.begin() + 33));

    TaprootBuilder untracked;
    untracked.Add(1, X, TAPROOT_LEAF_TAPSCRIPT, false).Add(1, Y, TAPROOT_LEAF_TAPSCRIPT, true).Finalize(INTERNAL);
    EXPECT_EQ(untracked.GetSpendData().scripts.size(), 1u);
    EXPECT_EQ(untracked.GetSpendData().merkle_root, spd.merkle_root);
}

TEST_F(TaprootBuilderTest, DeepestTree)
{
    // A comb: two leaves at depth 128, then one at every depth up to 1.
    std::vector<int> depths{128, 128};
    for (int d = 127; d >= 1; --d) depths.push_back(d);
    ASSERT_TRUE(TaprootBuilder::ValidDepths(depths));
    TaprootBuilder builder;
    for (size_t i = 0; i < depths.size(); ++i) {
        builder.Add(depths[i], Script(static_cast<unsigned char>(i), i), TAPROOT_LEAF_TAPSCRIPT, true);
    }
    ASSERT_TRUE(builder.IsComplete());
    builder.Finalize(INTERNAL);
    const TaprootSpendData spd = builder.GetSpendData();
    EXPECT_EQ(OnlyControlBlock(spd, Script(0, 0)).size(), TAPROOT_CONTROL_MAX_SIZE);
    EXPECT_EQ(OnlyControlBlock(spd, Script(128, 128)).size(), 33u + 32u);

    const auto inferred = InferTaprootTree(spd, builder.GetOutput());
    ASSERT_TRUE(inferred.has_value());
    std::vector<int> inferred_depths;
    for (const auto& leaf : *inferred) inferred_depths.push_back(std::get<0>(leaf));
    // The shortest script's record comes first and leads the leftmost path: the
    // depths come back in the order they were built.
    EXPECT_EQ(inferred_depths, depths);
}

TEST_F(TaprootBuilderTest, MergeFillsUnknownsAndUnitesControlBlocks)
{
    TaprootSpendData a, b;
    const std::vector<unsigned char> c1(33, 0xc0), c2(65, 0xc0);
    a.scripts[{X, TAPROOT_LEAF_TAPSCRIPT}].insert(c1);
    b.internal_key = INTERNAL;
    b.merkle_root = uint256::ONE;
    b.scripts[{X, TAPROOT_LEAF_TAPSCRIPT}].insert(c2);
    b.scripts[{Y, TAPROOT_LEAF_TAPSCRIPT}].insert(c1);
    a.Merge(b);
    EXPECT_EQ(a.internal_key, INTERNAL);
    EXPECT_EQ(a.merkle_root, uint256::ONE);
    EXPECT_EQ(a.scripts.at({X, TAPROOT_LEAF_TAPSCRIPT}).size(), 2u);
    EXPECT_EQ(*a.scripts.at({X, TAPROOT_LEAF_TAPSCRIPT}).begin(), c1); // shorter first
    EXPECT_EQ(a.scripts.at({Y, TAPROOT_LEAF_TAPSCRIPT}).size(), 1u);

    TaprootSpendData c;
    c.internal_key = XOnlyPubKey(std::vector<unsigned char>(32, 0x42));
    c.merkle_root = uint256S("22");
    a.Merge(c); // known values stay
    EXPECT_EQ(a.internal_key, INTERNAL);
    EXPECT_EQ(a.merkle_root, uint256::ONE);
}

std::vector<int> Depths(const Leaves& leaves)
{
    std::vector<int> out;
    for (const auto& leaf : leaves) out.push_back(std::get<0>(leaf));
    return out;
}

TEST_F(TaprootBuilderTest, InferRebuildsTheTree)
{
    TaprootBuilder builder = Build({{1, X}, {2, Y}, {2, Z}});
    builder.Finalize(INTERNAL);
    const TaprootSpendData spd = builder.GetSpendData();
    const XOnlyPubKey output = builder.GetOutput();

    const auto leaves = InferTaprootTree(spd, output);
    ASSERT_TRUE(leaves.has_value());
    // X's record comes first in the map (scripts order shorter, then bytewise), so X
    // is leftmost.
    const Leaves expected{{1, X, TAPROOT_LEAF_TAPSCRIPT}, {2, Y, TAPROOT_LEAF_TAPSCRIPT}, {2, Z, TAPROOT_LEAF_TAPSCRIPT}};
    EXPECT_EQ(*leaves, expected);

    // The rebuilt leaves build the same output.
    TaprootBuilder again;
    for (const auto& [d, s, v] : *leaves) again.Add(d, s, v, true);
    again.Finalize(INTERNAL);
    EXPECT_EQ(again.GetOutput(), builder.GetOutput());

    TaprootSpendData missing = spd;
    missing.scripts.erase({Y, TAPROOT_LEAF_TAPSCRIPT});
    EXPECT_FALSE(InferTaprootTree(missing, output).has_value());
    EXPECT_FALSE(InferTaprootTree(spd, INTERNAL).has_value());

    TaprootBuilder key_only;
    key_only.Finalize(INTERNAL);
    const auto none = InferTaprootTree(key_only.GetSpendData(), key_only.GetOutput());
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST_F(TaprootBuilderTest, InferPutsTheFirstRecordLeftmost)
{
    // Z is longer than X and Y, so its record comes last: built with Z first, the
    // tree comes back mirrored, with the same shape.
    const CScript long_z = Script(0x03, 10);
    TaprootBuilder builder = Build({{2, long_z}, {2, Y}, {1, X}});
    builder.Finalize(INTERNAL);
    const auto leaves = InferTaprootTree(builder.GetSpendData(), builder.GetOutput());
    ASSERT_TRUE(leaves.has_value());
    EXPECT_EQ(Depths(*leaves), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(std::get<1>((*leaves)[0]), X);
}

TEST_F(TaprootBuilderTest, InferRepeatsIdenticalSubtrees)
{
    // The same two scripts under both children of the root: every control block
    // of a script is the same, so only the left subtree is ever reached.
    TaprootBuilder builder = Build({{2, X}, {2, Y}, {2, X}, {2, Y}});
    ASSERT_TRUE(builder.IsComplete());
    builder.Finalize(INTERNAL);
    const TaprootSpendData spd = builder.GetSpendData();
    EXPECT_EQ(spd.scripts.at({X, TAPROOT_LEAF_TAPSCRIPT}).size(), 1u);
    const auto leaves = InferTaprootTree(spd, builder.GetOutput());
    ASSERT_TRUE(leaves.has_value());
    const Leaves expected{{2, X, TAPROOT_LEAF_TAPSCRIPT}, {2, Y, TAPROOT_LEAF_TAPSCRIPT},
                          {2, X, TAPROOT_LEAF_TAPSCRIPT}, {2, Y, TAPROOT_LEAF_TAPSCRIPT}};
    EXPECT_EQ(*leaves, expected);
}

TEST_F(TaprootBuilderTest, InferSkipsMalformedRecords)
{
    TaprootBuilder builder = Build({{1, X}, {1, Y}});
    builder.Finalize(INTERNAL);
    const TaprootSpendData good = builder.GetSpendData();
    const std::vector<unsigned char> cx = OnlyControlBlock(good, X);

    std::vector<std::vector<unsigned char>> bad_blocks = {
        std::vector<unsigned char>(cx.begin(), cx.begin() + 32),  // too short
        [&] { auto c = cx; c.push_back(0); return c; }(),         // not 33 + 32k
        [&] { auto c = cx; c[0] ^= 0x02; return c; }(),            // another leaf version
        [&] { auto c = cx; c[40] ^= 0x01; return c; }(),           // another root
    };
    for (const auto& bad : bad_blocks) {
        TaprootSpendData spd = good;
        spd.scripts[{X, TAPROOT_LEAF_TAPSCRIPT}].insert(bad);
        const auto leaves = InferTaprootTree(spd, builder.GetOutput());
        ASSERT_TRUE(leaves.has_value()) << HexStr(bad);
        EXPECT_EQ(leaves->size(), 2u);
    }
    // A record under an odd leaf version is ignored: alone it leaves X's place empty.
    TaprootSpendData odd = good;
    odd.scripts[{X, 0xc1}] = odd.scripts[{X, TAPROOT_LEAF_TAPSCRIPT}];
    EXPECT_TRUE(InferTaprootTree(odd, builder.GetOutput()).has_value());
    odd.scripts.erase({X, TAPROOT_LEAF_TAPSCRIPT});
    EXPECT_FALSE(InferTaprootTree(odd, builder.GetOutput()).has_value());
}

} // namespace
