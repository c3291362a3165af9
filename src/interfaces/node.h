#ifndef ZELNO_INTERFACES_NODE_H
#define ZELNO_INTERFACES_NODE_H

// The one object through which a front end (the GUI, the headless daemon) drives
// and observes the node: the start-up and shutdown sequences and the node's
// figures. Every figure whose node component does not exist (before start-up
// made it, after shutdown destroyed it) reads as a neutral value (0, false).

#include <addrdb.h>
#include <external_signer.h>
#include <net.h>
#include <net_processing.h>
#include <netaddress.h>
#include <netbase.h>
#include <node/ui_interface.h>
#include <policy/feerate.h>
#include <primitives/transaction.h>
#include <uint256.h>
#include <util/error.h>
#include <util/translation.h>

#include <univalue.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class COutPoint;
class RPCTimerInterface;
struct CNodeStats;
class Coin;

namespace node {
struct NodeContext;
}

namespace interfaces {

class Handler;
class WalletClient;

/** A tip handed to block-tip and header-tip subscribers. */
struct BlockTip {
    int block_height;
    int64_t block_time;
    uint256 block_hash;
};

/** The tip summary start-up hands to a GUI. */
struct BlockAndHeaderTipInfo {
    int block_height;
    int64_t block_time;
    int header_height;
    int64_t header_time;
    double verification_progress;
};

class Node
{
public:
    virtual ~Node() = default;

    /** InitLogging on the context's options. Requires context()->args. */
    virtual void initLogging() = 0;
    /** The options' soft-set rules on the context's options. Requires context()->args. */
    virtual void initParameterInteraction() = 0;
    /** The current warnings, verbose. */
    virtual bilingual_str getWarnings() = 0;
    /** The logger's enabled categories. */
    virtual uint32_t getLogCategories() = 0;
    /** Basic set-up, parameter checks, sanity checks, the data-directory lock and
     *  the interfaces step, on the process-wide options; false at the first step
     *  that fails. */
    virtual bool baseInitialize() = 0;
    /** The main start-up; tip (optional) gets the start-up tip summary. */
    virtual bool appInitMain(BlockAndHeaderTipInfo* tip = nullptr) = 0;
    /** Interrupt, then Shutdown. */
    virtual void appShutdown() = 0;
    /** Raises the shutdown flag; with -server also stops the RPC server at once. */
    virtual void startShutdown() = 0;
    virtual bool shutdownRequested() = 0;
    /** Starts, switches or stops port mapping. */
    virtual void mapPort(bool use_upnp, bool use_natpmp) = 0;
    /** The proxy configured for network. */
    virtual bool getProxy(Network network, proxyType& proxy) = 0;
    virtual size_t getNodeCount(ConnectionDirection direction) = 0;
    /** One row per peer: the connection's figures, whether the peer manager's
     *  were found, and those. When cs_main is busy the rows are left unfound
     *  rather than waited for. False without a connection manager. */
    using NodesStats = std::vector<std::tuple<CNodeStats, bool, CNodeStateStats>>;
    virtual bool getNodesStats(NodesStats& stats) = 0;
    /** The ban list; false without a ban manager (likewise ban and unban). */
    virtual bool getBanned(banmap_t& banmap) = 0;
    virtual bool ban(const CNetAddr& net_addr, int64_t ban_time_offset) = 0;
    virtual bool unban(const CSubNet& ip) = 0;
    /** Whether any peer matched; false without a connection manager. */
    virtual bool disconnectByAddress(const CNetAddr& net_addr) = 0;
    virtual bool disconnectById(NodeId id) = 0;
    /** The devices of the -signer program; empty without one. The program's
     *  errors are thrown. */
    virtual std::vector<ExternalSigner> externalSigners() = 0;
    virtual int64_t getTotalBytesRecv() = 0;
    virtual int64_t getTotalBytesSent() = 0;
    /** Transactions in the mempool (the stem pool is not counted). */
    virtual size_t getMempoolSize() = 0;
    virtual size_t getMempoolDynamicUsage() = 0;
    /** Height and time of the best known header; false, outputs untouched, without one. */
    virtual bool getHeaderTip(int& height, int64_t& block_time) = 0;
    /** Height of the active chain, -1 when empty. */
    virtual int getNumBlocks() = 0;
    /** The active tip's hash and time; the genesis block's when the chain is empty. */
    virtual uint256 getBestBlockHash() = 0;
    virtual int64_t getLastBlockTime() = 0;
    virtual double getVerificationProgress() = 0;
    virtual bool isInitialBlockDownload() = 0;
    virtual bool getReindex() = 0;
    virtual bool getImporting() = 0;
    virtual void setNetworkActive(bool active) = 0;
    virtual bool getNetworkActive() = 0;
    virtual CFeeRate getDustRelayFee() = 0;
    /** Runs an RPC command on the node's table; its JSON-RPC errors are thrown. */
    virtual UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) = 0;
    virtual std::vector<std::string> listRpcCommands() = 0;
    virtual void rpcSetTimerInterfaceIfUnset(RPCTimerInterface* iface) = 0;
    virtual void rpcUnsetTimerInterface(RPCTimerInterface* iface) = 0;
    /** The unspent output at outpoint; false when there is none. */
    virtual bool getUnspentOutput(const COutPoint& output, Coin& coin) = 0;
    /** Submits a finished transaction from the node itself and relays it, without
     *  waiting for the validation events: node::BroadcastTransaction with relay on.
     *  A fee above max_tx_fee (when that is above 0) is refused; err_string gets
     *  the node's reason for a refusal. Without a started node: PEER_TO_PEER_DISABLED. */
    virtual TransactionError broadcastTransaction(CTransactionRef /*tx*/, CAmount /*max_tx_fee*/,
                                                  std::string& /*err_string*/)
    {
        return TransactionError::PEER_TO_PEER_DISABLED;
    }
    /** Requires context()->wallet_client. */
    virtual WalletClient& walletClient() = 0;

