// Connecting a block to a coins view and taking it off again, and the finality and
// relative-lock checks of a transaction for the next block.
#include <validation.h>
#include <validation/randomx_work.h>
#include <validation/zlp30.h>

#include <checkqueue.h>
#include <consensus/block_check.h>
#include <consensus/consensus.h>
#include <consensus/contextual_check.h>
#include <consensus/tx_verify.h>
#include <consensus/validation.h>
#include <deploymentstatus.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <script/verify_flags.h>
#include <timedata.h>
#include <txmempool.h>
#include <undo.h>
#include <util/time.h>

#include <algorithm>
#include <cassert>
#include <limits>

int64_t nBlocksTotal{0};

namespace {

/** Microsecond totals of ConnectBlock's stages, for the "bench" log lines. */
int64_t nTimeCheck{0};
int64_t nTimeForks{0};
int64_t nTimeConnect{0};
int64_t nTimeVerify{0};
int64_t nTimeIndex{0};
int64_t nTimeCallbacks{0};

constexpr double MILLI = 0.001;
constexpr double MICRO = 0.000001;

/** Adds the time since *last to total, moves *last to now and returns the step's
 *  microseconds. */
int64_t Lap(int64_t& last, int64_t& total)
{
    const int64_t now = GetTimeMicros();
    const int64_t step = now - last;
    total += step;
    last = now;
    return step;
}

/** Whether scripts of the block of pindex must run: not when it lies below the
 *  assume-valid block on the best header chain and that chain has enough work. */
bool ScriptChecksNeeded(const BlockManager& blockman, const CBlockIndex* pindex)
{
    if (hashAssumeValid.IsNull()) return true;
    const CBlockIndex* assumed = blockman.LookupBlockIndex(hashAssumeValid);
    if (assumed == nullptr) return true;
    if (assumed->GetAncestor(pindex->nHeight) != pindex) return true;
    if (pindexBestHeader == nullptr || pindexBestHeader->GetAncestor(pindex->nHeight) != pindex) return true;
    return pindexBestHeader->nChainWork < nMinimumChainWork;
}

} // namespace

bool ZLP30ScanNeeded(const CBlockIndex& index, const Consensus::Params& params)
{
    assert(index.pprev);
    const CBlockIndex* zlp34 = index.pprev->GetAncestor(params.nZLP34Height);
    const bool on_zlp34_chain = zlp34 != nullptr && zlp34->GetBlockHash() == params.hashZLP34Block;
    return !(on_zlp34_chain && index.nHeight < ZLP34_IMPLIES_ZLP30_LIMIT);
}

unsigned int GetBlockScriptFlags(const CBlockIndex* pindex, const Consensus::Params& params)
{
    unsigned int flags = SCRIPT_VERIFY_NONE;
    const bool exempt = !params.hashZLP16Exception.IsNull() && pindex->phashBlock != nullptr &&
                        pindex->GetBlockHash() == params.hashZLP16Exception;
    if (!exempt) {
        flags |= SCRIPT_VERIFY_P2SH;
        // The witness rules apply wherever P2SH does, once the network has them.
        if (params.nSegwitHeight != std::numeric_limits<int>::max()) flags |= SCRIPT_VERIFY_WITNESS;
    }
    if (DeploymentActiveAt(*pindex, params, Consensus::DEPLOYMENT_ZLP66)) flags |= SCRIPT_VERIFY_DERSIG;
    if (DeploymentActiveAt(*pindex, params, Consensus::DEPLOYMENT_ZLP65)) flags |= SCRIPT_VERIFY_CHECKLOCKTIMEVERIFY;
    if (DeploymentActiveAt(*pindex, params, Consensus::DEPLOYMENT_CSV)) flags |= SCRIPT_VERIFY_CHECKSEQUENCEVERIFY;
    if (DeploymentActiveAt(*pindex, params, Consensus::DEPLOYMENT_TAPROOT)) flags |= SCRIPT_VERIFY_TAPROOT;
    if (DeploymentActiveAt(*pindex, params, Consensus::DEPLOYMENT_PQR)) flags |= SCRIPT_VERIFY_PQR;
    if (DeploymentActiveAt(*pindex, params, Consensus::DEPLOYMENT_SEGWIT)) flags |= SCRIPT_VERIFY_NULLDUMMY;
    return flags;
}

void UpdateCoins(const CTransaction& tx, CCoinsViewCache& inputs, CTxUndo& txundo, int nHeight)
{
    if (!tx.IsCoinBase()) {
        txundo.vprevout.reserve(tx.vin.size());
        for (const CTxIn& txin : tx.vin) {
            txundo.vprevout.emplace_back();
            const bool is_spent = inputs.SpendCoin(txin.prevout, &txundo.vprevout.back());
            assert(is_spent);
        }
    }
    AddCoins(inputs, tx, nHeight);
}

