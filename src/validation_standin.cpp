// Stand-ins for best-chain activation and flushing until they land: nothing is
// written, and initial block download ends with the latch alone.
#include <validation.h>

bool CChainState::IsInitialBlockDownload() const
{
    return !m_finished_ibd.load(std::memory_order_relaxed);
}

bool CChainState::FlushStateToDisk(BlockValidationState&, FlushStateMode, int)
{
    return true;
}
