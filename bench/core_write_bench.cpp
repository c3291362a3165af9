/*
 * Measures turning a block's transactions into JSON: a synthetic block is built once, then each
 * iteration converts every transaction with TxToUniv and writes the array out as text. Nothing is
 * validated, so the inputs and witnesses need only plausible shapes.
 */
#include <chainparams.h>
#include <chainparamsbase.h>
#include <core_io.h>
#include <script/standard.h>
#include <serialize.h>
#include <version.h>

#include <univalue.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

/** A block of n two-in, two-out transactions paying key hashes, with witnesses. */
CBlock WideBlock(size_t n)
{
    CBlock block;
    for (size_t i = 0; i < n; ++i) {
        CMutableTransaction tx;
        tx.nVersion = 2;
        for (uint32_t j = 0; j < 2; ++j) {
            // The decimal digits are parsed as hex, which still gives distinct txids: i = 4, j = 1
            // makes "10", read as 0x10.
            CTxIn in(COutPoint(uint256S(std::to_string(i * 2 + j + 1)), j));
            // Filler with the usual lengths of a DER signature and a compressed public key.
            in.scriptWitness.stack = {std::vector<unsigned char>(72, 0x30), std::vector<unsigned char>(33, 0x02)};
            tx.vin.push_back(in);
        }
        for (uint32_t j = 0; j < 2; ++j) {
            uint160 hash;
            *hash.begin() = static_cast<unsigned char>(i + j);
            tx.vout.emplace_back(1000 + static_cast<CAmount>(i), GetScriptForDestination(PKHash(hash)));
        }
        block.vTransactions.push_back(MakeTransactionRef(std::move(tx)));
    }
    return block;
}

} // namespace

// The transaction objects of a verbose block, written as JSON text.
static void TxToUnivBlock2000(benchmark::State& state)
{
    // Addresses in the JSON are encoded with the selected chain's prefixes, so this comes first.
    SelectParams(CBaseChainParams::REGTEST);
    const CBlock block = WideBlock(2000);
    size_t bytes = 0;
    for (auto _ : state) {
        UniValue txs(UniValue::VARR);
        for (const auto& tx : block.vTransactions) {
            UniValue obj(UniValue::VOBJ);
            TxToUniv(*tx, uint256(), false, obj, true);
            txs.push_back(obj);
        }
        const std::string text = txs.write();
        // The block is constant, so the last text's size stands for every iteration.
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(TxToUnivBlock2000)->Unit(benchmark::kMillisecond);
