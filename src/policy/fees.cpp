/*
 * Estimates the fee rate a transaction needs to confirm within a number of blocks, from how long
 * earlier pool transactions of similar rate waited. A transaction enters through
 * processTransaction, which counts it as unconfirmed in three horizons of different length and
 * remembers its bucket; removeTx takes it out again, and processBlock ages and decays the
 * statistics before recording the confirmed ones. The estimate functions search the buckets for
 * the cheapest range with enough successes and combine the answers of several horizons. Estimator
 * state is shared under cs_estimator, and Flush and Read carry the averages, but not the tracked
 * transactions, from one run to the next.
 */
#include <policy/fees.h>

#include <clientversion.h>
#include <logging.h>
#include <serialize.h>
#include <streams.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/fs_helpers.h>
#include <util/time.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

// The network-specific directory keeps each chain's estimates apart.
fs::path FeeEstimatesPath(const ArgsManager& args)
{
    return args.GetDataDir(/*fNetSpecific=*/true) / FEE_ESTIMATES_FILENAME;
}

std::string StringForFeeEstimateHorizon(FeeEstimateHorizon horizon)
{
    switch (horizon) {
    case FeeEstimateHorizon::SHORT_HORIZON: return "short";
    case FeeEstimateHorizon::MEDIUM_HORIZON: return "medium";
    case FeeEstimateHorizon::LONG_HORIZON: return "long";
    }
    assert(false);
    return "";
}

/** Decaying confirmation statistics of one horizon, per fee-rate bucket, with the
 *  counts of tracked transactions not yet confirmed. */
class TxConfirmStats
{
    // References to the estimator's own members, not copies: when CBlockPolicyEstimator::Read
    // replaces the bucket set, the horizons follow it, and the per-bucket vectors below must
    // already have the new length.
    const std::vector<double>& buckets;
    const std::map<double, unsigned int>& bucketMap;

    // Decayed count of confirmed transactions per bucket, however long they took. One that took
    // longer than MaxTrackedConfirms counts here but in no row of confAvg, so it lowers the
    // success rate of each target.
    std::vector<double> totalConfirmedAvg;
    /** Row p: confirmed within (p + 1) * scale blocks. */
    std::vector<std::vector<double>> confAvg;
    /** Row p: left the pool unmined after at least (p + 1) * scale blocks. */
    std::vector<std::vector<double>> failAvg;
    // Decayed sum of the rates of confirmed transactions; divided by totalConfirmedAvg it gives
    // the bucket's mean rate.
    std::vector<double> feerateSumAvg;

    // Factor applied to the averages once per block, strictly between 0 and 1. At 0.9 a count of
    // 10 is worth 9 one block later.
    double decay;
    // Blocks covered by one row of confAvg and failAvg; a larger scale tracks longer waits with
    // the same number of rows, but more coarsely.
    unsigned int scale;

    /** Slot (entry height mod MaxTrackedConfirms), per bucket. */
    std::vector<std::vector<int>> unconfirmedRing;
    /** Unconfirmed for at least MaxTrackedConfirms blocks, per bucket. */
    std::vector<int> staleUnconfirmed;

    // A boundary is the inclusive upper end of its bucket: with boundaries 1000 and 1100, a rate
    // of 1000 lands in the first bucket and 1001 in the second.
    unsigned int BucketOf(double rate) const
    {
        // A loaded bucket set is checked to end with INF_FEERATE, so every rate
        // has a bucket.
        const auto it = bucketMap.lower_bound(rate);
        assert(it != bucketMap.end());
        return it->second;
    }

public:
    TxConfirmStats(const std::vector<double>& buckets_in, const std::map<double, unsigned int>& bucket_map,
                   unsigned int periods, double decay_in, unsigned int scale_in)
        : buckets(buckets_in), bucketMap(bucket_map), decay(decay_in), scale(scale_in)
    {
        // A zero scale would divide by zero in Record and leave an empty ring to take a modulus
        // by.
        assert(scale != 0);
        confAvg.assign(periods, std::vector<double>(buckets.size(), 0));
        failAvg.assign(periods, std::vector<double>(buckets.size(), 0));
        totalConfirmedAvg.assign(buckets.size(), 0);
        feerateSumAvg.assign(buckets.size(), 0);
        resizeInMemoryCounters(buckets.size());
    }

    // The longest target this horizon can answer, and also the ring's length: 24 rows at scale 2
    // give 48 blocks.
    unsigned int MaxTrackedConfirms() const { return static_cast<unsigned int>(confAvg.size()) * scale; }

    void resizeInMemoryCounters(size_t bucket_count)
    {
        // The length is derived from confAvg, so confAvg has to have its rows before this is
        // called.
        unconfirmedRing.resize(MaxTrackedConfirms());
        for (auto& slot : unconfirmedRing) slot.resize(bucket_count);
        staleUnconfirmed.resize(bucket_count);
    }

    // Makes room for the transactions that enter at height. The slot still holds those that
    // entered one full ring earlier, so they move to staleUnconfirmed: with 48 slots, height 1000
    // uses slot 40, last used by height 952. It must run before NewTx sees the new height, or old
    // and new entries would mix in one slot.
    void ClearCurrent(unsigned int height)
    {
        std::vector<int>& slot = unconfirmedRing[height % unconfirmedRing.size()];
        for (size_t b = 0; b < buckets.size(); ++b) {
            staleUnconfirmed[b] += slot[b];
            slot[b] = 0;
        }
    }

    void Record(int blocksToConfirm, double rate)
    {
        // Zero would give period 0, and the row index below would wrap around to a huge value.
        if (blocksToConfirm < 1) return;
        const unsigned int periodsToConfirm = (static_cast<unsigned int>(blocksToConfirm) + scale - 1) / scale;
        const unsigned int bucket = BucketOf(rate);
        // Rows are cumulative: a transaction confirmed within some period also met each longer
        // one. At scale 2, a wait of 3 blocks rounds up to period 2 and is added to rows 1 and up,
        // but not to row 0, which stands for 2 blocks.
        for (size_t p = periodsToConfirm - 1; p < confAvg.size(); ++p) confAvg[p][bucket]++;
        totalConfirmedAvg[bucket]++;
        feerateSumAvg[bucket] += rate;
    }

