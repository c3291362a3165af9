#ifndef ZELNO_TEST_CONSENSUS_ECC_FIXTURE_H
#define ZELNO_TEST_CONSENSUS_ECC_FIXTURE_H

#include <key.h>
#include <pubkey.h>
#include <util/strencodings.h>

#include <test/lib/signing_context.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test {

/** The signing context and a verification handle for one test suite, as the node
 *  holds them between start-up and shutdown; nothing when the process holds
 *  them already (SigningContextHeldForProcess). Give each suite its own alias:
 *  using CPubKeyTest = test::EccTest; */
class EccTest : public ::testing::Test
{
    static inline std::unique_ptr<ECCVerifyHandle> s_handle;

protected:
    static void SetUpTestSuite()
    {
        if (SigningContextHeldForProcess()) return;
        ECC_Start();
        s_handle = std::make_unique<ECCVerifyHandle>();
    }
    static void TearDownTestSuite()
    {
        if (!s_handle) return;
        s_handle.reset();
        ECC_Stop();
    }
};

/** The order n of the secp256k1 group, big-endian hex. */
inline const std::string GROUP_ORDER_HEX = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

/** A key from 64 hex digits (invalid when they are no secret key). */
inline CKey KeyFromHex(const std::string& hex, bool compressed)
{
    const std::vector<unsigned char> bytes = ParseHex(hex);
    CKey key;
    key.Set(bytes.begin(), bytes.end(), compressed);
    return key;
}

} // namespace test

#endif // ZELNO_TEST_CONSENSUS_ECC_FIXTURE_H
