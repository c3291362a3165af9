#ifndef ZELNO_TEST_CONSENSUS_ECC_FIXTURE_H
#define ZELNO_TEST_CONSENSUS_ECC_FIXTURE_H

#include <key.h>
#include <pubkey.h>

#include <gtest/gtest.h>

#include <memory>

namespace test {

/** The signing context and a verification handle for one test suite, as the node
 *  holds them between start-up and shutdown. Give each suite its own alias:
 *  using CPubKeyTest = test::EccTest; */
class EccTest : public ::testing::Test
{
    static inline std::unique_ptr<ECCVerifyHandle> s_handle;

protected:
    static void SetUpTestSuite()
    {
        ECC_Start();
        s_handle = std::make_unique<ECCVerifyHandle>();
    }
    static void TearDownTestSuite()
    {
        s_handle.reset();
        ECC_Stop();
    }
};

} // namespace test

#endif // ZELNO_TEST_CONSENSUS_ECC_FIXTURE_H