    // One factor for all four averages leaves success rates and mean rates unchanged and only
    // lowers the weight of old data against new. The unconfirmed counters are left alone: they
    // count transactions waiting now, and removeTx has to find them whole.
    void UpdateMovingAverages()
    {
        assert(confAvg.size() == failAvg.size());
        for (size_t b = 0; b < buckets.size(); ++b) {
            for (size_t p = 0; p < confAvg.size(); ++p) {
                confAvg[p][b] *= decay;
                failAvg[p][b] *= decay;
            }
            feerateSumAvg[b] *= decay;
            totalConfirmedAvg[b] *= decay;
        }
    }

    // The returned bucket is kept by the caller and handed back to removeTx, so the removal
    // reaches the same counter without working out the rate again.
    unsigned int NewTx(unsigned int height, double rate)
    {
        const unsigned int bucket = BucketOf(rate);
        unconfirmedRing[height % unconfirmedRing.size()][bucket]++;
        return bucket;
    }

    void removeTx(unsigned int entryHeight, unsigned int best, unsigned int bucket, bool inBlock)
    {
        // Before the first block there is no age to speak of.
        int blocksAgo = 0;
        // The unsigned difference is cast to a signed one, so an entry above the best height shows
        // up as negative: best 100 and entry 102 give -2.
        if (best > 0) blocksAgo = static_cast<int>(best - entryHeight);
        if (blocksAgo < 0) {
            LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy error, blocks ago is negative for mempool tx\n");
            return;
        }
        // Matches ClearCurrent: an entry as old as the ring is long has already been moved out of
        // its slot, which by now belongs to a newer height.
        if (static_cast<size_t>(blocksAgo) >= unconfirmedRing.size()) {
            // The check keeps the counter from going below zero, which would raise the success
            // rates computed from it.
            if (staleUnconfirmed[bucket] > 0) {
                staleUnconfirmed[bucket]--;
            } else {
                LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy error, mempool tx removed from >25 blocks,bucketIndex=%u already\n", bucket);
            }
        } else {
            const unsigned int slot = entryHeight % unconfirmedRing.size();
            if (unconfirmedRing[slot][bucket] > 0) {
                unconfirmedRing[slot][bucket]--;
            } else {
                LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy error, mempool tx removed from blockIndex=%u,bucketIndex=%u already\n", slot, bucket);
            }
        }
        // Only leaving the pool without being mined counts as a failure, and only after a full
        // period. Periods round down here, where Record rounds up: at scale 2, leaving after 5
        // blocks proves failure within 2 and within 4 blocks, rows 0 and 1, but says nothing about
        // 6.
        if (!inBlock && static_cast<unsigned int>(blocksAgo) >= scale) {
            const size_t periodsAgo = static_cast<unsigned int>(blocksAgo) / scale;
            for (size_t p = 0; p < periodsAgo && p < failAvg.size(); ++p) failAvg[p][bucket]++;
        }
    }

