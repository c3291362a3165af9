// Peer-manager operations whose rules are not in place yet: each does nothing
// (or answers "no") until its own file takes it over.

#include <net_processing_impl.h>

// --- block download ---
// --- end block download ---

// --- block relay ---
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
