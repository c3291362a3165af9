#ifndef ZELNO_DEPLOYMENTINFO_H
#define ZELNO_DEPLOYMENTINFO_H

#include <consensus/params.h>

#include <string>

/** How a version-bits deployment is named to users and block-template clients. */
struct VBDeploymentInfo {
    /** The name that -vbparams, the chain commands and block templates use. */
    const char* name;
    /** Template clients may receive the rule without naming it; otherwise the
     *  template lists it with a "!" prefix and refuses clients that lack it. */
    bool optional_in_template;
};

/** Indexed by Consensus::DeploymentPos. */
extern const VBDeploymentInfo VersionBitsDeploymentInfo[Consensus::MAX_VERSION_BITS_DEPLOYMENTS];

/** "zlp34", "zlp65", "zlp66", "csv", "segwit" or "nversion"; any other value is a
 *  fatal assertion. */
std::string DeploymentName(Consensus::BuriedDeployment dep);

#endif // ZELNO_DEPLOYMENTINFO_H
