#ifndef ZELNO_TEST_LIB_NODE_VALIDATION_FIXTURE_H
#define ZELNO_TEST_LIB_NODE_VALIDATION_FIXTURE_H

// A regtest node around one chain state for the chain-state tests: block files
// and the data directory in a temporary directory, memory-only block-tree and
// coins databases (on disk when asked), a mocked clock, recorded storage hooks, a
// mempool (and, when a derived fixture asks, a stem pool), a scheduler thread
// delivering validation events, and builders that grow a chain of a few hundred
// blocks in seconds.
//
// Blocks are stored as block acceptance stores them and connected through
// best-chain activation; Connect can also only try a block on the tip.

#include <chainparams.h>
#include <policy/fees.h>
#include <coins.h>
#include <consensus/amount.h>
#include <consensus/validation.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <txmempool.h>
#include <validation.h>

#include <test/lib/paths.h>
#include <test/lib/pq_random_source.h>
#include <test/lib_node/chain_builder.h>
#include <test/node/storage_setup.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <scheduler.h>
#include <thread>
#include <validationinterface.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

/** Readable failure messages for coin comparisons. */
void PrintTo(const COutPoint& outpoint, std::ostream* os);
void PrintTo(const Coin& coin, std::ostream* os);

namespace test {

/** Starts the elliptic-curve context and the signature and script caches once for
 *  the whole test binary, as node start-up does. */
void InitValidationOnce();

/** The outcome of the last BlockChecked event per block hash. */
class BlockCheckedRecorder final : public CValidationInterface
{
public:
    void BlockChecked(const CBlock& block, const BlockValidationState& state) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states[block.GetHash()] = state;
    }
    /** The recorded state of hash, if any. */
    std::optional<BlockValidationState> Get(const uint256& hash)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_states.find(hash);
        if (it == m_states.end()) return std::nullopt;
        return it->second;
    }

private:
    std::mutex m_mutex;
    std::map<uint256, BlockValidationState> m_states;
};

class ValidationTest : public ::testing::Test
{
protected:
    /** extra_args are forced before the regtest parameters are chosen, e.g.
     *  {"-testactivationheight", "randomx@120"} (an option given twice takes both
     *  values); they are cleared afterwards. */
    explicit ValidationTest(std::vector<std::pair<std::string, std::string>> extra_args = {});

    void SetUp() override;
    void TearDown() override;

    /** The mocked time: the genesis block's plus a million seconds. */
    int64_t Now() const { return m_now; }

    CChainState& Chainstate() { return *m_chainstate; }
    CBlockIndex* Tip();
    /** The active chain's entry at height (null past the tip). */
    CBlockIndex* At(int height);
    const Consensus::Params& ConsensusParams() const { return Params().GetConsensus(); }

    /** A block on the tip, a minute after it: the coinbase pays the subsidy plus
     *  the fees of txs plus extra to coinbase_kind's script. Inputs are valued
     *  from the block's earlier transactions and the coins tip. */
    CBlock BuildBlock(const std::vector<CMutableTransaction>& txs, int algo = ALGO_SHA256D, CAmount extra = 0,
                      SpendKind coinbase_kind = SpendKind::ANYONE_CAN_SPEND);

    /** An empty block on prev (any entry), time_offset seconds after it, its
     *  coinbase paying the subsidy plus extra to anyone. */
    CBlock BlockOn(const CBlockIndex* prev, CAmount extra = 0, uint32_t time_offset = 60);

    /** Adds block's entry without any check and stores it as block acceptance
     *  does (ReceivedBlockTransactions), which makes it a candidate tip. */
    CBlockIndex* Store(const CBlock& block);

    /** Stores block (whose parent is the tip). With advance, activates the best
     *  chain with it as the candidate: true when it became the tip; otherwise
     *  state is the one its connection reported (an invalid block is then marked
     *  so). Without advance, only runs ConnectBlock on a throw-away child of the
     *  coins tip and leaves the block stored but no candidate. */
    bool Connect(const CBlock& block, BlockValidationState& state, bool advance = true);
    /** Connect that must succeed. */
    CBlockIndex* ConnectOrFail(const CBlock& block);

