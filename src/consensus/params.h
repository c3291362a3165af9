#ifndef ZELNO_CONSENSUS_PARAMS_H
#define ZELNO_CONSENSUS_PARAMS_H

#include <uint256.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace Consensus {

/** The rules activated at a fixed height, numbered apart from DeploymentPos. */
enum BuriedDeployment : int16_t {
    DEPLOYMENT_ZLP34 = std::numeric_limits<int16_t>::min(),
    DEPLOYMENT_ZLP65,
    DEPLOYMENT_ZLP66,
    DEPLOYMENT_CSV,
    DEPLOYMENT_SEGWIT,
    DEPLOYMENT_NVERSION, //!< has no height of its own
};
constexpr bool ValidDeployment(BuriedDeployment dep) { return dep <= DEPLOYMENT_NVERSION; }

/** The version-bits deployments, indexing Params::deployments. */
enum DeploymentPos : uint16_t {
    DEPLOYMENT_TESTDUMMY = 0,
    DEPLOYMENT_TAPROOT = 1,
    DEPLOYMENT_PQR = 2, //!< post-quantum witness versions 2 and 3; active by height alone
    MAX_VERSION_BITS_DEPLOYMENTS
};
constexpr bool ValidDeployment(DeploymentPos dep) { return dep < MAX_VERSION_BITS_DEPLOYMENTS; }

/** One version-bits deployment of a network. */
struct VersionBitsDeployment {
    /** nStartTime: always active. */
    static constexpr int64_t START_ALWAYS = -1;
    /** nStartTime: never active through signalling. */
    static constexpr int64_t START_NEVER = -2;
    /** nTimeout: no timeout. */
    static constexpr int64_t TIMEOUT_NONE = std::numeric_limits<int64_t>::max();

    /** The version bit that signals it. */
    int bit{0};
    /** Median time past from which signalling counts, or a START_ value. */
    int64_t nStartTime{START_NEVER};
    /** Median time past from which a deployment still signalling fails. */
    int64_t nTimeout{TIMEOUT_NONE};
    /** The lowest height at which it may become active. */
    int min_activation_height{0};
};

/** The consensus rules of one network. Heights of 2147483647 mean never. */
struct Params {
    uint256 hashGenesisBlock;
    int nHalvingInterval{0};
    /** The one block exempt from the P2SH rule; zero for none. */
    uint256 hashZLP16Exception;
    /** From this height the coinbase begins with the block height. */
    int nZLP34Height{0};
    /** The block at nZLP34Height, zero where not recorded. */
    uint256 hashZLP34Block;
    /** CHECKLOCKTIMEVERIFY from this height. */
    int nZLP65Height{0};
    /** Strict DER signatures from this height. */
    int nZLP66Height{0};
    /** CHECKSEQUENCEVERIFY and relative lock times from this height. */
    int nCSVHeight{0};
    /** Segregated witness from this height. */
    int nSegwitHeight{0};
    /** The lowest height whose unknown version bits count for warnings. */
    int nVersionWarningHeight{0};
    /** Signalling blocks needed in a period for lock-in, and blocks per period. */
    uint32_t nVersionBitsThreshold{0};
    uint32_t nVersionBitsPeriod{0};
    VersionBitsDeployment deployments[MAX_VERSION_BITS_DEPLOYMENTS];

    /** The easiest valid target, for both algorithms. */
    uint256 targetLimit;
    /** Block templates recompute nBits after their time is refreshed. */
    bool fAllowMinDifficultyBlocks{false};
    /** Difficulty never changes (regtest with -easypow). */
    bool fEasyPow{false};
    /** Difficulty never changes; block assembly may also take -blockversion. */
    bool fNoRetargeting{false};
    int64_t nTargetSpacing{0};
    /** The averaging rule: window in blocks, its expected length and the bounds of
     *  the damped measured length, in seconds. */
    int64_t nAveragingWindow{0};
    int64_t nAveragingTimespan{0};
    int64_t nMinActualTimespan{0};
    int64_t nMaxActualTimespan{0};
    /** First height whose target ASERT computes (its anchor is the block below),
     *  and the half-life in seconds. */
    int nASERTHeight{0};
    int64_t nASERTHalfLife{0};
    /** Height from which the fast-blocks rule may halve the ASERT target. */
    int nEmergencyHeight{0};
    /** Height from which RandomX blocks are valid and the per-algorithm difficulty
     *  and work rules apply. */
    int nRandomXHeight{0};
    /** The target of the first RandomX block. */
    uint256 targetLimitRandomX;
    /** Scaling of block work from nRandomXHeight on. */
    uint32_t nWorkRatioNumerator{1};
    uint32_t nWorkRatioDenominator{1};
    /** RandomX seed epoch and lag, in blocks. */
    int nRandomXEpoch{0};
    int nRandomXLag{0};
    uint256 defaultMinimumChainWork;
    uint256 defaultAssumedValid;
    /** Blocks carry signet solutions against signet_challenge. */
    bool fSignet{false};
    std::vector<uint8_t> signet_challenge;

    /** The height from which dep is active; 2147483647 (never) for
     *  DEPLOYMENT_NVERSION, which has no height field. */
    int DeploymentHeight(BuriedDeployment dep) const
    {
        switch (dep) {
        case DEPLOYMENT_ZLP34: return nZLP34Height;
        case DEPLOYMENT_ZLP65: return nZLP65Height;
        case DEPLOYMENT_ZLP66: return nZLP66Height;
        case DEPLOYMENT_CSV: return nCSVHeight;
        case DEPLOYMENT_SEGWIT: return nSegwitHeight;
        case DEPLOYMENT_NVERSION: break;
        }
        return std::numeric_limits<int>::max();
    }
};

} // namespace Consensus

#endif // ZELNO_CONSENSUS_PARAMS_H
