#include <txorphanage.h>

RecursiveMutex g_cs_orphans;

// Filled in with the orphan pool's rules; until then the pool keeps nothing.
bool TxOrphanage::AddTx(const CTransactionRef&, NodeId) { return false; }
bool TxOrphanage::HaveTx(const GenTxid&) const { return false; }
std::pair<CTransactionRef, NodeId> TxOrphanage::GetTx(const uint256&) const { return {nullptr, -1}; }
int TxOrphanage::EraseTx(const uint256&) { return 0; }
void TxOrphanage::EraseForPeer(NodeId) {}
void TxOrphanage::EraseForBlock(const CBlock&) {}
unsigned int TxOrphanage::LimitOrphans(unsigned int) { return 0; }
void TxOrphanage::AddChildrenToWorkSet(const CTransaction&, std::set<uint256>&) const {}
size_t TxOrphanage::Size() const { return m_orphan_map.size(); }
