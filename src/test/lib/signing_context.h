#ifndef ZELNO_TEST_LIB_SIGNING_CONTEXT_H
#define ZELNO_TEST_LIB_SIGNING_CONTEXT_H

#include <atomic>

namespace test {

/** True once a fixture holds the signing context for the rest of the process,
 *  as the chain-state fixtures do (the node holds it from start-up on). Suites
 *  that start and stop it for themselves leave it alone from then on, so a test
 *  binary may run both kinds in any order. */
inline std::atomic<bool>& SigningContextHeldForProcess()
{
    static std::atomic<bool> held{false};
    return held;
}

} // namespace test

#endif // ZELNO_TEST_LIB_SIGNING_CONTEXT_H