    /** The average confirmed rate of the bucket holding the median confirmed
     *  transaction of the lowest-rate range that met successBreakPoint at
     *  confTarget, or -1. Ranges grow from the top bucket down until they hold
     *  sufficientTxVal / (1 - decay) confirmed transactions. Requires
     *  1 <= confTarget <= MaxTrackedConfirms(). */
    double EstimateMedianVal(int confTarget, double sufficientTxVal, double successBreakPoint, unsigned int height,
                             EstimationResult* result) const
    {
        double nConf = 0;
        double totalNum = 0;
        double failNum = 0;
        int extraNum = 0;

        // A target inside a period is judged by that period's end: at scale 2, target 3 uses row
        // 1, which counts confirmations within 4 blocks.
        const unsigned int periodTarget = (static_cast<unsigned int>(confTarget) + scale - 1) / scale;
        const size_t row = periodTarget - 1;
        const size_t maxBucket = buckets.size() - 1;
        const unsigned int maxConfirms = MaxTrackedConfirms();
        const size_t slots = unconfirmedRing.size();

        // Near is the bucket a range started from and far the one it has reached. As the walk goes
        // downward, far has the lower index.
        size_t curNear = maxBucket, curFar = maxBucket;
        size_t bestNear = maxBucket, bestFar = maxBucket;
        bool newRange = true;
        bool passing = true;
        bool found = false;
        EstimationRange pass;
        EstimationRange fail;
        // A steady flow of n transactions per block settles at a decayed sum of n / (1 - decay).
        // At 0.1 per block and decay 0.95 a range therefore needs a total of about 2.
        const double required = sufficientTxVal / (1 - decay);

        // A bucket starts where the one below it ends; the lowest starts at 0.
        auto lower_bound_of = [&](size_t lo) { return lo > 0 ? buckets[lo - 1] : 0; };
        // The counts, and the bounds, of the range now being grown.
        auto take_counts = [&](EstimationRange& r) {
            r.withintarget = nConf;
            r.totalconfirmed = totalNum;
            r.inmempool = extraNum;
            r.leftmempool = failNum;
        };
        auto take_range = [&](EstimationRange& r) {
            r.startrange = lower_bound_of(std::min(curNear, curFar));
            r.endrange = buckets[std::max(curNear, curFar)];
            take_counts(r);
        };

        // Testing before decrementing lets the unsigned index reach bucket 0 and stop there
        // without wrapping.
        for (size_t b = maxBucket + 1; b-- > 0;) {
            if (newRange) {
                curNear = b;
                newRange = false;
            }
            curFar = b;
            nConf += confAvg[row][b];
            totalNum += totalConfirmedAvg[b];
            failNum += failAvg[row][b];
            // Adds transactions still waiting after at least confTarget blocks. Younger ones are
            // left out because they may yet confirm in time. With height 1000, target 3 and 48
            // slots this covers entry heights 997 down to 953; anything older is in
            // staleUnconfirmed.
            for (unsigned int c = static_cast<unsigned int>(confTarget); c < maxConfirms; ++c) {
                extraNum += unconfirmedRing[(height - c) % slots][b];
            }
            extraNum += staleUnconfirmed[b];
            if (totalNum >= required) {
                // Those that left the pool or still wait count against the range. With 80
                // confirmed in time, 90 confirmed in all, 5 gone and 5 waiting, the share is 80 /
                // 100 = 0.8, which misses a threshold of 0.85.
                const double curPct = nConf / (totalNum + failNum + extraNum);
                if (curPct < successBreakPoint) {
                    // Records just the first failure of a range. The range keeps its counts and
                    // goes on growing downward, so cheaper buckets with better results can still
                    // make it pass as a whole.
                    if (passing) {
                        take_range(fail);
                        passing = false;
                    }
                    continue;
                }
                // The range passed, so an earlier failure within it no longer matters. Its counts
                // and bounds are saved and a fresh range starts at the next lower bucket; a later
                // pass overwrites this one, which is how the lowest passing range wins.
                fail = EstimationRange{};
                found = true;
                passing = true;
                take_counts(pass);
                nConf = 0;
                totalNum = 0;
                failNum = 0;
                extraNum = 0;
                bestNear = curNear;
                bestFar = curFar;
                newRange = true;
            }
        }

        // Finds the bucket of the median transaction by walking up from the cheapest and using up
        // half the total. With counts 10, 30 and 20 the half is 30: the first bucket leaves 20,
        // the second holds at least that many, so its mean rate is the answer. Without a passing
        // range the value stays -1.
        double median = -1;
        const size_t minBucket = std::min(bestNear, bestFar);
        const size_t maxB = std::max(bestNear, bestFar);
        double txSum = 0;
        for (size_t j = minBucket; j <= maxB; ++j) txSum += totalConfirmedAvg[j];
        if (found && txSum != 0) {
            double half = txSum / 2;
            for (size_t j = minBucket; j <= maxB; ++j) {
                if (totalConfirmedAvg[j] < half) {
                    half -= totalConfirmedAvg[j];
                } else {
                    median = feerateSumAvg[j] / totalConfirmedAvg[j];
                    break;
                }
            }
            // The bounds are filled in here because take_counts saved only the counts when the
            // range passed.
            pass.startrange = lower_bound_of(minBucket);
            pass.endrange = buckets[maxB];
        }

        // Buckets added after the last passing range without a verdict.
        if (passing && !newRange) take_range(fail);

        // The guard avoids dividing by zero for a range left at its defaults.
        auto percent = [](const EstimationRange& r) {
            const double sum = r.totalconfirmed + r.inmempool + r.leftmempool;
            return sum != 0 ? static_cast<float>(100 * r.withintarget / sum) : 0.0f;
        };
        LogPrint(BCLog::ESTIMATEFEE,
                 "FeeEst: %d > %.0f%% decay %.5f: feerate: %g from (%g - %g) %.2f%% %.1f/(%.1f %d mem %.1f out) "
                 "Fail: (%g - %g) %.2f%% %.1f/(%.1f %d mem %.1f out)\n",
                 confTarget, 100.0 * successBreakPoint, decay, median, pass.startrange, pass.endrange, percent(pass),
                 pass.withintarget, pass.totalconfirmed, static_cast<int>(pass.inmempool), pass.leftmempool,
                 fail.startrange, fail.endrange, percent(fail), fail.withintarget, fail.totalconfirmed,
                 static_cast<int>(fail.inmempool), fail.leftmempool);

        // Filled even when the answer is -1, so a caller can see from the failing range why there
        // is no estimate.
        if (result) {
            result->pass = pass;
            result->fail = fail;
            result->decay = decay;
            result->scale = scale;
        }
        return median;
    }

    // The order of the fields is the file format, and Read must follow it exactly. The unconfirmed
    // counters are not written, since the transactions behind them are not tracked after a
    // restart.
    void Write(CAutoFile& file) const
    {
        file << Using<EncodedDoubleFormatter>(decay);
        file << scale;
        file << Using<VectorFormatter<EncodedDoubleFormatter>>(feerateSumAvg);
        file << Using<VectorFormatter<EncodedDoubleFormatter>>(totalConfirmedAvg);
        file << Using<VectorFormatter<VectorFormatter<EncodedDoubleFormatter>>>(confAvg);
        file << Using<VectorFormatter<VectorFormatter<EncodedDoubleFormatter>>>(failAvg);
    }

