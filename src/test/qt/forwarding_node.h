/*
 * Decorates a node interface: a call goes straight to the wrapped node with its arguments, and the
 * result comes back unchanged. The reference to that node is the wrapper's whole state, so calls
 * through the wrapper and direct calls to the node can be mixed. A subclass replaces single
 * methods and can still reach the wrapped node through m_inner. Callers of the wrapper see such an
 * override, but the wrapped node does not, since its internal calls stay within it. The last class
 * uses this to pin the chain tip.
 */
#ifndef ZELNO_TEST_QT_FORWARDING_NODE_H
#define ZELNO_TEST_QT_FORWARDING_NODE_H

// A node interface that hands every call to another one; a test overrides the
// few calls whose answers or timing it wants to choose.

#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qt_tests {

class ForwardingNode : public interfaces::Node
{
public:
    // Binds a reference and takes no ownership: the inner node must outlive this object.
    explicit ForwardingNode(interfaces::Node& inner) : m_inner(inner) {}

    void initLogging() override { m_inner.initLogging(); }
    void initParameterInteraction() override { m_inner.initParameterInteraction(); }
    bilingual_str getWarnings() override { return m_inner.getWarnings(); }
    uint32_t getLogCategories() override { return m_inner.getLogCategories(); }
    bool baseInitialize() override { return m_inner.baseInitialize(); }
    // The pointer is handed on as it is, null included.
    bool appInitMain(interfaces::BlockAndHeaderTipInfo* tip) override { return m_inner.appInitMain(tip); }
    // Shuts down the wrapped node itself, not just this view of it.
    void appShutdown() override { m_inner.appShutdown(); }
    void startShutdown() override { m_inner.startShutdown(); }
    bool shutdownRequested() override { return m_inner.shutdownRequested(); }
    void mapPort(bool use_upnp, bool use_natpmp) override { m_inner.mapPort(use_upnp, use_natpmp); }
    // Output parameters, here and in the calls below, refer to the caller's own objects, so the
    // inner node fills them directly.
    bool getProxy(Network network, proxyType& proxy) override { return m_inner.getProxy(network, proxy); }
    size_t getNodeCount(ConnectionDirection direction) override { return m_inner.getNodeCount(direction); }
    bool getNodesStats(NodesStats& stats) override { return m_inner.getNodesStats(stats); }
    bool getBanned(banmap_t& banmap) override { return m_inner.getBanned(banmap); }
    bool ban(const CNetAddr& net_addr, int64_t ban_time_offset) override
    {
        return m_inner.ban(net_addr, ban_time_offset);
    }
    bool unban(const CSubNet& ip) override { return m_inner.unban(ip); }
    bool disconnectByAddress(const CNetAddr& net_addr) override { return m_inner.disconnectByAddress(net_addr); }
    bool disconnectById(NodeId id) override { return m_inner.disconnectById(id); }
    std::vector<ExternalSigner> externalSigners() override { return m_inner.externalSigners(); }
    int64_t getTotalBytesRecv() override { return m_inner.getTotalBytesRecv(); }
    int64_t getTotalBytesSent() override { return m_inner.getTotalBytesSent(); }
    size_t getMempoolSize() override { return m_inner.getMempoolSize(); }
    size_t getMempoolDynamicUsage() override { return m_inner.getMempoolDynamicUsage(); }
    bool getHeaderTip(int& height, int64_t& block_time) override { return m_inner.getHeaderTip(height, block_time); }
    // Height, hash and time of the tip are separate calls; a test that overrides one must override
    // the others if they are to agree.
    int getNumBlocks() override { return m_inner.getNumBlocks(); }
    uint256 getBestBlockHash() override { return m_inner.getBestBlockHash(); }
    int64_t getLastBlockTime() override { return m_inner.getLastBlockTime(); }
    double getVerificationProgress() override { return m_inner.getVerificationProgress(); }
    bool isInitialBlockDownload() override { return m_inner.isInitialBlockDownload(); }
    bool getReindex() override { return m_inner.getReindex(); }
    bool getImporting() override { return m_inner.getImporting(); }
    void setNetworkActive(bool active) override { m_inner.setNetworkActive(active); }
    bool getNetworkActive() override { return m_inner.getNetworkActive(); }
    CFeeRate getDustRelayFee() override { return m_inner.getDustRelayFee(); }
    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override
    {
        // The command runs against the inner node, so its answer does not reflect methods that a
        // subclass overrides.
        return m_inner.executeRpc(command, params, uri);
    }
    std::vector<std::string> listRpcCommands() override { return m_inner.listRpcCommands(); }
    // The wrapper keeps no copy of the pointer; how long it must stay valid is a matter between
    // the caller and the inner node.
    void rpcSetTimerInterfaceIfUnset(RPCTimerInterface* iface) override { m_inner.rpcSetTimerInterfaceIfUnset(iface); }
    void rpcUnsetTimerInterface(RPCTimerInterface* iface) override { m_inner.rpcUnsetTimerInterface(iface); }
    bool getUnspentOutput(const COutPoint& output, Coin& coin) override
    {
        return m_inner.getUnspentOutput(output, coin);
    }
    // Returns the inner node's client, so calls made on it no longer pass through this wrapper.
    interfaces::WalletClient& walletClient() override { return m_inner.walletClient(); }
    std::unique_ptr<interfaces::Handler> handleInitMessage(InitMessageFn fn) override
    {
        // Subscribes with the inner node, so events do not pass through this wrapper. The callback
        // is a by-value parameter used once and can be moved on. The other handle methods work the
        // same way; to delay or filter events, an override can wrap the callback before it hands
        // it on.
        return m_inner.handleInitMessage(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleMessageBox(MessageBoxFn fn) override
    {
        return m_inner.handleMessageBox(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleQuestion(QuestionFn fn) override
    {
        return m_inner.handleQuestion(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleShowProgress(ShowProgressFn fn) override
    {
        return m_inner.handleShowProgress(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyNumConnectionsChanged(NotifyNumConnectionsChangedFn fn) override
    {
        return m_inner.handleNotifyNumConnectionsChanged(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyNetworkActiveChanged(NotifyNetworkActiveChangedFn fn) override
    {
        return m_inner.handleNotifyNetworkActiveChanged(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyAlertChanged(NotifyAlertChangedFn fn) override
    {
        return m_inner.handleNotifyAlertChanged(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleBannedListChanged(BannedListChangedFn fn) override
    {
        return m_inner.handleBannedListChanged(std::move(fn));
    }
    std::unique_ptr<interfaces::Handler> handleNotifyBlockTip(NotifyBlockTipFn fn) override
    {
        return m_inner.handleNotifyBlockTip(std::move(fn));
    }
    // Takes the same callback type as the block tip subscription, so one function can serve both.
    std::unique_ptr<interfaces::Handler> handleNotifyHeaderTip(NotifyBlockTipFn fn) override
    {
        return m_inner.handleNotifyHeaderTip(std::move(fn));
    }
    node::NodeContext* context() override { return m_inner.context(); }
    // Changes the inner node, so code that uses that node directly is affected too.
    void setContext(node::NodeContext* context) override { m_inner.setContext(context); }

protected:
    // Protected, so that an override can call the real method and adjust its answer.
    interfaces::Node& m_inner;
};

/** A node interface whose tip never moves (uint256::ONE), over a node context
 *  without a node: enough for the wallet models of tests and benchmarks that
 *  need no chain. */
class FixedTipNode : public ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    // Replaces this one query; others, such as getNumBlocks() and the block tip subscription,
    // still reach the inner node. Code that compares the hash with the last one it saw finds no
    // new block.
    uint256 getBestBlockHash() override { return uint256::ONE; }
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_FORWARDING_NODE_H
