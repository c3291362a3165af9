#ifndef ZELNO_RANDOMENV_H
#define ZELNO_RANDOMENV_H

#include <crypto/sha512.h>

/** Observations of the machine and the process that the random number generator
 *  mixes in to make its state harder to guess when other sources are weak. Nothing
 *  here is secret by itself. Both may be called from any thread. */

/** Clocks, fresh heap addresses and, at most once per 600 seconds of the node's
 *  clock (GetTime, which follows the mock time), a sample of the system's
 *  performance counters. */
void RandAddDynamicEnv(CSHA512& hasher);

/** What does not change while the process runs: build properties, the processor's
 *  CPUID answers, a few addresses, the host name, the environment variables and the
 *  process and thread identifiers. Contains no time reading. */
void RandAddStaticEnv(CSHA512& hasher);

#endif // ZELNO_RANDOMENV_H
