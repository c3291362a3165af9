#ifndef ZELNO_BENCH_RANDOMX_REGTEST_H
#define ZELNO_BENCH_RANDOMX_REGTEST_H

#include <chainparams.h>
#include <util/args.h>

namespace bench {

/** Forces RandomX from height 1 on regtest before the storage environment chooses
 *  the parameters, and takes it away again after. */
struct RandomXFromHeightOne {
    RandomXFromHeightOne() { gArgs.ForceSetArg("-testactivationheight", "randomx@1"); }
    ~RandomXFromHeightOne()
    {
        gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("testactivationheight"); });
        SelectParams("regtest");
    }
};

} // namespace bench

#endif // ZELNO_BENCH_RANDOMX_REGTEST_H
