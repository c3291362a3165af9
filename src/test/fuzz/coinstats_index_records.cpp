// A coin statistics index over damaged storage: the genesis block's height record
// with an arbitrary value, maybe a hash record, maybe a locator, and an arbitrary
// stored MuHash state. Looking the block up and starting the index may fail but
// must not crash; an index that starts reports the genesis block.
#include <chain.h>
#include <chainparams.h>
#include <dbwrapper.h>
#include <index/coinstatsindex.h>
#include <node/coinstats.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <scheduler.h>
#include <txdb.h>
#include <util/args.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <vector>

namespace {

CChainState* g_chainstate = nullptr;

void Initialize()
{
    fuzz_node::SetUpNode();
    // The index registers with the dispatcher, which needs a scheduler (never
    // serviced: no event is raised here).
    static CScheduler scheduler;
    GetMainSignals().RegisterBackgroundSignalScheduler(scheduler);
    g_chainstate = &fuzz_node::GenesisChainstate();
}

} // namespace

FUZZ_TARGET_INIT(coinstats_index_records, Initialize)
{
    FuzzedDataProvider provider(buffer);
    const CBlockIndex* genesis = WITH_LOCK(cs_main, return g_chainstate->m_chain.Genesis());
    const uint256 genesis_hash = genesis->GetBlockHash();
    const fs::path dir = gArgs.GetDataDir() / "indexes" / "coinstats";

    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        CDBWrapper db(dir / "db", 1 << 16, false, true);
        std::vector<unsigned char> value;
        if (provider.ConsumeBool()) value.insert(value.end(), genesis_hash.begin(), genesis_hash.end());
        const std::vector<unsigned char> rest = provider.ConsumeRandomLengthBytes(200);
        value.insert(value.end(), rest.begin(), rest.end());
        db.Write(std::make_pair(uint8_t{'t'}, fuzz_node::RawBytes{{0, 0, 0, 0}}), fuzz_node::RawBytes{value});
        if (provider.ConsumeBool()) {
            db.Write(std::make_pair(uint8_t{'s'}, genesis_hash), fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(160)});
        }
        if (provider.ConsumeBool()) db.Write(uint8_t{'M'}, fuzz_node::RawBytes{provider.ConsumeRandomLengthBytes(800)});
        if (provider.ConsumeBool()) db.Write(uint8_t{'B'}, CBlockLocator({genesis_hash}));
    }

    CoinStatsIndex index(0, false, false);
    CCoinsStats stats(CoinStatsHashKind::KIND_MUHASH);
    (void)index.LookUpStats(genesis, stats);
    if (index.Start(*g_chainstate)) {
        index.Interrupt();
        index.Stop();
        assert(index.GetSummary().best_block_height == 0);
    } else {
        index.Stop();
    }
}
