#ifndef ZELNO_POLICY_FEES_H
#define ZELNO_POLICY_FEES_H

#include <consensus/amount.h>
#include <fs.h>
#include <policy/feerate.h>
#include <random.h>
#include <sync.h>
#include <uint256.h>
#include <util/fees.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ArgsManager;
class CAutoFile;
class CTxMemPoolEntry;
class TxConfirmStats;

/** The name of the estimator's file in the network's data directory. */
static constexpr const char* FEE_ESTIMATES_FILENAME = "fee_estimates.dat";

/** args' network-specific data directory joined with FEE_ESTIMATES_FILENAME. */
fs::path FeeEstimatesPath(const ArgsManager& args);

/** The three sets of statistics the estimator keeps, of growing length and memory. */
enum class FeeEstimateHorizon {
    SHORT_HORIZON = 0,
    MEDIUM_HORIZON = 1,
    LONG_HORIZON = 2,
};

inline constexpr std::array ALL_FEE_ESTIMATE_HORIZONS = {
    FeeEstimateHorizon::SHORT_HORIZON, FeeEstimateHorizon::MEDIUM_HORIZON, FeeEstimateHorizon::LONG_HORIZON};

/** "short", "medium" or "long"; any other value is a programming error (assertion). */
std::string StringForFeeEstimateHorizon(FeeEstimateHorizon horizon);

/** A range of fee-rate buckets: its boundaries (zelnits per 1,000 virtual bytes;
 *  -1 and -1 when no range was found) and its decayed transaction counts. */
struct EstimationRange {
    double startrange{-1};
    double endrange{-1};
    double withintarget{0};   //!< confirmed within the target
    double totalconfirmed{0}; //!< confirmed at all
    double inmempool{0};      //!< still unconfirmed after at least the target
    double leftmempool{0};    //!< left the pool unconfirmed after at least the target
};

/** What one horizon's estimate was based on: the lowest range that met the
 *  threshold, the range just below it that failed, and the horizon's constants. */
struct EstimationResult {
    EstimationRange pass;
    EstimationRange fail;
    double decay{0};
    unsigned int scale{0};
};

/** How estimateSmartFee reached its answer. */
struct FeeCalculation {
    EstimationResult estimate;
    FeeReason reason{FeeReason::NONE};
    int requestedTarget{0};
    int usedTarget{0};
};

/** Learns from the memory pool and from connected blocks how many blocks
 *  transactions of each fee rate wait before they are mined, and answers which
 *  fee rate gets a transaction mined within a target number of blocks.
 *
 *  Every observation is folded into exponentially decaying counts per fee-rate
 *  bucket, kept for three horizons; no history of single transactions is kept.
 *  Transactions are tracked only when they enter the pool at exactly the height
 *  of the last block processed, and blocks at or below that height are ignored.
 *
 *  Rates are in zelnits per 1,000 virtual bytes. Estimates answer a rate of 0
 *  when there is none. Every public operation takes cs_estimator for its whole
 *  run, so each is atomic with respect to the others; call from any thread.
 *  Lock order: cs_main, then the pool's lock, then cs_estimator. */
class CBlockPolicyEstimator
{
public:
    // Bucket boundaries: from LOWEST_BUCKET_FEERATE in steps of BUCKET_SPACING
    // while at most HIGHEST_BUCKET_FEERATE, then INF_FEERATE (332 buckets).
    static constexpr double LOWEST_BUCKET_FEERATE = 1000.0;
    static constexpr double HIGHEST_BUCKET_FEERATE = 1e10;
    static constexpr double BUCKET_SPACING = 1.05;
    static constexpr double INF_FEERATE = 1e99;

    // Horizons: periods, decay per block and blocks per period.
    static constexpr unsigned int SHORT_BLOCK_PERIODS = 12;
    static constexpr double SHORT_DECAY = 0.962;
    static constexpr unsigned int SHORT_SCALE = 1;
    static constexpr unsigned int MED_BLOCK_PERIODS = 24;
    static constexpr double MED_DECAY = 0.9952;
    static constexpr unsigned int MED_SCALE = 2;
    static constexpr unsigned int LONG_BLOCK_PERIODS = 42;
    static constexpr double LONG_DECAY = 0.99931;
    static constexpr unsigned int LONG_SCALE = 24;

    /** Confirmed transactions per block a horizon needs for an answer. */
    static constexpr double SHORT_MIN_TXS_PER_BLOCK = 0.5;
    static constexpr double MIN_TXS_PER_BLOCK = 0.1;

    static constexpr double HALF_TARGET_SUCCESS = 0.6;
    static constexpr double TARGET_SUCCESS = 0.85;
    static constexpr double DOUBLE_TARGET_SUCCESS = 0.95;

    /** Loaded history stops counting once the best height is this far past it. */
    static constexpr unsigned int HISTORY_WINDOW_BLOCKS = 6048;

    /** The file's minimum reader version, and the largest target a file's horizon
     *  may track. */
    static constexpr int ESTIMATES_FORMAT_VERSION = 149900;
    static constexpr unsigned int MAX_FILE_CONFIRMS = 1008;
    /** The bucket counts a file may hold. */
    static constexpr size_t MIN_FILE_BUCKETS = 2;
    static constexpr size_t MAX_FILE_BUCKETS = 1000;

