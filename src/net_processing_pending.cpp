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
// --- end transaction relay ---

// --- peer services and Dandelion ---
void PeerManagerImpl::CheckDandelionEmbargoes() {}
void PeerManagerImpl::ProcessDandelionInv(CNode&, const CInv&) {}
void PeerManagerImpl::RelayDandelionTransaction(const uint256&, const uint256&) {}
void PeerManagerImpl::ProcessMempoolMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessPingMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessPongMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessFilterLoadMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessFilterAddMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessFilterClearMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessFeeFilterMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessGetCFiltersMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessGetCFHeadersMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessGetCFCheckptMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
void PeerManagerImpl::ProcessDandelionTxMsg(CNode&, Peer&, CDataStream&, std::chrono::microseconds, const std::atomic<bool>&) {}
// --- end peer services and Dandelion ---
