/*
 * Builds a script tree from a fuzzed depth list, finalises it under a fixed internal key and
 * infers the leaves back from the spend data. Those leaves, fed to a second builder with the same
 * key, must give the same output key. Only complete trees get that far, because Finalize requires
 * one.
 */
#include <pubkey.h>
#include <script/interpreter.h>
#include <script/taproot_builder.h>
#include <util/strencodings.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <vector>

// Depth lists from the input: the builder completes exactly when ValidDepths says
// so, a finished tree is rebuilt from its spend data into the same output, and
// spend data with arbitrary extra control blocks never breaks the rebuild.
FUZZ_TARGET_INIT(taproot_tree, [] { static ECCVerifyHandle handle; })
{
    FuzzedDataProvider provider(buffer);
    std::vector<int> depths;
    while (depths.size() < 64 && provider.remaining_bytes() > 0 && provider.ConsumeBool()) {
        // The range passes both ends of the valid 0 to 128, so rejection is exercised as well.
        depths.push_back(provider.ConsumeIntegralInRange<int>(-1, 130));
    }
    const bool valid = TaprootBuilder::ValidDepths(depths);
    // Returning here keeps out-of-range depths away from Add.
    for (const int d : depths) {
        if (d < 0 || d > 128) {
            assert(!valid);
            return;
        }
    }

    TaprootBuilder builder;
    for (size_t i = 0; i < depths.size(); ++i) {
        // A different number per leaf keeps the scripts distinct; equal ones would share a spend
        // data entry and upset the leaf count.
        builder.Add(depths[i], CScript() << static_cast<int64_t>(i + 1000), TAPROOT_LEAF_TAPSCRIPT, /*track=*/true);
    }
    // Depths 1, 2, 2 fill the tree (1/2 + 1/4 + 1/4), while 1, 2 leave a gap.
    assert(builder.IsComplete() == valid);
    if (!valid) return;

    static const XOnlyPubKey internal(ParseHex("79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"));
    builder.Finalize(internal);
    const XOnlyPubKey output = builder.GetOutput();
    TaprootSpendData spd = builder.GetSpendData();

    const auto leaves = InferTaprootTree(spd, output);
    assert(leaves.has_value() && leaves->size() == depths.size());
    TaprootBuilder again;
    for (const auto& [depth, script, version] : *leaves) again.Add(depth, script, version, true);
    assert(again.IsComplete());
    again.Finalize(internal);
    assert(again.GetOutput() == output);

    while (provider.remaining_bytes() > 0) {
        const int version = provider.ConsumeIntegralInRange<int>(0, 0x101);
        // The top value, 1000 plus the leaf count, belongs to no leaf, so unknown scripts are
        // added too.
        const CScript script = CScript() << provider.ConsumeIntegralInRange<int64_t>(1000, 1000 + depths.size());
        spd.scripts[{script, version}].insert(provider.ConsumeBytes(provider.ConsumeIntegralInRange<size_t>(0, 200)));
    }
    (void)InferTaprootTree(spd, output);
}
