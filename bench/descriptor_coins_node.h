// A node and a descriptor wallet that hold the same confirmed coins, for the
// wallet listing and funding benchmarks: the node's own listing of those coins
// (scantxoutset over the wallet's descriptors) is the floor they are measured
// against, in the same run.

#ifndef ZELNO_BENCH_DESCRIPTOR_COINS_NODE_H
#define ZELNO_BENCH_DESCRIPTOR_COINS_NODE_H

#include <coins.h>
#include <node/blockstorage.h>
#include <outputtype.h>
#include <rpc/blockchain.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/descriptor.h>
#include <sync.h>
#include <txdb.h>
#include <univalue.h>
#include <util/translation.h>
#include <validation.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "header_chain_node.h"
#include "storage_env.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

/** Wall-clock and process CPU seconds of a piece of work (on a shared machine
 *  the CPU figure is the steadier one). */
struct Took {
    double wall{0};
    double cpu{0};

    template <typename F>
    static Took Of(F&& work)
    {
        const auto wall_start = std::chrono::steady_clock::now();
        const std::clock_t cpu_start = std::clock();
        work();
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count(),
                static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
    }
    Took& operator+=(const Took& o)
    {
        wall += o.wall;
        cpu += o.cpu;
        return *this;
    }
};

/** Sets the counters of a benchmark measured against floor: scan_ms, the floor's
 *  wall time, and x_scan and x_scan_cpu, the mean iteration over the floor. */
inline void ReportAgainstFloor(benchmark::State& state, const Took& spent, const Took& floor)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["scan_ms"] = floor.wall * 1e3;
    state.counters["x_scan"] = spent.wall / n / floor.wall;
    state.counters["x_scan_cpu"] = spent.cpu / n / floor.cpu;
}

/** A regtest node on a header chain whose coins database holds count coins, and a
 *  descriptor wallet of the default kind (default key pool, synced SQLite file)
 *  registered for the wallet commands, to whose receiving descriptors (legacy,
 *  p2sh-segwit, bech32 in turn, each position used once) those coins pay, each in
 *  a transaction of its own confirmed at the tip. Amounts vary from 0.01 to 1 ZLN. */
