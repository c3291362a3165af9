#ifndef ZELNO_VERSIONBITS_H
#define ZELNO_VERSIONBITS_H

#include <consensus/params.h>
#include <sync.h>

#include <cstdint>
#include <map>

class CBlockIndex;

// Soft-fork deployments signalled through block version bits: a state machine
// per retarget period (ZLP9 with a minimum activation height), caches of its
// results, signalling statistics and the version new blocks carry.
//
// Block-tree nodes are read under the caller's cs_main; VersionBitsCache's own
// mutex is taken after it.

/** A signalling block has these top four version bits (and its deployment's bit). */
static constexpr int32_t VERSIONBITS_TOP_BITS = 0x20000000;
static constexpr uint32_t VERSIONBITS_TOP_MASK = 0xF0000000;

/** The state of a deployment for every block of one period. */
enum class ThresholdState {
    DEFINED,   //!< before the start time ("defined")
    STARTED,   //!< counting signals ("started")
    LOCKED_IN, //!< threshold reached; active from the minimum height on ("locked_in")
    ACTIVE,    //!< in force ("active")
    FAILED,    //!< timed out, or never to be signalled ("failed")
};

/** Key: the last block of a period, or null for the time before the genesis
 *  block; value: the state of every block of the period after it. */
typedef std::map<const CBlockIndex*, ThresholdState> ThresholdStateCache;

/** Signalling in the period that holds a block, up to and including it. */
struct ThresholdStats {
    int period{0};
    int threshold{0};
    /** Blocks of the period counted (0 for the last block of a period). */
    int elapsed{0};
    /** How many of them signal. */
    int count{0};
    /** Whether the threshold can still be reached in this period. */
    bool possible{false};
};

/** One signalled rule: the parameters of its state machine and what a block
 *  must show to count. Derived checkers are kept by value; there is no virtual
 *  destructor, so none is ever deleted through this base. */
class AbstractThresholdConditionChecker
{
protected:
    ~AbstractThresholdConditionChecker() = default;

    virtual bool Condition(const CBlockIndex* pindex, const Consensus::Params& params) const = 0;
    virtual int64_t BeginTime(const Consensus::Params& params) const = 0;
    virtual int64_t EndTime(const Consensus::Params& params) const = 0;
    virtual int MinActivationHeight(const Consensus::Params& params) const { return 0; }
    virtual int Period(const Consensus::Params& params) const = 0;
    virtual int Threshold(const Consensus::Params& params) const = 0;

public:
    /** The state for the block after pindexPrev (null: the genesis block).
     *  START_ALWAYS gives ACTIVE and START_NEVER FAILED, uncached. Fills cache
     *  for every period it computes; entries never change. */
    ThresholdState GetStateFor(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                               ThresholdStateCache& cache) const;
    /** Signalling in pindex's period from its first block up to pindex; only the
     *  period and threshold for a null pindex. */
    ThresholdStats GetStateStatisticsFor(const CBlockIndex* pindex, const Consensus::Params& params) const;
    /** The first height that has the state of the block after pindexPrev; 0 for
     *  DEFINED and for the two start-time sentinels. */
    int GetStateSinceHeightFor(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                               ThresholdStateCache& cache) const;
};

/** The states of the network's three deployments, cached per deployment. The
 *  cache keys are block-tree nodes, so Clear() must run when the tree is
 *  unloaded. Thread-safe. */
class VersionBitsCache
{
public:
    /** The state of pos for the block after pindexPrev (null: the genesis block).
     *  "pqr" is ACTIVE from its min_activation_height on and DEFINED below it,
     *  whatever its start time and timeout say. */
    ThresholdState State(const CBlockIndex* pindexPrev, const Consensus::Params& params, Consensus::DeploymentPos pos);
    /** The first height of that state ("pqr": min_activation_height once active,
     *  else 0). */
    int StateSinceHeight(const CBlockIndex* pindexPrev, const Consensus::Params& params, Consensus::DeploymentPos pos);
    /** Signalling statistics of pos in pindex's period; takes no lock. */
    static ThresholdStats Statistics(const CBlockIndex* pindex, const Consensus::Params& params,
                                     Consensus::DeploymentPos pos);
    /** The version bit of pos. */
    static uint32_t Mask(const Consensus::Params& params, Consensus::DeploymentPos pos);
    /** The version of a new block on pindexPrev: the top bits, bit 1, the bits of
     *  deployments in STARTED or LOCKED_IN by signalling ("pqr" included), and
     *  the double SHA-256 selector 0x200 (block assembly sets the algorithm). */
    int32_t ComputeBlockVersion(const CBlockIndex* pindexPrev, const Consensus::Params& params);
    /** Empties every cache. */
    void Clear();

private:
    Mutex cacheMutex;
    ThresholdStateCache stateCaches[Consensus::MAX_VERSION_BITS_DEPLOYMENTS];
};

/** The process-wide cache. */
extern VersionBitsCache g_versionbitscache;

#endif // ZELNO_VERSIONBITS_H
