/*
 * Times IsStandardTx() on one fixed transaction, built before the loop so that its construction
 * and hashing are not counted.
 */
#include <policy/feerate.h>
#include <policy/policy.h>
#include <policy/settings.h>
#include <primitives/transaction.h>
#include <script/script.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

/** The relay shape check of a typical payment: two witness key-hash inputs, a
 *  witness key-hash output and a change output. */
static void IsStandardTxTypical(benchmark::State& state)
{
    CMutableTransaction mtx;
    for (uint32_t i = 0; i < 2; ++i) {
        uint256 prev;
        // The two inputs spend different outpoints, with first hash bytes 1 and 2.
        prev.begin()[0] = static_cast<unsigned char>(i + 1);
        mtx.vin.emplace_back(COutPoint(prev, i));
        // Filler with the sizes of a DER signature and a compressed public key; the check looks at
        // shape and verifies no signature.
        mtx.vin.back().scriptWitness.stack = {std::vector<unsigned char>(72, 0x30), std::vector<unsigned char>(33, 0x02)};
    }
    mtx.vout.emplace_back(250'000, CScript() << OP_0 << std::vector<unsigned char>(20, 0x11));
    mtx.vout.emplace_back(1'234'567, CScript() << OP_0 << std::vector<unsigned char>(20, 0x22));
    const CTransaction tx(mtx);
    std::string reason;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsStandardTx(tx, fIsBareMultisigStd, dustRelayFee, reason));
    }
}
BENCHMARK(IsStandardTxTypical);
