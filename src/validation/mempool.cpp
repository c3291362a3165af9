// Single-transaction acceptance into the mempool or the stem pool: the cheap
// checks and the replacement rules, the script checks under the relay and the
// block flags, and the insertion with its evictions and trimming.
#include <validation.h>

#include <consensus/consensus.h>
#include <consensus/tx_check.h>
#include <consensus/tx_verify.h>
#include <deploymentstatus.h>
#include <logging.h>
#include <policy/policy.h>
#include <policy/rbf.h>
#include <policy/settings.h>
#include <script/standard.h>
#include <script/verify_flags.h>
#include <serialize.h>
#include <util/args.h>
#include <util/moneystr.h>
#include <util/rbf.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <validationinterface.h>
#include <version.h>

#include <cassert>
#include <memory>
#include <mutex>

namespace {

/** Whether the post-quantum rules are in force for the tip block itself (so by
 *  the state computed at its parent); never on an empty chain. */
bool PQRActiveAtTip(const CChain& chain, const Consensus::Params& params)
{
    const CBlockIndex* tip = chain.Tip();
    return tip != nullptr && DeploymentActiveAt(*tip, params, Consensus::DEPLOYMENT_PQR);
}

/** Whether a new transaction creates an output of a post-quantum witness version. */
bool CreatesPostQuantumOutput(const CTransaction& tx)
{
    std::vector<std::vector<unsigned char>> solutions;
    for (const CTxOut& txout : tx.vout) {
        const TxoutType type = Solver(txout.scriptPubKey, solutions);
        if (type == TxoutType::WITNESS_V2_MLDSA || type == TxoutType::WITNESS_V3_SLHDSA) return true;
    }
    return false;
}

/** Whether what is accepted now tells the fee estimator how the network confirms
 *  today: the chain is synced and its tip is recent. */
bool IsCurrentForFeeEstimation(CChainState& chainstate)
{
    AssertLockHeld(cs_main);
    if (chainstate.IsInitialBlockDownload()) return false;
    const CBlockIndex* tip = chainstate.m_chain.Tip();
    if (tip == nullptr || tip->GetBlockTime() < GetTime() - MAX_FEE_ESTIMATION_TIP_AGE) return false;
    if (pindexBestHeader == nullptr || chainstate.m_chain.Height() < pindexBestHeader->nHeight - 1) return false;
    return true;
}

uint64_t MaxMempoolBytes()
{
    return static_cast<uint64_t>(gArgs.GetArg("-maxmempool", int64_t{DEFAULT_MAX_MEMPOOL_SIZE})) * 1'000'000;
}

int64_t MempoolExpirySeconds()
{
    return gArgs.GetArg("-mempoolexpiry", int64_t{DEFAULT_MEMPOOL_EXPIRY}) * 60 * 60;
}

/** Whether the view's coins for tx's inputs are those that the pool (for outputs
 *  of its transactions) or the coins tip (for confirmed ones) hold; none may be
 *  spent. The scripts below are checked against these coins, and the script
 *  execution cache will vouch for them when a block confirms the transaction. */
bool CheckInputsFromMempoolAndCache(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& view,
                                    const CTxMemPool& pool, const CTxMemPool* public_pool, unsigned int flags,
                                    PrecomputedTransactionData& txdata, CCoinsViewCache& coins_tip)
{
    AssertLockHeld(cs_main);
    AssertLockHeld(pool.cs_pool);
    for (const CTxIn& txin : tx.vin) {
        const Coin& coin = view.AccessCoin(txin.prevout);
        if (coin.IsSpent()) return false;

        CTransactionRef tx_from = pool.get(txin.prevout.hash);
        if (!tx_from && public_pool != nullptr) tx_from = public_pool->get(txin.prevout.hash);
        if (tx_from) {
            assert(tx_from->GetHash() == txin.prevout.hash);
            assert(txin.prevout.n < tx_from->vout.size());
            assert(tx_from->vout[txin.prevout.n] == coin.out);
        } else {
            const Coin& coin_from_tip = coins_tip.AccessCoin(txin.prevout);
            assert(!coin_from_tip.IsSpent());
            assert(coin_from_tip.out == coin.out);
        }
    }
    return CheckInputScripts(tx, state, view, flags, /*cacheSigStore=*/true, /*cacheFullScriptStore=*/true, txdata);
}

/** The mempool that a stem-pool attempt builds on, or null. */
CTxMemPool* PublicPoolFor(const CTxMemPool& pool, const CChainState& chainstate)
{
    if (!pool.IsStemPool() || chainstate.m_mempool == nullptr || chainstate.m_mempool == &pool) return nullptr;
    return chainstate.m_mempool;
}

} // namespace

