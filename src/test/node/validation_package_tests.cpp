// Package test-acceptance: children judged through their package parents, what
// the pool and the coins cache look like afterwards, which members get a result
// when one fails, and the pool's own rules applied to every member.
#include <policy/packages.h>
#include <util/rbf.h>
#include <validation.h>

#include <test/node/pool_accept_setup.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test {
namespace {

using Result = MempoolAcceptResult::ResultType;
using Args = std::vector<std::pair<std::string, std::string>>;

constexpr CAmount FEE = 20'000;

class PackageAcceptTest : public PoolAcceptTest
{
protected:
    /** ProcessNewPackage into the mempool under cs_main, then the pools' checks. */
    PackageMempoolAcceptResult TestPackage(const std::vector<CMutableTransaction>& txs)
    {
        Package package;
        for (const CMutableTransaction& tx : txs) package.push_back(MakeTransactionRef(tx));
        LOCK(cs_main);
        PackageMempoolAcceptResult result = ProcessNewPackage(Chainstate(), *m_mempool, package, /*test_accept=*/true);
        CheckPools();
        return result;
    }

    /** A spend of tx's first output paying fee. */
    CMutableTransaction Child(const CMutableTransaction& tx, CAmount fee = FEE) const
    {
        return PayFee({OutputOf(CTransaction(tx), 0, SpendKind::P2WPKH)}, fee);
    }

    /** Writes the coins tip out and empties it, so what a test loads shows. */
    void FlushCoins()
    {
        LOCK(cs_main);
        ASSERT_TRUE(Chainstate().CoinsTip().Flush());
    }

