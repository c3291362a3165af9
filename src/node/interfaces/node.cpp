// The node interface: thin adapters over the node context, neutral where the
// component they read does not exist.
#include <interfaces/node.h>

#include <banman.h>
#include <chain.h>
#include <coins.h>
#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <net_processing.h>
#include <netbase.h>
#include <node/ui_interface.h>
#include <rpc/request.h>
#include <chainparams.h>
#include <init.h>
#include <logging.h>
#include <mapport.h>
#include <net.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/transaction.h>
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

// Nothing from the context is cached here: calls that need a component look it up through
// m_context when they run, so one that is created or dropped later is noticed. Process-wide state
// such as gArgs, fReindex, pindexBestHeader and tableRPC is read directly, whichever context is
// set.
class NodeImpl final : public interfaces::Node
{
public:
    // Stores the pointer without reading it, so the context may be filled in after construction.
    explicit NodeImpl(NodeContext* context) : m_context(context) {}

    // Dereferences the context's args, which must be set before this call; baseInitialize works on
    // gArgs instead.
    void initLogging() override { InitLogging(*m_context->args); }
    void initParameterInteraction() override { InitParameterInteraction(*m_context->args); }
    bilingual_str getWarnings() override { return GetWarnings(true); }
    uint32_t getLogCategories() override { return LogInstance().GetCategoryMask(); }
    bool baseInitialize() override
    {
        // The && chain fixes the order and stops at the first failure: if the sanity checks fail,
        // the data directory is not locked and no interfaces are created. Steps that already
        // succeeded are not undone here.
        return AppInitBasicSetup(gArgs) && AppInitParameterInteraction(gArgs) && AppInitSanityChecks() &&
               AppInitLockDataDirectory() && AppInitInterfaces(*m_context);
    }
    bool appInitMain(interfaces::BlockAndHeaderTipInfo* tip) override { return AppInitMain(*m_context, tip); }
    void appShutdown() override
    {
        // Interrupt goes first so that threads are told to stop before Shutdown waits for them.
        Interrupt(*m_context);
        Shutdown(*m_context);
    }
    void startShutdown() override
    {
        StartShutdown();
        // The request alone does not end RPC work, so with -server on it is interrupted and then
        // stopped here. An unset option counts as off.
        if (gArgs.GetBoolArg("-server", false)) {
            InterruptRPC();
            StopRPC();
        }
    }
    bool shutdownRequested() override { return ShutdownRequested(); }
    void mapPort(bool use_upnp, bool use_natpmp) override { StartMapPort(use_upnp, use_natpmp); }
    bool getProxy(Network network, proxyType& proxy) override { return GetProxy(network, proxy); }
    size_t getNodeCount(ConnectionDirection direction) override
    {
        return m_context->connman ? m_context->connman->GetNodeCount(direction) : 0;
    }
    bool getNodesStats(NodesStats& stats) override
    {
        // Cleared before the early return, so a caller that gets false holds an empty list, not
        // the figures of its last call.
        stats.clear();
        if (!m_context->connman) return false;
        std::vector<CNodeStats> connections;
        m_context->connman->GetNodeStats(connections);
        stats.reserve(connections.size());
        // Entries start with found false and a default state, and keep both if the peer manager is
        // absent or cs_main is busy. The strings are moved out of connections, which is not read
        // again.
        for (CNodeStats& connection : connections) stats.emplace_back(std::move(connection), false, CNodeStateStats());
        // A busy cs_main leaves the peer manager's figures out rather than
        // holding up the caller (the GUI's refresh timer).
        if (m_context->peerman) {
            TRY_LOCK(cs_main, locked);
            if (locked) {
                // The bindings are references, so these writes land in stats. A peer may have gone
                // since the list was taken; its found then stays false while its connection
                // figures remain.
                for (auto& [connection, found, state] : stats) {
                    found = m_context->peerman->GetNodeStateStats(connection.node_id, state);
                }
            }
        }
        return true;
    }
    bool getBanned(banmap_t& banmap) override
    {
        // False means there is no ban manager and leaves banmap untouched; an empty ban list still
        // gives true.
        if (!m_context->banman) return false;
        m_context->banman->GetBanned(banmap);
        return true;
    }
    bool ban(const CNetAddr& net_addr, int64_t ban_time_offset) override
    {
        // True says only that the ban was handed to the manager, whose Ban result is not looked
        // at.
        if (!m_context->banman) return false;
        m_context->banman->Ban(net_addr, ban_time_offset);
        return true;
    }
    bool unban(const CSubNet& ip) override
    {
        if (!m_context->banman) return false;
        m_context->banman->Unban(ip);
        return true;
    }
    bool disconnectByAddress(const CNetAddr& net_addr) override
    {
        // False covers two cases the caller cannot tell apart: no connection manager, or a
        // DisconnectNode that reported false.
        return m_context->connman && m_context->connman->DisconnectNode(net_addr);
    }
    bool disconnectById(NodeId id) override { return m_context->connman && m_context->connman->DisconnectNode(id); }
    std::vector<ExternalSigner> externalSigners() override
    {
        std::vector<ExternalSigner> signers;
        const std::string command = gArgs.GetArg("-signer", "");
        // Without a -signer command there is nothing to run, so the result is an empty list, not
        // an error.
        if (command.empty()) return signers;
        ExternalSigner::Enumerate(command, signers, Params().NetworkIDString());
        return signers;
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
        // On false the two outputs keep the caller's values. On true both come from the same
        // header, since one hold of cs_main spans the reads.
        if (!pindexBestHeader) return false;
        height = pindexBestHeader->nHeight;
        block_time = pindexBestHeader->GetBlockTime();
        return true;
    }
    int getNumBlocks() override
    {
        LOCK(cs_main);
        // This is a height, not a count: a chain holding just the genesis block gives 0, and -1
        // stands for no chain at all.
        return m_context->chainman ? m_context->chainman->ActiveChainstate().m_chain.Height() : -1;
    }
    uint256 getBestBlockHash() override
    {
        const CBlockIndex* tip = Tip();
        // Before a tip exists the genesis block stands in, so the caller gets a real block hash
        // and needs no null case.
        return tip ? tip->GetBlockHash() : Params().GenesisBlock().GetHash();
    }
    int64_t getLastBlockTime() override
    {
        const CBlockIndex* tip = Tip();
        // Uses the same genesis fallback as getBestBlockHash. Each call looks up the tip anew, so
        // a hash and a time fetched in turn can belong to different blocks.
        return tip ? tip->GetBlockTime() : Params().GenesisBlock().GetBlockTime();
    }
    double getVerificationProgress() override
    {
        const CBlockIndex* tip = Tip();
        // No genesis fallback here: a null tip is passed on, and GuessVerificationProgress settles
        // the result for it.
        return GuessVerificationProgress(Params().TxData(), tip);
    }
    bool isInitialBlockDownload() override
    {
        // False is also the answer without a chain manager, so it does not prove that the node has
        // caught up.
        return m_context->chainman && m_context->chainman->ActiveChainstate().IsInitialBlockDownload();
    }
    bool getReindex() override { return fReindex; }
    bool getImporting() override { return fImporting; }
    void setNetworkActive(bool active) override
    {
        // Without a connection manager the request is dropped, not remembered for one created
        // later.
        if (m_context->connman) m_context->connman->SetNetworkActive(active);
    }
    bool getNetworkActive() override { return m_context->connman && m_context->connman->GetNetworkActive(); }
    CFeeRate getDustRelayFee() override { return dustRelayFee; }

    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override
    {
        JSONRPCRequest req;
        // RPC handlers find the node's components through this context, so it must be set before
        // execute. Nothing is caught here: what execute throws reaches the caller.
        req.context = m_context;
        req.params = params;
        req.method = command;
        req.uri = uri;
        return ::tableRPC.execute(req);
    }
    std::vector<std::string> listRpcCommands() override { return ::tableRPC.listCommands(); }
    void rpcSetTimerInterfaceIfUnset(RPCTimerInterface* iface) override { RPCSetTimerInterfaceIfUnset(iface); }
    void rpcUnsetTimerInterface(RPCTimerInterface* iface) override { RPCUnsetTimerInterface(iface); }
    bool getUnspentOutput(const COutPoint& output, Coin& coin) override
    {
        LOCK(cs_main);
        return m_context->chainman->ActiveChainstate().CoinsTip().GetCoin(output, coin);
    }
    TransactionError broadcastTransaction(CTransactionRef tx, CAmount max_tx_fee, std::string& err_string) override
    {
        // Checked before tx is moved from, because broadcasting needs the chain, the pool and the
        // peers together; one missing component is enough to refuse.
        if (!m_context->chainman || !m_context->mempool || !m_context->peerman) {
            return TransactionError::PEER_TO_PEER_DISABLED;
        }
        return BroadcastTransaction(*m_context, std::move(tx), err_string, max_tx_fee, /*relay=*/true,
                                    /*wait_callback=*/false);
    }
    interfaces::WalletClient& walletClient() override { return *m_context->wallet_client; }

