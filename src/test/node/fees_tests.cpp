#include <policy/fees.h>

#include <clientversion.h>
#include <crypto/common.h>
#include <logging.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <serialize.h>
#include <streams.h>
#include <txmempool.h>

#include <test/lib/fee_block_stream.h>
#include <test/lib/mempool_entry.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Estimator = CBlockPolicyEstimator;
using Bytes = std::vector<unsigned char>;
constexpr auto SHORT = FeeEstimateHorizon::SHORT_HORIZON;
constexpr auto MEDIUM = FeeEstimateHorizon::MEDIUM_HORIZON;
constexpr auto LONG = FeeEstimateHorizon::LONG_HORIZON;

/** The file of a fresh estimator: 20 header bytes, 2,659 of boundaries and the
 *  three horizon records. */
constexpr size_t FRESH_FILE_SIZE = 433479;

Bytes ReadBytes(const fs::path& path)
{
    const std::string s = test::ReadFileToString(path.string());
    return Bytes(s.begin(), s.end());
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path.string(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

/** est written to path through Write. */
Bytes WriteToFile(const Estimator& est, const fs::path& path)
{
    {
        CAutoFile file(fsbridge::fopen(path, "wb"), SER_STORAGE, CLIENT_VERSION);
        EXPECT_TRUE(est.Write(file));
    }
    return ReadBytes(path);
}

using test::BlockStream;
using test::EntryAtRate;

/** An estimator over a file path that does not exist yet, in a fresh directory. */
class FeeEstimatorTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;
    fs::path m_path{(m_dir.path() / "fee_estimates.dat").string()};
};

/** Enables the estimatefee log category for the life of the object. */
struct EstimateFeeLogging {
    EstimateFeeLogging() { LogInstance().EnableCategory(BCLog::ESTIMATEFEE); }
    ~EstimateFeeLogging() { LogInstance().DisableCategory(BCLog::ESTIMATEFEE); }
};

// Python builds the expected file from the layout and the decay rules alone:
// the boundaries by repeated multiplication, every double by struct.pack.
const char* const FILE_ORACLE = R"PY(
import bisect, struct, sys
out = sys.stdin.readline().strip()
mode = sys.stdin.readline().strip()
b = []
x = 1000.0
while x <= 1e10:
    b.append(x)
    x *= 1.05
b.append(1e99)
n = len(b)
def cs(k): return bytes([k]) if k < 253 else b'\xfd' + struct.pack('<H', k)
def dv(v): return cs(len(v)) + b''.join(struct.pack('<d', f) for f in v)
def dvv(rows): return cs(len(rows)) + b''.join(dv(r) for r in rows)
horizons = [(24, 0.9952, 2), (12, 0.962, 1), (42, 0.99931, 24)]
best = first = last = 0
stats = []
for periods, decay, scale in horizons:
    st = {'sum': [0.0] * n, 'cnt': [0.0] * n,
          'conf': [[0.0] * n for _ in range(periods)], 'fail': [[0.0] * n for _ in range(periods)]}
    if mode == 'scenario':
        # 5000 mined one block after entry at height 2, 22 blocks of decay since;
        # 20000 evicted after waiting 23 blocks.
        best, first, last = 24, 2, 24
        a = bisect.bisect_left(b, 5000.0)
        e = bisect.bisect_left(b, 20000.0)
        v, f = 1.0, 5000.0
        for _ in range(22):
            v *= decay
            f *= decay
        st['cnt'][a] = v
        st['sum'][a] = f
        for r in range(periods):
            st['conf'][r][a] = v
        for r in range(min(23 // scale, periods)):
            st['fail'][r][e] = 1.0
    stats.append(st)
data = struct.pack('<iiIII', 149900, 301, best, first, last) + dv(b)
for (periods, decay, scale), st in zip(horizons, stats):
    data += struct.pack('<d', decay) + struct.pack('<I', scale)
    data += dv(st['sum']) + dv(st['cnt']) + dvv(st['conf']) + dvv(st['fail'])
open(out, 'wb').write(data)
print(len(data))
)PY";

Bytes OracleFile(const test::TempDir& dir, const std::string& mode)
{
    const std::string out = (dir.path() / ("oracle-" + mode)).string();
    const auto lines = test::RunPython(FILE_ORACLE, {out, mode});
    EXPECT_EQ(lines.size(), 1u);
    return ReadBytes(out);
}

/** The first offset where a and b differ, or their common length. */
size_t FirstDifference(const Bytes& a, const Bytes& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

/** A fee estimates file by its fields, for building damaged ones. */
struct FileImage {
    struct Horizon {
        double decay;
        uint32_t scale;
        std::vector<double> sums, counts;
        std::vector<std::vector<double>> conf, fail;
    };
    int32_t min_version{Estimator::ESTIMATES_FORMAT_VERSION};
    int32_t writer_version{CLIENT_VERSION};
    uint32_t best{0}, first{0}, last{0};
    std::vector<double> buckets;
    std::vector<Horizon> horizons;

    /** The built-in shape with the given boundaries, all statistics zero. */
    static FileImage WithBuckets(std::vector<double> boundaries)
    {
        FileImage f;
        f.buckets = std::move(boundaries);
        const size_t n = f.buckets.size();
        for (const auto& [periods, decay, scale] : {std::tuple{24u, 0.9952, 2u}, {12u, 0.962, 1u}, {42u, 0.99931, 24u}}) {
            f.horizons.push_back({decay, scale, std::vector<double>(n), std::vector<double>(n),
                                  std::vector<std::vector<double>>(periods, std::vector<double>(n)),
                                  std::vector<std::vector<double>>(periods, std::vector<double>(n))});
        }
        return f;
    }
    /** Boundaries 1000, 2000, ... and the infinite one: n in all. */
    static FileImage Small(size_t n = 4)
    {
        std::vector<double> b;
        for (size_t i = 1; i < n; ++i) b.push_back(1000.0 * i);
        b.push_back(Estimator::INF_FEERATE);
        return WithBuckets(b);
    }

    Bytes Serialized() const
    {
        Bytes out;
        CVectorWriter w(SER_STORAGE, CLIENT_VERSION, out, 0);
        w << min_version << writer_version << best << first << last;
        w << Using<VectorFormatter<EncodedDoubleFormatter>>(buckets);
        for (const Horizon& h : horizons) {
            w << Using<EncodedDoubleFormatter>(h.decay) << h.scale;
            w << Using<VectorFormatter<EncodedDoubleFormatter>>(h.sums);
            w << Using<VectorFormatter<EncodedDoubleFormatter>>(h.counts);
            w << Using<VectorFormatter<VectorFormatter<EncodedDoubleFormatter>>>(h.conf);
            w << Using<VectorFormatter<VectorFormatter<EncodedDoubleFormatter>>>(h.fail);
        }
        return out;
    }
};

// --- tracking and the per-block statistics ---

TEST_F(FeeEstimatorTest, HorizonNamesAndLargestTargets)
{
    const Estimator est(m_path);
    EXPECT_EQ(StringForFeeEstimateHorizon(SHORT), "short");
    EXPECT_EQ(StringForFeeEstimateHorizon(MEDIUM), "medium");
    EXPECT_EQ(StringForFeeEstimateHorizon(LONG), "long");
    EXPECT_EQ(est.HighestTargetTracked(SHORT), 12u);
    EXPECT_EQ(est.HighestTargetTracked(MEDIUM), 48u);
    EXPECT_EQ(est.HighestTargetTracked(LONG), 1008u);
}

TEST_F(FeeEstimatorTest, TracksOnlyAtTheBestHeightAndOnce)
{
    EstimateFeeLogging category;
    test::LogInstanceCapture log;
    Estimator est(m_path);
    std::vector<const CTxMemPoolEntry*> none;
    est.processBlock(5, none);

    const CTxMemPoolEntry at_tip = EntryAtRate(5000, 5, 1);
    const CTxMemPoolEntry behind = EntryAtRate(5000, 4, 2);
    const CTxMemPoolEntry ahead = EntryAtRate(5000, 6, 3);
    const CTxMemPoolEntry untracked = EntryAtRate(5000, 5, 4);
    est.processTransaction(at_tip, true);
    est.processTransaction(at_tip, true);
    est.processTransaction(behind, true);
    est.processTransaction(ahead, true);
    est.processTransaction(untracked, false);
    EXPECT_NE(log.Written().find(strprintf("Blockpolicy error mempool tx %s already being tracked\n", at_tip.GetTx().GetHash().GetHex())),
              std::string::npos);

    // Only the entry at the tip is tracked; the untracked one counts in the line.
    std::vector<const CTxMemPoolEntry*> block{&at_tip, &behind, &untracked};
    est.processBlock(6, block);
    const std::string written = log.Written();
    EXPECT_NE(written.find("Blockpolicy first recorded height 6\n"), std::string::npos);
    EXPECT_NE(written.find("Blockpolicy estimates updated by 1 of 3 block txs, since last block 1 of 2 tracked, "
                           "mempool map size 0, max target 0 from current\n"),
              std::string::npos);
    EXPECT_FALSE(est.removeTx(ahead.GetTx().GetHash(), false));
    EXPECT_FALSE(est.removeTx(behind.GetTx().GetHash(), false));
}

TEST_F(FeeEstimatorTest, OldOrRepeatedBlockHeightsChangeNothing)
{
    EstimateFeeLogging category;
    test::LogInstanceCapture log;
    Estimator est(m_path);
    BlockStream chain(est);
    chain.Mine(3);
    const CTxMemPoolEntry e = EntryAtRate(5000, 3, 1);
    est.processTransaction(e, true);
    const Bytes before = WriteToFile(est, m_path);
    const size_t mark = log.Written().size();

    // Blocks at the best height or below (a reorganisation) are ignored entirely:
    // no decay, no confirmation, no log line.
    for (unsigned int height : {3u, 2u, 0u}) {
        std::vector<const CTxMemPoolEntry*> block{&e};
        est.processBlock(height, block);
    }
    EXPECT_EQ(WriteToFile(est, m_path), before);
    EXPECT_EQ(log.Written().find("Blockpolicy estimates updated", mark), std::string::npos);
    EXPECT_TRUE(est.removeTx(e.GetTx().GetHash(), false));
    EXPECT_FALSE(est.removeTx(e.GetTx().GetHash(), false));
}

TEST_F(FeeEstimatorTest, PoolInsertionFeedsTheEstimator)
{
    Estimator est(m_path);
    CTxMemPool pool(&est, 0);
    const CTxMemPoolEntry counted = EntryAtRate(5000, 0, 1);
    const CTxMemPoolEntry not_counted = EntryAtRate(5000, 0, 2);
    {
        LOCK(pool.cs_pool);
        pool.addUnchecked(counted);
        pool.addUnchecked(not_counted, /*valid_fee_estimate=*/false);
    }
    EXPECT_TRUE(est.removeTx(counted.GetTx().GetHash(), false));
    EXPECT_FALSE(est.removeTx(not_counted.GetTx().GetHash(), false));

    // A pool without an estimator (the stem pool) simply has none to tell.
    CTxMemPool stem(nullptr, 0, /*stem_pool=*/true);
    test::AddToPool(stem, EntryAtRate(5000, 0, 3));
}

// --- estimates on synthetic block streams ---

TEST_F(FeeEstimatorTest, NoEstimateWithoutHistoryOrOutOfRange)
{
    Estimator est(m_path);
    FeeCalculation calc;
    EXPECT_EQ(est.estimateSmartFee(6, &calc, false), CFeeRate(0));
    EXPECT_EQ(calc.requestedTarget, 6);
    EXPECT_EQ(calc.usedTarget, 0); // nothing observed: no usable target
    for (int target : {0, -1, 1009}) {
        FeeCalculation out;
        EXPECT_EQ(est.estimateSmartFee(target, &out, true), CFeeRate(0));
        EXPECT_EQ(out.requestedTarget, target);
        EXPECT_EQ(out.usedTarget, target);
    }
    EXPECT_EQ(est.estimateSmartFee(6, nullptr, true), CFeeRate(0));

    // Raw answers outside the horizon or above certainty leave the result alone.
    EstimationResult untouched;
    untouched.decay = 42;
    EXPECT_EQ(est.estimateRawFee(13, 0.5, SHORT, &untouched), CFeeRate(0));
    EXPECT_EQ(est.estimateRawFee(0, 0.5, LONG, &untouched), CFeeRate(0));
    EXPECT_EQ(est.estimateRawFee(2, 1.01, MEDIUM, &untouched), CFeeRate(0));
    EXPECT_EQ(untouched.decay, 42);
    // In range but no data: computed, with no passing range.
    EstimationResult empty;
    EXPECT_EQ(est.estimateRawFee(2, 0.5, MEDIUM, &empty), CFeeRate(0));
    EXPECT_EQ(empty.pass.startrange, -1);
    EXPECT_EQ(empty.decay, Estimator::MED_DECAY);
    EXPECT_EQ(empty.scale, Estimator::MED_SCALE);
    EXPECT_EQ(est.estimateRawFee(2, 0.5, MEDIUM, nullptr), CFeeRate(0));
}

// Streams start well past the long horizon's 1,008 ring slots, so that counting
// back from the height never wraps around zero.
constexpr unsigned int START = 5000;

// Four fee rates, each mined after a fixed delay: the higher the rate, the
// sooner. A target is met by the lowest rate whose delay fits the target in the
// horizon's periods.
TEST_F(FeeEstimatorTest, EstimatesFollowKnownConfirmationDelays)
{
    Estimator est(m_path);
    BlockStream chain(est, START);
    chain.Run(200, {{10000, 10}, {20000, 5}, {40000, 2}, {80000, 1}}, 2);

    struct Case {
        FeeEstimateHorizon horizon;
        int target;
        CAmount rate;
    };
    const Case cases[] = {
        {SHORT, 1, 80000}, {SHORT, 2, 40000}, {SHORT, 4, 40000}, {SHORT, 5, 20000}, {SHORT, 10, 10000},
        // Medium periods are 2 blocks: a delay of 5 needs a target of 6.
        {MEDIUM, 2, 40000}, {MEDIUM, 4, 40000}, {MEDIUM, 5, 20000}, {MEDIUM, 10, 10000}, {MEDIUM, 48, 10000},
        // Long periods are 24 blocks: every delay fits the first.
        {LONG, 1, 10000}, {LONG, 24, 10000}, {LONG, 1008, 10000},
    };
    for (const Case& c : cases) {
        EstimationResult result;
        EXPECT_EQ(est.estimateRawFee(c.target, Estimator::TARGET_SUCCESS, c.horizon, &result), CFeeRate(c.rate))
            << StringForFeeEstimateHorizon(c.horizon) << " target " << c.target;
        EXPECT_GT(result.pass.startrange, 0.95 * c.rate / Estimator::BUCKET_SPACING);
        EXPECT_LT(result.pass.startrange, c.rate);
        EXPECT_GE(result.pass.endrange, c.rate);
    }
    EXPECT_EQ(est.estimateFee(1), CFeeRate(0));
    EXPECT_EQ(est.estimateFee(4), CFeeRate(40000));

    // Smart estimates: the largest of the candidates, with the reason that won.
    FeeCalculation calc;
    EXPECT_EQ(est.estimateSmartFee(1, &calc, false), CFeeRate(80000));
    EXPECT_EQ(calc.usedTarget, 2); // 1 is answered as 2
    EXPECT_EQ(calc.reason, FeeReason::HALF_TARGET_60_PERCENT);
    EXPECT_EQ(est.estimateSmartFee(10, &calc, false), CFeeRate(20000));
    EXPECT_EQ(calc.reason, FeeReason::HALF_TARGET_60_PERCENT);
    EXPECT_EQ(calc.estimate.decay, Estimator::SHORT_DECAY);
    EXPECT_EQ(est.estimateSmartFee(40, &calc, true), CFeeRate(10000));
    EXPECT_EQ(calc.usedTarget, 40);

    // Recorded from the first block on: 199 blocks, half of it usable.
    EXPECT_EQ(est.estimateSmartFee(1008, &calc, false), CFeeRate(10000));
    EXPECT_EQ(calc.usedTarget, 99);
}

// A long history in which the lower rate waited 30 blocks, then 120 blocks in
// which it is mined at once: the short horizon has forgotten the old delays,
// the medium and long ones have not. Conservative estimates listen to them.
TEST_F(FeeEstimatorTest, ConservativeModeHeedsTheLongerHorizons)
{
    Estimator est(m_path);
    BlockStream chain(est, START);
    chain.Run(300, {{10000, 30}, {50000, 1}}, 2);
    chain.Run(120, {{10000, 1}, {50000, 1}}, 2);

    FeeCalculation economical, conservative;
    EXPECT_EQ(est.estimateSmartFee(4, &economical, false), CFeeRate(10000));
    EXPECT_EQ(est.estimateSmartFee(4, &conservative, true), CFeeRate(50000));
    EXPECT_EQ(conservative.reason, FeeReason::CONSERVATIVE_DOUBLE_TARGET);
    EXPECT_EQ(conservative.estimate.decay, Estimator::MED_DECAY);

    // A doubled target beyond the short horizon: economical mode lets the short
    // horizon lower it, conservative mode does not.
    EXPECT_EQ(est.estimateSmartFee(10, &economical, false), CFeeRate(10000));
    EXPECT_EQ(economical.reason, FeeReason::HALF_TARGET_60_PERCENT);
    EXPECT_EQ(est.estimateSmartFee(10, &conservative, true), CFeeRate(50000));
    EXPECT_EQ(conservative.reason, FeeReason::DOUBLE_TARGET_95_PERCENT);
    EXPECT_EQ(conservative.usedTarget, 10);
}

// Long ago the lower rate waited 100 blocks, beyond the long horizon's first
// four periods; for the last 1,500 blocks it was mined at once, but so rarely
// that the short horizon has too little data to say so. Economical mode lets
// the medium horizon lower the doubled target's answer from the long horizon.
TEST_F(FeeEstimatorTest, EconomicalModeLetsTheMediumHorizonLowerTheDoubledTarget)
{
    Estimator est(m_path);
    BlockStream chain(est, START);
    chain.Run(300, {{10000, 100}, {50000, 1}}, 2);
    chain.Run(1500, {{10000, 1}, {50000, 1}}, 1, /*every=*/5);
    ASSERT_EQ(est.estimateRawFee(80, Estimator::DOUBLE_TARGET_SUCCESS, LONG), CFeeRate(50000));
    ASSERT_EQ(est.estimateRawFee(48, Estimator::DOUBLE_TARGET_SUCCESS, MEDIUM), CFeeRate(10000));
    ASSERT_EQ(est.estimateRawFee(12, Estimator::DOUBLE_TARGET_SUCCESS, SHORT), CFeeRate(0));

    FeeCalculation calc;
    EXPECT_EQ(est.estimateSmartFee(40, &calc, false), CFeeRate(10000));
    EXPECT_EQ(est.estimateSmartFee(40, &calc, true), CFeeRate(50000));
    EXPECT_EQ(calc.reason, FeeReason::DOUBLE_TARGET_95_PERCENT);
    EXPECT_EQ(calc.estimate.decay, Estimator::LONG_DECAY);
}

// Too few transactions per bucket for a verdict on one alone: a range grows over
// 40000 to 20000 until it holds 13.16 (the short horizon's need), and answers
// the rate of the bucket holding its median transaction. 10000 alone stays
// without a verdict.
TEST_F(FeeEstimatorTest, ThinDataGrowsRangesAndTakesTheirMedian)
{
    Estimator est(m_path);
    BlockStream chain(est, START);
    for (CAmount rate : {10000, 20000, 30000, 40000, 50000}) chain.Add(rate, 1, 4);
    chain.Mine();
    EstimationResult result;
    EXPECT_EQ(est.estimateRawFee(1, 0.95, SHORT, &result), CFeeRate(30000));
    EXPECT_EQ(result.pass.totalconfirmed, 16);
    EXPECT_GT(result.pass.startrange, 19000);
    EXPECT_LT(result.pass.startrange, 20000);
    EXPECT_EQ(result.fail.totalconfirmed, 4); // the open range below
    EXPECT_EQ(result.fail.startrange, 0);
}

// Counts decay by the horizon's factor per block; an estimate disappears once
// the decayed count falls below what the horizon needs (0.5 per block for the
// short one, i.e. 0.5 / (1 - 0.962)).
TEST_F(FeeEstimatorTest, CountsDecayPerBlockUntilDataRunsOut)
{
    Estimator est(m_path);
    BlockStream chain(est);
    chain.Add(30000, 1, 20);
    chain.Mine();
    const double required = Estimator::SHORT_MIN_TXS_PER_BLOCK / (1 - Estimator::SHORT_DECAY);
    for (int k = 0; k <= 12; ++k) {
        const double expected = 20 * std::pow(Estimator::SHORT_DECAY, k);
        EstimationResult result;
        const CFeeRate rate = est.estimateRawFee(3, 0.95, SHORT, &result);
        if (expected >= required) {
            EXPECT_EQ(rate, CFeeRate(30000)) << k;
            EXPECT_NEAR(result.pass.totalconfirmed, expected, 1e-9) << k;
            EXPECT_NEAR(result.pass.withintarget, expected, 1e-9) << k;
        } else {
            // Insufficient data: no passing range; the whole open range is reported.
            EXPECT_EQ(rate, CFeeRate(0)) << k;
            EXPECT_EQ(result.pass.startrange, -1) << k;
            EXPECT_EQ(result.fail.startrange, 0) << k;
            EXPECT_EQ(result.fail.endrange, Estimator::INF_FEERATE) << k;
            EXPECT_NEAR(result.fail.totalconfirmed, expected, 1e-9) << k;
        }
        // The medium horizon decays more slowly, and 20 never were enough for it
        // (0.1 / (1 - 0.9952) = 20.8).
        EstimationResult medium;
        EXPECT_EQ(est.estimateRawFee(3, 0.95, MEDIUM, &medium), CFeeRate(0));
        EXPECT_NEAR(medium.fail.totalconfirmed, 20 * std::pow(Estimator::MED_DECAY, k), 1e-9) << k;
        chain.Mine();
    }
    // 20 * 0.962^k first drops below 13.16 at k = 11.
    EXPECT_LT(20 * std::pow(Estimator::SHORT_DECAY, 11), required);
    EXPECT_GE(20 * std::pow(Estimator::SHORT_DECAY, 10), required);
}

// Transactions still waiting count against their bucket once they are older
// than the target, and leaving the pool unmined counts as a failure for each
// whole period waited.
TEST_F(FeeEstimatorTest, WaitingAndEvictedTransactionsCountAsFailures)
{
    Estimator est(m_path);
    BlockStream chain(est);
    chain.Run(60, {{30000, 1}}, 2);
    EXPECT_EQ(est.estimateRawFee(2, 0.85, SHORT), CFeeRate(30000));

    // 20 transactions at the same rate stay in the pool: after 3 blocks they are
    // older than target 2, and ~42 confirmed / (~42 + 20) fails 85 %.
    chain.Add(30000, 0, 20);
    chain.Mine(3);
    EstimationResult waiting;
    EXPECT_EQ(est.estimateRawFee(2, 0.85, SHORT, &waiting), CFeeRate(0));
    EXPECT_EQ(waiting.fail.inmempool, 20);
    EXPECT_EQ(waiting.fail.leftmempool, 0);
    EXPECT_EQ(est.estimateRawFee(4, 0.85, SHORT), CFeeRate(30000)); // not yet older than 4

    // Once older than the short horizon's 12 ring slots they still count, for
    // every target.
    EXPECT_EQ(est.estimateRawFee(12, 0.85, SHORT), CFeeRate(30000));
    chain.Mine(10);
    EstimationResult stale;
    EXPECT_EQ(est.estimateRawFee(12, 0.85, SHORT, &stale), CFeeRate(0));
    EXPECT_EQ(stale.fail.inmempool, 20);
}

// In one block, 18 transactions mined after 1 block and 2 after 5: 90 % of the
// bucket confirmed within 1 block.
TEST_F(FeeEstimatorTest, SuccessThresholdSeparatesPassFromFail)
{
    Estimator est(m_path);
    BlockStream chain(est, START);
    chain.Add(30000, 5, 2);
    chain.Mine(4);
    chain.Add(30000, 1, 18);
    chain.Mine();
    EstimationResult result;
    EXPECT_EQ(est.estimateRawFee(1, 0.89, SHORT, &result), CFeeRate(30000));
    EXPECT_NEAR(result.pass.withintarget / result.pass.totalconfirmed, 0.9, 1e-12);
    EXPECT_EQ(est.estimateRawFee(1, 0.91, SHORT, &result), CFeeRate(0));
    EXPECT_NEAR(result.fail.withintarget / result.fail.totalconfirmed, 0.9, 1e-12);
    EXPECT_EQ(est.estimateRawFee(5, 1.0, SHORT), CFeeRate(30000));
}

TEST_F(FeeEstimatorTest, EvictionAfterWholePeriodsCountsPerHorizon)
{
    Estimator est(m_path);
    BlockStream chain(est);
    const std::vector<uint256> stays = chain.Add(30000, 0, 1);
    chain.Mine(23);
    EXPECT_TRUE(est.removeTx(stays[0], false));
    EstimationResult result;
    // Any range reports its failures; with no confirmed data the open range does.
    est.estimateRawFee(1, 0.5, SHORT, &result);
    EXPECT_EQ(result.fail.leftmempool, 1);
    est.estimateRawFee(22, 0.5, MEDIUM, &result); // period 11 of 2 blocks: 22 <= 23
    EXPECT_EQ(result.fail.leftmempool, 1);
    est.estimateRawFee(24, 0.5, MEDIUM, &result); // period 12 needs 24 blocks of waiting
    EXPECT_EQ(result.fail.leftmempool, 0);
    est.estimateRawFee(1, 0.5, LONG, &result); // less than one 24-block period
    EXPECT_EQ(result.fail.leftmempool, 0);
}

// A rate belongs to the first bucket whose upper boundary is at or above it;
// the passing range of a single rate starts at the boundary below its bucket.
TEST_F(FeeEstimatorTest, RatesFallIntoTheirBuckets)
{
    struct Case {
        CAmount rate;
        double start; //!< the boundary below the rate's bucket
    };
    const Case cases[] = {
        {0, 0}, {999, 0}, {1000, 0}, {1001, 1000}, {1050, 1000}, {1051, 1050}, {1103, 1102.5},
        {9828080229, 9360076408.70}, {10000000000, 9828080229.14}, {4000000000000, 9828080229.14},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        Estimator est((dir.path() / "none").string());
        BlockStream chain(est);
        chain.Add(c.rate, 1, 20);
        chain.Mine();
        EstimationResult result;
        EXPECT_EQ(est.estimateRawFee(1, 0.95, SHORT, &result), CFeeRate(c.rate));
        EXPECT_NEAR(result.pass.startrange, c.start, 0.01) << c.rate;
        EXPECT_EQ(result.pass.withintarget, 20) << c.rate;
    }
}

TEST_F(FeeEstimatorTest, UsableTargetGrowsWithObservedBlocks)
{
    Estimator est(m_path);
    BlockStream chain(est);
    chain.Add(30000, 1, 20);
    chain.Mine(); // first recorded at height 1
    FeeCalculation calc;
    for (unsigned int k : {1u, 5u, 30u}) {
        chain.Run(1 + 2 * k - chain.Height(), {{30000, 1}}, 20);
        est.estimateSmartFee(1008, &calc, false);
        EXPECT_EQ(calc.usedTarget, static_cast<int>(k));
    }
}

// --- the file ---

TEST_F(FeeEstimatorTest, FreshFileIsByteExact)
{
    const Estimator est(m_path);
    const Bytes written = WriteToFile(est, m_path);
    ASSERT_EQ(written.size(), FRESH_FILE_SIZE);
    const Bytes header{0x8C, 0x49, 0x02, 0x00, 0x2D, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0xFD, 0x4C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x8F, 0x40};
    EXPECT_EQ(Bytes(written.begin(), written.begin() + header.size()), header);
    const Bytes inf{0x2E, 0x9F, 0x87, 0xA2, 0xAE, 0x42, 0x7D, 0x54};
    EXPECT_EQ(Bytes(written.begin() + 20 + 2659 - 8, written.begin() + 20 + 2659), inf);

    const Bytes expected = OracleFile(m_dir, "fresh");
    ASSERT_EQ(expected.size(), FRESH_FILE_SIZE);
    EXPECT_EQ(FirstDifference(written, expected), written.size());
}

TEST_F(FeeEstimatorTest, FileAfterBlocksIsByteExactAndReadsBack)
{
    test::LogInstanceCapture log;
    Estimator est(m_path);
    BlockStream chain(est);
    chain.Mine();
    chain.Add(5000, 1);
    const std::vector<uint256> evicted = chain.Add(20000, 0);
    chain.Mine(23);
    ASSERT_TRUE(est.removeTx(evicted[0], false));

    const Bytes written = WriteToFile(est, m_path);
    const Bytes expected = OracleFile(m_dir, "scenario");
    EXPECT_EQ(written.size(), FRESH_FILE_SIZE);
    EXPECT_EQ(FirstDifference(written, expected), expected.size());

    // Read back: the same statistics answer the same way, and write the same file.
    const size_t mark = log.Written().size();
    const Estimator loaded(m_path);
    EXPECT_EQ(log.Written().find("Failed to read", mark), std::string::npos);
    for (FeeEstimateHorizon horizon : ALL_FEE_ESTIMATE_HORIZONS) {
        for (int target : {1, 2, 12}) {
            EstimationResult a, b;
            EXPECT_EQ(est.estimateRawFee(target, 0.5, horizon, &a), loaded.estimateRawFee(target, 0.5, horizon, &b));
            EXPECT_EQ(a.pass.totalconfirmed, b.pass.totalconfirmed);
            EXPECT_EQ(a.fail.leftmempool, b.fail.leftmempool);
        }
    }
    const fs::path again = (m_dir.path() / "again.dat").string();
    EXPECT_EQ(WriteToFile(loaded, again), written);
}

TEST_F(FeeEstimatorTest, LoadedHistoryServesTargetsAndGatesHeights)
{
    {
        Estimator est(m_path);
        BlockStream chain(est);
        chain.Run(41, {{30000, 1}}, 4);
        est.Flush();
    }
    Estimator loaded(m_path);
    // Recorded from 1 to 41: 40 blocks of history, 20 usable at once.
    FeeCalculation calc;
    EXPECT_EQ(loaded.estimateSmartFee(100, &calc, false), CFeeRate(30000));
    EXPECT_EQ(calc.usedTarget, 20);

    // Below the loaded best height nothing is tracked or processed.
    const CTxMemPoolEntry early = EntryAtRate(30000, 10, 1);
    loaded.processTransaction(early, true);
    EXPECT_FALSE(loaded.removeTx(early.GetTx().GetHash(), false));
    const CTxMemPoolEntry at_best = EntryAtRate(30000, 41, 2);
    loaded.processTransaction(at_best, true);
    EXPECT_TRUE(loaded.removeTx(at_best.GetTx().GetHash(), false));

    // The loaded range is written back until this run has seen more than half of it.
    std::vector<const CTxMemPoolEntry*> none;
    const fs::path out = (m_dir.path() / "out.dat").string();
    const auto range_of = [&](const Bytes& file) {
        return std::pair{ReadLE32(file.data() + 12), ReadLE32(file.data() + 16)};
    };
    EXPECT_EQ(range_of(WriteToFile(loaded, out)), (std::pair{1u, 41u}));
    const CTxMemPoolEntry tracked = EntryAtRate(30000, 41, 3);
    loaded.processTransaction(tracked, true);
    std::vector<const CTxMemPoolEntry*> block{&tracked};
    loaded.processBlock(42, block); // first recorded: 42
    for (unsigned int h = 43; h <= 62; ++h) loaded.processBlock(h, none);
    EXPECT_EQ(range_of(WriteToFile(loaded, out)), (std::pair{1u, 41u})); // 20 of 40: not more than half
    loaded.processBlock(63, none);
    EXPECT_EQ(range_of(WriteToFile(loaded, out)), (std::pair{42u, 63u}));
}

TEST_F(FeeEstimatorTest, LoadedHistoryExpiresAfterTheWindow)
{
    FileImage f = FileImage::Small();
    f.best = f.last = 41;
    f.first = 1;
    WriteBytes(m_path, f.Serialized());
    Estimator est(m_path);
    FeeCalculation calc;
    est.estimateSmartFee(100, &calc, false);
    EXPECT_EQ(calc.usedTarget, 20);
    std::vector<const CTxMemPoolEntry*> none;
    est.processBlock(41 + Estimator::HISTORY_WINDOW_BLOCKS, none);
    est.estimateSmartFee(100, &calc, false);
    EXPECT_EQ(calc.usedTarget, 20);
    est.processBlock(42 + Estimator::HISTORY_WINDOW_BLOCKS, none);
    est.estimateSmartFee(100, &calc, false);
    EXPECT_EQ(calc.usedTarget, 0);
}

TEST_F(FeeEstimatorTest, FlushReplacesTheFileWholeAndCountsOutTrackedTransactions)
{
    EstimateFeeLogging category;
    Estimator est(m_path);
    BlockStream chain(est);
    chain.Add(30000, 0, 3);
    chain.Mine(2);
    {
        test::LogInstanceCapture log;
        est.Flush();
        EXPECT_NE(log.Written().find("Recorded 3 unconfirmed txs from mempool in "), std::string::npos);
    }
    const Bytes first = ReadBytes(m_path);
    EXPECT_EQ(first.size(), FRESH_FILE_SIZE);
    EXPECT_FALSE(std::filesystem::exists(m_path.string() + ".new"));

    // A second flush puts a new file in place instead of rewriting the old one: a
    // hard link to the old file keeps the old bytes.
    const std::string link = (m_dir.path() / "old.dat").string();
    std::filesystem::create_hard_link(m_path.string(), link);
    chain.Mine();
    est.Flush();
    EXPECT_EQ(ReadBytes(link), first);
    EXPECT_NE(ReadBytes(m_path), first);

    // When the new file cannot be made, the old one stays and the failure is logged.
    const Bytes current = ReadBytes(m_path);
    std::filesystem::create_directory(m_path.string() + ".new");
    {
        test::LogInstanceCapture log;
        chain.Mine();
        est.Flush();
        EXPECT_NE(log.Written().find(strprintf("Failed to write fee estimates to %s. Continue anyway.\n", m_path.string())),
                  std::string::npos);
    }
    EXPECT_EQ(ReadBytes(m_path), current);
}

TEST_F(FeeEstimatorTest, MissingFileStartsEmpty)
{
    test::LogInstanceCapture log;
    const Estimator est(m_path);
    EXPECT_NE(log.Written().find(strprintf("Failed to read fee estimates from %s. Continue anyway.\n", m_path.string())),
              std::string::npos);
    EXPECT_EQ(WriteToFile(est, (m_dir.path() / "out").string()).size(), FRESH_FILE_SIZE);
}

TEST_F(FeeEstimatorTest, DamagedFilesAreRefusedAndLeaveTheEstimatorEmpty)
{
    Bytes fresh;
    {
        const Estimator est(m_path);
        fresh = WriteToFile(est, m_path);
    }
    Bytes populated;
    {
        Estimator est(m_path);
        BlockStream chain(est);
        chain.Run(30, {{30000, 1}}, 4);
        populated = WriteToFile(est, m_path);
    }

    struct Case {
        std::string name;
        Bytes file;
        std::string error;
    };
    std::vector<Case> cases;
    const auto truncated = [&](size_t n) { return Bytes(populated.begin(), populated.begin() + n); };
    for (size_t n : {size_t{0}, size_t{3}, size_t{19}, size_t{500}, size_t{2679}, size_t{100000}, populated.size() - 1}) {
        cases.push_back({"truncated at " + std::to_string(n), truncated(n), "CAutoFile::read: end of file"});
    }
    const auto image = [](auto change) {
        FileImage f = FileImage::Small();
        change(f);
        return f.Serialized();
    };
    cases.push_back({"up-version", image([](FileImage& f) { f.min_version = 149901; }), "up-version (149901) fee estimate file"});
    const std::string range = "Corrupt estimates file. Historical block range for estimates is invalid";
    cases.push_back({"range first above last", image([](FileImage& f) { f.best = 9; f.first = 5; f.last = 4; }), range});
    cases.push_back({"range above best", image([](FileImage& f) { f.best = 9; f.first = 5; f.last = 10; }), range});
    const std::string count = "Corrupt estimates file. Must have between 2 and 1000 feerate buckets";
    cases.push_back({"one bucket", FileImage::Small(1).Serialized(), count});
    cases.push_back({"1001 buckets", FileImage::Small(1001).Serialized(), count});
    const std::string order = "Corrupt estimates file. Feerate buckets must be strictly increasing and end with the infinite bucket";
    cases.push_back({"decreasing", image([](FileImage& f) { std::swap(f.buckets[0], f.buckets[1]); }), order});
    cases.push_back({"repeated", image([](FileImage& f) { f.buckets[1] = f.buckets[0]; }), order});
    cases.push_back({"NaN", image([](FileImage& f) { f.buckets[1] = std::nan(""); }), order});
    cases.push_back({"no infinite bucket", image([](FileImage& f) { f.buckets.back() = 1e12; }), order});
    cases.push_back({"infinite bucket not last",
                     image([](FileImage& f) { f.buckets.back() = 2e99; }), order});
    for (double decay : {0.0, 1.0, -0.5, std::nan("")}) {
        cases.push_back({"decay " + std::to_string(decay), image([&](FileImage& f) { f.horizons[1].decay = decay; }),
                         "Corrupt estimates file. Decay must be between 0 and 1 (non-inclusive)"});
    }
    cases.push_back({"scale 0", image([](FileImage& f) { f.horizons[2].scale = 0; }), "Corrupt estimates file. Scale must be non-zero"});
    cases.push_back({"short sums", image([](FileImage& f) { f.horizons[0].sums.pop_back(); }),
                     "Corrupt estimates file. Mismatch in feerate average bucket count"});
    cases.push_back({"long counts", image([](FileImage& f) { f.horizons[0].counts.push_back(0); }),
                     "Corrupt estimates file. Mismatch in tx count bucket count"});
    const std::string confirms = "Corrupt estimates file.  Must maintain estimates for between 1 and 1008 (one week) confirms";
    cases.push_back({"no periods", image([](FileImage& f) { f.horizons[0].conf.clear(); f.horizons[0].fail.clear(); }), confirms});
    cases.push_back({"1009 confirms", image([](FileImage& f) {
                         f.horizons[2].scale = 1;
                         f.horizons[2].conf.resize(1009, f.horizons[2].conf[0]);
                     }), confirms});
    // 2 x (2^31 + 1) is 2 in 32-bit arithmetic.
    cases.push_back({"scale x periods past 32 bits",
                     image([](FileImage& f) { f.horizons[2].scale = 0x80000001u; f.horizons[2].conf.resize(2); }), confirms});
    cases.push_back({"conf row size", image([](FileImage& f) { f.horizons[1].conf[3].pop_back(); }),
                     "Corrupt estimates file. Mismatch in feerate conf average bucket count"});
    cases.push_back({"fail row count", image([](FileImage& f) { f.horizons[1].fail.pop_back(); }),
                     "Corrupt estimates file. Mismatch in confirms tracked for failures"});
    cases.push_back({"fail row size", image([](FileImage& f) { f.horizons[2].fail[41].push_back(1); }),
                     "Corrupt estimates file. Mismatch in one of failure average bucket counts"});
    // Bucket counts that the stream itself refuses or runs out on.
    const auto with_count = [&](Bytes count) {
        Bytes f = populated;
        std::copy(count.begin(), count.end(), f.begin() + 20);
        return f;
    };
    cases.push_back({"count past the file", with_count({0xFE, 0xFF, 0xFF, 0xFF, 0x01}), "CAutoFile::read: end of file"});
    cases.push_back({"count past the limit", with_count({0xFE, 0x01, 0x00, 0x00, 0x02}), "ReadCompactSize(): size too large"});
    cases.push_back({"non-canonical count", with_count({0xFE, 0x4C, 0x01, 0x00, 0x00}), "non-canonical ReadCompactSize()"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(m_path, c.file);
        test::LogInstanceCapture log;
        const Estimator est(m_path);
        const std::string written = log.Written();
        EXPECT_NE(written.find("CBlockPolicyEstimator::Read(): unable to read policy estimator data (non-fatal): " + c.error),
                  std::string::npos)
            << written;
        EXPECT_NE(written.find(strprintf("Failed to read fee estimates from %s. Continue anyway.\n", m_path.string())),
                  std::string::npos);
        EXPECT_EQ(WriteToFile(est, (m_dir.path() / "check").string()), fresh);
    }
}

TEST_F(FeeEstimatorTest, FileLimitsThatAreAccepted)
{
    EstimateFeeLogging category;
    // 1,000 buckets replace the built-in set; a horizon of 1,008 confirms is allowed.
    FileImage big = FileImage::Small(1000);
    big.best = 7;
    big.horizons[0].scale = 1;
    big.horizons[0].conf.resize(1008, big.horizons[0].conf[0]);
    big.horizons[0].fail.resize(1008, big.horizons[0].fail[0]);
    WriteBytes(m_path, big.Serialized());
    {
        test::LogInstanceCapture log;
        const size_t mark = log.Written().size();
        const Estimator est(m_path);
        EXPECT_EQ(log.Written().find("Failed to read", mark), std::string::npos);
        EXPECT_NE(log.Written().find("Reading estimates: 1000 buckets counting confirms up to 1008 blocks\n"), std::string::npos);
        EXPECT_EQ(est.HighestTargetTracked(MEDIUM), 1008u);
        EXPECT_EQ(WriteToFile(est, (m_dir.path() / "out").string()), big.Serialized());
    }

    // Old layouts are skipped without complaint; nothing is loaded.
    FileImage old = FileImage::Small();
    old.min_version = 149899;
    old.best = 50;
    WriteBytes(m_path, old.Serialized());
    test::LogInstanceCapture log;
    const size_t mark = log.Written().size();
    const Estimator est(m_path);
    EXPECT_NE(log.Written().find("Read: incompatible old fee estimation data (non-fatal). Version: 149899\n", mark), std::string::npos);
    EXPECT_EQ(log.Written().find("Failed to read", mark), std::string::npos);
    EXPECT_EQ(WriteToFile(est, (m_dir.path() / "out").string()).size(), FRESH_FILE_SIZE);
}

// A loaded medium horizon shorter than the short one must not be asked for
// targets it does not track.
TEST_F(FeeEstimatorTest, LoadedHorizonsOfAnyLengthAreQueriedSafely)
{
    FileImage f = FileImage::Small();
    f.best = f.last = 100;
    f.first = 1;
    f.horizons[0].conf.resize(1);
    f.horizons[0].fail.resize(1); // medium: 2 blocks
    f.horizons[1].counts[2] = 50;
    f.horizons[1].sums[2] = 50 * 2500.0;
    for (auto& row : f.horizons[1].conf) row[2] = 50;
    WriteBytes(m_path, f.Serialized());
    const Estimator est(m_path);
    ASSERT_EQ(est.HighestTargetTracked(MEDIUM), 2u);
    for (int target = 1; target <= 50; ++target) {
        for (bool conservative : {false, true}) est.estimateSmartFee(target, nullptr, conservative);
    }
    FeeCalculation calc;
    EXPECT_EQ(est.estimateSmartFee(3, &calc, true), CFeeRate(2500));
}

// --- the fee-filter rounder ---

TEST(FeeFilterRounderTest, ValuesFormTheGeometricTable)
{
    const FeeFilterRounder rounder(CFeeRate(100000));
    const auto lines = test::RunPython(R"PY(
x = 50000.0
while x <= 1e10:
    print(repr(x))
    x *= 1.1
)PY");
    std::vector<double> expected{0};
    for (const std::string& l : lines) expected.push_back(std::stod(l));
    ASSERT_EQ(expected.size(), 130u);
    EXPECT_EQ(std::vector<double>(rounder.Values().begin(), rounder.Values().end()), expected);

    // Half the rate, at least 1.
    EXPECT_EQ(*std::next(FeeFilterRounder(CFeeRate(1)).Values().begin()), 1.0);
    EXPECT_EQ(*std::next(FeeFilterRounder(CFeeRate(3)).Values().begin()), 1.0);
    EXPECT_EQ(*std::next(FeeFilterRounder(CFeeRate(0)).Values().begin()), 1.0);
}

TEST(FeeFilterRounderTest, RoundsToANeighbourAtRandom)
{
    FeeFilterRounder rounder(CFeeRate(100000));
    const double largest = *rounder.Values().rbegin();
    constexpr int DRAWS = 3000;
    std::map<CAmount, int> at_50000, at_52000;
    for (int i = 0; i < DRAWS; ++i) {
        EXPECT_EQ(rounder.round(0), 0);
        at_50000[rounder.round(50000)]++;
        at_52000[rounder.round(52000)]++;
        EXPECT_EQ(rounder.round(MAX_MONEY), static_cast<CAmount>(largest));
    }
    // Two times in three the value below; 6 standard deviations of room.
    ASSERT_EQ(at_50000.size(), 2u);
    EXPECT_NEAR(at_50000[50000], DRAWS / 3, 160);
    EXPECT_EQ(at_50000[0] + at_50000[50000], DRAWS);
    EXPECT_NEAR(at_52000[55000], DRAWS / 3, 160);
    EXPECT_EQ(at_52000[50000] + at_52000[55000], DRAWS);
}

} // namespace
