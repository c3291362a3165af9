/*
 * Lets wallet fee code run without a node. A test writes the public fee fields, the overrides read
 * them at the moment of each call, and estimateSmartFee leaves behind what it was asked for the
 * test to inspect. Fields can therefore be changed between two calls on the same object. The
 * remaining queries describe a node with no tip, no blocks and an empty mempool, and they keep no
 * state. Handlers are not registered, so no notification ever arrives; queueMarkIf is the one
 * override that runs the callbacks it is given.
 */
#ifndef ZELNO_TEST_WALLET_FEE_CHAIN_STUB_H
#define ZELNO_TEST_WALLET_FEE_CHAIN_STUB_H

// A chain interface whose fee answers are set by the test and which records
// what the wallet asked the estimator; every other query answers neutrally.

#include <interfaces/chain.h>
#include <interfaces/handler.h>
#include <policy/rbf.h>
#include <primitives/block.h>
#include <policy/feerate.h>
#include <policy/fees.h>
#include <univalue.h>

#include <optional>

namespace test {

class FeeChainStub : public interfaces::Chain
{
public:
    // A zero rate is how the estimator reports that it has no estimate, so the default stands for
    // a node without fee data.
    CFeeRate estimate{0};
    unsigned int max_blocks{0};
    CFeeRate mempool_min{0};
    // Rates are per 1000 bytes: at 1000, a transaction of 250 bytes owes 250.
    CFeeRate relay_min{1000};
    CFeeRate dust{3000};
    FeeReason estimate_reason{FeeReason::NONE};
    // What the last estimator call asked for.
    int asked_target{-1};
    // Empty means not asked yet, which a plain bool could not tell from false.
    std::optional<bool> asked_conservative;
    int estimate_calls{0};

    // The target and mode are overwritten by each call while the counter adds up, so after several
    // calls only the last request can be read. calc may be null; otherwise just its reason is set
    // and its other fields keep the caller's values.
    CFeeRate estimateSmartFee(int num_blocks, bool conservative, FeeCalculation* calc) override
    {
        asked_target = num_blocks;
        asked_conservative = conservative;
        ++estimate_calls;
        if (calc) calc->reason = estimate_reason;
        return estimate;
    }
    unsigned int estimateMaxBlocks() override { return max_blocks; }
    CFeeRate mempoolMinFee() override { return mempool_min; }
    CFeeRate relayMinFee() override { return relay_min; }
    // Fixed, and not tied to relay_min: raising that field does not move the increment.
    CFeeRate relayIncrementalFee() override { return CFeeRate(1000); }
    CFeeRate relayDustFee() override { return dust; }

    std::optional<int> getHeight() override { return std::nullopt; }
    bool isDeploymentActive(Consensus::DeploymentPos) override { return false; }
    uint256 getBlockHash(int) override { return {}; }
    bool haveBlockOnDisk(int) override { return false; }
    CBlockLocator getTipLocator() override { return {}; }
    CBlockLocator getBlockLocator(const uint256&) override { return {}; }
    std::optional<int> findLocatorFork(const CBlockLocator&) override { return std::nullopt; }
    // Answers true, as checkChainLimits does, so neither check holds up a caller.
    bool checkFinalTx(const CTransaction&) override { return true; }
    // The block lookups return false without filling in the FoundBlock arguments, so a caller must
    // look at the result before using them.
    bool findBlock(const uint256&, const interfaces::FoundBlock&) override { return false; }
    bool findFirstBlockWithTimeAndHeight(int64_t, int, const interfaces::FoundBlock&) override { return false; }
    bool findAncestorByHeight(const uint256&, int, const interfaces::FoundBlock&) override { return false; }
    bool findAncestorByHash(const uint256&, const uint256&, const interfaces::FoundBlock&) override { return false; }
    bool findCommonAncestor(const uint256&, const uint256&, const interfaces::FoundBlock&,
                            const interfaces::FoundBlock&, const interfaces::FoundBlock&) override
    {
        return false;
    }
    // The map is left as it came, so no coin is reported as found.
    void findCoins(std::map<COutPoint, Coin>&) override {}
    double guessVerificationProgress(const uint256&) override { return 0; }
    bool hasBlocks(const uint256&, int, std::optional<int>) override { return false; }
    RBFOptInState isRBFOptIn(const CTransaction&) override { return RBFOptInState::UNKNOWN; }
    bool isInMempool(const uint256&) override { return false; }
    bool hasDescendantsInMempool(const uint256&) override { return false; }
    // Reports failure but leaves the error string untouched.
    bool broadcastTransaction(const CTransactionRef&, const CAmount&, bool, std::string&) override { return false; }
    // Both references are assigned so that the caller does not read uninitialised counts.
    void getTransactionAncestry(const uint256&, size_t& a, size_t& d) override { a = d = 0; }
    void getPackageLimits(unsigned int& a, unsigned int& d) override { a = d = 0; }
    bool checkChainLimits(const CTransactionRef&) override { return true; }
    bool havePruned() override { return false; }
    bool isReadyToBroadcast() override { return false; }
    bool isImportingBlocks() override { return false; }
    bool isCaughtUpWithHeaders() override { return false; }
    bool isInitialBlockDownload() override { return false; }
    bool shutdownRequested() override { return false; }
    int64_t getAdjustedTime() override { return 0; }
    void initMessage(const std::string&) override {}
    void initWarning(const bilingual_str&) override {}
    void initError(const bilingual_str&) override {}
    void showProgress(const std::string&, int, bool) override {}
    std::unique_ptr<interfaces::Handler> handleNotifications(std::shared_ptr<Notifications>) override
    {
        // The caller gets a null handler and must not dereference it.
        return nullptr;
    }
    void waitForNotificationsIfTipChanged(const uint256&) override {}
    std::unique_ptr<interfaces::Handler> handleRpc(const CRPCCommand&) override { return nullptr; }
    bool rpcEnableDeprecated(const std::string&) override { return false; }
    // The function is dropped and never runs.
    void rpcRunLater(const std::string&, std::function<void()>, int64_t) override {}
    int rpcSerializationFlags() override { return 0; }
    UniValue getRwSetting(const std::string&) override { return {}; }
    bool updateRwSetting(const std::string&, const UniValue&) override { return false; }
    // Both callbacks run at once, on the caller's thread: mark only if check returned true, and
    // the result tells whether it ran.
    bool queueMarkIf(const std::function<bool()>& check, std::function<void()> mark) override
    {
        if (!check()) return false;
        mark();
        return true;
    }
    void requestMempoolTransactions(Notifications&) override {}
    bool isTaprootActive() override { return false; }
};

} // namespace test

#endif // ZELNO_TEST_WALLET_FEE_CHAIN_STUB_H
