#ifndef ZELNO_INTERFACES_NODE_H
#define ZELNO_INTERFACES_NODE_H

// The one object through which a front end (the GUI, the headless daemon) drives
// and observes the node: the start-up and shutdown sequences and the node's
// figures. Every figure whose node component does not exist (before start-up
// made it, after shutdown destroyed it) reads as a neutral value (0, false).

#include <net.h>
#include <policy/feerate.h>
#include <uint256.h>
#include <util/translation.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace node {
struct NodeContext;
}

namespace interfaces {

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
    virtual size_t getNodeCount(ConnectionDirection direction) = 0;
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

    /** The context the interface works on (not owned). */
    virtual node::NodeContext* context() { return nullptr; }
    virtual void setContext(node::NodeContext* context) {}
};

/** A node interface over context, which must outlive it. */
std::unique_ptr<Node> MakeNode(node::NodeContext* context);

} // namespace interfaces

#endif // ZELNO_INTERFACES_NODE_H
