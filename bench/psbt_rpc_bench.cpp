#include "ecc_setup.h"

#include <chainparams.h>
#include <merkleblock.h>
#include <primitives/block.h>
#include <psbt.h>
#include <rpc/psbt_rpc.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/standard.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <benchmark/benchmark.h>

#include <set>
#include <string>

namespace {

CRPCTable& Table()
{
    static CRPCTable table;
    static const bool registered = [] {
        RegisterPSBTRPCCommands(table);
        // Ends the warm-up unless another benchmark of the process has.
        if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
        return true;
    }();
    (void)registered;
    return table;
}

/** 100 inputs spending witness key-hash outputs of known value, one output. */
std::string HundredInputPSBT()
{
    EnsureECC(); // the key's public half, before RunCommand takes the context
    const CKey key = FixedKey(7);
    const CScript spk = GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey()));
    CMutableTransaction tx;
    for (uint32_t i = 0; i < 100; ++i) tx.vin.emplace_back(COutPoint(uint256::ONE, i));
    tx.vout.emplace_back(99 * 100000, spk);
    PartiallySignedTransaction psbt(tx);
    for (PSBTInput& in : psbt.inputs) in.witness_utxo = CTxOut(100000, spk);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    psbt.Serialize(ss);
    return EncodeBase64(MakeUCharSpan(ss));
}

void RunCommand(benchmark::State& state, const std::string& method, const std::string& arg)
{
    EnsureECC();
    SelectParams("regtest");
    CRPCTable& table = Table();
    JSONRPCRequest req;
    req.method = method;
    req.params = UniValue(UniValue::VARR);
    req.params.push_back(arg);
    for (auto _ : state) benchmark::DoNotOptimize(table.execute(req));
}

} // namespace

static void DecodePSBT100Inputs(benchmark::State& state) { RunCommand(state, "decodepsbt", HundredInputPSBT()); }
static void AnalyzePSBT100Inputs(benchmark::State& state) { RunCommand(state, "analyzepsbt", HundredInputPSBT()); }

// A proof over one transaction of a 2,000-transaction block, checked without a
// chain: the root check alone (a mismatching header returns before any lookup).
static void VerifyTxOutProofTree2000(benchmark::State& state)
{
    CBlock block;
    for (uint32_t i = 0; i < 2000; ++i) {
        CMutableTransaction tx;
        tx.vin.emplace_back(COutPoint(uint256::ONE, i));
        tx.vout.emplace_back(1, CScript());
        block.vTransactions.push_back(MakeTransactionRef(tx));
    }
    const std::set<uint256> txids{block.vTransactions[1234]->GetHash()};
    CMerkleBlock proof(block, txids);
    proof.header.hashMerkleRoot = uint256::ONE; // no chain behind the benchmark
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
    ss << proof;
    RunCommand(state, "verifytxoutproof", HexStr(MakeUCharSpan(ss)));
}

BENCHMARK(DecodePSBT100Inputs)->Unit(benchmark::kMillisecond);
BENCHMARK(AnalyzePSBT100Inputs)->Unit(benchmark::kMillisecond);
BENCHMARK(VerifyTxOutProofTree2000)->Unit(benchmark::kMicrosecond);
