// Moving a chain state's tip to its best valid chain: choosing the candidate,
// disconnecting back to the fork and connecting block by block, then telling
// everyone of the new tip.
#include <validation.h>

#include <chainparams.h>
#include <consensus/validation.h>
#include <kernel/disconnected_transactions.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <node/ui_interface.h>
#include <pow.h>
#include <primitives/block.h>
#include <shutdown.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <util/translation.h>
#include <validationinterface.h>
#include <versionbits.h>
#include <warnings.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <mutex>

/** The blocks connected during one activation step, in order, each with its block
 *  kept alive for the BlockConnected events. The last element is always empty:
 *  ConnectTip fills it and appends the next. */
class ConnectTrace
{
public:
    // pindex doubles as the fill mark: null means the slot is still free, which both methods of
    // the trace assert on.
    struct PerBlockConnectTrace {
        CBlockIndex* pindex{nullptr};
        std::shared_ptr<const CBlock> pblock;
    };

    ConnectTrace() : blocksConnected(1) {}

    // The three asserts catch a slot filled twice or left half filled. Appending the next empty
    // slot restores the rule that the last element is free, so after n calls the vector holds n +
    // 1 elements.
    void BlockConnected(CBlockIndex* pindex, std::shared_ptr<const CBlock> pblock)
    {
        assert(!blocksConnected.back().pindex);
        assert(pindex);
        assert(pblock);
        blocksConnected.back().pindex = pindex;
        blocksConnected.back().pblock = std::move(pblock);
        blocksConnected.emplace_back();
    }

    /** The connected blocks (the empty last element dropped). */
    std::vector<PerBlockConnectTrace>& GetBlocksConnected()
    {
        // Call this once, after the last BlockConnected. The pop removes the free slot the other
        // methods rely on, so the trace can take no further block afterwards. With nothing
        // connected the result is an empty vector.
        assert(!blocksConnected.back().pindex);
        blocksConnected.pop_back();
        return blocksConnected;
    }

private:
    std::vector<PerBlockConnectTrace> blocksConnected;
};

namespace {

/** Blocks gathered per batch when connecting a branch. */
constexpr int BRANCH_BATCH = 32;
/** The version survey of UpdateTip: blocks looked at, and how many above half of
 *  them must carry unexpected bits for the warning. */
constexpr int VERSION_SURVEY_BLOCKS = 100;
/** Versions up to this predate version bits. */
constexpr int32_t VERSIONBITS_LAST_OLD_BLOCK_VERSION = 2;
/** The version bits that may signal unknown rules: 0 to 12 and the top three. */
constexpr int32_t UNKNOWN_RULES_MASK = static_cast<int32_t>(0xE0001FFF);

// Factors from microseconds to the printed units: a phase of 2500 microseconds is logged as
// 2.50ms, a total of 3000000 as 3.00s.
constexpr double MILLI = 0.001;
constexpr double MICRO = 0.000001;

/** Microsecond totals of ConnectTip's phases, for the "bench" lines (cs_main). */
int64_t nTimeReadFromDisk{0};
int64_t nTimeConnectTotal{0};
// Covers merging a block's scratch view into CoinsTip; the FlushStateToDisk call that follows is
// counted in nTimeChainState.
int64_t nTimeFlush{0};
int64_t nTimeChainState{0};
int64_t nTimePostConnect{0};
int64_t nTimeTotal{0};

/** Whether blocks signal a version bit the node knows no rule for. */
class WarningBitsConditionChecker final : public AbstractThresholdConditionChecker
{
public:
    explicit WarningBitsConditionChecker(int bit) : m_bit(bit) {}

    // From zero to the largest time: the survey of a bit has no start to wait for and no timeout,
    // so a signal counts whenever it appears.
    int64_t BeginTime(const Consensus::Params&) const override { return 0; }
    int64_t EndTime(const Consensus::Params&) const override { return std::numeric_limits<int64_t>::max(); }
    int Period(const Consensus::Params& params) const override { return static_cast<int>(params.nVersionBitsPeriod); }
    int Threshold(const Consensus::Params& params) const override { return static_cast<int>(params.nVersionBitsThreshold); }

