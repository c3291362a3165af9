/*
 * Times address decoding and transaction signing with keys made by FixedKey. Both signing
 * benchmarks fill a FlatSigningProvider by hand and take the unsigned transaction and the coins it
 * spends from SpendOf. Signing writes into the transaction it is given, so every iteration signs a
 * fresh copy, and the copy is part of the measured time.
 */
#include "ecc_setup.h"

#include <chainparams.h>
#include <coins.h>
#include <key.h>
#include <key_io.h>
#include <primitives/transaction.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A spend of n coins locked by script, each worth 1 coin.
CMutableTransaction SpendOf(size_t n, const CScript& script, std::map<COutPoint, Coin>& coins)
{
    CMutableTransaction tx;
    tx.nVersion = 2;
    for (uint32_t i = 0; i < n; ++i) {
        // The prevouts share one txid and differ only by index, so 100 inputs give 100 distinct
        // keys in coins.
        const COutPoint prevout(uint256::ONE, i);
        tx.vin.emplace_back(prevout);
        coins.emplace(prevout, Coin(CTxOut(100000000, script), 1, false));
    }
    // Leaves 10,000 units as the fee: one input of 100,000,000 pays out 99,990,000. n must be at
    // least 1.
    tx.vout.emplace_back(n * 100000000 - 10000, script);
    return tx;
}

} // namespace

static void DecodeBech32mDestination(benchmark::State& state)
{
    EnsureECC();
    SelectParams("main");
    const CKey key = FixedKey(7);
    // Skips the prefix byte of the serialized public key and takes the 32-byte x coordinate.
    const XOnlyPubKey xonly(Span<const unsigned char>(key.GetPubKey().begin() + 1, 32));
    const std::string text = EncodeDestination(WitnessV1Taproot(xonly));
    for (auto _ : state) {
        CTxDestination dest = DecodeDestination(text);
        benchmark::DoNotOptimize(dest);
    }
}
BENCHMARK(DecodeBech32mDestination)->Unit(benchmark::kNanosecond);

static void SignTransaction100P2WPKH(benchmark::State& state)
{
    EnsureECC();
    const CKey key = FixedKey(9);
    FlatSigningProvider provider;
    provider.keys[key.GetPubKey().GetID()] = key;
    // The script holds only the key's hash, so the signer looks up the public key for the witness
    // by that ID.
    provider.pubkeys[key.GetPubKey().GetID()] = key.GetPubKey();
    std::map<COutPoint, Coin> coins;
    const CMutableTransaction unsigned_tx =
        SpendOf(100, GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey())), coins);
    for (auto _ : state) {
        CMutableTransaction tx = unsigned_tx;
        std::map<int, std::string> errors;
        if (!SignTransaction(tx, &provider, coins, SIGHASH_ALL, errors)) state.SkipWithError("signing failed");
    }
    // The 100.0 must match the input count given to SpendOf.
    state.counters["inputs/s"] = benchmark::Counter(100.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(SignTransaction100P2WPKH)->Unit(benchmark::kMillisecond);

static void SignTransactionTaprootKeyPath(benchmark::State& state)
{
    EnsureECC();
    const CKey key = FixedKey(11);
    FlatSigningProvider provider;
    provider.keys[key.GetPubKey().GetID()] = key;
    const XOnlyPubKey internal(Span<const unsigned char>(key.GetPubKey().begin() + 1, 32));
    TaprootBuilder builder;
    builder.Finalize(internal);
    // Must follow Finalize, which computes the output key. No leaves were added, so only the key
    // path can spend.
    provider.taproot_outputs[builder.GetOutput()] = builder.GetSpendData();
    std::map<COutPoint, Coin> coins;
    const CMutableTransaction unsigned_tx = SpendOf(1, GetScriptForDestination(builder.GetOutput()), coins);
    for (auto _ : state) {
        CMutableTransaction tx = unsigned_tx;
        std::map<int, std::string> errors;
        if (!SignTransaction(tx, &provider, coins, SIGHASH_DEFAULT, errors)) state.SkipWithError("signing failed");
    }
}
BENCHMARK(SignTransactionTaprootKeyPath)->Unit(benchmark::kMicrosecond);
