#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <coins.h>
#include <consensus/contextual_check.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <pow.h>
#include <primitives/block.h>
#include <util/args.h>
#include <util/settings.h>
#include <validation.h>

#include <test/lib/network_params.h>
#include <test/lib_node/chain_builder.h>

#include "genesis_chainstate.h"
#include "randomx_regtest.h"
#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// RandomX work as the node checks it: 64 headers spread over 1, 4 and 8 long-lived
// threads, with the process's peak memory; and what a block read from disk and a
// block connection cost once the block's RandomX work was checked before.

namespace {

constexpr int HEADERS = 64;

/** A field of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 when unreadable. */
double StatusMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field + ":") {
            double kib = 0;
            status >> kib;
            return kib / 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

/** Lowers the process's peak resident size to its present size, so that VmHWM
 *  reports the peak of what follows. */
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/** Threads that live for a whole benchmark, as the node's checking threads do,
 *  and run one job each per round. */
class Workers
{
public:
    explicit Workers(int n)
    {
        for (int i = 0; i < n; ++i) m_threads.emplace_back([this, i] { Loop(i); });
    }
    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_start.notify_all();
        for (auto& t : m_threads) t.join();
    }

    /** Runs job(thread number) on every thread and waits for all of them. */
    void Round(std::function<void(int)> job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_pending = static_cast<int>(m_threads.size());
        ++m_round;
        m_start.notify_all();
        m_done.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void Loop(int i)
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_start.wait(lock, [&] { return m_stop || m_round != seen; });
            if (m_stop) return;
            seen = m_round;
            const auto job = m_job;
            lock.unlock();
            job(i);
            lock.lock();
            if (--m_pending == 0) m_done.notify_one();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_start, m_done;
    std::function<void(int)> m_job;
    uint64_t m_round{0};
    int m_pending{0};
    bool m_stop{false};
};

/** A RandomX header with nonce on the regtest genesis block, which is its seed. */
CBlockHeader CheckedHeader(uint32_t nonce)
{
    CBlockHeader header;
    header.nVersion = 0x20000400;
    header.hashPrevBlock = uint256S("05454d346456b01277aa2ecd50c392238b70199599166ec87e9d93144b8a78c6");
    header.nTime = 1'783'555'261;
    header.nBits = 0x207fffff;
    header.nNonce = nonce;
    return header;
}

/** Every thread checks a header of its own under each of warm (outside the
 *  timing), then each round checks HEADERS headers under timed spread over the
 *  threads. Reports the process's peak resident size over all of it. */
void CheckHeadersOnThreads(benchmark::State& state, const std::vector<uint256>& warm, const uint256& timed)
{
    static const Consensus::Params params = test::NetworkConsensus(CBaseChainParams::REGTEST);
    const int threads = static_cast<int>(state.range(0));
    const double start_mib = StatusMiB("VmRSS");
    ResetPeakMemory();
    std::atomic<bool> failed{false};
    const auto check = [&](const uint256& seed, uint32_t nonce) {
        uint256 hash;
        if (!CheckedHeader(nonce).GetRandomXPoWHash(seed, hash)) failed = true;
        benchmark::DoNotOptimize(CheckProofOfWork(hash, 0x207fffff, params));
    };
    {
        Workers workers(threads);
        workers.Round([&](int i) {
            for (const uint256& seed : warm) check(seed, 1'000'000 + i);
        });
        uint32_t round = 0;
        for (auto _ : state) {
            const uint32_t base = HEADERS * round++;
            workers.Round([&](int i) {
                for (int h = i; h < HEADERS; h += threads) check(timed, base + h);
            });
        }
    }
    if (failed) state.SkipWithError("no RandomX hasher");
    state.counters["start_MiB"] = start_mib;
    state.counters["peak_MiB"] = StatusMiB("VmHWM");
    state.SetItemsProcessed(state.iterations() * HEADERS);
}

const uint256 SEED = CheckedHeader(0).hashPrevBlock;

} // namespace

