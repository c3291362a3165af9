/*
 * Exercises the process-wide state that init::SetGlobals installs and init::UnsetGlobals takes
 * down again. The first test checks the logged hash choice, then uses key generation, signing and
 * the verify context while that state is up. The second runs the sanity checks inside the same
 * pair of calls. Both tests end with UnsetGlobals, because the state would otherwise carry over
 * into the next test of the process.
 */
#include <compat/sanity.h>
#include <crypto/pq/mldsa65.h>
#include <crypto/pq/randombytes.h>
#include <crypto/sha256.h>
#include <init/common.h>
#include <pubkey.h>

#include <test/init/init_fixture.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(GlobalsTest, SetGlobalsChoosesTheHashFeedsThePostQuantumSchemesAndHoldsTheVerifier)
{
    // Drops any source an earlier test left installed, so the key generation below depends on the
    // one SetGlobals brings.
    pq::SetRandomSource(nullptr);
    ASSERT_EQ(GetVerifyContext(), nullptr);
    std::string log;
    {
        test::LogInstanceCapture capture;
        init::SetGlobals();
        log = capture.Written();
    }
    EXPECT_NE(log.find("Using the '" + SHA256AutoDetect() + "' SHA256 implementation\n"), std::string::npos) << log;

    // Key generation and hedged signing draw from the installed source; without one
    // they would end the process.
    std::vector<unsigned char> pk1(pq::MLDSA65::PUBLIC_KEY_SIZE), sk1(pq::MLDSA65::SECRET_KEY_SIZE);
    std::vector<unsigned char> pk2(pq::MLDSA65::PUBLIC_KEY_SIZE), sk2(pq::MLDSA65::SECRET_KEY_SIZE);
    ASSERT_TRUE(pq::MLDSA65::keygen(pk1.data(), sk1.data()));
    ASSERT_TRUE(pq::MLDSA65::keygen(pk2.data(), sk2.data()));
    EXPECT_NE(pk1, pk2);
    const unsigned char msg[32] = {1, 2, 3};
    std::vector<unsigned char> sig1(pq::MLDSA65::SIGNATURE_SIZE), sig2(pq::MLDSA65::SIGNATURE_SIZE);
    uint64_t len1 = 0, len2 = 0;
    ASSERT_TRUE(pq::MLDSA65::sign(sig1.data(), &len1, msg, sizeof(msg), sk1.data()));
    ASSERT_TRUE(pq::MLDSA65::sign(sig2.data(), &len2, msg, sizeof(msg), sk1.data()));
    // Key and message are the same in both calls, so differing signatures show that fresh
    // randomness enters each one.
    EXPECT_NE(sig1, sig2);
    EXPECT_TRUE(pq::MLDSA65::verify(sig1.data(), len1, msg, sizeof(msg), pk1.data()));
    EXPECT_FALSE(pq::MLDSA65::verify(sig1.data(), len1, msg, sizeof(msg), pk2.data()));

    EXPECT_NE(GetVerifyContext(), nullptr);
    init::UnsetGlobals();
    EXPECT_EQ(GetVerifyContext(), nullptr);
}

TEST(GlobalsTest, SanityChecksPassOnThisSystem)
{
    EXPECT_TRUE(sanity_test_range_fmt());
    EXPECT_TRUE(glibcxx_sanity_test());

    // Connected before the checks run, so that a failure reported through a message box is caught
    // as well.
    test::MessageBoxRecorder boxes;
    init::SetGlobals();
    EXPECT_TRUE(init::SanityChecks());
    init::UnsetGlobals();
    EXPECT_TRUE(boxes.boxes.empty());
}