    /** Builds and connects n empty blocks paying to kind; returns their coinbase
     *  outputs. */
    std::vector<Spendable> Mine(int n, SpendKind kind = SpendKind::ANYONE_CAN_SPEND, int algo = ALGO_SHA256D);

    /** Disconnects the tip through the chain state (no reorganisation pool):
     *  DISCONNECT_OK when the tip moved to its parent; otherwise nothing changed
     *  and the result is what DisconnectBlock says of the tip's block. */
    DisconnectResult DisconnectTip();

    /** Every unspent coin of the chain state, after writing the coins tip to the
     *  database. */
    std::map<COutPoint, Coin> AllCoins();
    /** Every coin in chainstate's coins database (the cache is not consulted). */
    static std::map<COutPoint, Coin> CoinsInDatabase(CChainState& chainstate);

    /** A signed spend of spent into one output of kind paying their sum less fee. */
    CMutableTransaction Spend(const std::vector<Spendable>& spent, CAmount fee = 1000,
                              SpendKind kind = SpendKind::ANYONE_CAN_SPEND);

    /** Closes the chain state as a node shutdown does (with flush, everything
     *  written first) and forgets the block index, the block-file state and the
     *  databases; the files stay. */
    void Shutdown(bool flush = true);
    /** Opens the data directory's databases again in node start-up's order: the
     *  block index (and the genesis block unless reindexing), the coins database
     *  (before_replay runs on its closed files, then ReplayBlocks), the coins tip
     *  and the chain tip. Empty on success, else the step that failed. */
    std::string Startup(const std::function<void()>& before_replay = {});
    /** Replaces the chain-state manager with a new one whose chain state holds only
     *  the genesis block, as on a node that has just started: an empty block index,
     *  block-tree and coins databases and mempool. The block files are rewritten
     *  from the start; blocks built before can be given to the new manager. */
    void RestartChainstateManager();

    /** First: the keys below need the elliptic-curve context. */
    const bool m_validation_ready{(InitValidationOnce(), true)};
    TestKeys m_keys;
    RecordingStorageHooks m_hooks;
    /** Set by a derived fixture before SetUp: databases in the data directory
     *  instead of memory, and a data directory of its own choosing (kept). */
    bool m_on_disk{false};
    fs::path m_datadir;
    CScheduler m_scheduler;
    std::shared_ptr<BlockCheckedRecorder> m_checked;
    /** Set by a derived fixture's constructor: the pools' check ratio, and whether
     *  the chain state gets a stem pool. */
    int32_t m_pool_check_ratio{0};
    bool m_with_stempool{false};
    /** Set by a derived fixture's constructor: the mempool tells a fee estimator
     *  (whose file would live in the data directory) of what it takes in. */
    bool m_with_fee_estimator{false};
    std::unique_ptr<CBlockPolicyEstimator> m_fee_estimator;
    /** The block-tree consistency check runs after every acceptance and activation
     *  step; a test that builds a deliberately inconsistent tree turns it off. */
    bool m_check_block_index{true};
    std::unique_ptr<CTxMemPool> m_mempool;
    std::unique_ptr<CTxMemPool> m_stempool;
    std::unique_ptr<ChainstateManager> m_chainman;

private:
    /** A manager with one chain state, genesis connected; wipe_coins empties an
     *  on-disk coins database first. */
    void StartChainstateManager(bool wipe_coins);

    std::vector<std::pair<std::string, std::string>> m_extra_args;
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ScopedTestRandomSource> m_random;
    CChainState* m_chainstate{nullptr};
    int64_t m_now{0};
};

} // namespace test

#endif // ZELNO_TEST_LIB_NODE_VALIDATION_FIXTURE_H
