// The chain interface over a node context.
#include <interfaces/chain.h>

#include <chain.h>
#include <chainparams.h>
#include <deploymentstatus.h>
#include <interfaces/handler.h>
#include <node/blockstorage.h>
#include <node/chain_handlers.h>
#include <node/coin.h>
#include <node/context.h>
#include <node/transaction.h>
#include <node/ui_interface.h>
#include <policy/fees.h>
#include <policy/policy.h>
#include <policy/rbf.h>
#include <policy/settings.h>
#include <primitives/block.h>
#include <rpc/server.h>
#include <shutdown.h>
#include <sync.h>
#include <timedata.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/error.h>
#include <validation.h>
#include <validationinterface.h>

#include <cassert>
#include <utility>

namespace node {
namespace {

using interfaces::FoundBlock;

/** Fills block for index (null: fails, touching nothing). Releases lock, which
 *  holds cs_main once, while it reads the block from disk. */
bool FillBlock(const CBlockIndex* index, const FoundBlock& block, UniqueLock<RecursiveMutex>& lock,
               const CChain& active)
{
    if (!index) return false;
    if (block.m_hash) *block.m_hash = index->GetBlockHash();
    if (block.m_height) *block.m_height = index->nHeight;
    if (block.m_time) *block.m_time = index->GetBlockTime();
    if (block.m_max_time) *block.m_max_time = index->GetBlockTimeMax();
    if (block.m_mtp_time) *block.m_mtp_time = index->GetMedianTimePast();
    // The chain holds one entry per height, so a stale block at height 100 differs from the active
    // entry at 100; a height above the tip gives null, which differs too.
    if (block.m_in_active_chain) *block.m_in_active_chain = active[index->nHeight] == index;
    // Only a block on the active chain has a next block. For the tip the entry one higher is null,
    // so the nested call fails and leaves its outputs untouched; that result is ignored and does
    // not change this call's own. The nested request may itself ask for block data and so release
    // the lock before the outer read starts.
    if (block.m_next_block) FillBlock(active[index->nHeight] == index ? active[index->nHeight + 1] : nullptr,
                                      *block.m_next_block, lock, active);
    if (block.m_data) {
        lock.unlock();
        // A failed read does not make the lookup fail: the block was found, and the caller
        // recognises missing data by the null block.
        if (!ReadBlockFromDisk(*block.m_data, index, Params().GetConsensus())) block.m_data->SetNull();
        lock.lock();
    }
    return true;
}

// Answers chain clients from the node context, looking its members up on each call. Without a
// mempool or fee estimator the methods that need one give a neutral answer (false, zero, or true
// for the chain limits), while a missing chain-state manager is an assertion failure in
// chainman(). Each method takes the locks it needs and drops them on return, so two calls in a row
// may see different tips.
class ChainImpl final : public interfaces::Chain
{
public:
    explicit ChainImpl(NodeContext& node) : m_node(node) {}