    /** One horizon record over bucket_count buckets; throws std::runtime_error
     *  for a record that does not fit, and stream errors through. */
    void Read(CAutoFile& file, int /*writerVersion*/, size_t bucket_count)
    {
        file >> Using<EncodedDoubleFormatter>(decay);
        // Written as a negation so that NaN is refused too. A decay of 1 would make
        // EstimateMedianVal divide by zero when it computes the required count.
        if (!(decay > 0 && decay < 1)) {
            throw std::runtime_error("Corrupt estimates file. Decay must be between 0 and 1 (non-inclusive)");
        }
        file >> scale;
        if (scale == 0) throw std::runtime_error("Corrupt estimates file. Scale must be non-zero");

        // Sizes are compared with bucket_count rather than buckets.size(), because buckets still
        // refers to the estimator's current set, which is replaced after all three horizons have
        // been read.
        file >> Using<VectorFormatter<EncodedDoubleFormatter>>(feerateSumAvg);
        if (feerateSumAvg.size() != bucket_count) {
            throw std::runtime_error("Corrupt estimates file. Mismatch in feerate average bucket count");
        }
        file >> Using<VectorFormatter<EncodedDoubleFormatter>>(totalConfirmedAvg);
        if (totalConfirmedAvg.size() != bucket_count) {
            throw std::runtime_error("Corrupt estimates file. Mismatch in tx count bucket count");
        }
        file >> Using<VectorFormatter<VectorFormatter<EncodedDoubleFormatter>>>(confAvg);
        // In 64 bits: a huge row count must not wrap into the allowed range.
        const uint64_t maxConfirms = uint64_t{scale} * confAvg.size();
        // This also bounds the ring allocated below, whose length is this same product, and rules
        // out an empty one, which ClearCurrent and NewTx could not index.
        if (maxConfirms < 1 || maxConfirms > CBlockPolicyEstimator::MAX_FILE_CONFIRMS) {
            throw std::runtime_error("Corrupt estimates file.  Must maintain estimates for between 1 and 1008 (one week) confirms");
        }
        for (const auto& row : confAvg) {
            if (row.size() != bucket_count) {
                throw std::runtime_error("Corrupt estimates file. Mismatch in feerate conf average bucket count");
            }
        }
        file >> Using<VectorFormatter<VectorFormatter<EncodedDoubleFormatter>>>(failAvg);
        // UpdateMovingAverages walks both tables with one row index, so a shorter failAvg would be
        // read past its end.
        if (failAvg.size() != confAvg.size()) {
            throw std::runtime_error("Corrupt estimates file. Mismatch in confirms tracked for failures");
        }
        for (const auto& row : failAvg) {
            if (row.size() != bucket_count) {
                throw std::runtime_error("Corrupt estimates file. Mismatch in one of failure average bucket counts");
            }
        }

        // The constructor sized these for the default horizon; assign replaces both dimensions and
        // starts with nothing unconfirmed.
        unconfirmedRing.assign(MaxTrackedConfirms(), std::vector<int>(bucket_count, 0));
        staleUnconfirmed.assign(bucket_count, 0);
        LogPrint(BCLog::ESTIMATEFEE, "Reading estimates: %u buckets counting confirms up to %u blocks\n", bucket_count,
                 MaxTrackedConfirms());
    }
};

namespace {

/** A pool entry's rate: its base fee over its virtual size, per 1,000 bytes. */
double EntryFeeRate(const CTxMemPoolEntry& entry)
{
    // Used both on entry and on confirmation, so the bucket a transaction waits in and the one it
    // is recorded in come from the same formula.
    return static_cast<double>(CFeeRate(entry.GetFee(), static_cast<uint32_t>(entry.GetTxSize())).GetFeePerK());
}

/** An estimate as a fee rate: none (0) for a negative or undefined median, the
 *  nearest whole rate otherwise, the largest rate for one beyond the 64-bit range. */
CFeeRate RateFromMedian(double median)
{
    // The negated test also catches NaN, for which each ordered comparison is false.
    if (!(median >= 0)) return CFeeRate(0);
    // 2^63: llround has no defined answer at or beyond it.
    if (median >= 9223372036854775808.0) return CFeeRate(std::numeric_limits<CAmount>::max());
    return CFeeRate(static_cast<CAmount>(std::llround(median)));
}

/** The bucket set a file carries: strictly increasing and ending with the infinite
 *  bucket, so that every rate has a bucket and each boundary one index. */
bool IsValidBucketSet(const std::vector<double>& file_buckets)
{
    if (file_buckets.empty() || file_buckets.back() != CBlockPolicyEstimator::INF_FEERATE) return false;
    for (size_t i = 1; i < file_buckets.size(); ++i) {
        // The negated test refuses NaN as well as equal or falling neighbours; equal boundaries
        // would collapse into one map key and leave an index without an entry.
        if (!(file_buckets[i - 1] < file_buckets[i])) return false;
    }
    return true;
}

} // namespace

CBlockPolicyEstimator::CBlockPolicyEstimator(const fs::path& estimation_filepath)
    : m_estimation_filepath(estimation_filepath)
{
    // Boundaries grow by a constant factor, so buckets are equally wide in relative terms: a
    // factor of 1.1 starting from 1000 gives 1000, 1100, 1210. The infinite bucket added after the
    // loop takes rates above the last boundary.
    for (double boundary = LOWEST_BUCKET_FEERATE; boundary <= HIGHEST_BUCKET_FEERATE; boundary *= BUCKET_SPACING) {
        bucketMap[boundary] = static_cast<unsigned int>(buckets.size());
        buckets.push_back(boundary);
    }
    bucketMap[INF_FEERATE] = static_cast<unsigned int>(buckets.size());
    buckets.push_back(INF_FEERATE);
    assert(bucketMap.size() == buckets.size());

    // The horizons size their vectors from buckets, so the set has to be complete before they are
    // built.
    mediumHorizonStats = std::make_unique<TxConfirmStats>(buckets, bucketMap, MED_BLOCK_PERIODS, MED_DECAY, MED_SCALE);
    shortHorizonStats = std::make_unique<TxConfirmStats>(buckets, bucketMap, SHORT_BLOCK_PERIODS, SHORT_DECAY, SHORT_SCALE);
    longHorizonStats = std::make_unique<TxConfirmStats>(buckets, bucketMap, LONG_BLOCK_PERIODS, LONG_DECAY, LONG_SCALE);

    CAutoFile file(fsbridge::fopen(m_estimation_filepath, "rb"), SER_STORAGE, CLIENT_VERSION);
    // A missing file, as on a first start, is not an error. Read installs nothing until the whole
    // file has been checked, so after a failure the empty default horizons stay in use.
    if (file.IsNull() || !Read(file)) {
        LogPrintf("Failed to read fee estimates from %s. Continue anyway.\n", m_estimation_filepath.string());
    }
}

// Defined here because destroying the horizon pointers needs the full definition of
// TxConfirmStats, which exists in this source file.
CBlockPolicyEstimator::~CBlockPolicyEstimator() = default;

const TxConfirmStats& CBlockPolicyEstimator::StatsFor(FeeEstimateHorizon horizon) const
{
    switch (horizon) {
    case FeeEstimateHorizon::SHORT_HORIZON: return *shortHorizonStats;
    case FeeEstimateHorizon::MEDIUM_HORIZON: return *mediumHorizonStats;
    case FeeEstimateHorizon::LONG_HORIZON: return *longHorizonStats;
    }
    assert(false);
    return *mediumHorizonStats;
}