void UpdateCoins(const CTransaction& tx, CCoinsViewCache& inputs, int nHeight)
{
    CTxUndo txundo;
    UpdateCoins(tx, inputs, txundo, nHeight);
}

DisconnectResult ApplyTxInUndo(Coin&& undo, CCoinsViewCache& view, const COutPoint& out)
{
    const bool fClean = !view.HaveCoin(out);

    if (undo.nHeight == 0) {
        // Old undo records kept the height and coinbase flag only with the last
        // output of a transaction spent; any unspent sibling carries them.
        const Coin& alternate = AccessByTxid(view, out.hash);
        if (alternate.IsSpent()) return DISCONNECT_FAILED;
        undo.nHeight = alternate.nHeight;
        undo.fCoinBase = alternate.fCoinBase;
    }
    view.AddCoin(out, std::move(undo), /*possible_overwrite=*/!fClean);
    return fClean ? DISCONNECT_OK : DISCONNECT_UNCLEAN;
}

bool CChainState::ConnectBlock(const CBlock& block, BlockValidationState& state, CBlockIndex* pindex,
                               CCoinsViewCache& view, bool fJustCheck)
{
    AssertLockHeld(cs_main);
    assert(pindex);
    assert(*pindex->phashBlock == block.GetHash());
    const Consensus::Params& params = m_params.GetConsensus();
    int64_t nTimeStart = GetTimeMicros();
    int64_t nTimeLast = nTimeStart;

    // The block passed these rules when it was accepted; failing now means the
    // copy on disk or in memory went bad.
    if (!CheckBlock(block, state, params, !fJustCheck, !fJustCheck)) {
        if (state.GetResult() == BlockValidationResult::BLOCK_MUTATED) {
            return node::AbortNode(state, "Corrupt block found indicating potential hardware failure; shutting down");
        }
        return error("%s: Consensus::CheckBlock: %s", __func__, state.ToString());
    }

    // RandomX work needs the parent's chain for its seed, so it is checked here
    // (from the block-tree database's record once the header passed).
    // Below nRandomXHeight a header of that version passed the header rules as
    // double SHA-256, but the block is still refused as "algo-inactive".
    const bool is_genesis = pindex->GetBlockHash() == params.hashGenesisBlock;
    if (!fJustCheck && !is_genesis && block.GetAlgo() == ALGO_RANDOMX) {
        if (!CheckRandomXWork(block, state, params, pindex->pprev)) {
            return error("%s: contextual RandomX proof of work check failed: %s", __func__, state.ToString());
        }
    }

    const uint256 hashPrevBlock = pindex->pprev == nullptr ? uint256() : pindex->pprev->GetBlockHash();
    assert(hashPrevBlock == view.GetBestBlock());

    ++nBlocksTotal;

    // The genesis block's coinbase is never added: its output cannot be spent.
    if (is_genesis) {
        if (!fJustCheck) view.SetBestBlock(pindex->GetBlockHash());
        return true;
    }

    const bool fScriptChecks = ScriptChecksNeeded(m_blockman, pindex);

    int64_t step = Lap(nTimeLast, nTimeCheck);
    LogPrint(BCLog::BENCH, "    - Sanity checks: %.2fms [%.2fs (%.2fms/blk)]\n", MILLI * step, nTimeCheck * MICRO,
             nTimeCheck * MILLI / nBlocksTotal);

    // A transaction may repeat the txid of an earlier one only once that one is
    // fully spent, or its unspent outputs would be lost. On the chain of the
    // network's ZLP34 block the height in every coinbase makes repeats impossible
    // up to the limit, so the scan is skipped there.
    if (ZLP30ScanNeeded(*pindex, params)) {
        for (const CTransactionRef& tx : block.vTransactions) {
            for (size_t o = 0; o < tx->vout.size(); ++o) {
                if (view.HaveCoin(COutPoint(tx->GetHash(), static_cast<uint32_t>(o)))) {
                    LogPrintf("ERROR: ConnectBlock(): tried to overwrite transaction\n");
                    return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-txns-ZLP30");
                }
            }
        }
    }

    const int nLockTimeFlags = pindex->nHeight >= params.nCSVHeight ? LOCKTIME_VERIFY_SEQUENCE : 0;
    const unsigned int flags = GetBlockScriptFlags(pindex, params);

    step = Lap(nTimeLast, nTimeForks);
    LogPrint(BCLog::BENCH, "    - Fork checks: %.2fms [%.2fs (%.2fms/blk)]\n", MILLI * step, nTimeForks * MICRO,
             nTimeForks * MILLI / nBlocksTotal);

    const auto& txs = block.vTransactions;
    CBlockUndo blockundo;
    blockundo.vTransactionUndo.reserve(txs.size() - 1);
    // Queued checks point into txsdata: it is made in full before the first check
    // and outlives the control, whose destructor waits for the workers.
    std::vector<PrecomputedTransactionData> txsdata(txs.size());
    CCheckQueueControl<CScriptCheck> control(fScriptChecks && g_parallel_script_checks ? &scriptcheckqueue : nullptr);

    CAmount nFees = 0;
    int nInputs = 0;
    int64_t nSigOpsCost = 0;
    std::vector<int> prevheights;
    for (size_t i = 0; i < txs.size(); ++i) {
        const CTransaction& tx = *txs[i];
        nInputs += static_cast<int>(tx.vin.size());

        if (!tx.IsCoinBase()) {
            CAmount txfee = 0;
            TxValidationState tx_state;
            if (!Consensus::CheckTxInputs(tx, tx_state, view, pindex->nHeight, txfee)) {
                // Every input failure breaks a consensus rule in a block.
                state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, tx_state.GetRejectReason(),
                              tx_state.GetDebugMessage());
                return error("%s: Consensus::CheckTxInputs: %s, %s", __func__, tx.GetHash().ToString(), state.ToString());
            }
            nFees += txfee;
            if (!MoneyRange(nFees)) {
                LogPrintf("ERROR: %s: accumulated fee in the block out of range.\n", __func__);
                return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-txns-accumulated-fee-outofrange");
            }

            prevheights.resize(tx.vin.size());
            for (size_t j = 0; j < tx.vin.size(); ++j) {
                prevheights[j] = static_cast<int>(view.AccessCoin(tx.vin[j].prevout).nHeight);
            }
            if (!SequenceLocks(tx, nLockTimeFlags, prevheights, *pindex)) {
                LogPrintf("ERROR: %s: contains a non-ZLP68-final transaction\n", __func__);
                return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-txns-nonfinal");
            }
        }

        // The coins are still in the view: the cost counts the spent scripts.
        nSigOpsCost += GetTransactionSigOpCost(tx, view, flags);
        if (nSigOpsCost > MAX_BLOCK_SIGOPS_COST) {
            LogPrintf("ERROR: ConnectBlock(): too many sigops\n");
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-sigops");
        }

        if (!tx.IsCoinBase() && fScriptChecks) {
            std::vector<CScriptCheck> vChecks;
            // A check-only connection (a block template) caches what passes, so
            // the block, once found, connects without verifying again.
            const bool fCacheResults = fJustCheck;
            TxValidationState tx_state;
            if (!CheckInputScripts(tx, tx_state, view, flags, fCacheResults, fCacheResults, txsdata[i],
                                   g_parallel_script_checks ? &vChecks : nullptr)) {
                state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, tx_state.GetRejectReason(),
                              tx_state.GetDebugMessage());
                return error("ConnectBlock(): CheckInputScripts on %s failed with %s", tx.GetHash().ToString(),
                             state.ToString());
            }
            control.Add(vChecks);
        }

        CTxUndo undoDummy;
        if (i > 0) blockundo.vTransactionUndo.emplace_back();
        UpdateCoins(tx, view, i == 0 ? undoDummy : blockundo.vTransactionUndo.back(), pindex->nHeight);
    }

    step = Lap(nTimeLast, nTimeConnect);
    LogPrint(BCLog::BENCH, "      - Connect %u transactions: %.2fms (%.3fms/tx, %.3fms/txin) [%.2fs (%.2fms/blk)]\n",
             static_cast<unsigned int>(txs.size()), MILLI * step, MILLI * step / txs.size(),
             nInputs <= 1 ? 0 : MILLI * step / (nInputs - 1), nTimeConnect * MICRO, nTimeConnect * MILLI / nBlocksTotal);

    // Checked before waiting for the scripts, which may still be running.
    const CAmount blockReward = nFees + GetBlockSubsidy(pindex->nHeight, params);
    if (txs[0]->GetValueOut() > blockReward) {
        LogPrintf("ERROR: ConnectBlock(): coinbase pays too much (actual=%d vs limit=%d)\n", txs[0]->GetValueOut(),
                  blockReward);
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-amount");
    }

    if (!control.Wait()) {
        LogPrintf("ERROR: %s: CheckQueue failed\n", __func__);
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "block-validation-failed");
    }

    step = Lap(nTimeLast, nTimeVerify);
    LogPrint(BCLog::BENCH, "    - Verify %u txins: %.2fms (%.3fms/txin) [%.2fs (%.2fms/blk)]\n",
             static_cast<unsigned int>(nInputs - 1), MILLI * step, nInputs <= 1 ? 0 : MILLI * step / (nInputs - 1),
             nTimeVerify * MICRO, nTimeVerify * MILLI / nBlocksTotal);

    if (fJustCheck) return true;

    if (!node::WriteUndoDataForBlock(blockundo, state, pindex, m_params)) return false;

    if (pindex->nStatus & BLOCK_FAILED_MASK) {
        node::setDirtyBlockIndex.insert(pindex);
    } else if ((pindex->nStatus & BLOCK_VALID_MASK) < BLOCK_VALID_SCRIPTS) {
        pindex->RaiseValidity(BLOCK_VALID_SCRIPTS);
        node::setDirtyBlockIndex.insert(pindex);
    }

    assert(pindex->phashBlock);
    view.SetBestBlock(pindex->GetBlockHash());

    step = Lap(nTimeLast, nTimeIndex);
    LogPrint(BCLog::BENCH, "    - Index writing: %.2fms [%.2fs (%.2fms/blk)]\n", MILLI * step, nTimeIndex * MICRO,
             nTimeIndex * MILLI / nBlocksTotal);
    step = Lap(nTimeLast, nTimeCallbacks);
    LogPrint(BCLog::BENCH, "    - Callbacks: %.2fms [%.2fs (%.2fms/blk)]\n", MILLI * step, nTimeCallbacks * MICRO,
             nTimeCallbacks * MILLI / nBlocksTotal);
    return true;
}

