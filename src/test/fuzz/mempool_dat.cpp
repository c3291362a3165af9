// Arbitrary bytes as "mempool.dat", loaded into a fresh pool on a regtest chain
// state of the genesis block alone. Raw bytes rarely pass the version, so most
// inputs build a file from chosen fields: records of transactions with any entry
// time and fee delta, the remaining deltas and the unbroadcast txids, sometimes cut
// short. The load may refuse the file but must not crash; a well-formed file
// loads, and its deltas are then in force.
#include <chainparams.h>
#include <clientversion.h>
#include <consensus/amount.h>
#include <node/mempool_persist.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <serialize.h>
#include <shutdown.h>
#include <streams.h>
#include <txdb.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/node_setup.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

CChainState* g_chainstate = nullptr;

void Initialize()
{
    fuzz_node::SetUpNode();
    // Kept for the process: every input loads against the same chain state.
    g_chainstate = &fuzz_node::GenesisChainstate();
}

CAmount AnyDelta(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return 0;
    case 1: return provider.ConsumeIntegralInRange<CAmount>(-COIN, COIN);
    case 2: return provider.ConsumeIntegralInRange<CAmount>(-MAX_MONEY, MAX_MONEY);
    default: return provider.ConsumeIntegral<CAmount>();
    }
}

/** A file of chosen fields; well_formed tells whether it is complete and every
 *  txid's total delta stays within the money supply. totals gets those totals. */
Bytes BuiltFile(FuzzedDataProvider& provider, bool& well_formed, std::map<uint256, CAmount>& totals)
{
    Bytes out;
    CVectorWriter w(SER_STORAGE, CLIENT_VERSION, out, 0);
    const uint64_t version = provider.ConsumeIntegralInRange<int>(0, 15) == 0 ? provider.ConsumeIntegral<uint64_t>() : 1;
    well_formed = version == MEMPOOL_DUMP_VERSION;
    const uint64_t count = provider.ConsumeIntegralInRange<uint64_t>(0, 6);
    w << version << count;

    const auto add = [&](const uint256& txid, CAmount delta) {
        if (!well_formed) return;
        const CAmount before = totals[txid];
        if (delta < -MAX_MONEY || delta > MAX_MONEY || before + delta < -MAX_MONEY || before + delta > MAX_MONEY) {
            well_formed = false;
        } else {
            totals[txid] = before + delta;
        }
    };
    std::vector<uint256> txids;
    const int64_t now = GetTime();
    for (uint64_t i = 0; i < count; ++i) {
        CMutableTransaction tx;
        tx.nVersion = 2;
        const uint256 spent_txid = txids.empty() || provider.ConsumeBool() ? uint256::ONE : txids.back();
        tx.vin.emplace_back(COutPoint(spent_txid, provider.ConsumeIntegralInRange<uint32_t>(0, 2)));
        tx.vout.emplace_back(provider.ConsumeIntegralInRange<CAmount>(0, 2 * COIN), CScript() << OP_1);
        if (provider.ConsumeBool()) tx.vin[0].scriptWitness.stack.push_back(provider.ConsumeRandomLengthBytes(40));
        const CTransaction done(tx);
        // Entry times now, past the expiry, or anything.
        const int64_t time = provider.ConsumeIntegralInRange<int>(0, 2) == 0 ? provider.ConsumeIntegral<int64_t>()
                                                                            : now - provider.ConsumeIntegralInRange<int64_t>(0, 2'000'000);
        const CAmount delta = AnyDelta(provider);
        w << done << time << delta;
        if (delta != 0) add(done.GetHash(), delta);
        txids.push_back(done.GetHash());
    }

    std::map<uint256, CAmount> deltas;
    for (int i = provider.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) {
        const uint256 txid = !txids.empty() && provider.ConsumeBool() ? txids[provider.ConsumeIntegralInRange<size_t>(0, txids.size() - 1)]
                                                                    : uint256::ONE;
        deltas[txid] = AnyDelta(provider);
    }
    for (const auto& [txid, delta] : deltas) add(txid, delta);
    std::set<uint256> unbroadcast(txids.begin(), txids.end());
    w << deltas << unbroadcast;

    if (provider.ConsumeIntegralInRange<int>(0, 7) == 0 && !out.empty()) {
        out.resize(provider.ConsumeIntegralInRange<size_t>(0, out.size() - 1));
        well_formed = false;
    }
    return out;
}

} // namespace

FUZZ_TARGET_INIT(mempool_dat, Initialize)
{
    FuzzedDataProvider provider(buffer);
    bool well_formed = false;
    std::map<uint256, CAmount> totals;
    Bytes file;
    if (provider.ConsumeIntegralInRange<int>(0, 3) == 0) {
        file = provider.ConsumeRemainingBytes();
    } else {
        file = BuiltFile(provider, well_formed, totals);
    }

    AbortShutdown();
    CTxMemPool pool(/*estimator=*/nullptr, /*check_ratio=*/1);
    const bool loaded = LoadMempool(pool, *g_chainstate, [&file](const fs::path&, const char* mode) -> std::FILE* {
        assert(std::string(mode) == "rb");
        return fuzz_node::MemoryFile(file);
    });
    if (well_formed) assert(loaded);
    // No coin of this chain can be spent: nothing enters, only deltas stay.
    assert(pool.size() == 0);
    if (loaded && well_formed) {
        LOCK(pool.cs_pool);
        for (const auto& [txid, total] : totals) {
            CAmount applied = 0;
            pool.ApplyDelta(txid, applied);
            assert(applied == total);
        }
    }
}
