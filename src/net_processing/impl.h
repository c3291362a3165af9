#ifndef ZELNO_NET_PROCESSING_IMPL_H
#define ZELNO_NET_PROCESSING_IMPL_H

// The peer manager's implementation and its per-peer records, shared by the
// net_processing*.cpp files (and by white-box tests); nothing else includes it.
//
// Two records per peer: Peer, shared by reference between the peer map and
// whoever is working on the peer, guarded by its own small mutexes and atomics;
// and CNodeState, in mapNodeState under cs_main. Both live from InitializeNode
// to FinalizeNode; every handler accepts that they may already be gone.

#include <net_processing.h>

#include <blockencodings.h>
#include <bloom.h>
#include <chainparams.h>
#include <consensus/validation.h>
#include <net.h>
#include <netaddress.h>
#include <primitives/transaction.h>
#include <protocol.h>
#include <txorphanage.h>
#include <txrequest.h>
#include <random.h>
#include <sync.h>
#include <uint256.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CBlockIndex;
class BlockFilterIndex;
enum class BlockFilterType : uint8_t;

/** Most addresses in one addr/addrv2 message, in a send queue and in a getaddr answer. */
static constexpr size_t MAX_ADDRS_PER_MESSAGE{1000};
/** A getaddr answer holds at most this percentage of the address manager. */
static constexpr size_t MAX_ADDR_SHARE_PERCENT{23};
/** Address-processing tokens a peer earns per second, and the cap on earning. */
static constexpr double ADDR_TOKENS_PER_SECOND{0.1};
static constexpr double MAX_ADDR_TOKENS{1000.0};
/** Mean interval between advertisements of our own address to one peer. */
static constexpr std::chrono::hours AVG_SELF_ADVERT_INTERVAL{24};
/** Only messages of at most this many addresses are relayed onward. */
static constexpr size_t ADDR_RELAY_MAX_BATCH{10};
/** The first protocol version that negotiates wtxid relay (and addrv2). */
static constexpr int WTXID_RELAY_VERSION{70018};
/** Peers announcing this version or lower are refused. */
static constexpr int MIN_REFUSED_PEER_VERSION{70016};
/** Most headers in one "headers" message, sent or received; a full one asks for more. */
static constexpr unsigned int MAX_HEADERS_PER_MESSAGE{10000};
/** Most blocks requested from one peer at a time. */
static constexpr int MAX_BLOCKS_IN_FLIGHT_PER_PEER{32};
/** Most items in one inv, getdata or notfound message. */
static constexpr size_t MAX_INV_SZ{50'000};
/** Most transaction (and stem) announcements of one peer kept at a time. */
static constexpr size_t MAX_TX_ANNOUNCEMENTS_PER_PEER{5'000};
/** Most new blocks announced or fetched from one announcement. */
static constexpr size_t MAX_ANNOUNCED_BLOCKS{8};

struct Peer {
    explicit Peer(NodeId id, bool addr_relay, std::chrono::microseconds now)
        : m_node_id(id),
          m_addr_known(addr_relay ? std::make_unique<CRollingBloomFilter>(5000, 0.001) : nullptr),
          m_addr_tokens_updated(now)
    {
    }

    const NodeId m_node_id;

    Mutex m_misbehaviour_mutex;
    int m_misbehaviour_score{0};       // guarded by m_misbehaviour_mutex
    bool m_discourage_pending{false};  // guarded by m_misbehaviour_mutex

    Mutex m_block_inv_mutex;
    std::vector<uint256> m_block_invs_to_send;     // guarded by m_block_inv_mutex
    std::vector<uint256> m_block_headers_to_send;  // guarded by m_block_inv_mutex
    uint256 m_getblocks_continuation;              // guarded by m_block_inv_mutex

    std::atomic<int> m_reported_start_height{-1};

    std::atomic<uint64_t> m_ping_nonce{0};
    std::atomic<std::chrono::microseconds> m_ping_sent_time{std::chrono::microseconds{0}};
    std::atomic<bool> m_ping_requested{false};

    // Address relay; touched only on "msghand" (relay targets are chosen under
    // the peer map's lock, which also runs only there).
    std::vector<CAddress> m_addr_send_queue;
    /** Null: a block-relay-only peer, which takes no part in address relay. */
    const std::unique_ptr<CRollingBloomFilter> m_addr_known;
    bool m_getaddr_requested{false};
    Mutex m_addr_timer_mutex;
    std::chrono::microseconds m_next_addr_flush{0};   // guarded by m_addr_timer_mutex
    std::chrono::microseconds m_next_self_advert{0};  // guarded by m_addr_timer_mutex
    std::atomic<bool> m_addrv2_wanted{false};
    bool m_getaddr_answered{false};
    double m_addr_tokens{1.0};
    std::chrono::microseconds m_addr_tokens_updated;
    std::atomic<uint64_t> m_addr_dropped_count{0};
    std::atomic<uint64_t> m_addr_accepted_count{0};

    std::set<uint256> m_orphans_to_reconsider;  // guarded by the orphan pool's lock

    Mutex m_getdata_mutex;
    std::deque<CInv> m_pending_getdata;  // guarded by m_getdata_mutex
};

using PeerRef = std::shared_ptr<Peer>;

/** A block requested from a peer; partialBlock is set while it arrives as a
 *  compact block. */
struct QueuedBlock {
    const CBlockIndex* pindex{nullptr};
    std::unique_ptr<PartiallyDownloadedBlock> partialBlock;
};

struct CNodeState {
    explicit CNodeState(bool inbound) : m_inbound(inbound) {}

    const CBlockIndex* m_best_known_block{nullptr};
    uint256 m_last_unknown_block_hash;
    const CBlockIndex* m_last_common_block{nullptr};
    const CBlockIndex* m_best_header_sent{nullptr};
    int nUnconnectingHeaders{0};
    bool m_headers_sync_started{false};
    std::chrono::microseconds m_headers_sync_deadline{0};
    std::chrono::microseconds m_stall_start{0};
    std::list<QueuedBlock> m_blocks_in_flight;
    std::chrono::microseconds m_download_start{0};
    int m_blocks_in_flight_count{0};
    bool m_preferred_download{false};
    bool m_wants_headers{false};
    bool m_prefers_compact_announce{false};
    bool m_provides_compact_blocks{false};
    bool m_has_witness{false};
    bool m_wants_witness_compact{false};
    bool m_supports_desired_compact_version{false};
    struct ChainSyncTimeoutState {
        int64_t m_deadline{0};
        const CBlockIndex* m_work_header{nullptr};
        bool m_getheaders_sent{false};
        bool m_protected{false};
    };
    ChainSyncTimeoutState m_chain_sync;
    int64_t m_last_block_announcement_time{0};
    const bool m_inbound;
    CRollingBloomFilter m_announced_invs{3500, 0.000001};
    bool m_relays_wtxid{false};
};

class PeerManagerImpl final : public PeerManager
{
public:
    PeerManagerImpl(const CChainParams& chainparams, CConnman& connman, CAddrMan& addrman, BanMan* banman,
                    CScheduler& scheduler, ChainstateManager& chainman, CTxMemPool& mempool, CTxMemPool& stempool,
                    bool ignore_incoming_txs);

    // Validation events.
    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork, bool initial_download) override;
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override;
    void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override;
    void BlockChecked(const CBlock& block, const BlockValidationState& state) override;
    void NewPoWValidBlock(const CBlockIndex* index, const std::shared_ptr<const CBlock>& block) override;

    bool GetNodeStateStats(NodeId nodeid, CNodeStateStats& stats) const override;
    bool IgnoresIncomingTxs() override { return m_blocks_only; }
    void RelayTransaction(const uint256& txid, const uint256& wtxid) override;
    void SendPings() override;
    void SetBestHeight(int height) override { m_chain_height = height; }
    void Misbehaving(NodeId pnode, int howmuch, const std::string& message) override;
    void CheckForStaleTipAndEvictPeers() override;
    void ProcessMessage(CNode& pfrom, const std::string& msg_type, CDataStream& vRecv,
                        std::chrono::microseconds time_received, const std::atomic<bool>& interruptMsgProc) override;

    void InitializeNode(CNode* pnode) override;
    void FinalizeNode(const CNode& node) override;
    bool ProcessMessages(CNode* pfrom, std::atomic<bool>& interrupt) override;
    bool SendMessages(CNode* pto) override;

    /** True when the peer was charged. */
    bool MaybePunishNodeForTx(NodeId nodeid, const TxValidationState& state, const std::string& message = "");
    bool MaybePunishNodeForBlock(NodeId nodeid, const BlockValidationState& state, bool via_compact_block,
                                 const std::string& message = "");
    /** At the start of a send turn: true when the peer is being disconnected. */
    bool MaybeDiscourageAndDisconnect(CNode& pnode, Peer& peer);

    void PushAddress(Peer& peer, const CAddress& addr, FastRandomContext& rng);
    void MaybeSendAddr(CNode& node, Peer& peer, std::chrono::microseconds now);

    /** Empty when the peer is gone. */
    PeerRef GetPeerRef(NodeId id) const;
    /** Null when absent; the caller holds cs_main. */
    CNodeState* State(NodeId id);
    const CNodeState* State(NodeId id) const;

    // Bookkeeping a test may read (the counters are guarded by cs_main).
    size_t PeerCount() const;
    int m_headers_sync_peers{0};
    int m_wtxid_relay_peers{0};
    int m_outbound_peers_with_protect_from_disconnect{0};
    int m_peers_downloading_from{0};
    int nPreferredDownload{0};
    std::map<NodeId, CNodeState> mapNodeState;
    std::map<uint256, std::pair<NodeId, std::list<QueuedBlock>::iterator>> mapBlocksInFlight;

    // Block download (header sync, block messages, scheduling, the send cycle).
    // All but ProcessBlock need cs_main held.
    void ProcessBlockAvailability(NodeId nodeid);
    void UpdateBlockAvailability(NodeId nodeid, const uint256& hash);
    bool PeerHasHeader(const CNodeState* state, const CBlockIndex* pindex) const;
    bool CanDirectFetch();
    uint32_t GetFetchFlags(const CNode& pfrom) const;
    /** False when the block was already in flight from this peer (only *slot is
     *  then filled). With slot, a partial block is made for a compact block. */
    bool BlockRequested(NodeId nodeid, const CBlockIndex* pindex,
                        std::list<QueuedBlock>::iterator** slot = nullptr);
    void RemoveBlockRequest(const uint256& hash);
    void SelectBlocksToDownload(NodeId nodeid, unsigned int count, std::vector<const CBlockIndex*>& blocks,
                                NodeId& staller);
    /** Called without cs_main. */
    void ProcessHeadersMessage(CNode& pfrom, const Peer& peer, const std::vector<CBlockHeader>& headers,
                               bool via_compact_block);
    /** Called without cs_main. */
    void ProcessBlock(CNode& pfrom, const std::shared_ptr<const CBlock>& block, bool force_processing);
    void MaybeSendPing(CNode& pto, Peer& peer, std::chrono::microseconds now);
    void MaybeSendFeefilter(CNode& pto, std::chrono::microseconds now);
    /** Sets the peer's last announcement time if it is still there. */
    void UpdateLastBlockAnnounceTime(NodeId node, int64_t time_in_seconds);
    /** Asks the peer for the missing blocks toward pindexLast, near the tip; cs_main held. */
    void DirectFetchBlocks(CNode& pfrom, CNodeState& nodestate, const CBlockIndex* pindexLast);

    // Block relay (compact blocks, getdata serving, announcements, getblocks).
    bool BlockRequestAllowed(const CBlockIndex* pindex);
    void ProcessGetBlockData(CNode& pfrom, Peer& peer, const CInv& inv);
    void MaybeSetPeerAsAnnouncingHeaderAndIDs(NodeId nodeid);
    void AddToCompactExtraTransactions(const CTransactionRef& tx);
    void SendBlockTransactions(CNode& pfrom, const CBlock& block, const BlockTransactionsRequest& req);
    /** The block-announcement step of the send cycle; cs_main held. */
    void MaybeSendBlockAnnouncements(CNode& pto, Peer& peer, CNodeState& state);

    // Transaction relay (inventory, orphans, eviction, the trickle).
    bool AlreadyHaveTx(const GenTxid& gtxid);
    void AddTxAnnouncement(const CNode& node, const GenTxid& gtxid, std::chrono::microseconds current_time);
    void _RelayTransaction(const uint256& txid, const uint256& wtxid);
    void ConsiderEviction(CNode& pto, int64_t time_in_seconds);
    void EvictExtraOutboundPeers(int64_t time_in_seconds);
    bool IsTipStale();
    /** The inventory step of the send cycle; cs_main held. */
    void MaybeSendInventory(CNode& pto, Peer& peer, std::chrono::microseconds now);

    // Dandelion stem relay.
    /** The type-5 step of the "inv" handler; cs_main held. */
    void ProcessDandelionInv(CNode& pfrom, const CInv& inv);
    void RelayDandelionTransaction(const uint256& txid, const uint256& wtxid);

    /** Every received message after the handshake has one handler of this shape. */
    using MessageHandler = void (PeerManagerImpl::*)(CNode& pfrom, Peer& peer, CDataStream& vRecv,
                                                      std::chrono::microseconds time_received,
                                                      const std::atomic<bool>& interruptMsgProc);
    void ProcessInvMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessGetDataMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessGetBlocksMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessGetBlockTxnMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessGetHeadersMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessTxMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessCmpctBlockMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessBlockTxnMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessHeadersMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessBlockMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessMempoolMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessPingMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessPongMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessFilterLoadMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessFilterAddMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessFilterClearMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessFeeFilterMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessGetCFiltersMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessGetCFHeadersMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessGetCFCheckptMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessDandelionTxMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);
    void ProcessNotFoundMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&);

    TxRequestTracker m_txrequest;  // guarded by cs_main
    TxOrphanage m_orphanage;       // guarded by g_cs_orphans