    // Subscriptions to the user-interface signals; destroying the handler ends one.
    using InitMessageFn = CClientUIInterface::InitMessageFn;
    virtual std::unique_ptr<Handler> handleInitMessage(InitMessageFn fn) = 0;
    using MessageBoxFn = CClientUIInterface::MessageBoxFn;
    virtual std::unique_ptr<Handler> handleMessageBox(MessageBoxFn fn) = 0;
    using QuestionFn = CClientUIInterface::QuestionFn;
    virtual std::unique_ptr<Handler> handleQuestion(QuestionFn fn) = 0;
    using ShowProgressFn = CClientUIInterface::ShowProgressFn;
    virtual std::unique_ptr<Handler> handleShowProgress(ShowProgressFn fn) = 0;
    using NotifyNumConnectionsChangedFn = CClientUIInterface::NotifyNumConnectionsChangedFn;
    virtual std::unique_ptr<Handler> handleNotifyNumConnectionsChanged(NotifyNumConnectionsChangedFn fn) = 0;
    using NotifyNetworkActiveChangedFn = CClientUIInterface::NotifyNetworkActiveChangedFn;
    virtual std::unique_ptr<Handler> handleNotifyNetworkActiveChanged(NotifyNetworkActiveChangedFn fn) = 0;
    using NotifyAlertChangedFn = CClientUIInterface::NotifyAlertChangedFn;
    virtual std::unique_ptr<Handler> handleNotifyAlertChanged(NotifyAlertChangedFn fn) = 0;
    using BannedListChangedFn = CClientUIInterface::BannedListChangedFn;
    virtual std::unique_ptr<Handler> handleBannedListChanged(BannedListChangedFn fn) = 0;
    /** fn gets the tip and the estimated verification progress at it. */
    using NotifyBlockTipFn =
        std::function<void(SynchronizationState, interfaces::BlockTip tip, double verification_progress)>;
    virtual std::unique_ptr<Handler> handleNotifyBlockTip(NotifyBlockTipFn fn) = 0;
    /** Like handleNotifyBlockTip; the progress is always 0.0. */
    virtual std::unique_ptr<Handler> handleNotifyHeaderTip(NotifyBlockTipFn fn) = 0;

    /** The context the interface works on (not owned). */
    virtual node::NodeContext* context() { return nullptr; }
    virtual void setContext(node::NodeContext* context) {}
};

/** A node interface over context, which must outlive it. */
std::unique_ptr<Node> MakeNode(node::NodeContext* context);

} // namespace interfaces

#endif // ZELNO_INTERFACES_NODE_H
