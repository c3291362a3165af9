#include <chain.h>
#include <coins.h>
#include <core_io.h>
#include <key_io.h>
#include <node/context.h>
#include <primitives/transaction.h>
#include <rpc/rawtransaction.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/sigcache.h>
#include <script/standard.h>
#include <util/strencodings.h>
#include <sync.h>
#include <txdb.h>
#include <txmempool.h>
#include <validation.h>

#include <test/lib_node/chain_builder.h>

#include "ecc_setup.h"
#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

// Whole acceptance attempts into the mempool, scripts included: witness key-hash
// spends of confirmed coins, alone and in chains of 25. Every iteration signs new
// transactions so that no signature or script cache entry helps.

namespace {

constexpr int TRANSACTIONS = 1000;
constexpr CAmount FEE = 50'000;

/** A regtest chain state on the genesis block whose coins tip is handed fresh
 *  witness key-hash coins as the transactions need them. */
class AcceptEnv
{
public:
    AcceptEnv()
    {
        LOCK(cs_main);
        pblocktree = std::make_unique<CBlockTreeDB>(1 << 20, /*fMemory=*/true, /*fWipe=*/false);
        m_chainman = std::make_unique<ChainstateManager>();
        m_chainstate = &m_chainman->InitializeChainstate(nullptr, nullptr);
        m_chainstate->InitCoinsDB(1 << 20, /*in_memory=*/true, /*should_wipe=*/false);
        m_chainstate->InitCoinsCache(512 << 20);
        const CChainParams& params = Params();
        CBlockIndex* genesis = m_chainman->m_blockman.AddToBlockIndex(params.GenesisBlock(), params.GetConsensus());
        m_chainstate->m_chain.SetTip(genesis);
        m_chainstate->CoinsTip().SetBestBlock(genesis->GetBlockHash());
    }

    /** chains chains of length signed transactions each, parents first; each chain
     *  starts from a coin new to the coins tip. */
    std::vector<CTransactionRef> MakeChains(int chains, int length)
    {
        LOCK(cs_main);
        std::vector<CTransactionRef> txs;
        const CScript script = m_keys.ScriptFor(test::SpendKind::P2WPKH);
        for (int c = 0; c < chains; ++c) {
            uint256 txid;
            const uint64_t n = m_next_coin++;
            for (int b = 0; b < 8; ++b) txid.begin()[b] = static_cast<unsigned char>(n >> (8 * b));
            test::Spendable coin{COutPoint(txid, 0), CTxOut(10 * COIN, script), test::SpendKind::P2WPKH};
            m_chainstate->CoinsTip().AddCoin(coin.outpoint, Coin(coin.txout, 0, false), false);
            for (int i = 0; i < length; ++i) {
                CMutableTransaction tx = test::MakeSpend({coin}, {CTxOut(coin.txout.nValue - FEE, script)});
                m_keys.Sign(tx, {coin});
                txs.push_back(MakeTransactionRef(std::move(tx)));
                coin = test::OutputOf(*txs.back(), 0, test::SpendKind::P2WPKH);
            }
        }
        return txs;
    }

    /** Accepts every transaction, in order, into a fresh pool per iteration; a
     *  refusal ends the run with its reason. Only the attempts are timed. */
    void AcceptAll(benchmark::State& state, int chains, int length)
    {
        for (auto _ : state) {
            state.PauseTiming();
            const std::vector<CTransactionRef> txs = MakeChains(chains, length);
            auto pool = std::make_unique<CTxMemPool>(nullptr, 0);
            state.ResumeTiming();
            {
                LOCK(cs_main);
                for (const CTransactionRef& tx : txs) {
                    const MempoolAcceptResult result = AcceptToMemoryPool(*m_chainstate, *pool, tx, false, false);
                    if (result.m_outcome != MempoolAcceptResult::ResultType::ACCEPTED) {
                        state.SkipWithError(result.m_state.ToString().c_str());
                        break;
                    }
                }
            }
            state.PauseTiming();
            pool.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * chains * length);
    }

