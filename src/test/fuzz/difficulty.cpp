// Builds a chain of headers with arbitrary times and versions (as peers may send
// them) under the main network's rules with the eras moved close to the genesis
// block; every target asked of the next block must be a valid encoding no easier
// than the limit, and the work and equivalent-time computations must not fail.
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparamsbase.h>
#include <pow.h>
#include <primitives/block.h>

#include <test/lib/block_tree.h>
#include <test/lib/network_params.h>

#include <cassert>
#include <cstdint>

namespace {

const Consensus::Params& MainConsensus()
{
    static const Consensus::Params params = test::NetworkConsensus(CBaseChainParams::MAIN);
    return params;
}

void CheckTarget(uint32_t bits, const Consensus::Params& params)
{
    bool negative, overflow;
    arith_uint256 target;
    target.SetCompact(bits, &negative, &overflow);
    assert(!negative && !overflow);
    assert(target <= UintToArith256(params.targetLimit));
}

} // namespace

FUZZ_TARGET(difficulty)
{
    FuzzedDataProvider provider(buffer);
    Consensus::Params params = MainConsensus();
    params.nASERTHeight = provider.ConsumeIntegralInRange<int>(2, 40);
    params.nRandomXHeight = provider.ConsumeIntegralInRange<int>(0, 60);
    params.nEmergencyHeight = provider.ConsumeIntegralInRange<int>(0, 80);
    params.nASERTHalfLife = provider.ConsumeIntegralInRange<int64_t>(1, 200000);
    const arith_uint256 limit = UintToArith256(params.targetLimit);

    test::BlockTree tree(params.nRandomXHeight);
    CBlockIndex* tip = nullptr;
    CBlockIndex* genesis = nullptr;
    uint32_t time = provider.ConsumeIntegral<uint32_t>();
    const int count = provider.ConsumeIntegralInRange<int>(1, 80);
    for (int h = 0; h < count; ++h) {
        time += static_cast<uint32_t>(provider.ConsumeIntegralInRange<int32_t>(-200000, 200000));
        static const int32_t versions[] = {0x20000200, 0x20000400, 1, 0x20000600};
        const int32_t version =
            provider.ConsumeBool() ? provider.PickValueInArray(versions) : provider.ConsumeIntegral<int32_t>();
        const int algo = h < params.nRandomXHeight ? ALGO_SHA256D : GetVersionAlgo(version);
        uint32_t bits = GetNextWorkRequired(tip, nullptr, params, algo);
        if (provider.ConsumeBool()) {
            // Any target from 1 to the limit.
            arith_uint256 target = limit >> provider.ConsumeIntegralInRange<int>(0, 235);
            target -= provider.ConsumeIntegral<uint32_t>() % (target.GetLow64() | 1);
            if (target == 0) target = 1;
            bits = target.GetCompact();
        }
        tip = tree.Add(tip, time, version, bits);
        if (!genesis) genesis = tip;

        for (const int a : {-1, 0, 1, 2}) CheckTarget(GetNextWorkRequired(tip, nullptr, params, a), params);
        CheckTarget(CalculateASERT(tip, params), params);
        for (const int a : {ALGO_SHA256D, ALGO_RANDOMX}) {
            const CBlockIndex* last = GetLastBlockIndexForAlgoFast(tip, a);
            assert(!last || last->lastAlgo[a] == last);
        }
        tip->nChainWork = (tip->pprev ? tip->pprev->nChainWork : arith_uint256()) + GetBlockProof(*tip, params);
        (void)GetBlockProofEquivalentTime(*tip, *genesis, *tip, params);
        (void)GetBlockProofEquivalentTime(*genesis, *tip, *tip, params);
    }
}