    std::optional<int> getHeight() override
    {
        LOCK(cs_main);
        const int height = ActiveChain().Height();
        // An empty chain has height -1, which becomes no value.
        if (height >= 0) return height;
        return std::nullopt;
    }
    bool isDeploymentActive(Consensus::DeploymentPos deployment) override
    {
        LOCK(cs_main);
        const CBlockIndex* tip = ActiveChain().Tip();
        if (!tip) return false;
        return DeploymentActiveAt(*tip, Params().GetConsensus(), deployment);
    }
    uint256 getBlockHash(int height) override
    {
        LOCK(cs_main);
        const CBlockIndex* block = ActiveChain()[height];
        // The height must lie between 0 and the tip's height at this moment. One taken from an
        // earlier getHeight() may be gone after a reorganisation to a shorter chain, and then this
        // assertion fails.
        assert(block);
        return block->GetBlockHash();
    }
    bool haveBlockOnDisk(int height) override
    {
        LOCK(cs_main);
        const CBlockIndex* block = ActiveChain()[height];
        // A height outside the active chain gives a null entry and so false. The answer comes from
        // the index entry alone; the disk is not read.
        return block && (block->nStatus & BLOCK_HAVE_DATA) != 0 && block->nTx > 0;
    }
    CBlockLocator getTipLocator() override
    {
        LOCK(cs_main);
        return ActiveChain().GetLocator();
    }
    CBlockLocator getBlockLocator(const uint256& block_hash) override
    {
        LOCK(cs_main);
        const CBlockIndex* block = chainman().m_blockman.LookupBlockIndex(block_hash);
        // A known block off the active chain gets a locator too; an unknown hash gives an empty
        // one.
        return block ? ActiveChain().GetLocator(block) : CBlockLocator{};
    }
    std::optional<int> findLocatorFork(const CBlockLocator& locator) override
    {
        LOCK(cs_main);
        if (const CBlockIndex* fork = chainman().m_blockman.FindForkInGlobalIndex(ActiveChain(), locator)) {
            return fork->nHeight;
        }
        return std::nullopt;
    }
    bool checkFinalTx(const CTransaction& tx) override
    {
        LOCK(cs_main);
        return CheckFinalTx(ActiveChain().Tip(), tx);
    }
    bool findBlock(const uint256& hash, const FoundBlock& block) override
    {
        // WAIT_LOCK names the lock, unlike LOCK, so that FillBlock can release and retake it
        // around its disk read.
        WAIT_LOCK(cs_main, lock);
        return FillBlock(chainman().m_blockman.LookupBlockIndex(hash), block, lock, ActiveChain());
    }
    bool findFirstBlockWithTimeAndHeight(int64_t min_time, int min_height, const FoundBlock& block) override
    {
        WAIT_LOCK(cs_main, lock);
        const CChain& active = ActiveChain();
        return FillBlock(active.FindEarliestAtLeast(min_time, min_height), block, lock, active);
    }
    bool findAncestorByHeight(const uint256& block_hash, int ancestor_height, const FoundBlock& ancestor) override
    {
        WAIT_LOCK(cs_main, lock);
        const CBlockIndex* block = chainman().m_blockman.LookupBlockIndex(block_hash);
        // An unknown block, or an ancestor height above the block's own, leaves found null, and
        // FillBlock then reports failure.
        const CBlockIndex* found = block ? block->GetAncestor(ancestor_height) : nullptr;
        return FillBlock(found, ancestor, lock, ActiveChain());
    }
    bool findAncestorByHash(const uint256& block_hash, const uint256& ancestor_hash,
                            const FoundBlock& ancestor) override
    {
        WAIT_LOCK(cs_main, lock);
        const CBlockIndex* block = chainman().m_blockman.LookupBlockIndex(block_hash);
        const CBlockIndex* found = chainman().m_blockman.LookupBlockIndex(ancestor_hash);
        // When both are known, the entry on block's branch at found's height must be found itself.
        // With block at 100 and found at 90, GetAncestor(90) has to return found; a found at 110
        // has no counterpart, so the null result rejects it. A block counts as its own ancestor.
        if (block && found && block->GetAncestor(found->nHeight) != found) found = nullptr;
        return FillBlock(found, ancestor, lock, ActiveChain());
    }
    bool findCommonAncestor(const uint256& block_hash1, const uint256& block_hash2, const FoundBlock& ancestor,
                            const FoundBlock& block1, const FoundBlock& block2) override
    {
        WAIT_LOCK(cs_main, lock);
        const CChain& active = ActiveChain();
        const CBlockIndex* one = chainman().m_blockman.LookupBlockIndex(block_hash1);
        const CBlockIndex* two = chainman().m_blockman.LookupBlockIndex(block_hash2);
        // When one block descends from the other, the lower one is the common ancestor; for two
        // equal hashes it is that block itself.
        const CBlockIndex* common = one && two ? LastCommonAncestor(one, two) : nullptr;
        // All three are filled whatever the others give.
        const bool found_common = FillBlock(common, ancestor, lock, active);
        const bool found_one = FillBlock(one, block1, lock, active);
        const bool found_two = FillBlock(two, block2, lock, active);
        // The results are combined only now because chaining the calls with && would stop at the
        // first failure and leave the later blocks unfilled.
        return found_common && found_one && found_two;
    }
    void findCoins(std::map<COutPoint, Coin>& coins) override { FindCoins(m_node, coins); }
    double guessVerificationProgress(const uint256& block_hash) override
    {
        LOCK(cs_main);
        return GuessVerificationProgress(Params().TxData(), chainman().m_blockman.LookupBlockIndex(block_hash));
    }
    bool hasBlocks(const uint256& block_hash, int min_height, std::optional<int> max_height) override
    {
        LOCK(cs_main);
        const CBlockIndex* block = chainman().m_blockman.LookupBlockIndex(block_hash);
        if (!block) return false;
        // Starts the walk at max_height when the block is higher. For a block at 100 with
        // min_height 50 and max_height 80, the entries from 80 down to 50 are checked, and one
        // without data at 60 ends the loop and gives false. A starting block already at or below
        // min_height needs only its own data.
        if (max_height && block->nHeight >= *max_height) block = block->GetAncestor(*max_height);
        for (; block && (block->nStatus & BLOCK_HAVE_DATA); block = block->pprev) {
            // Reaching min_height or the genesis block with data all the way.
            if (block->nHeight <= min_height || !block->pprev) return true;
        }
        return false;
    }

