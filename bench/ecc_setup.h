#ifndef ZELNO_BENCH_ECC_SETUP_H
#define ZELNO_BENCH_ECC_SETUP_H

#include <key.h>
#include <pubkey.h>

#include <memory>

/** Starts the signing context and takes a verification handle, once for the whole
 *  benchmark binary, as the node holds them from start-up on. Call it from a
 *  benchmark's setup, never during static initialisation. */
inline void EnsureECC()
{
    static const std::unique_ptr<ECCVerifyHandle> handle = [] {
        ECC_Start();
        return std::make_unique<ECCVerifyHandle>();
    }();
}

#endif // ZELNO_BENCH_ECC_SETUP_H