    // True when the block sets m_bit although this node, building on the same parent, would not
    // have set it. For bit 5, low version bits 0x20 against a computed 0x00 count as a signal;
    // against a computed 0x20 they do not, because the node knows that deployment itself.
    bool Condition(const CBlockIndex* pindex, const Consensus::Params& params) const override
    {
        if (pindex->nHeight < params.nVersionWarningHeight) return false;
        // From RandomX on, bits 8 to 11 select the algorithm and signal nothing.
        if (pindex->nHeight >= params.nRandomXHeight && GetVersionAlgo(pindex->nVersion) != -1 && m_bit >= 8 &&
            m_bit <= 11) {
            return false;
        }
        // Without the version-bits prefix the low bits are just part of an ordinary number, so
        // such a version signals nothing here.
        return (pindex->nVersion & VERSIONBITS_TOP_MASK) == VERSIONBITS_TOP_BITS &&
               ((pindex->nVersion >> m_bit) & 1) != 0 &&
               ((g_versionbitscache.ComputeBlockVersion(pindex->pprev, params) >> m_bit) & 1) == 0;
    }

private:
    const int m_bit;
};

// The warning text is replaced on each call, but the alert goes out only while fWarned is unset.
// UpdateTip runs for each block connected or disconnected and would otherwise repeat the alert
// each time.
void DoWarning(const bilingual_str& warning)
{
    SetMiscWarning(warning);
    if (!fWarned) {
        AlertNotify(warning.original);
        fWarned = true;
    }
}

void AppendWarning(bilingual_str& res, const bilingual_str& warn)
{
    if (!res.empty()) res += Untranslated(", ");
    res += warn;
}

} // namespace

bool fWarned{false};

SynchronizationState SyncState(bool initial_download)
{
    // The first test wins: once initial download is over, fReindex no longer matters.
    if (!initial_download) return SynchronizationState::POST_INIT;
    return node::fReindex ? SynchronizationState::INIT_REINDEX : SynchronizationState::INIT_DOWNLOAD;
}

// The lock is returned so the caller can hold it for its own scope. For a null pool it owns no
// mutex and its destructor does nothing, which spares callers a separate path when a pool is
// absent.
std::unique_lock<RecursiveMutex> LockPool(CTxMemPool* pool)
{
    return pool ? std::unique_lock<RecursiveMutex>(pool->cs_pool) : std::unique_lock<RecursiveMutex>();
}

double GuessVerificationProgress(const ChainTxData& data, const CBlockIndex* pindex)
{
    if (pindex == nullptr) return 0.0;
    const int64_t nNow = GetTimeSeconds();
    double fTxTotal;
    if (pindex->nChainTx <= data.nTxCount) {
        fTxTotal = data.nTxCount + (nNow - data.nTime) * data.dTxRate;
    } else {
        fTxTotal = pindex->nChainTx + (nNow - pindex->GetBlockTime()) * data.dTxRate;
    }
    // A block time ahead of the local clock makes the projected growth negative and the quotient
    // exceed one, hence the cap.
    return std::min<double>(pindex->nChainTx / fTxTotal, 1.0);
}

bool CChainState::IsInitialBlockDownload() const
{
    // Once caught up, never again: the common case takes no lock.
    if (m_finished_ibd.load(std::memory_order_relaxed)) return false;
    LOCK(cs_main);
    // Another thread may have set the latch while this one waited for cs_main; looking again
    // avoids a second transition and a second log line.
    if (m_finished_ibd.load(std::memory_order_relaxed)) return false;
    if (node::fImporting || node::fReindex) return true;
    const CBlockIndex* tip = m_chain.Tip();
    if (tip == nullptr) return true;
    // The tests run from cheap to specific, and the null test must precede them. A tip needs both
    // enough work and a recent time: a long but stale chain is still downloading, and so is a
    // fresh one with too little work.
    if (tip->nChainWork < nMinimumChainWork) return true;
    if (tip->GetBlockTime() < GetTime() - nMaxTipAge) return true;
    LogPrintf("Leaving InitialBlockDownload (latching to false)\n");
    m_finished_ibd.store(true, std::memory_order_relaxed);
    g_ibd_complete = true;
    return false;
}