MemPoolAccept::MemPoolAccept(CTxMemPool& pool, CChainState& active_chainstate)
    : m_pool(pool), m_public_pool(PublicPoolFor(pool, active_chainstate)),
      m_view_public_pool(m_public_pool ? std::make_unique<CCoinsViewMemPool>(&active_chainstate.CoinsTip(), *m_public_pool)
                                       : nullptr),
      m_view(&m_dummy),
      m_viewmempool(m_view_public_pool ? static_cast<CCoinsView*>(m_view_public_pool.get()) : &active_chainstate.CoinsTip(),
                    pool),
      m_active_chainstate(active_chainstate),
      m_limit_ancestors(gArgs.GetArg("-limitancestorcount", int64_t{DEFAULT_ANCESTOR_LIMIT})),
      m_limit_ancestor_size(gArgs.GetArg("-limitancestorsize", int64_t{DEFAULT_ANCESTOR_SIZE_LIMIT}) * 1000),
      m_limit_descendants(gArgs.GetArg("-limitdescendantcount", int64_t{DEFAULT_DESCENDANT_LIMIT})),
      m_limit_descendant_size(gArgs.GetArg("-limitdescendantsize", int64_t{DEFAULT_DESCENDANT_SIZE_LIMIT}) * 1000)
{
}

