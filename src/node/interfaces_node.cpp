// The node interface: thin adapters over the node context, neutral where the
// component they read does not exist.
#include <interfaces/node.h>

#include <chain.h>
#include <chainparams.h>
#include <init.h>
#include <logging.h>
#include <mapport.h>
#include <net.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <policy/settings.h>
#include <rpc/server.h>
#include <shutdown.h>
#include <sync.h>
#include <txmempool.h>
#include <util/args.h>
#include <validation.h>
#include <warnings.h>

namespace node {
namespace {

// Holds no node state beyond the context pointer, so two adapters on one context give the same
// view. The shutdown flag, log categories, import flags and dust rate are process-wide and ignore
// which context is set.
class NodeImpl final : public interfaces::Node
{
public:
    explicit NodeImpl(NodeContext* context) : m_context(context) {}

    // Needs the context's args to be set, as does the parameter interaction step below.
    void initLogging() override { InitLogging(*m_context->args); }
    void initParameterInteraction() override { InitParameterInteraction(*m_context->args); }
    bilingual_str getWarnings() override { return GetWarnings(true); }
    uint32_t getLogCategories() override { return LogInstance().GetCategoryMask(); }
    bool baseInitialize() override
    {
        // A false from one step skips those after it, so AppInitInterfaces runs only once the data
        // directory is locked.
        return AppInitBasicSetup(gArgs) && AppInitParameterInteraction(gArgs) && AppInitSanityChecks() &&
               AppInitLockDataDirectory() && AppInitInterfaces(*m_context);
    }
    bool appInitMain(interfaces::BlockAndHeaderTipInfo* tip) override { return AppInitMain(*m_context, tip); }
    void appShutdown() override
    {
        // Shutdown waits for threads that Interrupt has to signal first; swapped, it could wait on
        // threads nobody told to stop.
        Interrupt(*m_context);
        Shutdown(*m_context);
    }
    void startShutdown() override
    {
        // Raises the shutdown request only; the teardown itself is appShutdown's work.
        StartShutdown();
        if (gArgs.GetBoolArg("-server", false)) {
            InterruptRPC();
            StopRPC();
        }
    }
    bool shutdownRequested() override { return ShutdownRequested(); }
    void mapPort(bool use_upnp, bool use_natpmp) override { StartMapPort(use_upnp, use_natpmp); }
    size_t getNodeCount(ConnectionDirection direction) override
    {
        // Zero means either no connections in this direction or no connection manager yet.
        return m_context->connman ? m_context->connman->GetNodeCount(direction) : 0;
    }
    int64_t getTotalBytesRecv() override { return m_context->connman ? m_context->connman->GetTotalBytesRecv() : 0; }
    int64_t getTotalBytesSent() override { return m_context->connman ? m_context->connman->GetTotalBytesSent() : 0; }
    size_t getMempoolSize() override { return m_context->mempool ? m_context->mempool->size() : 0; }
    size_t getMempoolDynamicUsage() override
    {
        return m_context->mempool ? m_context->mempool->DynamicMemoryUsage() : 0;
    }
    bool getHeaderTip(int& height, int64_t& block_time) override
    {
        LOCK(cs_main);
        // Checked before the outputs are written, so they are unchanged when false is returned.
        if (!pindexBestHeader) return false;
        height = pindexBestHeader->nHeight;
        block_time = pindexBestHeader->GetBlockTime();
        return true;
    }
    int getNumBlocks() override
    {
        LOCK(cs_main);
        // The tip's height, so genesis plus two blocks gives 2; -1 means no chain.
        return m_context->chainman ? m_context->chainman->ActiveChainstate().m_chain.Height() : -1;
    }
    uint256 getBestBlockHash() override
    {
        const CBlockIndex* tip = Tip();
        // Falls back to the genesis block, the one block known from the chain parameters alone.
        return tip ? tip->GetBlockHash() : Params().GenesisBlock().GetHash();
    }
    int64_t getLastBlockTime() override
    {
        const CBlockIndex* tip = Tip();
        return tip ? tip->GetBlockTime() : Params().GenesisBlock().GetBlockTime();
    }
    double getVerificationProgress() override
    {
        const CBlockIndex* tip = Tip();
        // The tip may be null here and is passed on unchanged.
        return GuessVerificationProgress(Params().TxData(), tip);
    }
    bool isInitialBlockDownload() override
    {
        // A missing chain manager reads as false, the same answer as a finished download.
        return m_context->chainman && m_context->chainman->ActiveChainstate().IsInitialBlockDownload();
    }
    bool getReindex() override { return fReindex; }
    bool getImporting() override { return fImporting; }
    void setNetworkActive(bool active) override
    {
        if (m_context->connman) m_context->connman->SetNetworkActive(active);
    }
    // False when networking is switched off and also when there is no connection manager.
    bool getNetworkActive() override { return m_context->connman && m_context->connman->GetNetworkActive(); }
    CFeeRate getDustRelayFee() override { return dustRelayFee; }

    NodeContext* context() override { return m_context; }
    void setContext(NodeContext* context) override { m_context = context; }

private:
    /** The active tip read under cs_main; null without a chain state. */
    const CBlockIndex* Tip()
    {
        // Guards the lookup only; the returned pointer is used after the lock is released.
        LOCK(cs_main);
        return m_context->chainman ? m_context->chainman->ActiveChainstate().m_chain.Tip() : nullptr;
    }

    NodeContext* m_context;
};

} // namespace
} // namespace node

namespace interfaces {
// The context is borrowed and must outlive the returned object unless setContext replaces it.
std::unique_ptr<Node> MakeNode(node::NodeContext* context) { return std::make_unique<node::NodeImpl>(context); }
} // namespace interfaces