// Takes the best candidate and walks down to the active chain. If a block on the way is failed or
// has no data, the candidates from there up are dropped and the next best is tried, so the loop
// ends with a usable block or, when the set runs empty, with null. The result may be the current
// tip itself.
CBlockIndex* CChainState::FindMostWorkChain()
{
    AssertLockHeld(cs_main);
    while (true) {
        if (setBlockIndexCandidates.empty()) return nullptr;
        // The set is ordered by its comparator with the preferred block last, which is why the
        // choice starts from the end.
        CBlockIndex* pindexNew = *setBlockIndexCandidates.rbegin();

        // Every block between the candidate and the active chain must be stored
        // and not known invalid.
        CBlockIndex* pindexTest = pindexNew;
        bool fInvalidAncestor = false;
        while (pindexTest && !m_chain.Contains(pindexTest)) {
            assert(pindexTest->HaveTxsDownloaded() || pindexTest->nHeight == 0);
            const bool fFailedChain = pindexTest->nStatus & BLOCK_FAILED_MASK;
            const bool fMissingData = !(pindexTest->nStatus & BLOCK_HAVE_DATA);
            if (fFailedChain || fMissingData) {
                if (fFailedChain && (pindexBestInvalid == nullptr || pindexNew->nChainWork > pindexBestInvalid->nChainWork)) {
                    pindexBestInvalid = pindexNew;
                }
                CBlockIndex* pindexFailed = pindexNew;
                // Goes from the candidate down to the block at fault, exclusive. With active A
                // followed by B, C, D and B failed, D and C get BLOCK_FAILED_CHILD and leave the
                // set; B leaves it just after the loop. If B only lacks data, D is filed under C
                // and C under B, and ReceivedBlockTransactions follows those entries upward when B
                // is stored again.
                while (pindexTest != pindexFailed) {
                    if (fFailedChain) {
                        pindexFailed->nStatus |= BLOCK_FAILED_CHILD;
                    } else {
                        // Data pruned away: a candidate again once it is back.
                        m_blockman.m_unlinked_blocks.insert(std::make_pair(pindexFailed->pprev, pindexFailed));
                    }
                    setBlockIndexCandidates.erase(pindexFailed);
                    pindexFailed = pindexFailed->pprev;
                }
                setBlockIndexCandidates.erase(pindexTest);
                fInvalidAncestor = true;
                break;
            }
            pindexTest = pindexTest->pprev;
        }
        if (!fInvalidAncestor) return pindexNew;
    }
}

// Drops the candidates that sort below the tip. The tip does not sort below itself, so it or
// something better must remain; FindMostWorkChain depends on that. Call it only with a tip set.
void CChainState::PruneBlockIndexCandidates()
{
    AssertLockHeld(cs_main);
    auto it = setBlockIndexCandidates.begin();
    while (it != setBlockIndexCandidates.end() && setBlockIndexCandidates.value_comp()(*it, m_chain.Tip())) {
        // The iterator is advanced before the erase, which would invalidate it.
        setBlockIndexCandidates.erase(it++);
    }
    assert(!setBlockIndexCandidates.empty());
}

