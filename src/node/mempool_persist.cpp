/*
 * Saves the transaction pool to a file in the network's data directory and feeds it back through
 * normal acceptance at startup. Both directions share one layout, which must change in step:
 * version, count, one record per transaction with its time and fee delta, then deltas of absent
 * transactions, then the unbroadcast ids. Loading keeps whatever was accepted before an error,
 * while dumping replaces the old file only once the new one is complete. CChainState::LoadMempool
 * ties loading to the -persistmempool option and marks the pool as loaded.
 */
#include <node/mempool_persist.h>

#include <chainparams.h>
#include <consensus/amount.h>
#include <logging.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <shutdown.h>
#include <streams.h>
#include <sync.h>
#include <txmempool.h>
#include <uint256.h>
#include <util/args.h>
#include <util/fs_helpers.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>

#include <ios>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

const char* const MEMPOOL_FILENAME = "mempool.dat";

fs::path MempoolPath(const char* suffix = "")
{
    return gArgs.GetDataDir(/*fNetSpecific=*/true) / (std::string(MEMPOOL_FILENAME) + suffix);
}

/** Adds a stored delta to txid's. A total beyond the money supply either way
 *  can only come from a damaged file, and sums of such totals would overflow:
 *  it throws, which refuses the rest of the file. */
void PrioritiseStored(CTxMemPool& pool, const uint256& txid, CAmount delta)
{
    // Stays 0 if the pool has no delta for txid yet, as ApplyDelta adds to the value it is given.
    CAmount total = 0;
    {
        LOCK(pool.cs_pool);
        pool.ApplyDelta(txid, total);
    }
    const auto within_supply = [](CAmount v) { return v >= -MAX_MONEY && v <= MAX_MONEY; };
    // Both terms are checked first, so the sum cannot overflow.
    if (!within_supply(delta) || !within_supply(total) || !within_supply(total + delta)) {
        // Caught in LoadMempool like a read error; deltas and transactions already taken in
        // remain.
        throw std::ios_base::failure("fee delta out of range");
    }
    pool.PrioritiseTransaction(txid, delta);
}

} // namespace

bool LoadMempool(CTxMemPool& pool, CChainState& active_chainstate, FopenFn mockable_fopen_function)
{
    // Hours to seconds: -mempoolexpiry=24 gives 86400.
    const int64_t expiry_timeout = gArgs.GetArg("-mempoolexpiry", int64_t{DEFAULT_MEMPOOL_EXPIRY}) * 60 * 60;
    CAutoFile file(mockable_fopen_function(MempoolPath(), "rb"), SER_STORAGE, CLIENT_VERSION);
    if (file.IsNull()) {
        LogPrintf("Failed to open mempool file from disk. Continuing anyway.\n");
        return false;
    }

    int64_t succeeded = 0;
    int64_t failed = 0;
    int64_t expired = 0;
    int64_t already_there = 0;
    int64_t unbroadcast = 0;
    const int64_t now = GetTime();

    try {
        uint64_t version;
        file >> version;
        // An unknown version gives no clue to the layout behind it, so nothing further is read.
        if (version != MEMPOOL_DUMP_VERSION) return false;
        uint64_t count;
        file >> count;
        while (count--) {
            CTransactionRef tx;
            int64_t time;
            int64_t delta;
            file >> tx;
            file >> time;
            file >> delta;

            // Before acceptance, so the delta counts in its fee checks.
            if (delta != 0) PrioritiseStored(pool, tx->GetHash(), delta);
            // Strictly newer: with a timeout of 86400, an entry exactly 86400 seconds old counts
            // as expired. Its delta has been applied all the same.
            if (time > now - expiry_timeout) {
                // Taken per transaction, so other threads can get cs_main between two records of a
                // long file.
                LOCK(cs_main);
                const MempoolAcceptResult result =
                    AcceptToMemoryPoolWithTime(Params(), pool, active_chainstate, tx, time,
                                               /*bypass_limits=*/false, /*test_accept=*/false);
                if (result.m_outcome == MempoolAcceptResult::ResultType::ACCEPTED) {
                    ++succeeded;
                } else if (pool.exists(tx->GetHash())) {
                    // Came in meanwhile, e.g. from a wallet.
                    ++already_there;
                } else {
                    ++failed;
                }
            } else {
                ++expired;
            }
            // Polled after each record so that a large file does not hold up shutdown; the rest is
            // left unread.
            if (ShutdownRequested()) return false;
        }

        std::map<uint256, CAmount> deltas;
        file >> deltas;
        for (const auto& [txid, delta] : deltas) PrioritiseStored(pool, txid, delta);

        std::set<uint256> unbroadcast_txids;
        file >> unbroadcast_txids;
        unbroadcast = static_cast<int64_t>(unbroadcast_txids.size());
        for (const uint256& txid : unbroadcast_txids) {
            // Ids whose transaction did not make it into the pool are passed over, though the
            // logged count includes them.
            if (pool.get(txid) != nullptr) pool.AddUnbroadcastTx(txid);
        }
    } catch (const std::exception& e) {
        LogPrintf("Failed to deserialize mempool data on disk: %s. Continuing anyway.\n", e.what());
        return false;
    }

    LogPrintf("Imported mempool transactions from disk: %i succeeded, %i failed, %i expired, %i already there, "
              "%i waiting for initial broadcast\n",
              succeeded, failed, expired, already_there, unbroadcast);
    return true;
}