// The argument is the number of checking threads; every thread first checks one
// header of its own (its first use of the seed) outside the timing, as a node's
// threads have. peak_MiB is the process's peak resident size over the benchmark.
static void RandomXCheck64Headers(benchmark::State& state)
{
    CheckHeadersOnThreads(state, {SEED}, SEED);
}
BENCHMARK(RandomXCheck64Headers)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A seed change while two seeds are in use: every thread has checked a header
// under two seeds, then the headers come under a third, whose fill is timed.
// peak_MiB shows what the process holds at once across the change.
static void RandomXCheck64HeadersAfterSeedChange(benchmark::State& state)
{
    CheckHeadersOnThreads(state, {SEED, uint256S("01")}, uint256S("02"));
}
BENCHMARK(RandomXCheck64HeadersAfterSeedChange)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

/** A regtest node whose stored blocks get the real RandomX check. */
struct RandomXStorageEnv : bench::RandomXFromHeightOne, bench::StorageEnv {
    bool CheckContextualRandomXProofOfWork(const CBlockHeader& header, BlockValidationState& state,
                                           const Consensus::Params& params, const CBlockIndex* pindexPrev) override
    {
        return ::CheckContextualRandomXProofOfWork(header, state, params, pindexPrev, /*fCheckPOW=*/true);
    }
};

/** A RandomX block on the genesis block, stored in the block file and in the
 *  block tree, and a chain state whose tip is the genesis block. Its header was
 *  checked once, as header acceptance does before the block is read or connected. */
class RandomXBlock
{
public:
    RandomXBlock()
    {
        LOCK(cs_main);
        m_chain.emplace(1 << 20);
        const CChainParams& params = Params();
        const CBlockIndex* genesis = m_chain->genesis;

        m_block = test::MakeBlock(genesis, {}, CScript() << OP_1, 0, ALGO_RANDOMX, genesis->nTime + 60,
                                  params.GetConsensus());
        m_index = m_chain->chainman->m_blockman.AddToBlockIndex(m_block, params.GetConsensus());
        const FlatFilePos pos = node::SaveBlockToDisk(m_block, 1, m_chain->chainstate->m_chain, params, nullptr);
        node::FlushBlockFile(false, false);
        m_index->nFile = pos.nFile;
        m_index->nDataPos = pos.nPos;
        m_index->nStatus |= BLOCK_HAVE_DATA;

        BlockValidationState state;
        m_ok = !pos.IsNull() && m_block.GetAlgo() == ALGO_RANDOMX &&
               CheckContextualRandomXProofOfWork(m_block, state, params.GetConsensus(), genesis, true);
    }
    ~RandomXBlock()
    {
        LOCK(node::cs_LastBlockFile);
        node::vinfoBlockFile.clear();
        node::setDirtyFileInfo.clear();
    }

    bool ok() const { return m_ok; }

    bool Read() const
    {
        CBlock read;
        return node::ReadBlockFromDisk(read, m_index, Params().GetConsensus());
    }

    /** Connects the block on a throw-away child of the coins tip. */
    bool Connect() { return m_chain->Connect(m_block, m_index); }

private:
    std::optional<bench::GenesisChainstate> m_chain;
    CBlock m_block;
    CBlockIndex* m_index{nullptr};
    bool m_ok{false};
};

template <typename Step>
void RunOnRandomXBlock(benchmark::State& state, Step step)
{
    RandomXStorageEnv env;
    if (!env.ok()) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    RandomXBlock block;
    if (!block.ok()) {
        state.SkipWithError("the RandomX block was not made or did not pass");
        return;
    }
    for (auto _ : state) {
        if (!step(block)) {
            state.SkipWithError("the step failed");
            break;
        }
    }
}

} // namespace

// The node overload: the block's file record, its hash against the index and the
// contextual RandomX check of its header.
static void ReadCheckedRandomXBlockFromDisk(benchmark::State& state)
{
    RunOnRandomXBlock(state, [](RandomXBlock& block) { return block.Read(); });
}
BENCHMARK(ReadCheckedRandomXBlockFromDisk)->Unit(benchmark::kMicrosecond);

// A coinbase-only RandomX block connected on the genesis block: the block checks,
// the RandomX work again, the coinbase and its undo data.
static void ConnectCheckedRandomXBlock(benchmark::State& state)
{
    RunOnRandomXBlock(state, [](RandomXBlock& block) { return block.Connect(); });
}
BENCHMARK(ConnectCheckedRandomXBlock)->Unit(benchmark::kMicrosecond);