bool MemPoolAccept::PreChecks(ATMPArgs& args, Workspace& ws)
{
    AssertLockHeld(cs_main);
    AssertLockHeld(m_pool.cs_pool);
    const CTransactionRef& ptx = ws.m_ptx;
    const CTransaction& tx = *ws.m_ptx;
    const uint256& hash = ws.m_hash;
    TxValidationState& state = ws.m_state;
    const Consensus::Params& consensus = args.m_chainparams.GetConsensus();
    const CChain& chain = m_active_chainstate.m_chain;

    if (!CheckTransaction(tx, state)) return false;

    if (tx.IsCoinBase()) return state.Invalid(TxValidationResult::TX_CONSENSUS, "coinbase");

    std::string reason;
    if (fRequireStandard && !IsStandardTx(tx, fIsBareMultisigStd, dustRelayFee, reason)) {
        return state.Invalid(TxValidationResult::TX_NOT_STANDARD, reason);
    }

    // Post-quantum outputs could not be spent yet under the rules in force, so
    // they are not relayed early. Spending such outputs is left to the scripts.
    const bool pqr_active = PQRActiveAtTip(chain, consensus);
    if (fRequireStandard && !pqr_active && CreatesPostQuantumOutput(tx)) {
        return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "pqr-premature");
    }

    if (SerializedSize(tx, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS) < MIN_STANDARD_TX_NONWITNESS_SIZE) {
        return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "tx-size-small");
    }

    if (!CheckFinalTx(chain.Tip(), tx, STANDARD_LOCKTIME_VERIFY_FLAGS)) {
        return state.Invalid(TxValidationResult::TX_PREMATURE_SPEND, "non-final");
    }

    if (m_pool.exists(GenTxid::Wtxid(tx.GetWitnessHash()))) {
        return state.Invalid(TxValidationResult::TX_CONFLICT, "txn-already-in-mempool");
    }
    if (m_pool.exists(GenTxid::Txid(hash))) {
        return state.Invalid(TxValidationResult::TX_CONFLICT, "txn-same-nonwitness-data-in-mempool");
    }

    if (m_public_pool != nullptr) {
        // The stem pool cannot evict what peers already hold, so a stem
        // transaction may spend mempool outputs but never compete with the mempool.
        AssertLockHeld(m_public_pool->cs_pool);
        if (m_public_pool->exists(GenTxid::Txid(hash))) {
            return state.Invalid(TxValidationResult::TX_CONFLICT, "txn-already-in-mempool");
        }
        for (const CTxIn& txin : tx.vin) {
            if (m_public_pool->GetConflictTx(txin.prevout) != nullptr) {
                // Same category as a mempool conflict refused below: one reason, one meaning.
                return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "txn-mempool-conflict");
            }
        }
    }

    for (const CTxIn& txin : tx.vin) {
        const CTransaction* conflicting = m_pool.GetConflictTx(txin.prevout);
        if (conflicting == nullptr) continue;
        if (!args.m_allow_replacement) {
            return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "zlp125-replacement-disallowed");
        }
        if (ws.m_conflicts.count(conflicting->GetHash())) continue;
        // Only the conflict's own inputs count: a signalling ancestor does not
        // make a transaction replaceable that never asked to be.
        if (!SignalsOptInRBF(*conflicting)) {
            return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "txn-mempool-conflict");
        }
        ws.m_conflicts.insert(conflicting->GetHash());
    }

    CCoinsViewCache& coins_tip = m_active_chainstate.CoinsTip();
    m_view.SetBackend(m_viewmempool);
    for (const CTxIn& txin : tx.vin) {
        if (!coins_tip.HaveCoinInCache(txin.prevout)) args.m_coins_to_uncache.push_back(txin.prevout);
        if (m_view.HaveCoin(txin.prevout)) continue;
        // A missing input may mean the transaction itself is confirmed already.
        for (size_t out = 0; out < tx.vout.size(); ++out) {
            if (coins_tip.HaveCoinInCache(COutPoint(hash, static_cast<uint32_t>(out)))) {
                return state.Invalid(TxValidationResult::TX_CONFLICT, "txn-already-known");
            }
        }
        return state.Invalid(TxValidationResult::TX_MISSING_INPUTS, "bad-txns-inputs-missingorspent");
    }

    // Cache the best block, then cut the view off: from here on no coin can be
    // loaded that was not recorded for uncaching.
    m_view.GetBestBlock();
    m_view.SetBackend(m_dummy);

    LockPoints lock_points;
    if (!CheckSequenceLocks(chain.Tip(), m_view, tx, STANDARD_LOCKTIME_VERIFY_FLAGS, &lock_points)) {
        return state.Invalid(TxValidationResult::TX_PREMATURE_SPEND, "non-ZLP68-final");
    }

    if (!Consensus::CheckTxInputs(tx, state, m_view, m_active_chainstate.m_blockman.GetSpendHeight(m_view), ws.m_base_fees)) {
        return false;
    }

    const bool taproot_active = DeploymentActiveAfter(chain.Tip(), consensus, Consensus::DEPLOYMENT_TAPROOT);
    if (fRequireStandard && !AreInputsStandard(tx, m_view, taproot_active)) {
        return state.Invalid(TxValidationResult::TX_INPUTS_NOT_STANDARD, "bad-txns-nonstandard-inputs");
    }
    if (tx.HasWitness() && fRequireStandard && !IsWitnessStandard(tx, m_view)) {
        return state.Invalid(TxValidationResult::TX_WITNESS_MUTATED, "bad-witness-nonstandard");
    }

    const int64_t sigop_cost = GetTransactionSigOpCost(tx, m_view, STANDARD_SCRIPT_VERIFY_FLAGS);

    ws.m_modified_fees = ws.m_base_fees;
    m_pool.ApplyDelta(hash, ws.m_modified_fees);

    bool spends_coinbase = false;
    for (const CTxIn& txin : tx.vin) {
        if (m_view.AccessCoin(txin.prevout).IsCoinBase()) {
            spends_coinbase = true;
            break;
        }
    }

    ws.m_entry = std::make_unique<CTxMemPoolEntry>(ptx, ws.m_base_fees, args.m_accept_time, chain.Height(),
                                                   spends_coinbase, sigop_cost, lock_points);
    const int64_t size = ws.m_entry->GetTxSize();

    if (sigop_cost > MAX_STANDARD_TX_SIGOPS_COST) {
        return state.Invalid(TxValidationResult::TX_NOT_STANDARD, "bad-txns-too-many-sigops", strprintf("%d", sigop_cost));
    }

    if (!args.m_bypass_limits) {
        const CAmount mempool_reject_fee = m_pool.GetMinFee(MaxMempoolBytes()).GetFee(static_cast<uint32_t>(size));
        if (mempool_reject_fee > 0 && ws.m_modified_fees < mempool_reject_fee) {
            return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "mempool min fee not met",
                                 strprintf("%d < %d", ws.m_modified_fees, mempool_reject_fee));
        }
        const CAmount min_relay_fee = minRelayTxFee.GetFee(static_cast<uint32_t>(size));
        if (ws.m_modified_fees < min_relay_fee) {
            return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "min relay fee not met",
                                 strprintf("%d < %d", ws.m_modified_fees, min_relay_fee));
        }
    }

    const CTxMemPool::EntrySet iters_conflicting = m_pool.GetIterSet(ws.m_conflicts);
    // A transaction replacing a single one takes that one's place in the chain
    // limits: its descendants will leave with it.
    if (ws.m_conflicts.size() == 1) {
        assert(iters_conflicting.size() == 1);
        const CTxMemPool::EntryIter conflict = *iters_conflicting.begin();
        m_limit_descendants += 1;
        m_limit_descendant_size += conflict->GetSizeWithDescendants();
    }

    std::string err_string;
    if (!m_pool.CalculateMemPoolAncestors(*ws.m_entry, ws.m_ancestors, m_limit_ancestors, m_limit_ancestor_size,
                                          m_limit_descendants, m_limit_descendant_size, err_string)) {
        ws.m_ancestors.clear();
        // A small transaction with a single in-pool parent may go one past the
        // parent's descendant limits, so that two parties of a transaction can
        // each spend their own output of it.
        std::string unused_err;
        if (size > EXTRA_DESCENDANT_TX_SIZE_LIMIT ||
            !m_pool.CalculateMemPoolAncestors(*ws.m_entry, ws.m_ancestors, 2, m_limit_ancestor_size,
                                              m_limit_descendants + 1,
                                              m_limit_descendant_size + EXTRA_DESCENDANT_TX_SIZE_LIMIT, unused_err)) {
            return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "too-long-mempool-chain", err_string);
        }
    }

    if (const auto err = EntriesAndTxidsDisjoint(ws.m_ancestors, ws.m_conflicts, hash)) {
        return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-spends-conflicting-tx", *err);
    }

    ws.m_replacement_transaction = !ws.m_conflicts.empty();
    ws.m_conflicting_fees = 0;
    ws.m_conflicting_size = 0;
    if (ws.m_replacement_transaction && !ReplacementChecks(ws)) return false;
    return true;
}