private:
    void PushNodeVersion(CNode& pnode, int64_t nTime);
    void ProcessVersion(CNode& pfrom, Peer& peer, CDataStream& vRecv);
    void ProcessVerack(CNode& pfrom);
    void ProcessSendCmpct(CNode& pfrom, CDataStream& vRecv);
    void ProcessWtxidRelay(CNode& pfrom);
    void ProcessSendAddrV2(CNode& pfrom, Peer& peer);
    void ProcessAddr(CNode& pfrom, Peer& peer, const std::string& msg_type, CDataStream& vRecv,
                     const std::atomic<bool>& interruptMsgProc);
    void ProcessGetAddr(CNode& pfrom, Peer& peer);
    /** Queues addr for the one or two peers chosen for it today. */
    void RelayAddress(NodeId originator, const CAddress& addr, bool reachable);
    /** Recomputes the peer's preferred-download flag and the count; cs_main held. */
    void UpdatePreferredDownload(const CNode& node, CNodeState* state);
    void ProcessGetData(CNode& pfrom, Peer& peer, const std::atomic<bool>& interruptMsgProc);
    void ProcessOrphanTx(std::set<uint256>& orphan_work_set);
    void CheckDandelionEmbargoes();
    void ReattemptInitialBroadcast(CScheduler& scheduler);
    bool IsInitialBlockDownload() const;

    const CChainParams& m_chainparams;
    CConnman& m_connman;
    CAddrMan& m_addrman;
    BanMan* const m_banman;
    ChainstateManager& m_chainman;
    CTxMemPool& m_mempool;
    CTxMemPool& m_stempool;

    std::atomic<int> m_chain_height{-1};
    int64_t m_next_stale_tip_check{0};
    const bool m_blocks_only;
    bool m_sync_done{false};

    mutable Mutex m_peer_mutex;
    std::map<NodeId, PeerRef> m_peer_map;  // guarded by m_peer_mutex

    std::map<uint256, std::pair<NodeId, bool>> m_block_sources;
    // Peers whose block BlockChecked found delivered quickly, to be made
    // high-bandwidth peers once validation has returned; guarded by cs_main.
    std::vector<NodeId> m_quick_block_sources;
    std::unique_ptr<CRollingBloomFilter> recentRejects;
    /** Wtxids of stem transactions the stem pool refused, kept apart from
     *  recentRejects so that an ordinary announcement shows nothing of the stem
     *  path; guarded by cs_main. */
    std::unique_ptr<CRollingBloomFilter> m_recent_stem_rejects;
    uint256 m_recent_rejects_tip;
    /** Empties both refusal filters when the tip moved since they were last
     *  emptied: a refusal may have depended on the old tip. cs_main held. */
    void ForgetRejectsOnNewTip();
    Mutex m_recent_confirmed_mutex;
    std::unique_ptr<CRollingBloomFilter> m_recent_confirmed_txs;
    std::atomic<int64_t> m_last_tip_update_time{0};
    std::map<uint256, CTransactionRef> m_relay_map;
    std::deque<std::pair<std::chrono::microseconds, std::map<uint256, CTransactionRef>::iterator>> m_relay_expiry;
    std::list<NodeId> m_high_bandwidth_peers;
    std::vector<std::pair<uint256, CTransactionRef>> m_extra_compact_txns;
    size_t m_extra_compact_txns_next{0};

    // Block relay: the newest block announced fast and its compact form, shared
    // with the getdata, getblocktxn and announcement senders. An inner lock:
    // taken alone or inside cs_main, never around it.
    Mutex cs_most_recent_block;
    uint256 most_recent_block_hash;                                         // guarded by cs_most_recent_block
    std::shared_ptr<const CBlock> most_recent_block;                        // guarded by cs_most_recent_block
    std::shared_ptr<const CBlockHeaderAndShortTxIDs> most_recent_compact_block;  // guarded by cs_most_recent_block
    bool fWitnessesPresentInMostRecentCompactBlock{false};                  // guarded by cs_most_recent_block
    /** Height of the last block announced by NewPoWValidBlock; guarded by cs_main. */
    int nHighestFastAnnounce{0};
    /** Block relay: the transaction a getdata item may be answered with, or null. */
    CTransactionRef FindTxForGetData(const CNode& peer, const GenTxid& gtxid, std::chrono::seconds mempool_req,
                                     std::chrono::seconds now);
    /** Block relay: the "dandeliontx" answer to a type-5 item; false when it gets "notfound". */
    bool ServeDandelionGetData(CNode& pfrom, const CInv& inv);
    /** Whether hash was recently announced to peer (stems included). Takes cs_main. */
    bool AnnouncedTo(const CNode& peer, const uint256& hash);
    /** Block relay: lets the peer fetch the young in-mempool parents of tx. */
    void AnnounceYoungParents(CNode& pfrom, const CTransaction& tx, std::chrono::seconds now);
    /** Block relay: the compact-block announcement of one block; cs_main held. */
    void SendCompactAnnouncement(CNode& pto, const CNodeState& state, const CBlockIndex* pindex);
    // Transaction relay: the mempool's and then the stem pool's consistency
    // checks against the active chain state (work only with -checkmempool); cs_main held.
    void CheckPoolsConsistency();