// Announces the new tip to waiters, refreshes the warnings about unknown rules and writes the log
// line. It does not move m_chain: callers do that first. pindexNew must not be null, and after a
// disconnect it is the parent of the removed block.
void CChainState::UpdateTip(const CBlockIndex* pindexNew)
{
    AssertLockHeld(cs_main);
    if (m_mempool) m_mempool->AddTransactionsUpdated(1);
    {
        // The hash has its own mutex, so waiters on the condition variable can watch for a new tip
        // without cs_main.
        LOCK(g_best_block_mutex);
        g_best_block = pindexNew->GetBlockHash();
        g_best_block_cv.notify_all();
    }

    bilingual_str warning_messages;
    if (!IsInitialBlockDownload()) {
        const Consensus::Params& params = m_params.GetConsensus();
        for (int bit = 0; bit < VERSIONBITS_NUM_BITS; ++bit) {
            const WarningBitsConditionChecker checker(bit);
            // Each bit has its own cache slot, because the cached states hold only for the checker
            // of that bit.
            const ThresholdState state = checker.GetStateFor(pindexNew, params, warningcache.at(bit));
            if (state == ThresholdState::ACTIVE || state == ThresholdState::LOCKED_IN) {
                const bilingual_str warning = strprintf(_("Unknown new rules activated (versionbit %i)"), bit);
                if (state == ThresholdState::ACTIVE) {
                    // An active unknown rule raises the alert, while one merely locked in is added
                    // to the log line below.
                    DoWarning(warning);
                } else {
                    AppendWarning(warning_messages, warning);
                }
            }
        }
        int nUpgraded = 0;
        const CBlockIndex* pindex = pindexNew;
        for (int i = 0; i < VERSION_SURVEY_BLOCKS && pindex != nullptr; ++i) {
            const int32_t nExpectedVersion = g_versionbitscache.ComputeBlockVersion(pindex->pprev, params);
            // Bits set in the block but not in the version expected on the same parent. Low bits
            // 0x06 against an expected 0x04 leave 0x02, which counts; a lone bit 13 (0x2000) lies
            // outside UNKNOWN_RULES_MASK and does not.
            int32_t unexpected = pindex->nVersion & ~nExpectedVersion;
            if (pindex->nHeight >= params.nRandomXHeight && GetVersionAlgo(pindex->nVersion) != -1) {
                unexpected &= ~BLOCK_VERSION_ALGO_MASK;
            }
            if (pindex->nVersion > VERSIONBITS_LAST_OLD_BLOCK_VERSION && (unexpected & UNKNOWN_RULES_MASK) != 0) {
                ++nUpgraded;
            }
            pindex = pindex->pprev;
        }
        // At least 51 of the 100 blocks are needed, so a few odd versions raise nothing. Near
        // genesis fewer blocks are surveyed, but the bar stays the same.
        if (nUpgraded > VERSION_SURVEY_BLOCKS / 2) {
            DoWarning(_("Warning: Unknown block versions being mined! It's possible unknown rules are in effect"));
        }
    }

    const CCoinsViewCache& coins_tip = CoinsTip();
    LogPrintf("%s: new best=%s height=%d version=0x%08x log2_work=%.8g tx=%lu date='%s' progress=%f cache=%.1fMiB(%utxo)%s\n",
              __func__, pindexNew->GetBlockHash().ToString(), pindexNew->nHeight, pindexNew->nVersion,
              std::log(pindexNew->nChainWork.getdouble()) / std::log(2.0), static_cast<unsigned long>(pindexNew->nChainTx),
              FormatISO8601DateTime(pindexNew->GetBlockTime()), GuessVerificationProgress(m_params.TxData(), pindexNew),
              coins_tip.DynamicMemoryUsage() * (1.0 / (1 << 20)), coins_tip.GetCacheSize(),
              !warning_messages.empty() ? strprintf(" warning='%s'", warning_messages.original) : "");
}

