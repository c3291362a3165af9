#ifndef ZELNO_BENCH_ECC_SETUP_H
#define ZELNO_BENCH_ECC_SETUP_H

#include <key.h>
#include <pubkey.h>

#include <memory>
#include <vector>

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

/** A compressed key whose secret is 32 bytes of fill. */
inline CKey FixedKey(unsigned char fill)
{
    CKey key;
    const std::vector<unsigned char> secret(32, fill);
    key.Set(secret.begin(), secret.end(), true);
    return key;
}

#endif // ZELNO_BENCH_ECC_SETUP_H