    /** A raw-transaction command over this chain state and an empty pool. */
    UniValue Rpc(const std::string& method, const UniValue& params)
    {
        static CRPCTable table;
        static const bool registered = [] {
            RegisterRawTransactionRPCCommands(table);
            // Ends the warm-up unless another benchmark of the process has.
            if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();
            return true;
        }();
        (void)registered;
        node::NodeContext node;
        node.chainman.reset(m_chainman.get());
        node.mempool = std::make_unique<CTxMemPool>(nullptr, 0);
        struct Release {
            node::NodeContext& n;
            ~Release() { (void)n.chainman.release(); }
        } release{node};
        JSONRPCRequest req;
        req.method = method;
        req.params = params;
        req.context = &node;
        return table.execute(req);
    }

    /** testmempoolaccept of one chain of 25 new transactions per iteration;
     *  only the call is timed. */
    void TestAcceptPackage(benchmark::State& state)
    {
        for (auto _ : state) {
            state.PauseTiming();
            UniValue hexes(UniValue::VARR);
            for (const CTransactionRef& tx : MakeChains(1, 25)) hexes.push_back(EncodeHexTx(*tx));
            UniValue params(UniValue::VARR);
            params.push_back(hexes);
            state.ResumeTiming();
            const UniValue result = Rpc("testmempoolaccept", params);
            if (!find_value(result[24], "allowed").isTrue()) {
                state.SkipWithError(result[24].write().c_str());
                break;
            }
        }
    }

    /** signrawtransactionwithkey of 100 witness key-hash inputs whose previous
     *  outputs the call names. */
    void SignHundredInputs(benchmark::State& state)
    {
        const CScript script = m_keys.ScriptFor(test::SpendKind::P2WPKH);
        CMutableTransaction tx;
        UniValue prevtxs(UniValue::VARR);
        for (uint32_t i = 0; i < 100; ++i) {
            tx.vin.emplace_back(COutPoint(uint256::ONE, i));
            UniValue prev(UniValue::VOBJ);
            prev.pushKV("txid", uint256::ONE.GetHex());
            prev.pushKV("vout", uint64_t(i));
            prev.pushKV("scriptPubKey", HexStr(script));
            prev.pushKV("amount", ValueFromAmount(100'000));
            prevtxs.push_back(prev);
        }
        tx.vout.emplace_back(99 * 100'000, script);
        UniValue params(UniValue::VARR);
        params.push_back(EncodeHexTx(CTransaction(tx)));
        UniValue keys(UniValue::VARR);
        keys.push_back(EncodeSecret(m_keys.Key()));
        params.push_back(keys);
        params.push_back(prevtxs);
        for (auto _ : state) {
            const UniValue result = Rpc("signrawtransactionwithkey", params);
            if (!find_value(result, "complete").isTrue()) {
                state.SkipWithError(result.write().c_str());
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * 100);
    }

private:
    /** First: the keys need the signing context. */
    const bool m_ready{(EnsureECC(), InitSignatureCache(), InitScriptExecutionCache(), true)};
    test::TestKeys m_keys;
    std::unique_ptr<ChainstateManager> m_chainman;
    CChainState* m_chainstate{nullptr};
    uint64_t m_next_coin{1};
};

AcceptEnv& Setup()
{
    static bench::StorageEnv env;
    static AcceptEnv accept;
    return accept;
}

} // namespace

// 1,000 spends of confirmed coins; items per second is transactions per second.
static void AcceptToMemoryPoolIndependent(benchmark::State& state)
{
    Setup().AcceptAll(state, TRANSACTIONS, 1);
}
BENCHMARK(AcceptToMemoryPoolIndependent)->Unit(benchmark::kMillisecond);

// 40 chains of 25, each transaction spending its parent in the pool: the ancestor
// walk and the limits at their deepest.
static void AcceptToMemoryPoolChainsOf25(benchmark::State& state)
{
    Setup().AcceptAll(state, TRANSACTIONS / 25, 25);
}
BENCHMARK(AcceptToMemoryPoolChainsOf25)->Unit(benchmark::kMillisecond);

// testmempoolaccept of a 25-transaction package (one chain) over RPC.
static void TestMempoolAcceptPackageOf25(benchmark::State& state)
{
    Setup().TestAcceptPackage(state);
}
BENCHMARK(TestMempoolAcceptPackageOf25)->Unit(benchmark::kMillisecond);

// signrawtransactionwithkey of 100 witness key-hash inputs; items per second is
// inputs per second.
static void SignRawTransactionWithKey100P2WPKH(benchmark::State& state)
{
    Setup().SignHundredInputs(state);
}
BENCHMARK(SignRawTransactionWithKey100P2WPKH)->Unit(benchmark::kMillisecond);