bool CBlockPolicyEstimator::removeTx(uint256 txid, bool inBlock)
{
    // processBlockTx and FlushUnconfirmed arrive with the lock already held, so cs_estimator has
    // to be a recursive mutex.
    LOCK(cs_estimator);
    const auto pos = mapTrackedEntries.find(txid);
    if (pos == mapTrackedEntries.end()) return false;
    // Refers into the map entry, which is why the erase comes after the three removals.
    const TxStatsInfo& info = pos->second;
    mediumHorizonStats->removeTx(info.entryHeight, nBestSeenHeight, info.bucketIndex, inBlock);
    shortHorizonStats->removeTx(info.entryHeight, nBestSeenHeight, info.bucketIndex, inBlock);
    longHorizonStats->removeTx(info.entryHeight, nBestSeenHeight, info.bucketIndex, inBlock);
    mapTrackedEntries.erase(pos);
    return true;
}

void CBlockPolicyEstimator::processTransaction(const CTxMemPoolEntry& entry, bool validFeeEstimate)
{
    LOCK(cs_estimator);
    const unsigned int height = entry.GetHeight();
    const uint256& txid = entry.GetTx().GetHash();
    if (mapTrackedEntries.count(txid)) {
        LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy error mempool tx %s already being tracked\n", txid.GetHex());
        return;
    }
    // Side chains, reorganisations and a lagging estimator: catch up at the next block.
    if (height != nBestSeenHeight) return;
    // Counted for the log line in processBlock but not tracked, so a later removeTx finds nothing
    // and the transaction leaves no trace in the averages.
    if (!validFeeEstimate) {
        untrackedSinceBlock++;
        return;
    }
    trackedSinceBlock++;

    const double rate = EntryFeeRate(entry);
    TxStatsInfo& info = mapTrackedEntries[txid];
    info.entryHeight = height;
    // The three horizons share one bucket map, so they must agree on the index; the single stored
    // value then serves all of them in removeTx.
    info.bucketIndex = mediumHorizonStats->NewTx(height, rate);
    const unsigned int short_bucket = shortHorizonStats->NewTx(height, rate);
    assert(short_bucket == info.bucketIndex);
    const unsigned int long_bucket = longHorizonStats->NewTx(height, rate);
    assert(long_bucket == info.bucketIndex);
}

bool CBlockPolicyEstimator::processBlockTx(unsigned int height, const CTxMemPoolEntry* entry)
{
    AssertLockHeld(cs_estimator);
    // Removal comes first and doubles as the test for being tracked: an unknown transaction is not
    // recorded. Passing true keeps the wait from being counted as a failure.
    if (!removeTx(entry->GetTx().GetHash(), true)) return false;
    // The unsigned difference is cast so that an entry height above the block's becomes negative.
    // Entry at 100 and a block at 101 give 1, the shortest wait that is recorded.
    const int blocksToConfirm = static_cast<int>(height - entry->GetHeight());
    if (blocksToConfirm <= 0) {
        LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy error Transaction had negative blocksToConfirm\n");
        return false;
    }
    const double rate = EntryFeeRate(*entry);
    mediumHorizonStats->Record(blocksToConfirm, rate);
    shortHorizonStats->Record(blocksToConfirm, rate);
    longHorizonStats->Record(blocksToConfirm, rate);
    return true;
}

void CBlockPolicyEstimator::processBlock(unsigned int height, std::vector<const CTxMemPoolEntry*>& entries)
{
    LOCK(cs_estimator);
    // A block at or below the best height (a reorganisation) moves nothing back.
    if (height <= nBestSeenHeight) return;
    // Set first, so that the removals below see the new height.
    nBestSeenHeight = height;

    // The ring has to turn before the entries are processed: removeTx works out ages from the new
    // height and expects transactions that reached the ring's length to be among the stale ones
    // already.
    mediumHorizonStats->ClearCurrent(height);
    shortHorizonStats->ClearCurrent(height);
    longHorizonStats->ClearCurrent(height);

    // Decaying before the records are added gives this block's transactions their full weight of
    // 1.
    mediumHorizonStats->UpdateMovingAverages();
    shortHorizonStats->UpdateMovingAverages();
    longHorizonStats->UpdateMovingAverages();

    unsigned int countedTxs = 0;
    for (const CTxMemPoolEntry* entry : entries) {
        if (processBlockTx(height, entry)) countedTxs++;
    }

    // Zero means that nothing has been recorded in this run. The observed span starts at the first
    // block that confirmed a tracked transaction, so blocks without data do not lengthen it.
    if (firstRecordedHeight == 0 && countedTxs > 0) {
        firstRecordedHeight = nBestSeenHeight;
        LogPrint(BCLog::ESTIMATEFEE, "Blockpolicy first recorded height %u\n", firstRecordedHeight);
    }

    LogPrint(BCLog::ESTIMATEFEE,
             "Blockpolicy estimates updated by %u of %u block txs, since last block %u of %u tracked, mempool map size %u, max target %u from %s\n",
             countedTxs, entries.size(), trackedSinceBlock, trackedSinceBlock + untrackedSinceBlock,
             mapTrackedEntries.size(), MaxUsableEstimate(),
             HistoricalBlockSpan() > BlockSpan() ? "historical" : "current");

    trackedSinceBlock = 0;
    untrackedSinceBlock = 0;
}

CFeeRate CBlockPolicyEstimator::estimateFee(int confTarget) const
{
    // A target of 1 gets no estimate here, whereas estimateSmartFee treats it as 2.
    if (confTarget <= 1) return CFeeRate(0);
    return estimateRawFee(confTarget, DOUBLE_TARGET_SUCCESS, FeeEstimateHorizon::MEDIUM_HORIZON);
}