// Undoes the tip block in a scratch view, merges that into CoinsTip, and only then moves the chain
// to the parent. With disconnectpool null the block's transactions are not kept for a later return
// to the pool.
bool CChainState::DisconnectTip(BlockValidationState& state, DisconnectedBlockTransactions* disconnectpool)
{
    AssertLockHeld(cs_main);
    CBlockIndex* pindexDelete = m_chain.Tip();
    assert(pindexDelete);

    std::shared_ptr<CBlock> pblock = std::make_shared<CBlock>();
    if (!node::ReadBlockFromDisk(*pblock, pindexDelete, m_params.GetConsensus())) {
        return error("DisconnectTip(): Failed to read block");
    }

    const int64_t nStart = GetTimeMicros();
    {
        // DisconnectBlock works on this layer, so a failure returns with CoinsTip as it was. The
        // scope ends the view before the state flush below.
        CCoinsViewCache view(&CoinsTip());
        assert(view.GetBestBlock() == pindexDelete->GetBlockHash());
        if (DisconnectBlock(*pblock, pindexDelete, view) != DISCONNECT_OK) {
            return error("DisconnectTip(): DisconnectBlock %s failed", pindexDelete->GetBlockHash().ToString());
        }
        const bool flushed = view.Flush();
        assert(flushed);
    }
    LogPrint(BCLog::BENCH, "- Disconnect block: %.2fms\n", (GetTimeMicros() - nStart) * MILLI);

    if (!FlushStateToDisk(state, FlushStateMode::IF_NEEDED)) return false;

    if (disconnectpool && m_mempool) {
        // Last transaction first, so the pool's oldest entries are the tip's last.
        for (auto it = pblock->vTransactions.rbegin(); it != pblock->vTransactions.rend(); ++it) {
            disconnectpool->addTransaction(*it);
        }
        // Too much to keep: the oldest never return, nor what spends them.
        disconnectpool->LimitMemoryUsage(m_mempool);
    }

    m_chain.SetTip(pindexDelete->pprev);
    UpdateTip(pindexDelete->pprev);
    // Sent after the tip has moved; the shared pointer keeps the block alive for listeners that
    // handle the event later.
    GetMainSignals().BlockDisconnected(pblock, pindexDelete);
    return true;
}