bool MemPoolAccept::ReplacementChecks(Workspace& ws)
{
    AssertLockHeld(cs_main);
    AssertLockHeld(m_pool.cs_pool);
    const CTransaction& tx = *ws.m_ptx;
    const uint256& hash = ws.m_hash;
    TxValidationState& state = ws.m_state;

    const CTxMemPool::EntrySet iters_conflicting = m_pool.GetIterSet(ws.m_conflicts);
    const int64_t size = ws.m_entry->GetTxSize();
    const CFeeRate new_feerate(ws.m_modified_fees, static_cast<uint32_t>(size));

    if (const auto err = PaysMoreThanConflicts(iters_conflicting, new_feerate, hash)) {
        return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "insufficient fee", *err);
    }
    if (const auto err = GetEntriesForConflicts(tx, m_pool, iters_conflicting, ws.m_all_conflicting)) {
        return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "too many potential replacements", *err);
    }
    for (const CTxMemPool::EntryIter& it : ws.m_all_conflicting) {
        ws.m_conflicting_fees += it->GetModifiedFee();
        ws.m_conflicting_size += static_cast<size_t>(it->GetTxSize());
    }
    if (const auto err = HasNoNewUnconfirmed(tx, m_pool, iters_conflicting)) {
        return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "replacement-adds-unconfirmed", *err);
    }
    if (const auto err = PaysForRBF(ws.m_conflicting_fees, ws.m_modified_fees, static_cast<size_t>(size), hash)) {
        return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "insufficient fee", *err);
    }
    return true;
}