    RBFOptInState isRBFOptIn(const CTransaction& tx) override
    {
        // Without a pool the answer can rest only on the transaction itself.
        if (!m_node.mempool) return IsRBFOptInEmptyMempool(tx);
        LOCK(m_node.mempool->cs_pool);
        return IsRBFOptIn(tx, *m_node.mempool);
    }
    bool isInMempool(const uint256& txid) override
    {
        if (!m_node.mempool) return false;
        LOCK(m_node.mempool->cs_pool);
        return m_node.mempool->exists(GenTxid::Txid(txid));
    }
    bool hasDescendantsInMempool(const uint256& txid) override
    {
        if (!m_node.mempool) return false;
        LOCK(m_node.mempool->cs_pool);
        const auto it = m_node.mempool->GetIter(txid);
        // The count includes the transaction itself, so 1 means no descendants and 2 means one. A
        // transaction that is not in the pool has no iterator and gives false.
        return it && (*it)->GetCountWithDescendants() > 1;
    }
    bool broadcastTransaction(const CTransactionRef& tx, const CAmount& max_tx_fee, bool relay,
                              std::string& error) override
    {
        const TransactionError result = BroadcastTransaction(m_node, tx, error, max_tx_fee, relay,
                                                             /*wait_callback=*/false);
        // Some refusals come without a reject reason; the caller still gets one.
        if (result != TransactionError::NONE && error.empty()) error = TransactionErrorString(result).original;
        return result == TransactionError::NONE;
    }
    void getTransactionAncestry(const uint256& txid, size_t& ancestors, size_t& descendants) override
    {
        // Zeroed first, so the caller reads 0 for both when there is no mempool.
        ancestors = descendants = 0;
        if (!m_node.mempool) return;
        // The pool fills 64-bit integers, and size_t may be another type, so the values pass
        // through locals.
        uint64_t pool_ancestors = 0, pool_descendants = 0;
        m_node.mempool->GetTransactionAncestry(txid, pool_ancestors, pool_descendants);
        ancestors = pool_ancestors;
        descendants = pool_descendants;
    }
    void getPackageLimits(unsigned int& limit_ancestor_count, unsigned int& limit_descendant_count) override
    {
        limit_ancestor_count = gArgs.GetArg("-limitancestorcount", DEFAULT_ANCESTOR_LIMIT);
        limit_descendant_count = gArgs.GetArg("-limitdescendantcount", DEFAULT_DESCENDANT_LIMIT);
    }
    bool checkChainLimits(const CTransactionRef& tx) override
    {
        if (!m_node.mempool) return true;
        // A throwaway entry that is never inserted: it lets the pool apply its limits to the
        // transaction before acceptance. Fee, time, height and signature-operation cost are
        // placeholders, so nothing but the limit check may be read from this result.
        const CTxMemPoolEntry entry(tx, /*fee=*/0, /*time=*/0, /*entry_height=*/0, /*spends_coinbase=*/false,
                                    /*sigop_cost=*/0, LockPoints{});
        const uint64_t ancestor_count = gArgs.GetArg("-limitancestorcount", DEFAULT_ANCESTOR_LIMIT);
        // The two size options count thousands of bytes: a setting of 101 becomes a limit of
        // 101000. The count options are used as they are.
        const uint64_t ancestor_size = gArgs.GetArg("-limitancestorsize", DEFAULT_ANCESTOR_SIZE_LIMIT) * 1000;
        const uint64_t descendant_count = gArgs.GetArg("-limitdescendantcount", DEFAULT_DESCENDANT_LIMIT);
        const uint64_t descendant_size = gArgs.GetArg("-limitdescendantsize", DEFAULT_DESCENDANT_SIZE_LIMIT) * 1000;
        CTxMemPool::EntrySet ancestors;
        std::string unused_error;
        LOCK(m_node.mempool->cs_pool);
        // Only success or failure is passed on; the ancestors found and the reason for a refusal
        // are discarded.
        return m_node.mempool->CalculateMemPoolAncestors(entry, ancestors, ancestor_count, ancestor_size,
                                                         descendant_count, descendant_size, unused_error);
    }
    CFeeRate estimateSmartFee(int num_blocks, bool conservative, FeeCalculation* calc) override
    {
        // A zero rate stands for no estimate, and calc is left as the caller passed it.
        if (!m_node.fee_estimator) return {};
        return m_node.fee_estimator->estimateSmartFee(num_blocks, calc, conservative);
    }
    unsigned int estimateMaxBlocks() override
    {
        if (!m_node.fee_estimator) return 0;
        return m_node.fee_estimator->HighestTargetTracked(FeeEstimateHorizon::LONG_HORIZON);
    }
    CFeeRate mempoolMinFee() override
    {
        if (!m_node.mempool) return {};
        // The option is in megabytes, so 300 becomes 300000000 bytes. The pool needs its size
        // limit here because the minimum fee depends on it.
        return m_node.mempool->GetMinFee(gArgs.GetArg("-maxmempool", DEFAULT_MAX_MEMPOOL_SIZE) * 1000000);
    }
    CFeeRate relayMinFee() override { return ::minRelayTxFee; }
    CFeeRate relayIncrementalFee() override { return ::incrementalRelayFee; }
    CFeeRate relayDustFee() override { return ::dustRelayFee; }
    bool havePruned() override
    {
        LOCK(cs_main);
        return fHavePruned;
    }
    // The two flags are tested first, so during an import or reindex the chain state is not asked
    // at all.
    bool isReadyToBroadcast() override { return !fImporting && !fReindex && !isInitialBlockDownload(); }
    bool isImportingBlocks() override { return fImporting || fReindex; }
    bool isCaughtUpWithHeaders() override
    {
        if (!isReadyToBroadcast()) return false;
        LOCK(cs_main);
        const CBlockIndex* tip = ActiveChain().Tip();
        // Compares accumulated work, not height: a tip with as much work as the best header counts
        // as caught up even on another branch. With no best header known there is nothing to catch
        // up with, so any tip passes.
        return tip && (!pindexBestHeader || pindexBestHeader->nChainWork <= tip->nChainWork);
    }
    bool isInitialBlockDownload() override { return chainman().ActiveChainstate().IsInitialBlockDownload(); }
    bool shutdownRequested() override { return ShutdownRequested(); }
    int64_t getAdjustedTime() override { return GetAdjustedTime(); }