CFeeRate CBlockPolicyEstimator::estimateRawFee(int confTarget, double successThreshold, FeeEstimateHorizon horizon,
                                               EstimationResult* result) const
{
    LOCK(cs_estimator);
    const TxConfirmStats& stats = StatsFor(horizon);
    const double sufficientTxs =
        horizon == FeeEstimateHorizon::SHORT_HORIZON ? SHORT_MIN_TXS_PER_BLOCK : MIN_TXS_PER_BLOCK;

    // Enforces the precondition of EstimateMedianVal, whose row index would otherwise leave the
    // table. On these early returns result is not written.
    if (confTarget <= 0 || static_cast<unsigned int>(confTarget) > stats.MaxTrackedConfirms()) return CFeeRate(0);
    // A success share cannot exceed 1, so no range could pass.
    if (successThreshold > 1) return CFeeRate(0);

    const double median = stats.EstimateMedianVal(confTarget, sufficientTxs, successThreshold, nBestSeenHeight, result);
    return RateFromMedian(median);
}

unsigned int CBlockPolicyEstimator::HighestTargetTracked(FeeEstimateHorizon horizon) const
{
    LOCK(cs_estimator);
    return StatsFor(horizon).MaxTrackedConfirms();
}

unsigned int CBlockPolicyEstimator::BlockSpan() const
{
    if (firstRecordedHeight == 0) return 0;
    // Holds because processBlock takes firstRecordedHeight from nBestSeenHeight and afterwards
    // only raises the latter.
    assert(nBestSeenHeight >= firstRecordedHeight);
    return nBestSeenHeight - firstRecordedHeight;
}

unsigned int CBlockPolicyEstimator::HistoricalBlockSpan() const
{
    if (historicalFirst == 0) return 0;
    assert(historicalBest >= historicalFirst);
    // Loaded history expires once the chain has moved more than HISTORY_WINDOW_BLOCKS past its
    // end. The subtraction cannot wrap: Read refuses a historical end above the best height, and
    // processBlock does not lower that height.
    if (nBestSeenHeight - historicalBest > HISTORY_WINDOW_BLOCKS) return 0;
    return historicalBest - historicalFirst;
}

// The larger of the two spans counts, so a fresh start can lean on loaded history. A span of 100
// blocks permits targets up to 50; one below 4 leaves at most 1, for which estimateSmartFee
// returns a zero rate.
unsigned int CBlockPolicyEstimator::MaxUsableEstimate() const
{
    // Only half the observed span: a target needs room for the failures of
    // transactions that waited longer.
    return std::min(longHorizonStats->MaxTrackedConfirms(), std::max(BlockSpan(), HistoricalBlockSpan()) / 2);
}

double CBlockPolicyEstimator::estimateCombinedFee(unsigned int confTarget, double successThreshold,
                                                  bool checkShorterHorizon, EstimationResult* result) const
{
    double estimate = -1;
    if (confTarget < 1 || confTarget > longHorizonStats->MaxTrackedConfirms()) return estimate;

    const int target = static_cast<int>(confTarget);
    // The shortest horizon that covers the target answers it. The limits are asked of the objects,
    // not taken from constants, because a loaded file may have set other lengths.
    if (confTarget <= shortHorizonStats->MaxTrackedConfirms()) {
        estimate = shortHorizonStats->EstimateMedianVal(target, SHORT_MIN_TXS_PER_BLOCK, successThreshold, nBestSeenHeight, result);
    } else if (confTarget <= mediumHorizonStats->MaxTrackedConfirms()) {
        estimate = mediumHorizonStats->EstimateMedianVal(target, MIN_TXS_PER_BLOCK, successThreshold, nBestSeenHeight, result);
    } else {
        estimate = longHorizonStats->EstimateMedianVal(target, MIN_TXS_PER_BLOCK, successThreshold, nBestSeenHeight, result);
    }

    if (checkShorterHorizon) {
        EstimationResult scratch;
        // A shorter horizon that already sees the rate confirm quickly may lower it.
        if (confTarget > mediumHorizonStats->MaxTrackedConfirms()) {
            // The medium horizon cannot answer the target itself, so it is asked for its longest
            // one. A rate that confirms within that many blocks also meets the longer target, so
            // the cheaper answer may be used.
            const double medMax = mediumHorizonStats->EstimateMedianVal(
                static_cast<int>(mediumHorizonStats->MaxTrackedConfirms()), MIN_TXS_PER_BLOCK, successThreshold,
                nBestSeenHeight, &scratch);
            if (medMax > 0 && (estimate == -1 || medMax < estimate)) {
                estimate = medMax;
                // Keeps result in step with the estimate returned; a losing query stays in scratch
                // and is dropped.
                if (result) *result = scratch;
            }
        }
        // Compared with the value left by the medium check, so the lowest wins: 5000 from the long
        // horizon, 4000 from the medium and 4500 from the short give 4000.
        if (confTarget > shortHorizonStats->MaxTrackedConfirms()) {
            const double shortMax = shortHorizonStats->EstimateMedianVal(
                static_cast<int>(shortHorizonStats->MaxTrackedConfirms()), SHORT_MIN_TXS_PER_BLOCK, successThreshold,
                nBestSeenHeight, &scratch);
            if (shortMax > 0 && (estimate == -1 || shortMax < estimate)) {
                estimate = shortMax;
                if (result) *result = scratch;
            }
        }
    }
    return estimate;
}

// Takes the higher of the medium and long horizons' answers, the reverse of the lowering in
// estimateCombinedFee, so a brief drop in fees seen by one horizon does not pull the result down.
// It is -1 when neither can answer.
double CBlockPolicyEstimator::estimateConservativeFee(unsigned int doubleTarget, EstimationResult* result) const
{
    double estimate = -1;
    EstimationResult scratch;
    // Each query is gated by the horizon one step shorter; horizons read from a
    // file may be of any length, so the queried horizon's own limit holds too.
    if (doubleTarget <= shortHorizonStats->MaxTrackedConfirms() &&
        doubleTarget <= mediumHorizonStats->MaxTrackedConfirms()) {
        estimate = mediumHorizonStats->EstimateMedianVal(static_cast<int>(doubleTarget), MIN_TXS_PER_BLOCK,
                                                         DOUBLE_TARGET_SUCCESS, nBestSeenHeight, result);
    }
    if (doubleTarget <= mediumHorizonStats->MaxTrackedConfirms() &&
        doubleTarget <= longHorizonStats->MaxTrackedConfirms()) {
        const double longEstimate = longHorizonStats->EstimateMedianVal(static_cast<int>(doubleTarget), MIN_TXS_PER_BLOCK,
                                                                        DOUBLE_TARGET_SUCCESS, nBestSeenHeight, &scratch);
        if (longEstimate > estimate) {
            estimate = longEstimate;
            if (result) *result = scratch;
        }
    }
    return estimate;
}

