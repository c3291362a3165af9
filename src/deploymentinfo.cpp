#include <deploymentinfo.h>

const VBDeploymentInfo VersionBitsDeploymentInfo[Consensus::MAX_VERSION_BITS_DEPLOYMENTS] = {
    {/*.name =*/"testdummy", /*.optional_in_template =*/true},
    {/*.name =*/"taproot", /*.optional_in_template =*/true},
    {/*.name =*/"pqr", /*.optional_in_template =*/true},
};
