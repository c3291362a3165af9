#ifndef ZELNO_INTERFACES_CHAIN_H
#define ZELNO_INTERFACES_CHAIN_H

// What a chain client (the wallet) sees of the node: chain and mempool queries,
// fee policy, transaction broadcast, start-up messages, notifications, RPC
// command registration and the read-write settings. Clients never reach node
// objects any other way.

#include <consensus/amount.h>
#include <consensus/params.h>
#include <kernel/mempool_removal_reason.h>
#include <policy/feerate.h>
#include <primitives/transaction.h>
#include <uint256.h>

#include <univalue.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class CBlock;
class CRPCCommand;
class CScheduler;
class Coin;
enum class RBFOptInState;
struct CBlockLocator;
struct FeeCalculation;
struct bilingual_str;
namespace node {
struct NodeContext;
}

namespace interfaces {

class Handler;

/** A block request: every field is an optional output, null unless the requester
 *  asks for it. A find operation fills the fields asked for; on failure it leaves
 *  them all untouched. */
class FoundBlock
{
public:
    FoundBlock& hash(uint256& hash) { m_hash = &hash; return *this; }
    FoundBlock& height(int& height) { m_height = &height; return *this; }
    FoundBlock& time(int64_t& time) { m_time = &time; return *this; }
    /** The largest header time of the block and all its ancestors. */
    FoundBlock& maxTime(int64_t& max_time) { m_max_time = &max_time; return *this; }
    /** The median of the header times of the block and up to 10 predecessors. */
    FoundBlock& mtpTime(int64_t& mtp_time) { m_mtp_time = &mtp_time; return *this; }
    /** Whether the block is the active chain's block at its height. */
    FoundBlock& inActiveChain(bool& in_active_chain) { m_in_active_chain = &in_active_chain; return *this; }
    /** Filled for the active chain's successor, only when the block is in the
     *  active chain and has one. */
    FoundBlock& nextBlock(const FoundBlock& next_block) { m_next_block = &next_block; return *this; }
    /** The whole block from disk; a block that cannot be read (pruned) comes back
     *  null and the request still succeeds. */
    FoundBlock& data(CBlock& data) { m_data = &data; return *this; }

    uint256* m_hash = nullptr;
    int* m_height = nullptr;
    int64_t* m_time = nullptr;
    int64_t* m_max_time = nullptr;
    int64_t* m_mtp_time = nullptr;
    bool* m_in_active_chain = nullptr;
    const FoundBlock* m_next_block = nullptr;
    CBlock* m_data = nullptr;
};

/** The node's chain for one client. Chain queries take cs_main for their own
 *  duration (the caller must not hold it); mempool queries take the mempool's
 *  lock; the stem pool is never consulted. Where a node component is missing
 *  the answer is neutral (false, zero, empty). Any thread. */
class Chain
{
public:
    virtual ~Chain() = default;

    /** Active chain height; empty without a tip. */
    virtual std::optional<int> getHeight() = 0;
    /** False without a tip; else whether the version-bits deployment (position 0
     *  to 2) is active for the tip, as block validation sees it. */
    virtual bool isDeploymentActive(Consensus::DeploymentPos deployment) = 0;
    /** The active chain's block hash at height, which must be within the chain. */
    virtual uint256 getBlockHash(int height) = 0;
    /** The active chain's block at height exists and its data is on disk. */
    virtual bool haveBlockOnDisk(int height) = 0;
    virtual CBlockLocator getTipLocator() = 0;
    /** The locator of a known block, on the active chain or not; empty for an
     *  unknown hash. */
    virtual CBlockLocator getBlockLocator(const uint256& block_hash) = 0;
    /** Height of the block where the locator meets the active chain (genesis when
     *  nothing matches); empty only for an empty chain. */
    virtual std::optional<int> findLocatorFork(const CBlockLocator& locator) = 0;
    /** Whether tx may be in the next block by its lock time. */
    virtual bool checkFinalTx(const CTransaction& tx) = 0;

    /** Fills block for hash; false when unknown. */
    virtual bool findBlock(const uint256& hash, const FoundBlock& block) = 0;
    /** The first active-chain block with maximum time at least min_time and height
     *  at least min_height. */
    virtual bool findFirstBlockWithTimeAndHeight(int64_t min_time, int min_height, const FoundBlock& block) = 0;
    virtual bool findAncestorByHeight(const uint256& block_hash, int ancestor_height, const FoundBlock& ancestor) = 0;
    /** The ancestor when it is one of block_hash (or block_hash is unknown). */
    virtual bool findAncestorByHash(const uint256& block_hash, const uint256& ancestor_hash,
                                    const FoundBlock& ancestor) = 0;
    /** Fills all three requests, each that can be; true when all three could. */
    virtual bool findCommonAncestor(const uint256& block_hash1, const uint256& block_hash2,
                                    const FoundBlock& ancestor, const FoundBlock& block1,
                                    const FoundBlock& block2) = 0;
    /** Each outpoint's coin as the mempool sees it over the chain state. */
    virtual void findCoins(std::map<COutPoint, Coin>& coins) = 0;
    virtual double guessVerificationProgress(const uint256& block_hash) = 0;
    /** Whether block_hash and its ancestors down to min_height (from max_height
     *  when given) all have their data on disk. */
    virtual bool hasBlocks(const uint256& block_hash, int min_height = 0, std::optional<int> max_height = {}) = 0;

