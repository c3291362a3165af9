/*
 * Times two PSBT jobs: decoding a base64 text whose binary form is at least 1 MiB, and analysing a
 * transaction of 100 inputs. Both take their data from P2WPKHPSBT, built before the timed loop,
 * and the decoding case adds partial signatures to enlarge it. EnsureECC has to run first, because
 * the builder derives a public key.
 */
#include "ecc_setup.h"

#include <key.h>
#include <node/psbt.h>
#include <psbt.h>
#include <script/standard.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

/** A PSBT spending n P2WPKH outputs of one key, each input with its witness UTXO
 *  and key origin (the signer acts next). */
PartiallySignedTransaction P2WPKHPSBT(size_t n)
{
    const CPubKey pub = FixedKey(5).GetPubKey();
    const CScript script = GetScriptForDestination(WitnessV0KeyHash(pub));
    CMutableTransaction tx;
    tx.nVersion = 2;
    for (uint32_t i = 0; i < n; ++i) tx.vin.emplace_back(COutPoint(uint256::ONE, i));
    // Pays out the 100000 each input brings, less a fee of 10000, so 100 inputs give 9990000; the
    // amount must stay in step with witness_utxo below.
    tx.vout.emplace_back(static_cast<CAmount>(n) * 100000 - 10000, script);
    PartiallySignedTransaction psbt(tx);
    KeyOriginInfo origin;
    origin.path = {0x80000054u, 0x80000000u, 0x80000000u, 0, 0};
    for (PSBTInput& in : psbt.inputs) {
        in.witness_utxo = CTxOut(100000, script);
        in.zlp32_derivs[pub] = origin;
    }
    return psbt;
}

} // namespace

static void DecodeBase64PSBT1MiB(benchmark::State& state)
{
    EnsureECC();
    // With partial signatures beside the witness UTXOs and origins an input map
    // takes about 250 bytes: 5000 of them pass 1 MiB.
    PartiallySignedTransaction psbt = P2WPKHPSBT(5000);
    const CPubKey pub = FixedKey(5).GetPubKey();
    for (PSBTInput& in : psbt.inputs) in.partial_signatures[pub.GetID()] = {pub, std::vector<unsigned char>(72, 0x30)};
    CDataStream s(SER_NETWORK, PROTOCOL_VERSION);
    s << psbt;
    const std::string text = EncodeBase64(MakeUCharSpan(s));
    // The limit applies to the binary form, not the longer base64 text: 5000 inputs must average
    // about 210 bytes to reach 1048576.
    if (s.size() < (1u << 20)) state.SkipWithError("PSBT below 1 MiB");
    for (auto _ : state) {
        PartiallySignedTransaction decoded;
        std::string error;
        if (!DecodeBase64PSBT(decoded, text, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(DecodeBase64PSBT1MiB)->Unit(benchmark::kMillisecond);

static void AnalyzePSBT100P2WPKH(benchmark::State& state)
{
    EnsureECC();
    const PartiallySignedTransaction psbt = P2WPKHPSBT(100);
    for (auto _ : state) {
        const PSBTAnalysis analysis = AnalyzePSBT(psbt);
        // Inputs with a known UTXO and no signature leave the signer next; another answer means a
        // different path was timed.
        if (!analysis.estimated_vsize || analysis.next != PSBTRole::SIGNER) state.SkipWithError("unexpected analysis");
        benchmark::DoNotOptimize(analysis);
    }
}
BENCHMARK(AnalyzePSBT100P2WPKH)->Unit(benchmark::kMillisecond);
