#include <key.h>
#include <script/sigcache.h>

#include "ecc_setup.h"

#include <benchmark/benchmark.h>

#include <vector>

// What a cached signature costs instead of its verification: the salted entry
// and a lookup under the shared lock.

namespace {

void SigCacheHitECDSA(benchmark::State& state)
{
    CSignatureCache cache;
    cache.setup(1 << 19);
    const CPubKey key(std::vector<unsigned char>(33, 0x02));
    const std::vector<unsigned char> der(71, 0x30);
    uint256 hash;
    hash.begin()[0] = 1;
    cache.Set(cache.ComputeEntryECDSA(hash, der, key));
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.Get(cache.ComputeEntryECDSA(hash, der, key), /*erase=*/false));
    }
}

void SigCacheHitSchnorr(benchmark::State& state)
{
    CSignatureCache cache;
    cache.setup(1 << 19);
    const XOnlyPubKey key(std::vector<unsigned char>(32, 0x02));
    const std::vector<unsigned char> sig(64, 0x11);
    uint256 hash;
    cache.Set(cache.ComputeEntrySchnorr(hash, sig, key));
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.Get(cache.ComputeEntrySchnorr(hash, sig, key), /*erase=*/false));
    }
}

// Setting up a cache of the default 16 MiB and giving it back: what start-up pays
// for each of its two caches before the first entry.
void CuckooCacheSetup16MiB(benchmark::State& state)
{
    for (auto _ : state) {
        CSignatureCache cache;
        benchmark::DoNotOptimize(cache.setup((16 << 20) / sizeof(uint256)));
    }
}

void SigCacheInsert(benchmark::State& state)
{
    CSignatureCache cache;
    cache.setup(1 << 19);
    uint256 entry;
    uint32_t n = 0;
    for (auto _ : state) {
        WriteLE32(entry.begin() + 4 * (n & 7), n * 2654435761u);
        ++n;
        cache.Set(entry);
    }
}

/** A signed digest and the checkers of block validation over an empty transaction. */
struct CheckerSetup {
    CPubKey pub;
    uint256 hash;
    std::vector<unsigned char> der;
    const CTransaction tx{CMutableTransaction()};
    const PrecomputedTransactionData txdata;

    CheckerSetup()
    {
        EnsureECC();
        CKey key;
        key.MakeNewKey(true);
        pub = key.GetPubKey();
        hash.begin()[0] = 7;
        key.Sign(hash, der);
    }
};

CheckerSetup& Checkers()
{
    static CheckerSetup setup;
    return setup;
}

/** A cached ECDSA check through the caching checker, next to the verification it saves. */
void CachingCheckerHitECDSA(benchmark::State& state)
{
    CheckerSetup& s = Checkers();
    signatureCache.setup(1 << 16);
    const CachingTransactionSignatureChecker checker(&s.tx, 0, 0, /*storeIn=*/true, s.txdata);
    if (!checker.VerifyECDSASignature(s.der, s.pub, s.hash)) state.SkipWithError("signature does not verify");
    for (auto _ : state) {
        benchmark::DoNotOptimize(checker.VerifyECDSASignature(s.der, s.pub, s.hash));
    }
}

void UncachedVerifyECDSA(benchmark::State& state)
{
    CheckerSetup& s = Checkers();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.pub.Verify(s.hash, s.der));
    }
}

} // namespace

BENCHMARK(CachingCheckerHitECDSA);
BENCHMARK(UncachedVerifyECDSA);
BENCHMARK(SigCacheHitECDSA);
BENCHMARK(CuckooCacheSetup16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(SigCacheHitSchnorr);
BENCHMARK(SigCacheInsert);
