#ifndef ZELNO_TEST_LIB_NETWORK_PARAMS_H
#define ZELNO_TEST_LIB_NETWORK_PARAMS_H

#include <chainparams.h>
#include <chainparamsbase.h>
#include <consensus/params.h>
#include <util/args.h>

#include <string>

// For tests, benchmarks and fuzz targets that link the consensus layer.

namespace test {

/** The consensus parameters of a built-in network, with no options given. */
inline Consensus::Params NetworkConsensus(const std::string& chain)
{
    ArgsManager args;
    return CreateChainParams(args, chain)->GetConsensus();
}

} // namespace test

#endif // ZELNO_TEST_LIB_NETWORK_PARAMS_H