DisconnectResult CChainState::DisconnectBlock(const CBlock& block, const CBlockIndex* pindex, CCoinsViewCache& view)
{
    AssertLockHeld(cs_main);
    assert(pindex->pprev);
    bool fClean = true;

    CBlockUndo blockUndo;
    if (!node::UndoReadFromDisk(blockUndo, pindex)) {
        error("DisconnectBlock(): failure reading undo data");
        return DISCONNECT_FAILED;
    }
    if (blockUndo.vTransactionUndo.size() + 1 != block.vTransactions.size()) {
        error("DisconnectBlock(): block and undo data inconsistent");
        return DISCONNECT_FAILED;
    }

    // Last transaction first, so that coins created and spent within the block
    // come back in the right order.
    for (size_t i = block.vTransactions.size(); i-- > 0;) {
        const CTransaction& tx = *block.vTransactions[i];
        const uint256& hash = tx.GetHash();
        const bool is_coinbase = tx.IsCoinBase();

        for (size_t o = 0; o < tx.vout.size(); ++o) {
            if (tx.vout[o].scriptPubKey.IsUnspendable()) continue; // never added
            Coin coin;
            const bool is_spent = view.SpendCoin(COutPoint(hash, static_cast<uint32_t>(o)), &coin);
            if (!is_spent || tx.vout[o] != coin.out || static_cast<uint32_t>(pindex->nHeight) != coin.nHeight ||
                is_coinbase != static_cast<bool>(coin.fCoinBase)) {
                fClean = false;
            }
        }

        if (i > 0) {
            CTxUndo& txundo = blockUndo.vTransactionUndo[i - 1];
            if (txundo.vprevout.size() != tx.vin.size()) {
                error("DisconnectBlock(): transaction and undo data inconsistent");
                return DISCONNECT_FAILED;
            }
            for (size_t j = tx.vin.size(); j-- > 0;) {
                const DisconnectResult res = ApplyTxInUndo(std::move(txundo.vprevout[j]), view, tx.vin[j].prevout);
                if (res == DISCONNECT_FAILED) return DISCONNECT_FAILED;
                fClean = fClean && res != DISCONNECT_UNCLEAN;
            }
        }
    }

    view.SetBestBlock(pindex->pprev->GetBlockHash());
    return fClean ? DISCONNECT_OK : DISCONNECT_UNCLEAN;
}