bool MemPoolAccept::PolicyScriptChecks(const ATMPArgs& args, Workspace& ws, PrecomputedTransactionData& txdata)
{
    AssertLockHeld(cs_main);
    AssertLockHeld(m_pool.cs_pool);
    const CTransaction& tx = *ws.m_ptx;
    TxValidationState& state = ws.m_state;

    unsigned int flags = STANDARD_SCRIPT_VERIFY_FLAGS;
    if (PQRActiveAtTip(m_active_chainstate.m_chain, args.m_chainparams.GetConsensus())) flags |= SCRIPT_VERIFY_PQR;

    if (CheckInputScripts(tx, state, m_view, flags, /*cacheSigStore=*/true, /*cacheFullScriptStore=*/false, txdata)) {
        return true;
    }
    // A transaction that would pass with its witness may have lost it on the way:
    // then the sender is not to blame for invalid scripts.
    if (!tx.HasWitness()) {
        TxValidationState state_dummy;
        if (CheckInputScripts(tx, state_dummy, m_view, flags & ~(SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_CLEANSTACK),
                              true, false, txdata) &&
            !CheckInputScripts(tx, state_dummy, m_view, flags & ~SCRIPT_VERIFY_CLEANSTACK, true, false, txdata)) {
            const std::string reason = state.GetRejectReason();
            const std::string debug = state.GetDebugMessage();
            state.Invalid(TxValidationResult::TX_WITNESS_STRIPPED, reason, debug);
        }
    }
    return false;
}

bool MemPoolAccept::ConsensusScriptChecks(const ATMPArgs& args, Workspace& ws, PrecomputedTransactionData& txdata)
{
    AssertLockHeld(cs_main);
    AssertLockHeld(m_pool.cs_pool);
    const CTransaction& tx = *ws.m_ptx;
    TxValidationState& state = ws.m_state;

    // The flags of the tip block itself: transactions entering now could have
    // been in it, and the script execution cache entry made here is the one block
    // connection looks for.
    const unsigned int flags = GetBlockScriptFlags(m_active_chainstate.m_chain.Tip(), args.m_chainparams.GetConsensus());
    if (!CheckInputsFromMempoolAndCache(tx, state, m_view, m_pool, m_public_pool, flags, txdata,
                                        m_active_chainstate.CoinsTip())) {
        return error("%s: BUG! PLEASE REPORT THIS! CheckInputScripts failed against latest-block but not STANDARD flags %s, %s",
                     __func__, ws.m_hash.ToString(), state.ToString());
    }
    return true;
}

bool MemPoolAccept::Finalize(const ATMPArgs& args, Workspace& ws)
{
    AssertLockHeld(cs_main);
    AssertLockHeld(m_pool.cs_pool);
    const CTransaction& tx = *ws.m_ptx;
    const uint256& hash = ws.m_hash;
    TxValidationState& state = ws.m_state;

    const int64_t size = ws.m_entry->GetTxSize();
    for (const CTxMemPool::EntryIter& it : ws.m_all_conflicting) {
        LogPrint(BCLog::MEMPOOL, "replacing tx %s with %s for %s additional fees, %d delta bytes\n",
                 it->GetTx().GetHash().ToString(), hash.ToString(), FormatMoney(ws.m_modified_fees - ws.m_conflicting_fees),
                 static_cast<int32_t>(size) - static_cast<int32_t>(ws.m_conflicting_size));
        ws.m_replaced_transactions.push_back(it->GetSharedTx());
    }
    m_pool.RemoveStaged(ws.m_all_conflicting, false, MemPoolRemovalReason::REPLACED);

    const bool valid_fee_estimate = !ws.m_replacement_transaction && !args.m_bypass_limits &&
                                    IsCurrentForFeeEstimation(m_active_chainstate) && m_pool.HasNoInputsOf(tx);
    m_pool.addUnchecked(*ws.m_entry, ws.m_ancestors, valid_fee_estimate);

    if (!args.m_bypass_limits) {
        LimitMempoolSize(m_pool, m_active_chainstate.CoinsTip(), MaxMempoolBytes(), MempoolExpirySeconds());
        // The replaced transactions stay evicted: the pool is full either way.
        if (!m_pool.exists(hash)) return state.Invalid(TxValidationResult::TX_MEMPOOL_POLICY, "mempool full");
    }
    return true;
}