    void initMessage(const std::string& message) override { uiInterface.InitMessage(message); }
    void initWarning(const bilingual_str& message) override { InitWarning(message); }
    void initError(const bilingual_str& message) override { InitError(message); }
    void showProgress(const std::string& title, int progress, bool resume_possible) override
    {
        uiInterface.ShowProgress(title, progress, resume_possible);
    }

    std::unique_ptr<interfaces::Handler> handleNotifications(std::shared_ptr<Notifications> notifications) override
    {
        return HandleChainNotifications(std::move(notifications));
    }
    void waitForNotificationsIfTipChanged(const uint256& old_tip) override
    {
        // A null old_tip skips the comparison, so the call waits for the queue in any case.
        if (!old_tip.IsNull()) {
            // A wallet's every read asks this: it waits for cs_main only while
            // nothing tells the tip, not behind a transaction's acceptance to
            // the mempool. The tip last connected is set under cs_main with it.
            TRY_LOCK(cs_main, main_taken);
            uint256 tip;
            if (main_taken) {
                const CBlockIndex* index = ActiveChain().Tip();
                assert(index);
                tip = index->GetBlockHash();
            } else {
                // Another thread holds cs_main, so the tip is read from the copy that has its own
                // mutex. A null copy means no tip has been recorded there yet, and only then does
                // the next line wait for cs_main.
                tip = WITH_LOCK(g_best_block_mutex, return g_best_block);
                if (tip.IsNull()) tip = WITH_LOCK(cs_main, return ActiveChain().Tip()->GetBlockHash());
            }
            // The tip is the one the client already knows, so there is no tip change to wait for.
            if (tip == old_tip) return;
        }
        // The try-lock ended with the block above, so this method does not hold cs_main while it
        // waits; a queued callback that takes cs_main could otherwise never finish.
        SyncWithValidationInterfaceQueue();
    }
    std::unique_ptr<interfaces::Handler> handleRpc(const CRPCCommand& command) override
    {
        return HandleChainRpc(command);
    }
    bool rpcEnableDeprecated(const std::string& method) override { return IsDeprecatedRPCEnabled(method); }
    void rpcRunLater(const std::string& name, std::function<void()> fn, int64_t seconds) override
    {
        RPCRunLater(name, std::move(fn), seconds);
    }
    int rpcSerializationFlags() override { return RPCSerializationFlags(); }

