#ifndef ZELNO_BENCH_ECC_SETUP_H
#define ZELNO_BENCH_ECC_SETUP_H

#include <key.h>
#include <pubkey.h>

#include <memory>
#include <vector>

// The benchmark binary is the one owner of the signing context: benchmarks take
// it with EnsureECC, and the ones that run the node's own start-up and shutdown
// (which start and stop it themselves) hand it over first with ReleaseECC.

namespace bench::detail {
inline std::unique_ptr<ECCVerifyHandle>& ECCHandle()
{
    static std::unique_ptr<ECCVerifyHandle> handle;
    return handle;
}
} // namespace bench::detail

/** Starts the signing context and takes a verification handle unless they are
 *  held already, as the node holds them from start-up on. Call it at the start
 *  of every benchmark that uses keys, never during static initialisation. */
inline void EnsureECC()
{
    auto& handle = bench::detail::ECCHandle();
    if (handle) return;
    ECC_Start();
    handle = std::make_unique<ECCVerifyHandle>();
}

/** Stops what EnsureECC started, if anything, so that code which starts the
 *  context itself may run; the next EnsureECC starts it again. */
inline void ReleaseECC()
{
    auto& handle = bench::detail::ECCHandle();
    if (!handle) return;
    handle.reset();
    ECC_Stop();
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