// Connects one block on top of the tip: load, ConnectBlock in a scratch view, merge, flush, clean
// the pools, then move the tip. On false, state tells an invalid block (IsInvalid) from a local
// failure, and ActivateBestChainStep treats the two very differently.
bool CChainState::ConnectTip(BlockValidationState& state, CBlockIndex* pindexNew,
                             const std::shared_ptr<const CBlock>& pblock, ConnectTrace& connectTrace,
                             DisconnectedBlockTransactions& disconnectpool)
{
    AssertLockHeld(cs_main);
    // ConnectBlock applies the block to the coins of the current tip, so a block with another
    // parent cannot be connected here.
    assert(pindexNew->pprev == m_chain.Tip());

    const int64_t nTime1 = GetTimeMicros();
    std::shared_ptr<const CBlock> pthisBlock;
    // A null pblock is normal: the caller passes the block only for the branch's last one, and the
    // others are read back from disk.
    if (!pblock) {
        std::shared_ptr<CBlock> pblockNew = std::make_shared<CBlock>();
        if (!node::ReadBlockFromDisk(*pblockNew, pindexNew, m_params.GetConsensus())) {
            return node::AbortNode(state, "Failed to read block");
        }
        pthisBlock = pblockNew;
    } else {
        pthisBlock = pblock;
    }
    const CBlock& blockConnecting = *pthisBlock;

    const int64_t nTime2 = GetTimeMicros();
    nTimeReadFromDisk += nTime2 - nTime1;
    LogPrint(BCLog::BENCH, "  - Load block from disk: %.2fms [%.2fs]\n", (nTime2 - nTime1) * MILLI,
             nTimeReadFromDisk * MICRO);

    int64_t nTime3;
    {
        // A rejected block leaves its partial changes in this layer, which is dropped on return
        // without a flush.
        CCoinsViewCache view(&CoinsTip());
        const bool rv = ConnectBlock(blockConnecting, state, pindexNew, view);
        // Sent for success and failure alike, and before state can be changed by anything that
        // follows.
        GetMainSignals().BlockChecked(blockConnecting, state);
        if (!rv) {
            // Only a verdict on the block marks it as bad. A local error, such as a failed read,
            // must not condemn a block that may be valid.
            if (state.IsInvalid()) InvalidBlockFound(pindexNew, state);
            return error("%s: ConnectBlock %s failed, %s%s", __func__, pindexNew->GetBlockHash().ToString(),
                         state.ToString(), state.IsInvalid() ? OtherRulesHint(m_params, "the block's") : "");
        }
        nTime3 = GetTimeMicros();
        nTimeConnectTotal += nTime3 - nTime2;
        assert(nBlocksTotal > 0);
        LogPrint(BCLog::BENCH, "  - Connect total: %.2fms [%.2fs (%.2fms/blk)]\n", (nTime3 - nTime2) * MILLI,
                 nTimeConnectTotal * MICRO, nTimeConnectTotal * MILLI / nBlocksTotal);
        const bool flushed = view.Flush();
        assert(flushed);
    }

    const int64_t nTime4 = GetTimeMicros();
    nTimeFlush += nTime4 - nTime3;
    LogPrint(BCLog::BENCH, "  - Flush: %.2fms [%.2fs (%.2fms/blk)]\n", (nTime4 - nTime3) * MILLI, nTimeFlush * MICRO,
             nTimeFlush * MILLI / nBlocksTotal);

    if (!FlushStateToDisk(state, FlushStateMode::IF_NEEDED)) return false;

    const int64_t nTime5 = GetTimeMicros();
    nTimeChainState += nTime5 - nTime4;
    LogPrint(BCLog::BENCH, "  - Writing chainstate: %.2fms [%.2fs (%.2fms/blk)]\n", (nTime5 - nTime4) * MILLI,
             nTimeChainState * MICRO, nTimeChainState * MILLI / nBlocksTotal);

    if (m_mempool) {
        m_mempool->removeForBlock(blockConnecting.vTransactions, pindexNew->nHeight);
        // What the new branch confirms must not be put back into the pool when the reorganisation
        // ends.
        disconnectpool.removeForBlock(blockConnecting.vTransactions);
    }
    // The stem pool too: what the block confirms or spends must not stay there
    // to be released later as a double spend.
    if (m_stempool) m_stempool->removeForBlock(blockConnecting.vTransactions, pindexNew->nHeight);

    m_chain.SetTip(pindexNew);
    UpdateTip(pindexNew);

    const int64_t nTime6 = GetTimeMicros();
    nTimePostConnect += nTime6 - nTime5;
    nTimeTotal += nTime6 - nTime1;
    LogPrint(BCLog::BENCH, "  - Connect postprocess: %.2fms [%.2fs (%.2fms/blk)]\n", (nTime6 - nTime5) * MILLI,
             nTimePostConnect * MICRO, nTimePostConnect * MILLI / nBlocksTotal);
    LogPrint(BCLog::BENCH, "- Connect block: %.2fms [%.2fs (%.2fms/blk)]\n", (nTime6 - nTime1) * MILLI,
             nTimeTotal * MICRO, nTimeTotal * MILLI / nBlocksTotal);

    // blockConnecting refers to the object handed over here. The move comes after its last use,
    // and the trace keeps the block alive until the events are sent.
    connectTrace.BlockConnected(pindexNew, std::move(pthisBlock));
    return true;
}

