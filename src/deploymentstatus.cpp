/*
 * Answers whether a rule applies to a block, through overloads chosen by the deployment's enum
 * type. Buried rules compare heights, while version-bits rules ask the shared cache for the state
 * that follows from the parent block.
 */
#include <deploymentstatus.h>

#include <chain.h>
#include <versionbits.h>

#include <cassert>
#include <limits>

namespace {
constexpr int NEVER_HEIGHT = std::numeric_limits<int>::max();
}

bool DeploymentActiveAfter(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                           Consensus::BuriedDeployment dep)
{
    assert(Consensus::ValidDeployment(dep));
    // The new block is one above its parent: with a parent at 99, a rule of height 100 is already
    // active. Without a parent the height is 0.
    const int height = pindexPrev ? pindexPrev->nHeight + 1 : 0;
    return height >= params.DeploymentHeight(dep);
}

bool DeploymentActiveAfter(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                           Consensus::DeploymentPos dep)
{
    assert(Consensus::ValidDeployment(dep));
    return g_versionbitscache.State(pindexPrev, params, dep) == ThresholdState::ACTIVE;
}

bool DeploymentActiveAt(const CBlockIndex& index, const Consensus::Params& params, Consensus::BuriedDeployment dep)
{
    assert(Consensus::ValidDeployment(dep));
    return index.nHeight >= params.DeploymentHeight(dep);
}

bool DeploymentActiveAt(const CBlockIndex& index, const Consensus::Params& params, Consensus::DeploymentPos dep)
{
    // A genesis block passes its null parent on.
    return DeploymentActiveAfter(index.pprev, params, dep);
}

bool DeploymentEnabled(const Consensus::Params& params, Consensus::BuriedDeployment dep)
{
    assert(Consensus::ValidDeployment(dep));
    return params.DeploymentHeight(dep) != NEVER_HEIGHT;
}

bool DeploymentEnabled(const Consensus::Params& params, Consensus::DeploymentPos dep)
{
    assert(Consensus::ValidDeployment(dep));
    // The start time is not consulted here, so START_NEVER does not disable this deployment.
    if (dep == Consensus::DEPLOYMENT_PQR) return params.deployments[dep].min_activation_height != NEVER_HEIGHT;
    return params.deployments[dep].nStartTime != Consensus::VersionBitsDeployment::START_NEVER;
}