bool CChainState::RollforwardBlock(const CBlockIndex* pindex, CCoinsViewCache& inputs)
{
    AssertLockHeld(cs_main);
    CBlock block;
    if (!node::ReadBlockFromDisk(block, pindex, m_params.GetConsensus())) {
        return error("ReplayBlock(): ReadBlockFromDisk failed at %d, hash=%s", pindex->nHeight,
                     pindex->GetBlockHash().ToString());
    }
    for (const CTransactionRef& tx : block.vTransactions) {
        if (!tx->IsCoinBase()) {
            for (const CTxIn& txin : tx->vin) inputs.SpendCoin(txin.prevout);
        }
        // The interrupted flush may have written these already.
        AddCoins(inputs, *tx, pindex->nHeight, /*check_for_overwrite=*/true);
    }
    return true;
}

bool CheckFinalTx(const CBlockIndex* active_chain_tip, const CTransaction& tx, int flags)
{
    AssertLockHeld(cs_main);
    assert(active_chain_tip);

    // The transaction would be in the next block, whose lock-time cutoff is the
    // tip's median time past under that rule, else about now.
    const int nBlockHeight = active_chain_tip->nHeight + 1;
    const unsigned int checked = static_cast<unsigned int>(std::max(flags, 0));
    const int64_t nBlockTime =
        (checked & LOCKTIME_MEDIAN_TIME_PAST) ? active_chain_tip->GetMedianTimePast() : GetAdjustedTime();
    return IsFinalTx(tx, nBlockHeight, nBlockTime);
}