// Goes back to the fork and then up the branch, but only until the tip has more work than at the
// start. With equal work per block, an old tip at height 10, a fork at 8 and a target at 12, it
// connects 9, 10 and 11 and stops; the caller's loop comes back for 12. An invalid block still
// returns true with fInvalidFound set; false means a local failure.
bool CChainState::ActivateBestChainStep(BlockValidationState& state, CBlockIndex* pindexMostWork,
                                        const std::shared_ptr<const CBlock>& pblock, bool& fInvalidFound,
                                        ConnectTrace& connectTrace)
{
    AssertLockHeld(cs_main);
    const CBlockIndex* pindexOldTip = m_chain.Tip();
    const CBlockIndex* pindexFork = m_chain.FindFork(pindexMostWork);

    DisconnectedBlockTransactions disconnectpool;
    bool fBlocksDisconnected = false;
    while (m_chain.Tip() && m_chain.Tip() != pindexFork) {
        if (!DisconnectTip(state, &disconnectpool)) {
            // The pools follow the chain as far as it got; nothing is re-added.
            MaybeUpdateMempoolForReorg(disconnectpool, false);
            return node::AbortNode(state, "Failed to disconnect block; see debug.log for details");
        }
        fBlocksDisconnected = true;
    }

    std::vector<CBlockIndex*> vpindexToConnect;
    bool fContinue = true;
    // Without a fork point the start is -1, so the first block connected is the one at height 0.
    int nHeight = pindexFork ? pindexFork->nHeight : -1;
    while (fContinue && nHeight != pindexMostWork->nHeight) {
        // A batch at a time, so a long branch is never walked all at once.
        const int nTargetHeight = std::min(nHeight + BRANCH_BATCH, pindexMostWork->nHeight);
        vpindexToConnect.clear();
        vpindexToConnect.reserve(nTargetHeight - nHeight);
        // Collected from the target downwards and connected in reverse, parents first. From a fork
        // at 100 to a target at 170, the batches end at 132, 164 and 170.
        CBlockIndex* pindexIter = pindexMostWork->GetAncestor(nTargetHeight);
        while (pindexIter && pindexIter->nHeight != nHeight) {
            vpindexToConnect.push_back(pindexIter);
            pindexIter = pindexIter->pprev;
        }
        nHeight = nTargetHeight;

        for (auto it = vpindexToConnect.rbegin(); it != vpindexToConnect.rend(); ++it) {
            CBlockIndex* pindexConnect = *it;
            if (!ConnectTip(state, pindexConnect, pindexConnect == pindexMostWork ? pblock : nullptr, connectTrace,
                            disconnectpool)) {
                if (state.IsInvalid()) {
                    // The branch is bad from here up; a merely mutated copy says
                    // nothing about the block itself.
                    if (state.GetResult() != BlockValidationResult::BLOCK_MUTATED) {
                        // The front is the highest block of this batch, as the list was filled
                        // from the top.
                        InvalidChainFound(vpindexToConnect.front());
                    }
                    // The verdict concerned that block, not the activation. Left in place, it
                    // would make the caller's state look failed although another chain may still
                    // be connected.
                    state = BlockValidationState();
                    fInvalidFound = true;
                    fContinue = false;
                    break;
                }
                MaybeUpdateMempoolForReorg(disconnectpool, false);
                return false;
            }
            PruneBlockIndexCandidates();
            // During a reorganisation the first blocks usually do not pass the old tip's work, so
            // the loop goes on through them and no weaker chain is left as the result.
            if (!pindexOldTip || m_chain.Tip()->nChainWork > pindexOldTip->nChainWork) {
                // More work than before: let others at cs_main before going on.
                fContinue = false;
                break;
            }
        }
    }

    // Runs after the new branch's transactions were taken out of disconnectpool, so only those
    // still unconfirmed are offered to the pool again.
    if (fBlocksDisconnected) MaybeUpdateMempoolForReorg(disconnectpool, true);
    // Pool transactions can be mined in the next block at the earliest, hence the height plus one.
    if (m_mempool) m_mempool->check(CoinsTip(), m_chain.Height() + 1);

    CheckForkWarningConditions();
    return true;
}

