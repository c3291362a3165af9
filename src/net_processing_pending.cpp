// Peer-manager operations whose rules are not in place yet: each does nothing
// (or answers "no") until its own file takes it over.

#include <net_processing_impl.h>

// --- block download ---
void PeerManagerImpl::ProcessBlockAvailability(NodeId) {}
void PeerManagerImpl::UpdateBlockAvailability(NodeId, const uint256&) {}
bool PeerManagerImpl::PeerHasHeader(const CNodeState*, const CBlockIndex*) const { return false; }
bool PeerManagerImpl::CanDirectFetch() { return false; }
uint32_t PeerManagerImpl::GetFetchFlags(const CNode&) const { return 0; }
bool PeerManagerImpl::BlockRequested(NodeId, const CBlockIndex*, std::list<QueuedBlock>::iterator**) { return false; }
void PeerManagerImpl::RemoveBlockRequest(const uint256&) {}
void PeerManagerImpl::SelectBlocksToDownload(NodeId, unsigned int, std::vector<const CBlockIndex*>&, NodeId&) {}
void PeerManagerImpl::ProcessHeadersMessage(CNode&, const Peer&, const std::vector<CBlockHeader>&, bool) {}
void PeerManagerImpl::ProcessBlock(CNode&, const std::shared_ptr<const CBlock>&, bool) {}
void PeerManagerImpl::MaybeSendPing(CNode&, Peer&, std::chrono::microseconds) {}
void PeerManagerImpl::MaybeSendFeefilter(CNode&, std::chrono::microseconds) {}
void PeerManagerImpl::ProcessGetHeadersMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessHeadersMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessBlockMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
// --- end block download ---

// --- block relay ---
bool PeerManagerImpl::BlockRequestAllowed(const CBlockIndex*) { return false; }
void PeerManagerImpl::ProcessGetBlockData(CNode&, Peer&, const CInv&) {}
void PeerManagerImpl::ProcessGetData(CNode&, Peer&, const std::atomic<bool>&) {}
void PeerManagerImpl::MaybeSetPeerAsAnnouncingHeaderAndIDs(NodeId) {}
void PeerManagerImpl::AddToCompactExtraTransactions(const CTransactionRef&) {}
void PeerManagerImpl::SendBlockTransactions(CNode&, const CBlock&, const BlockTransactionsRequest&) {}
void PeerManagerImpl::MaybeSendBlockAnnouncements(CNode&, Peer&, CNodeState&) {}
void PeerManagerImpl::UpdatedBlockTip(const CBlockIndex*, const CBlockIndex*, bool) {}
void PeerManagerImpl::BlockConnected(const std::shared_ptr<const CBlock>&, const CBlockIndex*) {}
void PeerManagerImpl::BlockDisconnected(const std::shared_ptr<const CBlock>&, const CBlockIndex*) {}
void PeerManagerImpl::BlockChecked(const CBlock&, const BlockValidationState&) {}
void PeerManagerImpl::NewPoWValidBlock(const CBlockIndex*, const std::shared_ptr<const CBlock>&) {}
void PeerManagerImpl::ProcessGetDataMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessGetBlocksMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessGetBlockTxnMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessCmpctBlockMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessBlockTxnMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
// --- end block relay ---

// --- transaction relay ---
bool PeerManagerImpl::AlreadyHaveTx(const GenTxid&) { return false; }
void PeerManagerImpl::AddTxAnnouncement(const CNode&, const GenTxid&, std::chrono::microseconds) {}
void PeerManagerImpl::_RelayTransaction(const uint256&, const uint256&) {}
void PeerManagerImpl::RelayTransaction(const uint256&, const uint256&) {}
void PeerManagerImpl::ReattemptInitialBroadcast(CScheduler&) {}
void PeerManagerImpl::ProcessOrphanTx(std::set<uint256>&) {}
void PeerManagerImpl::ConsiderEviction(CNode&, int64_t) {}
void PeerManagerImpl::EvictExtraOutboundPeers(int64_t) {}
bool PeerManagerImpl::IsTipStale() { return false; }
void PeerManagerImpl::CheckForStaleTipAndEvictPeers() {}
void PeerManagerImpl::SendPings() {}
void PeerManagerImpl::MaybeSendInventory(CNode&, Peer&, std::chrono::microseconds) {}
void PeerManagerImpl::ProcessInvMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessTxMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessNotFoundMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
// --- end transaction relay ---

// --- peer services and Dandelion ---
// --- end peer services and Dandelion ---