    virtual RBFOptInState isRBFOptIn(const CTransaction& tx) = 0;
    virtual bool isInMempool(const uint256& txid) = 0;
    virtual bool hasDescendantsInMempool(const uint256& txid) = 0;
    /** Submits tx for the mempool and relay; false with error set when refused. */
    virtual bool broadcastTransaction(const CTransactionRef& tx, const CAmount& max_tx_fee, bool relay,
                                      std::string& error) = 0;
    virtual void getTransactionAncestry(const uint256& txid, size_t& ancestors, size_t& descendants) = 0;
    /** -limitancestorcount and -limitdescendantcount. */
    virtual void getPackageLimits(unsigned int& limit_ancestor_count, unsigned int& limit_descendant_count) = 0;
    /** Whether tx, entering now, would stay within the mempool's chain limits. */
    virtual bool checkChainLimits(const CTransactionRef& tx) = 0;
    virtual CFeeRate estimateSmartFee(int num_blocks, bool conservative, FeeCalculation* calc = nullptr) = 0;
    /** The highest confirmation target the fee estimator tracks. */
    virtual unsigned int estimateMaxBlocks() = 0;
    /** The mempool's current minimum fee rate for its -maxmempool limit. */
    virtual CFeeRate mempoolMinFee() = 0;
    virtual CFeeRate relayMinFee() = 0;
    virtual CFeeRate relayIncrementalFee() = 0;
    virtual CFeeRate relayDustFee() = 0;
    virtual bool havePruned() = 0;
    /** Not importing, not reindexing and out of initial block download. */
    virtual bool isReadyToBroadcast() = 0;
    /** Importing or reindexing: the tip may still be behind the blocks on disk. */
    virtual bool isImportingBlocks() = 0;
    /** Ready to broadcast, and the tip holds the most work of any header known:
     *  the node is not catching up with blocks it knows of (from its peers). */
    virtual bool isCaughtUpWithHeaders() = 0;
    virtual bool isInitialBlockDownload() = 0;
    virtual bool shutdownRequested() = 0;
    /** The clock plus the network time offset. */
    virtual int64_t getAdjustedTime() = 0;

    virtual void initMessage(const std::string& message) = 0;
    virtual void initWarning(const bilingual_str& message) = 0;
    virtual void initError(const bilingual_str& message) = 0;
    virtual void showProgress(const std::string& title, int progress, bool resume_possible) = 0;

    /** What a client hears of the chain and the mempool; every call is empty by
     *  default. Calls arrive one at a time, in the order the events happened, on
     *  the validation queue's thread. */
    class Notifications
    {
    public:
        virtual ~Notifications() = default;
        virtual void transactionAddedToMempool(const CTransactionRef& tx, uint64_t mempool_sequence) {}
        virtual void transactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason,
                                                   uint64_t mempool_sequence) {}
        virtual void blockConnected(const CBlock& block, int height) {}
        virtual void blockDisconnected(const CBlock& block, int height) {}
        virtual void updatedBlockTip() {}
        virtual void chainStateFlushed(const CBlockLocator& locator) {}
    };

    /** Subscribes notifications until the handler is disconnected or destroyed;
     *  after disconnect() returns no further call reaches the client, not even
     *  for events queued before. */
    virtual std::unique_ptr<Handler> handleNotifications(std::shared_ptr<Notifications> notifications) = 0;
    /** Returns once the notifications queued so far are delivered, at once when
     *  old_tip is still the tip. Not with cs_main held. */
    virtual void waitForNotificationsIfTipChanged(const uint256& old_tip) = 0;
    /** Adds command to the node's command table until the handler is
     *  disconnected; command must outlive the handler. Several clients may add a
     *  command of one name: a "wallet not found" error (-18) from any but the last
     *  passes the call on to the next. */
    virtual std::unique_ptr<Handler> handleRpc(const CRPCCommand& command) = 0;
    virtual bool rpcEnableDeprecated(const std::string& method) = 0;
    virtual void rpcRunLater(const std::string& name, std::function<void()> fn, int64_t seconds) = 0;
    virtual int rpcSerializationFlags() = 0;

    /** A copy of a read-write setting ("settings.json"); null when absent. */
    virtual UniValue getRwSetting(const std::string& name) = 0;
    /** Sets (a null value erases) a read-write setting and writes the settings
     *  file; false when writing failed (the change stays in memory). */
    virtual bool updateRwSetting(const std::string& name, const UniValue& value) = 0;

    /** Under cs_main and the mempool's lock, where no block or mempool event is
     *  raised: when check() answers true, queues mark behind every event raised
     *  so far (to run on the queue's thread) and answers true; otherwise queues
     *  nothing and answers false. */
    virtual bool queueMarkIf(const std::function<bool()>& check, std::function<void()> mark) = 0;
    /** Calls transactionAddedToMempool with sequence 0 for every mempool
     *  transaction, on the calling thread, under cs_main and the mempool's lock. */
    virtual void requestMempoolTransactions(Notifications& notifications) = 0;
    /** Whether taproot is active for the block after the tip. */
    virtual bool isTaprootActive() = 0;
};

/** A program part that runs against the chain interface (the wallet client).
 *  Start-up calls registerRpcs, verify, load and start; shutdown flush and stop. */
class ChainClient
{
public:
    virtual ~ChainClient() = default;
    virtual void registerRpcs() = 0;
    /** Checks configuration and files before anything opens; false after reporting. */
    virtual bool verify() = 0;
    /** Opens the client's data; false after reporting. */
    virtual bool load() = 0;
    /** Schedules the client's periodic jobs. */
    virtual void start(CScheduler& scheduler) = 0;
    virtual void flush() = 0;
    virtual void stop() = 0;
    virtual void setMockTime(int64_t time) = 0;
};

/** A chain interface over node, which must outlive it. */
std::unique_ptr<Chain> MakeChain(node::NodeContext& node);

} // namespace interfaces

#endif // ZELNO_INTERFACES_CHAIN_H