class DescriptorCoinsNode
{
    static constexpr int SCAN_CHUNK{100};

public:
    explicit DescriptorCoinsNode(int count) : m_count(count)
    {
        EnsureECC();
        pblocktree = std::make_unique<CBlockTreeDB>(1 << 16, /*fMemory=*/true, /*fWipe=*/true);
        {
            LOCK(cs_main);
            {
                // The scan flushes the chain state, block files included.
                LOCK(node::cs_LastBlockFile);
                node::vinfoBlockFile.assign(1, CBlockFileInfo());
            }
            CChainState& chainstate = m_node.node.chainman->ActiveChainstate();
            chainstate.InitCoinsDB(1 << 20, /*in_memory=*/true, /*should_wipe=*/false);
            chainstate.InitCoinsCache(size_t{64} << 20);
            chainstate.CoinsTip().SetBestBlock(m_node.tip->GetBlockHash());
        }
        RegisterBlockchainRPCCommands(m_table);
        if (RPCIsInWarmup(nullptr)) SetRPCWarmupFinished();

        m_dir = MakeTempDir("zelno_bench_desccoins_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(m_dir) / "w", wallet::DatabaseOptions{}, status, error);
        wallet = std::make_shared<wallet::CWallet>(m_node.chain.get(), "desccoins", std::move(db));
        LOCK(wallet->m_wallet_lock);
        wallet->AddWalletFlags(wallet::WALLET_FLAG_DESCRIPTORS);
        wallet->SetupDescriptorScriptPubKeyMans();

        const std::vector<OutputType> types{OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32};
        std::vector<std::vector<CScript>> scripts(types.size());
        for (size_t t = 0; t < types.size(); ++t) {
            auto* man = dynamic_cast<wallet::DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(types[t], false));
            const int positions = (count + static_cast<int>(types.size()) - 1 - static_cast<int>(t)) /
                                  static_cast<int>(types.size());
            man->TopUp(static_cast<unsigned int>(positions));
            const wallet::WalletDescriptor desc = man->GetWalletDescriptor();
            for (int i = 0; i < positions; ++i) {
                std::vector<CScript> out;
                FlatSigningProvider unused;
                desc.descriptor->ExpandFromCache(i, desc.cache, out, unused);
                scripts[t].push_back(out.at(0));
            }
            std::string text;
            man->GetDescriptorString(text);
            // In ranges of SCAN_CHUNK positions: the scan gathers each object's
            // keys by copying them again per position, which grows with the square
            // of the range.
            for (int first = 0; first < positions; first += SCAN_CHUNK) {
                const int last = std::min(first + SCAN_CHUNK, positions) - 1;
                m_scan_objects.push_back("{\"desc\":\"" + text + "\",\"range\":[" + std::to_string(first) + "," +
                                         std::to_string(last) + "]}");
            }
        }

        LOCK(cs_main);
        CCoinsViewCache& tip = m_node.node.chainman->ActiveChainstate().CoinsTip();
        for (int i = 0; i < count; ++i) {
            CMutableTransaction mtx;
            mtx.vin.emplace_back(COutPoint(uint256::ONE, static_cast<uint32_t>(i)));
            mtx.vout.emplace_back(COIN / 100 * (1 + i % 100), scripts[i % types.size()][i / types.size()]);
            const CTransactionRef tx = MakeTransactionRef(mtx);
            wallet->LoadToWallet(tx->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
                wtx.SetTx(tx);
                wtx.order_pos = i;
                wtx.m_confirm = wallet::CWalletTx::Confirmation{wallet::CWalletTx::CONFIRMED, m_node.tip->nHeight,
                                                                m_node.tip->GetBlockHash(), 0};
                return true;
            });
            tip.AddCoin(COutPoint(tx->GetHash(), 0), Coin(tx->vout[0], m_node.tip->nHeight, false), false);
        }
        tip.Flush();
        wallet->SetLastBlockProcessed(m_node.tip->nHeight, m_node.tip->GetBlockHash());
        wallet::AddWallet(wallet);
    }
    ~DescriptorCoinsNode()
    {
        wallet::RemoveWallet(wallet, std::nullopt);
        wallet.reset();
        m_node.node.chainman.reset();
        pblocktree.reset();
        {
            LOCK(node::cs_LastBlockFile);
            node::vinfoBlockFile.clear();
            node::setDirtyFileInfo.clear();
        }
        boost::system::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    bool ok() const { return m_env.ok() && !m_dir.empty(); }

    /** The node's listing of the wallet's coins: scantxoutset over the wallet's
     *  receiving descriptors, each over the positions its coins use. Throws when
     *  it finds other than every coin. */
    UniValue ScanCoins()
    {
        std::string objects;
        for (const std::string& o : m_scan_objects) objects += (objects.empty() ? "" : ",") + o;
        JSONRPCRequest request;
        request.method = "scantxoutset";
        request.params.read("[\"start\", [" + objects + "]]");
        request.context = &m_node.node;
        UniValue found = m_table.execute(request);
        if (found["unspents"].size() != static_cast<size_t>(m_count)) throw std::runtime_error("scan missed coins");
        return found;
    }

    /** The fastest of three ScanCoins: the floor. */
    Took ScanFloor()
    {
        Took best;
        for (int i = 0; i < 3; ++i) {
            const Took took = Took::Of([&] { ScanCoins(); });
            best.wall = i == 0 ? took.wall : std::min(best.wall, took.wall);
            best.cpu = i == 0 ? took.cpu : std::min(best.cpu, took.cpu);
        }
        return best;
    }

    std::shared_ptr<wallet::CWallet> wallet;

private:
    StorageEnv m_env;
    HeaderChainNode m_node{10};
    CRPCTable m_table;
    std::string m_dir;
    std::vector<std::string> m_scan_objects;
    int m_count;
};

} // namespace bench

#endif // ZELNO_BENCH_DESCRIPTOR_COINS_NODE_H
