#ifndef ZELNO_NET_PROCESSING_H
#define ZELNO_NET_PROCESSING_H

// The peer manager: the one object that speaks the peer-to-peer protocol. The
// connection manager hands it every new and deleted peer and, on "msghand", asks
// it to process one received message of a peer and then to send what is due;
// validation tells it about tips and blocks; RPC and the GUI ask it for per-peer
// statistics. Create it with PeerManager::make; register it with the validation
// signals and as the connection manager's message processor yourself.
//
// Lock order: cs_main, then the peer map's lock, then a peer's own locks; the
// connection manager's node-list lock is taken inside cs_main.

#include <net.h>
#include <validationinterface.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BanMan;
class CAddrMan;
class CChainParams;
class CDataStream;
class CScheduler;
class CTxMemPool;
class ChainstateManager;

/** Mean interval between transaction announcements to inbound peers. */
static constexpr std::chrono::seconds INBOUND_INVENTORY_BROADCAST_INTERVAL{5};
/** The same for outbound peers. */
static constexpr std::chrono::seconds OUTBOUND_INVENTORY_BROADCAST_INTERVAL{2};
/** Mean interval between address messages to one peer. */
static constexpr std::chrono::seconds AVG_ADDRESS_BROADCAST_INTERVAL{30};
/** The deepest block a "getblocktxn" is answered for. */
static constexpr int MAX_BLOCKTXN_DEPTH{10};
/** The most locator hashes accepted. */
static constexpr unsigned int MAX_LOCATOR_SZ{101};
/** Mean random part of a stem transaction's embargo. */
static constexpr std::chrono::seconds DANDELION_EMBARGO_AVG_ADD{20};
/** The misbehaviour score at which a peer is disconnected and discouraged. */
static constexpr int MISBEHAVIOUR_DISCOURAGE_SCORE{100};

/** What peer listings show of the peer manager's records of one peer. */
struct CNodeStateStats {
    int m_synced_headers_height{-1};
    int m_synced_blocks_height{-1};
    int m_start_height{-1};
    std::chrono::microseconds m_ping_wait_time{0};
    std::vector<int> m_heights_in_flight;
    uint64_t m_addrs_processed{0};
    uint64_t m_addrs_rate_limited{0};
};

class PeerManager : public CValidationInterface, public NetEventsInterface
{
public:
    /** banman may be null. The scheduler is used only here, for the peer manager's
     *  timed jobs; every reference must outlive the object. */
    static std::unique_ptr<PeerManager> make(const CChainParams& chainparams, CConnman& connman, CAddrMan& addrman,
                                             BanMan* banman, CScheduler& scheduler, ChainstateManager& chainman,
                                             CTxMemPool& mempool, CTxMemPool& stempool, bool ignore_incoming_txs);
    virtual ~PeerManager() = default;

    /** False when the peer is unknown. */
    virtual bool GetNodeStateStats(NodeId nodeid, CNodeStateStats& stats) const = 0;
    /** Blocks-only mode: transactions from peers are not wanted. */
    virtual bool IgnoresIncomingTxs() = 0;
    /** Schedules the announcement of a transaction to every fully connected peer
     *  that relays transactions and does not know it yet: by wtxid to peers that
     *  relay by wtxid, by txid to the others. Takes cs_main itself. */
    virtual void RelayTransaction(const uint256& txid, const uint256& wtxid) = 0;
    /** Asks for a ping to every peer at its next send turn. */
    virtual void SendPings() = 0;
    /** The chain height our version messages announce. */
    virtual void SetBestHeight(int height) = 0;
    /** Adds howmuch (positive) points to the peer's misbehaviour score; the first
     *  time it reaches MISBEHAVIOUR_DISCOURAGE_SCORE the peer is flagged, and its
     *  next send turn disconnects (and, unless exempt, discourages) it. An unknown
     *  peer is ignored. Needs no lock. */
    virtual void Misbehaving(NodeId pnode, int howmuch, const std::string& message) = 0;
    /** The periodic stale-tip and extra-outbound-peer check. */
    virtual void CheckForStaleTipAndEvictPeers() = 0;
    /** Handles one received message of pfrom; a malformed payload throws. */
    virtual void ProcessMessage(CNode& pfrom, const std::string& msg_type, CDataStream& vRecv,
                                std::chrono::microseconds time_received, const std::atomic<bool>& interruptMsgProc) = 0;
};

#endif // ZELNO_NET_PROCESSING_H