// Repeats activation steps until the tip is the chosen block, releasing cs_main between rounds so
// other threads get a turn. pblock is optional and only saves a disk read. An invalid block on the
// way leads to a new choice, not to a failure; false comes from local errors.
bool CChainState::ActivateBestChain(BlockValidationState& state, std::shared_ptr<const CBlock> pblock)
{
    AssertLockNotHeld(cs_main);
    CBlockIndex* pindexMostWork = nullptr;
    CBlockIndex* pindexNewTip = nullptr;
    const int nStopAtHeight = static_cast<int>(gArgs.GetArg("-stopatheight", int64_t{DEFAULT_STOPATHEIGHT}));

    // Held over all rounds, unlike cs_main, so two activations cannot interleave while cs_main is
    // free between them.
    LOCK(m_chain_update_mutex);
    do {
        // Each queued event holds its block: do not let them pile up.
        if (GetMainSignals().CallbacksPending() > MAX_PENDING_CALLBACKS) SyncWithValidationInterfaceQueue();

        {
            LOCK(cs_main);
            // The pools stay locked together with the chain: in the middle of a step they match
            // neither the old tip nor the new one.
            const std::unique_lock<RecursiveMutex> mempool_lock = LockPool(m_mempool);
            const std::unique_lock<RecursiveMutex> stempool_lock = LockPool(m_stempool);
            CBlockIndex* starting_tip = m_chain.Tip();
            bool blocks_connected = false;
            do {
                // Keep the locks while the tip has less work than where it started,
                // so nobody sees a chain with less work than before.
                ConnectTrace connectTrace;
                // The target is kept from round to round, so a long branch is not searched for
                // again after each step; it is chosen anew only after an invalid block.
                if (pindexMostWork == nullptr) pindexMostWork = FindMostWorkChain();
                if (pindexMostWork == nullptr || pindexMostWork == m_chain.Tip()) break;

                bool fInvalidFound = false;
                const std::shared_ptr<const CBlock> nullBlockPtr;
                // The caller's block may not be the one with the most work, so the hashes are
                // compared, and without a match ConnectTip reads from disk.
                if (!ActivateBestChainStep(state, pindexMostWork,
                                           pblock && pblock->GetHash() == pindexMostWork->GetBlockHash() ? pblock : nullBlockPtr,
                                           fInvalidFound, connectTrace)) {
                    return false;
                }
                blocks_connected = true;
                if (fInvalidFound) pindexMostWork = nullptr; // choose afresh
                pindexNewTip = m_chain.Tip();

                // Queued while cs_main is still held, so the events follow the order in which the
                // blocks were connected.
                for (const ConnectTrace::PerBlockConnectTrace& trace : connectTrace.GetBlocksConnected()) {
                    assert(trace.pblock && trace.pindex);
                    GetMainSignals().BlockConnected(trace.pblock, trace.pindex);
                }
            } while (!m_chain.Tip() || (starting_tip && CBlockIndexWorkComparator()(m_chain.Tip(), starting_tip)));
            // No step was taken because there is no candidate or the tip is already the best one,
            // so there is no new tip to announce or flush.
            if (!blocks_connected) return true;

            const CBlockIndex* pindexFork = m_chain.FindFork(starting_tip);
            const bool fInitialDownload = IsInitialBlockDownload();
            // Equal when the tip did not change or only moved back along its own chain; there is
            // then no newly connected tip to report.
            if (pindexFork != pindexNewTip) {
                // Both before the locks go, so listeners see tips in order.
                GetMainSignals().UpdatedBlockTip(pindexNewTip, pindexFork, fInitialDownload);
                uiInterface.NotifyBlockTip(SyncState(fInitialDownload), pindexNewTip);
                // The next seed's cache fills while the blocks up to its first use
                // come. Far behind the best header (in initial download, say) the
                // tip's seeds are not what is hashed next: header sync fills those.
                const Consensus::Params& consensus = m_params.GetConsensus();
                // With a lag of 64, a tip at 940 and a best header at 1000 the prefetch runs,
                // since 1000 is not above 1004; with the tip at 900 it does not.
                if (!fInitialDownload &&
                    (!pindexBestHeader || pindexBestHeader->nHeight <= pindexNewTip->nHeight + consensus.nRandomXLag)) {
                    PrefetchRandomXSeeds(pindexNewTip, consensus);
                }
            }
        }

        // Zero turns the stop height off. The test comes after each round, with cs_main released.
        if (nStopAtHeight && pindexNewTip && pindexNewTip->nHeight >= nStopAtHeight) StartShutdown();
        // The target may not be reached yet; leaving the loop still goes through the final check
        // and flush.
        if (ShutdownRequested()) break;
    } while (pindexNewTip != pindexMostWork);

    CheckBlockIndex();
    // PERIODIC leaves it to FlushStateToDisk whether a write is due; its failure is this
    // function's result even though the tip has already moved.
    return FlushStateToDisk(state, FlushStateMode::PERIODIC);
}