    bool CoinCached(const COutPoint& outpoint)
    {
        LOCK(cs_main);
        return Chainstate().CoinsTip().HaveCoinInCache(outpoint);
    }
};

/** The member result under tx's wtxid, which must be there. */
const MempoolAcceptResult& ResultOf(const PackageMempoolAcceptResult& result, const CMutableTransaction& tx)
{
    const auto it = result.m_tx_results.find(CTransaction(tx).GetWitnessHash());
    if (it == result.m_tx_results.end()) {
        ADD_FAILURE() << "no result for " << tx.GetHash().ToString();
        static const MempoolAcceptResult missing = MempoolAcceptResult::Failure(TxValidationState());
        return missing;
    }
    return it->second;
}

void ExpectMemberFailed(const PackageMempoolAcceptResult& result)
{
    EXPECT_TRUE(result.m_state.IsInvalid());
    EXPECT_EQ(result.m_state.GetResult(), PackageValidationResult::PCKG_TX);
    EXPECT_EQ(result.m_state.GetRejectReason(), "transaction failed");
    EXPECT_EQ(result.m_state.GetDebugMessage(), "");
}

void ExpectTestAccepted(const MempoolAcceptResult& result, CAmount fee)
{
    EXPECT_EQ(result.m_outcome, Result::ACCEPTED) << result.m_state.ToString();
    ASSERT_TRUE(result.m_replaced_txs.has_value());
    EXPECT_TRUE(result.m_replaced_txs->empty());
    EXPECT_EQ(result.m_base_fee, fee);
}

CMutableTransaction BadSignature(CMutableTransaction tx)
{
    tx.vin[0].scriptWitness.stack[0][10] ^= 1;
    return tx;
}

TEST_F(PackageAcceptTest, ChildOfAPackageParentIsTestAcceptedAndNothingChanges)
{
    PoolEvents events;
    const Spendable coin = NextCoin();
    const CMutableTransaction parent = Pay({coin}, {PayTo(COIN), PayTo(coin.txout.nValue - COIN - FEE)});
    const CMutableTransaction child = Child(parent, 2 * FEE);
    ExpectRejected(Accept(child, nullptr, false, /*test_accept=*/true), TxValidationResult::TX_MISSING_INPUTS,
                   "bad-txns-inputs-missingorspent");
    FlushCoins();
    const uint64_t sequence = m_mempool->GetSequence();

    const PackageMempoolAcceptResult result = TestPackage({parent, child});
    EXPECT_TRUE(result.m_state.IsValid()) << result.m_state.ToString();
    ASSERT_EQ(result.m_tx_results.size(), 2u);
    ExpectTestAccepted(ResultOf(result, parent), FEE);
    ExpectTestAccepted(ResultOf(result, child), 2 * FEE);

    EXPECT_EQ(m_mempool->size(), 0u);
    EXPECT_EQ(m_mempool->GetSequence(), sequence);
    EXPECT_TRUE(events.TakeAdded().empty());
    // Unlike a single test, a package test keeps none of the coins it loaded.
    EXPECT_FALSE(CoinCached(coin.outpoint));
    // Nothing was left behind that a real acceptance would trip over.
    AcceptOrFail(parent);
    AcceptOrFail(child);
}

TEST_F(PackageAcceptTest, ResultsStopAtTheFailingMember)
{
    struct Case {
        const char* name;
        // Members 0 to 2, each spending the one before; the builder may spoil some.
        std::function<void(std::vector<CMutableTransaction>&)> spoil;
        // What each member must report: nullopt for no result, "" for accepted,
        // else the reject reason's start.
        std::vector<std::optional<std::string>> expected;
    };
    const std::vector<Case> cases = {
        {"second fails the cheap checks", [&](auto& txs) { txs[1] = Child(txs[0], 1); txs[2] = Child(txs[1]); },
         {std::nullopt, "min relay fee not met", std::nullopt}},
        {"second fails its scripts", [&](auto& txs) { txs[1] = BadSignature(txs[1]); },
         {"", "non-mandatory-script-verify-flag (Signature must be zero", std::nullopt}},
        // Scripts run only once every member passed the cheap checks.
        {"second's scripts are not reached when the third fails the cheap checks",
         [&](auto& txs) { txs[1] = BadSignature(txs[1]); txs[2] = Child(txs[1], 1); },
         {std::nullopt, std::nullopt, "min relay fee not met"}},
        {"third fails its scripts", [&](auto& txs) { txs[2] = BadSignature(txs[2]); },
         {"", "", "non-mandatory-script-verify-flag (Signature must be zero"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CMutableTransaction> txs{PayFee({NextCoin()}, FEE)};
        txs.push_back(Child(txs[0]));
        txs.push_back(Child(txs[1]));
        c.spoil(txs);

        const PackageMempoolAcceptResult result = TestPackage(txs);
        ExpectMemberFailed(result);
        size_t with_result = 0;
        for (size_t i = 0; i < txs.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& expected = c.expected[i];
            const bool present = result.m_tx_results.count(CTransaction(txs[i]).GetWitnessHash()) != 0;
            EXPECT_EQ(present, expected.has_value());
            if (!present || !expected) continue;
            ++with_result;
            const MempoolAcceptResult& member = ResultOf(result, txs[i]);
            if (expected->empty()) {
                ExpectTestAccepted(member, FEE);
            } else {
                EXPECT_EQ(member.m_outcome, Result::REJECTED);
                EXPECT_EQ(member.m_state.GetRejectReason().rfind(*expected, 0), 0u) << member.m_state.ToString();
                EXPECT_FALSE(member.m_base_fee.has_value());
            }
        }
        EXPECT_EQ(result.m_tx_results.size(), with_result);
        EXPECT_EQ(m_mempool->size(), 0u);
    }
}

TEST_F(PackageAcceptTest, PackageRuleRefusalJudgesNoMember)
{
    const CMutableTransaction parent = PayFee({NextCoin()}, FEE);
    const CMutableTransaction child = Child(parent);
    // The order is judged within the package, even when the parent is known.
    for (const bool parent_in_pool : {false, true}) {
        SCOPED_TRACE(parent_in_pool);
        if (parent_in_pool) AcceptOrFail(parent);
        const PackageMempoolAcceptResult result = TestPackage({child, parent});
        EXPECT_EQ(result.m_state.GetResult(), PackageValidationResult::PCKG_POLICY);
        EXPECT_EQ(result.m_state.GetRejectReason(), "package-not-sorted");
        EXPECT_TRUE(result.m_tx_results.empty());
    }
}

TEST_F(PackageAcceptTest, NoMemberMayReplace)
{
    const Spendable coin = NextCoin();
    const CTransactionRef original = AcceptOrFail(PayFee({coin}, FEE, MAX_ZLP125_RBF_SEQUENCE));
    const CMutableTransaction replacement = PayFee({coin}, 10 * FEE);
    // Alone, it would replace the signalling original.
    EXPECT_EQ(Accept(replacement, nullptr, false, /*test_accept=*/true).m_outcome, Result::ACCEPTED);

    const PackageMempoolAcceptResult result = TestPackage({replacement, Child(replacement)});
    ExpectMemberFailed(result);
    ASSERT_EQ(result.m_tx_results.size(), 1u);
    ExpectRejected(ResultOf(result, replacement), TxValidationResult::TX_MEMPOOL_POLICY,
                   "zlp125-replacement-disallowed");
    EXPECT_EQ(PoolTxids(*m_mempool), std::set<uint256>{original->GetHash()});
}

TEST_F(PackageAcceptTest, PoolRulesApplyToEachMember)
{
    ScopedArgs limits(Args{{"-limitancestorcount", "2"}});

    // Fee floors: a child does not pay for its parent.
    {
        const CMutableTransaction parent = PayFee({NextCoin()}, 0);
        const PackageMempoolAcceptResult result = TestPackage({parent, Child(parent, 100 * FEE)});
        ExpectMemberFailed(result);
        ASSERT_EQ(result.m_tx_results.size(), 1u);
        ExpectRejected(ResultOf(result, parent), TxValidationResult::TX_MEMPOOL_POLICY, "min relay fee not met");
    }
    // Presence: a member already in the pool is refused like a repeated transaction.
    {
        const CMutableTransaction parent = PayFee({NextCoin()}, FEE);
        AcceptOrFail(parent);
        const PackageMempoolAcceptResult result = TestPackage({parent, Child(parent)});
        ASSERT_EQ(result.m_tx_results.size(), 1u);
        ExpectRejected(ResultOf(result, parent), TxValidationResult::TX_CONFLICT, "txn-already-in-mempool");
    }
    // Chain limits over the member's in-pool ancestors: two in the pool, so a
    // third generation breaks the limit of two.
    {
        const CMutableTransaction first = PayFee({NextCoin()}, FEE);
        const CMutableTransaction second = Child(first);
        AcceptOrFail(first);
        AcceptOrFail(second);
        const CMutableTransaction member = Child(second);
        const PackageMempoolAcceptResult result = TestPackage({member, Child(member)});
        ASSERT_EQ(result.m_tx_results.size(), 1u);
        ExpectRejected(ResultOf(result, member), TxValidationResult::TX_MEMPOOL_POLICY, "too-long-mempool-chain");
    }
    // Only in-pool ancestors count: the package parent of the second member does
    // not, so the test passes where accepting the two in turn would not.
    {
        const CMutableTransaction in_pool = PayFee({NextCoin()}, FEE);
        AcceptOrFail(in_pool);
        const CMutableTransaction parent = Child(in_pool);
        const CMutableTransaction child = Child(parent);
        const PackageMempoolAcceptResult result = TestPackage({parent, child});
        EXPECT_TRUE(result.m_state.IsValid()) << result.m_state.ToString();
        EXPECT_EQ(result.m_tx_results.size(), 2u);
        AcceptOrFail(parent);
        ExpectRejected(Accept(child), TxValidationResult::TX_MEMPOOL_POLICY, "too-long-mempool-chain");
    }
}

} // namespace
} // namespace test