CFeeRate CBlockPolicyEstimator::estimateSmartFee(int confTarget, FeeCalculation* calc, bool conservative) const
{
    LOCK(cs_estimator);
    // Filled before any return, so the caller sees the requested target even when no estimate
    // follows.
    if (calc) {
        calc->requestedTarget = confTarget;
        calc->usedTarget = confTarget;
    }

    if (confTarget <= 0 || static_cast<unsigned int>(confTarget) > longHorizonStats->MaxTrackedConfirms()) {
        return CFeeRate(0);
    }

    // A transaction cannot be mined in the block it enters with; 1 means the next.
    if (confTarget == 1) confTarget = 2;
    const unsigned int maxUsable = MaxUsableEstimate();
    // Lowers the target to what the data supports instead of refusing it; usedTarget tells the
    // caller. With 100 observed blocks, a request for 144 is answered as 50.
    if (static_cast<unsigned int>(confTarget) > maxUsable) confTarget = static_cast<int>(maxUsable);
    if (calc) calc->usedTarget = confTarget;
    if (confTarget <= 1) return CFeeRate(0);

    const unsigned int target = static_cast<unsigned int>(confTarget);
    EstimationResult scratch;

    // The result is the highest of several answers, so each condition has to be met by the rate.
    // The target is at least 2 here, so half of it is still a valid target of 1 or more.
    const double halfEst = estimateCombinedFee(target / 2, HALF_TARGET_SUCCESS, true, &scratch);
    if (calc) {
        calc->estimate = scratch;
        calc->reason = FeeReason::HALF_TARGET_60_PERCENT;
    }
    double median = halfEst;

    // An answer of -1 is not above the current median, so a query without enough data drops out by
    // itself. With 3000 from the half target and 4000 here, the median becomes 4000 and calc is
    // changed to match.
    const double actualEst = estimateCombinedFee(target, TARGET_SUCCESS, true, &scratch);
    if (actualEst > median) {
        median = actualEst;
        if (calc) {
            calc->estimate = scratch;
            calc->reason = FeeReason::TARGET_85_PERCENT;
        }
    }

    // Twice the target may exceed the long horizon, in which case this is -1 and changes nothing.
    // In conservative mode the shorter horizons may not lower the answer.
    const double doubleEst = estimateCombinedFee(2 * target, DOUBLE_TARGET_SUCCESS, !conservative, &scratch);
    if (doubleEst > median) {
        median = doubleEst;
        if (calc) {
            calc->estimate = scratch;
            calc->reason = FeeReason::DOUBLE_TARGET_95_PERCENT;
        }
    }

    // Also runs in economical mode when the three queries found nothing, as a last source. If this
    // fails too, the median stays -1 and RateFromMedian makes it a zero rate, while calc still
    // names the half target as its reason.
    if (conservative || median == -1) {
        const double consEst = estimateConservativeFee(2 * target, &scratch);
        if (consEst > median) {
            median = consEst;
            if (calc) {
                calc->estimate = scratch;
                calc->reason = FeeReason::CONSERVATIVE_DOUBLE_TARGET;
            }
        }
    }

    return RateFromMedian(median);
}

void CBlockPolicyEstimator::FlushUnconfirmed()
{
    const int64_t start = GetTimeMicros();
    LOCK(cs_estimator);
    const size_t count = mapTrackedEntries.size();
    while (!mapTrackedEntries.empty()) {
        // Each call erases the entry it was given, which ends the loop. Passing false makes a wait
        // of at least one period a failure, so long-waiting transactions still leave their mark on
        // the averages.
        removeTx(mapTrackedEntries.begin()->first, false);
    }
    const int64_t end = GetTimeMicros();
    LogPrint(BCLog::ESTIMATEFEE, "Recorded %u unconfirmed txs from mempool in %gs\n", count, (end - start) * 0.000001);
}

void CBlockPolicyEstimator::Flush()
{
    LOCK(cs_estimator);
    // Must come before the write: the file holds no unconfirmed counters, so waits not turned into
    // failures here would be lost.
    FlushUnconfirmed();

    // Written beside the file and renamed over it only once complete and on
    // disk: a crash or a full disk mid-write keeps the previous file.
    const fs::path temp = m_estimation_filepath.string() + ".new";
    bool written = false;
    {
        CAutoFile file(fsbridge::fopen(temp, "wb"), SER_STORAGE, CLIENT_VERSION);
        // FileCommit needs the open handle, so it runs before the close; the close is checked as
        // well, because it can still report a write error.
        if (!file.IsNull() && Write(file) && FileCommit(file.Handle())) {
            written = file.fclose() == 0;
        }
    }
    // The file object's scope has ended by now, so the temporary is closed before it is renamed or
    // removed, whichever path was taken.
    if (written) written = RenameOver(temp, m_estimation_filepath);
    if (!written) {
        boost::system::error_code ec;
        // The error_code form does not throw, and the temporary may not exist if opening it
        // failed.
        fs::remove(temp, ec);
        LogPrintf("Failed to write fee estimates to %s. Continue anyway.\n", m_estimation_filepath.string());
        return;
    }
    // Commits the directory entry, so the rename itself survives a crash. A bare file name has an
    // empty parent path, which stands for the current directory.
    DirectoryCommit(m_estimation_filepath.parent_path().empty() ? fs::path(".") : m_estimation_filepath.parent_path());
}