    /** Empty statistics, then those of the file at estimation_filepath when it
     *  can be read (otherwise "Failed to read fee estimates from <path>. Continue
     *  anyway." is logged). Flush writes back to the same path. */
    explicit CBlockPolicyEstimator(const fs::path& estimation_filepath);
    ~CBlockPolicyEstimator();
    CBlockPolicyEstimator(const CBlockPolicyEstimator&) = delete;
    CBlockPolicyEstimator& operator=(const CBlockPolicyEstimator&) = delete;

    /** A block at height was connected; entries are the pool entries of its
     *  transactions, before the pool removes them. Ignored for a height at or
     *  below the last one processed. */
    void processBlock(unsigned int height, std::vector<const CTxMemPoolEntry*>& entries);

    /** entry was added to the pool; validFeeEstimate says whether it may count. */
    void processTransaction(const CTxMemPoolEntry& entry, bool validFeeEstimate);

    /** txid left the pool (inBlock false: not mined). True when it was tracked. */
    bool removeTx(uint256 txid, bool inBlock);

    /** 0 for targets below 2, else the medium horizon's raw estimate at 95 %. */
    CFeeRate estimateFee(int confTarget) const;

    /** The estimate for wallets: the largest of several candidates for a target of
     *  confTarget (1 counts as 2; lowered to what the observed history can serve).
     *  conservative adds a candidate from the longer horizons. calc, when given,
     *  gets the targets asked and used, the winning candidate's reason and its
     *  EstimationResult. */
    CFeeRate estimateSmartFee(int confTarget, FeeCalculation* calc, bool conservative) const;

    /** One horizon's answer for confTarget at successThreshold; 0 when none, for a
     *  target outside 1..HighestTargetTracked(horizon) or a threshold above 1.
     *  result, when given and the target is in range, gets the ranges used. */
    CFeeRate estimateRawFee(int confTarget, double successThreshold, FeeEstimateHorizon horizon,
                            EstimationResult* result = nullptr) const;

    /** The largest target the horizon tracks (12, 48 and 1008 unless the file
     *  changed them). */
    unsigned int HighestTargetTracked(FeeEstimateHorizon horizon) const;

    /** Counts every tracked transaction out as not mined (FlushUnconfirmed), then
     *  writes the file: to a temporary name beside it, committed to disk and
     *  renamed over it, so a failed write never leaves a short file. A failure is
     *  logged ("Failed to write fee estimates to <path>. Continue anyway.") and
     *  the old file stays. */
    void Flush();

    /** Removes every tracked transaction as not mined. */
    void FlushUnconfirmed();

    /** Writes the statistics in the file layout; false (logged) on a stream error. */
    bool Write(CAutoFile& fileout) const;

    /** Reads and checks a whole file and installs it only when every check passed;
     *  false (logged) otherwise, with nothing changed. A file of an older layout is
     *  skipped: true, nothing changed. Meant for a new estimator (the constructor
     *  reads with it): tracked transactions and the first recorded height stay,
     *  and the file's best height must not lie below the latter. */
    bool Read(CAutoFile& filein);

private:
    const fs::path m_estimation_filepath;

    mutable RecursiveMutex cs_estimator;

    unsigned int nBestSeenHeight{0};
    unsigned int firstRecordedHeight{0};
    unsigned int historicalFirst{0};
    unsigned int historicalBest{0};

    struct TxStatsInfo {
        unsigned int entryHeight{0};
        unsigned int bucketIndex{0};
    };
    std::map<uint256, TxStatsInfo> mapTrackedEntries;

    std::unique_ptr<TxConfirmStats> mediumHorizonStats;
    std::unique_ptr<TxConfirmStats> shortHorizonStats;
    std::unique_ptr<TxConfirmStats> longHorizonStats;

    unsigned int trackedSinceBlock{0};
    unsigned int untrackedSinceBlock{0};

    /** Upper boundaries, ascending, the last INF_FEERATE; shared by the horizons. */
    std::vector<double> buckets;
    /** Boundary to its index in buckets. */
    std::map<double, unsigned int> bucketMap;

    // Run under the caller's cs_estimator.
    bool processBlockTx(unsigned int height, const CTxMemPoolEntry* entry);
    double estimateCombinedFee(unsigned int confTarget, double successThreshold, bool checkShorterHorizon,
                               EstimationResult* result) const;
    double estimateConservativeFee(unsigned int doubleTarget, EstimationResult* result) const;
    unsigned int MaxUsableEstimate() const;
    unsigned int BlockSpan() const;
    unsigned int HistoricalBlockSpan() const;
    const TxConfirmStats& StatsFor(FeeEstimateHorizon horizon) const;
};

/** Coarse, randomised rounding of the fee-filter rate a node announces to its
 *  peers, so the announced value reveals little about the pool. Not thread-safe:
 *  one owner uses it from one thread. */
class FeeFilterRounder
{
public:
    static constexpr double FEE_FILTER_MAX = 1e10;
    static constexpr double FEE_FILTER_SPACING = 1.1;

    /** The values are 0 and a geometric series from half minIncrementalFee's rate
     *  (at least 1) in steps of FEE_FILTER_SPACING while at most FEE_FILTER_MAX. */
    explicit FeeFilterRounder(const CFeeRate& minIncrementalFee);

    /** The first value at or above fee, or two times in three the one below it;
     *  the largest value for a fee above all of them. */
    CAmount round(CAmount currentMinFee);

    const std::set<double>& Values() const { return filterRates; }

private:
    std::set<double> filterRates;
    FastRandomContext insecure_rand;
};

#endif // ZELNO_POLICY_FEES_H
