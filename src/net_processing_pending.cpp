// Peer-manager operations whose rules are not in place yet: each does nothing
// (or answers "no") until its own file takes it over.

#include <net_processing_impl.h>

// --- block download ---
// --- end block download ---

// --- block relay ---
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