bool CBlockPolicyEstimator::Write(CAutoFile& fileout) const
{
    try {
        LOCK(cs_estimator);
        // The first number is the lowest format a reader must know and the second the writer's
        // version; Read looks at the first before anything else.
        fileout << ESTIMATES_FORMAT_VERSION;
        fileout << CLIENT_VERSION;
        fileout << nBestSeenHeight;
        // This run's own range once it covers more than half the loaded one.
        if (BlockSpan() > HistoricalBlockSpan() / 2) {
            // With 1000 loaded blocks, a run of 600 is written because it exceeds 500, while one
            // of 400 keeps the loaded range, so short runs do not shrink what MaxUsableEstimate
            // can offer.
            fileout << firstRecordedHeight << nBestSeenHeight;
        } else {
            fileout << historicalFirst << historicalBest;
        }
        // The buckets go before the horizons because Read needs their count to check each
        // horizon's vectors.
        fileout << Using<VectorFormatter<EncodedDoubleFormatter>>(buckets);
        mediumHorizonStats->Write(fileout);
        shortHorizonStats->Write(fileout);
        longHorizonStats->Write(fileout);
    } catch (const std::exception&) {
        LogPrintf("CBlockPolicyEstimator::Write(): unable to write policy estimator data (non-fatal)\n");
        return false;
    }
    return true;
}

bool CBlockPolicyEstimator::Read(CAutoFile& filein)
{
    try {
        LOCK(cs_estimator);
        int minReaderVersion;
        int writerVersion;
        filein >> minReaderVersion >> writerVersion;
        if (minReaderVersion > ESTIMATES_FORMAT_VERSION) {
            throw std::runtime_error(strprintf("up-version (%d) fee estimate file", minReaderVersion));
        }

        unsigned int fileBestSeenHeight;
        filein >> fileBestSeenHeight;

        // An older format counts as read: true is returned, nothing is installed, and the
        // estimator goes on with its defaults.
        if (minReaderVersion < ESTIMATES_FORMAT_VERSION) {
            LogPrintf("%s: incompatible old fee estimation data (non-fatal). Version: %d\n", "Read", minReaderVersion);
            return true;
        }

        unsigned int fileHistoricalFirst;
        unsigned int fileHistoricalBest;
        filein >> fileHistoricalFirst >> fileHistoricalBest;
        // HistoricalBlockSpan relies on this order, both for its assertion and for subtracting
        // historicalBest from the best height.
        if (fileHistoricalFirst > fileHistoricalBest || fileHistoricalBest > fileBestSeenHeight) {
            throw std::runtime_error("Corrupt estimates file. Historical block range for estimates is invalid");
        }

        std::vector<double> fileBuckets;
        filein >> Using<VectorFormatter<EncodedDoubleFormatter>>(fileBuckets);
        const size_t numBuckets = fileBuckets.size();
        if (numBuckets < MIN_FILE_BUCKETS || numBuckets > MAX_FILE_BUCKETS) {
            throw std::runtime_error("Corrupt estimates file. Must have between 2 and 1000 feerate buckets");
        }
        if (!IsValidBucketSet(fileBuckets)) {
            throw std::runtime_error("Corrupt estimates file. Feerate buckets must be strictly increasing and end with the infinite bucket");
        }

        // Filled apart from the live horizons, so an exception halfway through the file leaves the
        // estimator as it was. The default sizes given here are replaced by each Read.
        auto fileMedStats = std::make_unique<TxConfirmStats>(buckets, bucketMap, MED_BLOCK_PERIODS, MED_DECAY, MED_SCALE);
        auto fileShortStats = std::make_unique<TxConfirmStats>(buckets, bucketMap, SHORT_BLOCK_PERIODS, SHORT_DECAY, SHORT_SCALE);
        auto fileLongStats = std::make_unique<TxConfirmStats>(buckets, bucketMap, LONG_BLOCK_PERIODS, LONG_DECAY, LONG_SCALE);
        // Medium, short, long: the order in which Write stores them.
        fileMedStats->Read(filein, writerVersion, numBuckets);
        fileShortStats->Read(filein, writerVersion, numBuckets);
        fileLongStats->Read(filein, writerVersion, numBuckets);

        // Every check passed: install. The new horizons refer to these members.
        buckets = std::move(fileBuckets);
        bucketMap.clear();
        for (unsigned int i = 0; i < buckets.size(); ++i) bucketMap[buckets[i]] = i;

        mediumHorizonStats = std::move(fileMedStats);
        shortHorizonStats = std::move(fileShortStats);
        longHorizonStats = std::move(fileLongStats);

        // From here on processBlock ignores blocks up to this height. firstRecordedHeight is not
        // loaded, so BlockSpan counts this run alone.
        nBestSeenHeight = fileBestSeenHeight;
        historicalFirst = fileHistoricalFirst;
        historicalBest = fileHistoricalBest;
    } catch (const std::exception& e) {
        LogPrintf("CBlockPolicyEstimator::Read(): unable to read policy estimator data (non-fatal): %s\n", e.what());
        return false;
    }
    return true;
}

FeeFilterRounder::FeeFilterRounder(const CFeeRate& minIncrementalFee)
{
    // The floor of 1 matters: a starting rate of 0 would stay 0 under multiplication and the loop
    // below would not end.
    const CAmount minFeeLimit = std::max(CAmount(1), minIncrementalFee.GetFeePerK() / 2);
    // Gives a minimum fee of zero a rate of its own, so it is not rounded up to minFeeLimit.
    filterRates.insert(0);
    for (double rate = static_cast<double>(minFeeLimit); rate <= FEE_FILTER_MAX; rate *= FEE_FILTER_SPACING) {
        filterRates.insert(rate);
    }
}

CAmount FeeFilterRounder::round(CAmount currentMinFee)
{
    auto it = filterRates.lower_bound(static_cast<double>(currentMinFee));
    // Steps down one rate about two times in three, so the result does not pin down the exact
    // minimum. With rates 0, 500 and 550, a minimum of 520 finds 550 and gives 500 or 550. Above
    // the largest rate the step down is forced, since there is nothing to read at the end; at the
    // first rate it is skipped, since nothing lies below.
    if (it == filterRates.end() || (it != filterRates.begin() && insecure_rand.randbits(32) % 3 != 0)) {
        --it;
    }
    return static_cast<CAmount>(*it);
}