MempoolAcceptResult MemPoolAccept::AcceptSingleTransaction(const CTransactionRef& ptx, ATMPArgs& args)
{
    AssertLockHeld(cs_main);
    // Lock order: the mempool before the stem pool.
    const std::unique_lock<RecursiveMutex> public_pool_lock = LockPool(m_public_pool);
    LOCK(m_pool.cs_pool);

    Workspace ws(ptx);
    if (!PreChecks(args, ws)) return MempoolAcceptResult::Failure(ws.m_state);

    // Made only now, so that refused transactions cost no signature hashing.
    PrecomputedTransactionData txdata;
    if (!PolicyScriptChecks(args, ws, txdata)) return MempoolAcceptResult::Failure(ws.m_state);
    if (!ConsensusScriptChecks(args, ws, txdata)) return MempoolAcceptResult::Failure(ws.m_state);

    if (args.m_test_accept) return MempoolAcceptResult::Success({}, ws.m_base_fees);

    if (!Finalize(args, ws)) return MempoolAcceptResult::Failure(ws.m_state);

    // The stem pool's transactions are not public yet: nobody may hear of them.
    if (!m_pool.IsStemPool()) GetMainSignals().TransactionAddedToMempool(ptx, m_pool.GetAndIncrementSequence());

    return MempoolAcceptResult::Success(std::move(ws.m_replaced_transactions), ws.m_base_fees);
}

MempoolAcceptResult AcceptToMemoryPoolWithTime(const CChainParams& chainparams, CTxMemPool& pool,
                                               CChainState& chainstate, const CTransactionRef& tx,
                                               int64_t accept_time, bool bypass_limits, bool test_accept)
{
    AssertLockHeld(cs_main);
    std::vector<COutPoint> coins_to_uncache;
    MemPoolAccept::ATMPArgs args{chainparams, accept_time, bypass_limits, coins_to_uncache, test_accept,
                                 /*m_allow_replacement=*/true};
    const MempoolAcceptResult result = MemPoolAccept(pool, chainstate).AcceptSingleTransaction(tx, args);

    if (result.m_outcome != MempoolAcceptResult::ResultType::ACCEPTED) {
        // Coins only a refused transaction wanted must not crowd the cache: a
        // peer could otherwise fill it with lookups that cost it nothing.
        for (const COutPoint& outpoint : coins_to_uncache) chainstate.CoinsTip().Uncache(outpoint);
    }
    // The attempt may have pulled coins into the tip; flush if that made it due.
    BlockValidationState state_dummy;
    chainstate.FlushStateToDisk(state_dummy, FlushStateMode::PERIODIC);
    return result;
}

MempoolAcceptResult AcceptToMemoryPool(CChainState& chainstate, CTxMemPool& pool, const CTransactionRef& tx,
                                       bool bypass_limits, bool test_accept)
{
    return AcceptToMemoryPoolWithTime(Params(), pool, chainstate, tx, GetTime(), bypass_limits, test_accept);
}

void LimitMempoolSize(CTxMemPool& pool, CCoinsViewCache& coins_cache, size_t limit, int64_t age_seconds)
{
    AssertLockHeld(cs_main);
    LOCK(pool.cs_pool);
    const int expired = pool.Expire(GetTime() - age_seconds);
    if (expired != 0) LogPrint(BCLog::MEMPOOL, "Expired %i transactions from the memory pool\n", expired);

    std::vector<COutPoint> no_spends_remaining;
    pool.TrimToSize(limit, &no_spends_remaining);
    for (const COutPoint& outpoint : no_spends_remaining) coins_cache.Uncache(outpoint);
}