    UniValue getRwSetting(const std::string& name) override
    {
        // Stays null when the name is not stored. The value is copied while the settings lock is
        // held, so the caller's result does not change with later updates.
        UniValue result;
        gArgs.LockSettings([&](const util::Settings& settings) {
            if (const auto it = settings.rw_settings.find(name); it != settings.rw_settings.end()) {
                result = it->second;
            }
        });
        return result;
    }
    bool updateRwSetting(const std::string& name, const UniValue& value) override
    {
        gArgs.LockSettings([&](util::Settings& settings) {
            // Storing null means removing the name, which matches getRwSetting, where an absent
            // name reads as null.
            if (value.isNull()) {
                settings.rw_settings.erase(name);
            } else {
                settings.rw_settings[name] = value;
            }
        });
        // The result tells only whether the file was written; the change in memory stays even when
        // this fails.
        return gArgs.WriteSettingsFile();
    }

    bool queueMarkIf(const std::function<bool()>& check, std::function<void()> mark) override
    {
        // Check and queueing form one step under cs_main and then the mempool's lock. Nothing
        // guarded by these locks can change between a check that succeeds and the queueing of
        // mark, so mark takes its place in the queue while the condition still holds.
        LOCK(::cs_main);
        const auto queue_if = [&] {
            if (!check()) return false;
            // mark runs later, from the queue, not inside this call. Moving it is fine because
            // queue_if runs once, and a failed check returns before this line, leaving mark to be
            // dropped unused.
            CallFunctionInValidationInterfaceQueue(std::move(mark));
            return true;
        };
        if (!m_node.mempool) return queue_if();
        LOCK(m_node.mempool->cs_pool);
        return queue_if();
    }
    void requestMempoolTransactions(Notifications& notifications) override
    {
        if (!m_node.mempool) return;
        // Both locks are held for the whole loop, so the client receives one consistent state of
        // the pool. The calls are made directly on this thread, not through the validation queue,
        // and the client therefore runs with both locks held.
        LOCK2(cs_main, m_node.mempool->cs_pool);
        for (const CTxMemPoolEntry& entry : m_node.mempool->mapTx) {
            notifications.transactionAddedToMempool(entry.GetSharedTx(), /*mempool_sequence=*/0);
        }
    }
    bool isTaprootActive() override
    {
        LOCK(cs_main);
        // Asks about the block that would follow the tip, whereas isDeploymentActive asks about
        // the tip itself. With the tip just below the activation height, this is already true and
        // the other still false.
        return DeploymentActiveAfter(ActiveChain().Tip(), Params().GetConsensus(), Consensus::DEPLOYMENT_TAPROOT);
    }

private:
    ChainstateManager& chainman()
    {
        assert(m_node.chainman);
        return *m_node.chainman;
    }
    // Callers hold cs_main, which guards the chain behind the returned reference. The active chain
    // state is looked up each time, so the reference should not be kept across calls.
    const CChain& ActiveChain() { return chainman().ActiveChainstate().m_chain; }

    NodeContext& m_node;
};

} // namespace
} // namespace node

namespace interfaces {
// The result keeps a reference to node, which must outlive it; members set in the context later
// are seen by later calls.
std::unique_ptr<Chain> MakeChain(node::NodeContext& node) { return std::make_unique<node::ChainImpl>(node); }
} // namespace interfaces