bool CheckSequenceLocks(const CBlockIndex* tip, const CCoinsView& coins_view, const CTransaction& tx, int flags,
                        LockPoints* lp, bool useExistingLockPoints)
{
    assert(tip != nullptr);

    // The block the transaction would enter.
    CBlockIndex index;
    index.pprev = const_cast<CBlockIndex*>(tip);
    index.nHeight = tip->nHeight + 1;

    std::pair<int, int64_t> lockPair;
    if (useExistingLockPoints) {
        assert(lp);
        lockPair = {lp->lockHeight, lp->lockTime};
    } else {
        std::vector<int> prevheights(tx.vin.size());
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            Coin coin;
            if (!coins_view.GetCoin(tx.vin[i].prevout, coin)) return error("%s: Missing input", __func__);
            // An unconfirmed output counts as confirmed in the next block.
            prevheights[i] = coin.nHeight == MEMPOOL_HEIGHT ? tip->nHeight + 1 : static_cast<int>(coin.nHeight);
        }
        lockPair = CalculateSequenceLocks(tx, flags, prevheights, index);
        if (lp) {
            lp->lockHeight = lockPair.first;
            lp->lockTime = lockPair.second;
            // The lock holds while the block of the highest confirmed input stays
            // on the chain; inputs from the mempool tie it to no block.
            int max_input_height = 0;
            for (const int height : prevheights) {
                if (height != tip->nHeight + 1) max_input_height = std::max(max_input_height, height);
            }
            lp->highestInputBlock = const_cast<CBlockIndex*>(tip)->GetAncestor(max_input_height);
        }
    }
    return EvaluateSequenceLocks(index, lockPair);
}

bool TestLockPointValidity(CChain& active_chain, const LockPoints* lp)
{
    AssertLockHeld(cs_main);
    assert(lp);
    if (lp->highestInputBlock == nullptr) return true;
    return active_chain.Contains(lp->highestInputBlock);
}

bool TestBlockValidity(BlockValidationState& state, const CChainParams& chainparams, CChainState& chainstate,
                       const CBlock& block, CBlockIndex* pindexPrev, bool fCheckPOW, bool fCheckMerkleRoot)
{
    AssertLockHeld(cs_main);
    assert(pindexPrev && pindexPrev == chainstate.m_chain.Tip());

    CCoinsViewCache viewNew(&chainstate.CoinsTip());
    const uint256 block_hash(block.GetHash());
    CBlockIndex indexDummy(block);
    indexDummy.pprev = pindexPrev;
    indexDummy.nHeight = pindexPrev->nHeight + 1;
    indexDummy.phashBlock = &block_hash;
    indexDummy.BuildSkip();

    BlockIndexLookup lookup;
    if (fCheckpointsEnabled) {
        lookup = [&chainstate](const uint256& hash) { return chainstate.m_blockman.LookupBlockIndex(hash); };
    }
    if (!ContextualCheckBlockHeader(block, state, lookup, chainparams, pindexPrev, GetAdjustedTime(), fCheckPOW)) {
        return error("%s: Consensus::ContextualCheckBlockHeader: %s", __func__, state.ToString());
    }
    if (!CheckBlock(block, state, chainparams.GetConsensus(), fCheckPOW, fCheckMerkleRoot)) {
        return error("%s: Consensus::CheckBlock: %s", __func__, state.ToString());
    }
    if (!ContextualCheckBlock(block, state, chainparams.GetConsensus(), pindexPrev)) {
        return error("%s: Consensus::ContextualCheckBlock: %s", __func__, state.ToString());
    }
    if (!chainstate.ConnectBlock(block, state, &indexDummy, viewNew, /*fJustCheck=*/true)) return false;
    assert(state.IsValid());
    return true;
}
