/*
 * Gives deployments their names: version-bits ones from a table, buried ones through a switch that
 * aborts on unknown values.
 */
#include <deploymentinfo.h>

#include <cassert>

// Entries are matched by position, so their order must follow Consensus::DeploymentPos; a swap
// would exchange names and template rules.
const VBDeploymentInfo VersionBitsDeploymentInfo[Consensus::MAX_VERSION_BITS_DEPLOYMENTS] = {
    {/*.name =*/"testdummy", /*.optional_in_template =*/true},
    {/*.name =*/"taproot", /*.optional_in_template =*/true},
    {/*.name =*/"pqr", /*.optional_in_template =*/true},
};

std::string DeploymentName(Consensus::BuriedDeployment dep)
{
    assert(ValidDeployment(dep));
    switch (dep) {
    case Consensus::DEPLOYMENT_ZLP34: return "zlp34";
    case Consensus::DEPLOYMENT_ZLP65: return "zlp65";
    case Consensus::DEPLOYMENT_ZLP66: return "zlp66";
    case Consensus::DEPLOYMENT_CSV: return "csv";
    case Consensus::DEPLOYMENT_SEGWIT: return "segwit";
    case Consensus::DEPLOYMENT_NVERSION: return "nversion";
    }
    assert(false);
    return "";
}
