#include <chain.h>
#include <chainparams.h>
#include <node/blockstorage.h>
#include <pow.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <version.h>

#include <benchmark/benchmark.h>

#include "storage_env.h"

#include <vector>

namespace {

/** A block of about 1 MB: 2,800 transactions of two inputs and two outputs, its
 *  nonce set so that it meets its target. */
CBlock BigBlock(const Consensus::Params& params)
{
    CBlock block;
    block.nVersion = 0x20000200;
    block.nTime = 1'600'000'000;
    block.nBits = 0x207fffff;
    const std::vector<unsigned char> script_sig(107, 0x30), script(25, 0x76);
    for (uint32_t i = 0; i < 2800; ++i) {
        CMutableTransaction tx;
        for (uint32_t j = 0; j < 2; ++j) {
            tx.vin.emplace_back(uint256(std::vector<unsigned char>(32, static_cast<unsigned char>(i + j))), j);
            tx.vin.back().scriptSig = CScript(script_sig.begin(), script_sig.end());
        }
        for (uint32_t j = 0; j < 2; ++j) tx.vout.emplace_back(1000 + i, CScript(script.begin(), script.end()));
        block.vTransactions.push_back(MakeTransactionRef(std::move(tx)));
    }
    while (!CheckProofOfWork(block.GetHash(), block.nBits, params)) ++block.nNonce;
    return block;
}

} // namespace

// A block read back from its file, decoded and its proof of work checked, as block
// relay and the indexes do; and the same record as raw bytes, as served to peers.
static void ReadBlockFromDisk1MB(benchmark::State& state)
{
    bench::StorageEnv env;
    if (!env.ok()) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    const Consensus::Params& params = Params().GetConsensus();
    const CBlock block = BigBlock(params);
    CChain chain;
    FlatFilePos pos;
    {
        LOCK(node::cs_LastBlockFile);
        node::vinfoBlockFile.resize(1);
        pos = node::SaveBlockToDisk(block, 1, chain, Params(), nullptr);
    }
    node::FlushBlockFile(false, false);
    const bool raw = state.range(0) == 1;
    for (auto _ : state) {
        bool ok;
        if (raw) {
            std::vector<uint8_t> bytes;
            ok = node::ReadRawBlockFromDisk(bytes, pos, Params().MessageStart());
        } else {
            CBlock read;
            ok = node::ReadBlockFromDisk(read, pos, params);
        }
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * SerializedSize(block, CLIENT_VERSION));
    LOCK(node::cs_LastBlockFile);
    node::vinfoBlockFile.clear();
    node::setDirtyFileInfo.clear();
}
BENCHMARK(ReadBlockFromDisk1MB)->ArgName("raw")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