    std::unique_ptr<interfaces::Handler> handleInitMessage(InitMessageFn fn) override
    {
        // The returned handler owns the signal connection: destroying it ends the subscription, so
        // the caller must keep it for as long as it wants calls. The other handle methods work the
        // same way.
        return interfaces::MakeHandler(::uiInterface.InitMessage_connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleMessageBox(MessageBoxFn fn) override
    {
        return interfaces::MakeHandler(::uiInterface.ThreadSafeMessageBox_connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleQuestion(QuestionFn fn) override
    {
        return interfaces::MakeHandler(::uiInterface.ThreadSafeQuestion_connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn fn) override
    {
        return interfaces::MakeHandler(::uiInterface.ShowProgress_connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyNumConnectionsChanged(NotifyNumConnectionsChangedFn fn) override
    {
        return interfaces::MakeHandler(::uiInterface.NotifyNumConnectionsChanged_connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyNetworkActiveChanged(NotifyNetworkActiveChangedFn fn) override
    {
        return interfaces::MakeHandler(::uiInterface.NotifyNetworkActiveChanged_connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyAlertChanged(NotifyAlertChangedFn fn) override
    {
        return interfaces::MakeHandler(::uiInterface.NotifyAlertChanged_connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleBannedListChanged(BannedListChangedFn fn) override
    {
        return interfaces::MakeHandler(::uiInterface.BannedListChanged_connect(fn));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyBlockTip(NotifyBlockTipFn fn) override
    {
        // The lambda outlives this call and so holds its own copy of fn. It turns the index
        // pointer into a plain BlockTip, sparing subscribers any access to the block index; index
        // must not be null.
        return interfaces::MakeHandler(
            ::uiInterface.NotifyBlockTip_connect([fn](SynchronizationState state, const CBlockIndex* index) {
                fn(state, TipOf(*index), GuessVerificationProgress(Params().TxData(), index));
            }));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyHeaderTip(NotifyBlockTipFn fn) override
    {
        return interfaces::MakeHandler(
            ::uiInterface.NotifyHeaderTip_connect([fn](SynchronizationState state, const CBlockIndex* index) {
                // Headers alone say nothing about verified transactions, so progress is a fixed
                // 0.0 and not a measurement.
                fn(state, TipOf(*index), /*verification_progress=*/0.0);
            }));
    }

    NodeContext* context() override { return m_context; }
    // Swaps the pointer only; the former context is neither freed nor altered, and no lock guards
    // the change.
    void setContext(NodeContext* context) override { m_context = context; }

private:
    static interfaces::BlockTip TipOf(const CBlockIndex& index)
    {
        // Positional initialisation: the values must follow BlockTip's field order of height,
        // time, hash.
        return {index.nHeight, index.GetBlockTime(), index.GetBlockHash()};
    }
    /** The active tip read under cs_main; null without a chain state. */
    const CBlockIndex* Tip()
    {
        // The lock ends on return. Callers read the hash and time without it, relying on the index
        // entry staying alive and those fields staying fixed.
        LOCK(cs_main);
        return m_context->chainman ? m_context->chainman->ActiveChainstate().m_chain.Tip() : nullptr;
    }

    // Not owned; it must outlive this object or be replaced through setContext.
    NodeContext* m_context;
};

} // namespace
} // namespace node

namespace interfaces {
// Each call builds a separate adapter. The caller owns that adapter but not the context behind it.
std::unique_ptr<Node> MakeNode(node::NodeContext* context) { return std::make_unique<node::NodeImpl>(context); }
} // namespace interfaces
