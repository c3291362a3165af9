#ifndef ZELNO_DEPLOYMENTSTATUS_H
#define ZELNO_DEPLOYMENTSTATUS_H

#include <consensus/params.h>

class CBlockIndex;

// Whether a rule is in force for a block: buried deployments by height,
// version-bits deployments by the state g_versionbitscache gives (so "pqr" by
// its minimum activation height). The caller holds cs_main for the block tree.

/** For the block after pindexPrev (null: the genesis block). */
bool DeploymentActiveAfter(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                           Consensus::BuriedDeployment dep);
bool DeploymentActiveAfter(const CBlockIndex* pindexPrev, const Consensus::Params& params,
                           Consensus::DeploymentPos dep);

/** For the block index itself, whose parent decides its state. */
bool DeploymentActiveAt(const CBlockIndex& index, const Consensus::Params& params, Consensus::BuriedDeployment dep);
bool DeploymentActiveAt(const CBlockIndex& index, const Consensus::Params& params, Consensus::DeploymentPos dep);

/** Whether the rule can be in force at some height: a buried one whose height is
 *  not 2147483647 (never); a version-bits one that is not START_NEVER, except
 *  "pqr", which only needs a minimum activation height other than 2147483647. */
bool DeploymentEnabled(const Consensus::Params& params, Consensus::BuriedDeployment dep);
bool DeploymentEnabled(const Consensus::Params& params, Consensus::DeploymentPos dep);

#endif // ZELNO_DEPLOYMENTSTATUS_H
