// The record of invalid blocks and chains, and the warnings they raise.
#include <validation.h>

#include <consensus/validation.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/ui_interface.h>
#include <pow.h>
#include <util/args.h>
#include <util/run_command.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <warnings.h>

#include <cassert>
#include <cmath>
#include <thread>

namespace {

// Dividing natural logs gives the base-2 log, so work of 2^80 shows as 80. The conversion to
// double loses precision, so this suits log lines only; comparisons use nChainWork itself.
double Log2Work(const CBlockIndex* pindex) { return std::log(pindex->nChainWork.getdouble()) / std::log(2.0); }

} // namespace

void AlertNotify(const std::string& strMessage)
{
    uiInterface.NotifyAlertChanged();
    std::string strCmd = gArgs.GetArg("-alertnotify", "");
    if (strCmd.empty()) return;

    // The message may come from the network: only plain characters reach the
    // shell, as one quoted word.
    const std::string safeStatus = ShellEscape(SanitizeString(strMessage));
    // The search resumes behind the inserted text, so the message is never scanned for
    // placeholders and the loop ends.
    for (size_t pos = strCmd.find("%s"); pos != std::string::npos; pos = strCmd.find("%s", pos + safeStatus.size())) {
        strCmd.replace(pos, 2, safeStatus);
    }

    // The thread gets its own copy of the command, which outlives this call; detaching it keeps
    // the caller from waiting.
    std::thread t(runCommand, strCmd);
    t.detach();
}

void CChainState::InvalidChainFound(CBlockIndex* pindexNew)
{
    AssertLockHeld(cs_main);
    // On equal work the earlier block stays.
    if (pindexBestInvalid == nullptr || pindexNew->nChainWork > pindexBestInvalid->nChainWork) {
        pindexBestInvalid = pindexNew;
    }
    // True when the best header is this block or descends from it; a header on another branch is
    // kept.
    if (pindexBestHeader != nullptr && pindexBestHeader->GetAncestor(pindexNew->nHeight) == pindexNew) {
        pindexBestHeader = m_chain.Tip();
    }

    LogPrintf("%s: invalid block=%s  height=%d  log2_work=%f  date=%s\n", __func__, pindexNew->GetBlockHash().ToString(),
              pindexNew->nHeight, Log2Work(pindexNew), FormatISO8601DateTime(pindexNew->GetBlockTime()));
    const CBlockIndex* tip = m_chain.Tip();
    assert(tip);
    LogPrintf("%s:  current best=%s  height=%d  log2_work=%f  date=%s\n", __func__, tip->GetBlockHash().ToString(),
              m_chain.Height(), Log2Work(tip), FormatISO8601DateTime(tip->GetBlockTime()));
    CheckForkWarningConditions();
}

// Marks the block failed and queues it for the next index write, so the verdict survives a
// restart. It also leaves the candidates, so activation cannot pick it as a tip.
void CChainState::InvalidBlockFound(CBlockIndex* pindex, const BlockValidationState& state)
{
    AssertLockHeld(cs_main);
    // A mutated copy proves nothing against the block itself.
    if (state.GetResult() == BlockValidationResult::BLOCK_MUTATED) return;
    pindex->nStatus |= BLOCK_FAILED_VALID;
    m_blockman.m_invalid_blocks.insert(pindex);
    node::setDirtyBlockIndex.insert(pindex);
    setBlockIndexCandidates.erase(pindex);
    InvalidChainFound(pindex);
}

void CChainState::CheckForkWarningConditions()
{
    AssertLockHeld(cs_main);
    // During initial download the node has not seen enough to judge.
    if (IsInitialBlockDownload()) return;

    const CBlockIndex* tip = m_chain.Tip();
    // The margin is six blocks at the tip's own difficulty: with tip work 1000 and a proof of 10,
    // 1060 stays quiet and 1061 warns.
    if (pindexBestInvalid != nullptr &&
        pindexBestInvalid->nChainWork > tip->nChainWork + GetBlockProof(*tip, m_params.GetConsensus()) * uint32_t{6}) {
        LogPrintf("%s: Warning: Found invalid chain at least ~6 blocks longer than our best chain.\nChain state database corruption likely.\n",
                  __func__);
        SetfLargeWorkInvalidChainFound(true);
    } else {
        // Judged afresh on each call, so the warning clears once the best chain catches up.
        SetfLargeWorkInvalidChainFound(false);
    }
}