bool DumpMempool(const CTxMemPool& pool, FopenFn mockable_fopen_function, bool skip_file_commit)
{
    const int64_t start = GetTimeMicros();

    static std::mutex dump_mutex;
    // Held to the end, since two dumps at once would write the same .new file.
    const std::lock_guard<std::mutex> dump_lock(dump_mutex);

    std::map<uint256, CAmount> deltas;
    std::vector<TxMempoolInfo> infos;
    std::set<uint256> unbroadcast_txids;
    {
        // One hold for all three copies keeps them consistent; the slow disk work then runs
        // without blocking the pool.
        LOCK(pool.cs_pool);
        deltas = pool.GetFeeDeltas();
        infos = pool.infoAll();
        unbroadcast_txids = pool.GetUnbroadcastTxs();
    }

    const int64_t mid = GetTimeMicros();

    try {
        CAutoFile file(mockable_fopen_function(MempoolPath(".new"), "wb"), SER_STORAGE, CLIENT_VERSION);
        if (file.IsNull()) return false;

        file << MEMPOOL_DUMP_VERSION;
        file << static_cast<uint64_t>(infos.size());
        for (const TxMempoolInfo& info : infos) {
            file << info.txRef;
            file << info.entryTime;
            file << info.feeDelta;
            // This delta is already in the record above. Left in the map too, a delta of 500 would
            // be applied twice on load and become 1000.
            deltas.erase(info.txRef->GetHash());
        }
        file << deltas;

        LogPrintf("Writing %d unbroadcast transactions to disk.\n", unbroadcast_txids.size());
        file << unbroadcast_txids;

        // Commits before closing because the handle is gone afterwards, and before the rename so
        // the new name does not point at unwritten data.
        if (!skip_file_commit && !FileCommit(file.Handle())) throw std::runtime_error("FileCommit failed");
        // Closing writes what stdio still buffers; a failure here would otherwise
        // put a truncated file in place of the good one.
        if (file.fclose() != 0) throw std::runtime_error("Close failed");
        if (!RenameOver(MempoolPath(".new"), MempoolPath())) throw std::runtime_error("Rename failed");
    } catch (const std::exception& e) {
        LogPrintf("Failed to dump mempool: %s. Continuing anyway.\n", e.what());
        return false;
    }

    const int64_t last = GetTimeMicros();
    LogPrintf("Dumped mempool: %gs to copy, %gs to dump\n", (mid - start) * 0.000001, (last - mid) * 0.000001);
    return true;
}

void CChainState::LoadMempool(const ArgsManager& args)
{
    if (m_mempool == nullptr) return;
    // The result is ignored: a missing or damaged file does not stop startup.
    if (args.GetBoolArg("-persistmempool", DEFAULT_PERSIST_MEMPOOL)) ::LoadMempool(*m_mempool, *this, fsbridge::fopen);
    // Also set when persistence is off or loading failed; only a requested shutdown leaves the
    // pool marked as not loaded.
    m_mempool->SetIsLoaded(!ShutdownRequested());
}