public:
    // Transaction relay: whether a trickle left hash (txid or wtxid) in the relay
    // map, for getdata and for tests; cs_main held.
    bool RelayMapHas(const uint256& hash) const { return m_relay_map.count(hash) != 0; }
    // Dandelion stem relay and compact filter serving (peer services).
public:
    /** Tests force the stem-or-fluff draw of a received stem transaction with a
     *  value from 0 to 99; -1 draws at random. */
    std::atomic<int> m_forced_dandelion_draw{-1};

private:
    /** Moves tx, taken from the stem pool, into the mempool and relays it when the
     *  mempool holds it; takes cs_main. */
    void FluffDandelionTransaction(const CTransactionRef& tx);
    /** Checks a filter request; on success fills stop_index and filter_index. A
     *  bad request disconnects the peer; a missing index only fails. */
    bool PrepareBlockFilterRequest(CNode& peer, BlockFilterType filter_type, uint32_t start_height,
                                   const uint256& stop_hash, uint32_t max_height_diff, const CBlockIndex*& stop_index,
                                   BlockFilterIndex*& filter_index);
    /** A "getcfilters" or "getcfheaders" request, read and checked. */
    struct CheckedFilterRange {
        BlockFilterType type{};
        uint32_t start_height{0};
        uint256 stop_hash;
        bool valid{false};
        const CBlockIndex* stop_index{nullptr};
        BlockFilterIndex* filter_index{nullptr};
    };
    CheckedFilterRange ReadFilterRangeRequest(CNode& pfrom, CDataStream& vRecv, uint32_t max_height_diff);
    /** Messages handled past the handshake, each one after an embargo check: tells
     *  one inv's stem requests from the next one's. */
    std::atomic<uint64_t> m_messages_handled{0};
    /** The mempool's update count at the last embargo check that looked for
     *  embargoed transactions in it ("msghand" only). */
    std::optional<unsigned int> m_embargo_scan_mempool_updates;
};

#endif // ZELNO_NET_PROCESSING_IMPL_H
