// Input script verification: the script execution cache, the mandatory and
// non-mandatory verdicts, deferred checks, and real checks on the worker threads,
// also inside a block connection.
#include <validation.h>

#include <checkqueue.h>
#include <coins.h>
#include <consensus/amount.h>
#include <consensus/validation.h>
#include <hash.h>
#include <policy/policy.h>
#include <random.h>
#include <script/script.h>
#include <script/script_error.h>
#include <script/verify_flags.h>

#include <test/lib/pq_random_source.h>
#include <test/lib_node/chain_builder.h>
#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::SpendKind;
using test::Spendable;

constexpr unsigned int BLOCK_FLAGS = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS;

/** Coins of every kind in a plain view, with signed spends of them. The coins'
 *  txids are drawn fresh per test: the script cache is process-wide. */
class ScriptCheckTest : public ::testing::Test
{
protected:
    const bool m_ready{(test::InitValidationOnce(), true)};
    test::ScopedTestRandomSource m_random{7};
    test::TestKeys m_keys;
    CCoinsView m_empty;
    CCoinsViewCache m_view{&m_empty};

    /** A new coin of kind worth value in m_view. */
    Spendable NewCoin(SpendKind kind, const CScript* script = nullptr, CAmount value = COIN)
    {
        static uint32_t counter = 0;
        uint256 txid = GetRandHash();
        txid.begin()[0] = static_cast<unsigned char>(++counter);
        Spendable coin{COutPoint(txid, 0), CTxOut(value, script ? *script : m_keys.ScriptFor(kind)), kind};
        m_view.AddCoin(coin.outpoint, Coin(coin.txout, 1, false), false);
        return coin;
    }

    /** A signed spend of coins into one anyone-can-spend output; with broken, the
     *  output is changed afterwards so the signatures no longer match. */
    CTransaction SignedSpend(const std::vector<Spendable>& coins, bool broken = false)
    {
        CMutableTransaction tx = test::MakeSpend(coins, {CTxOut(COIN / 2, CScript() << OP_1)});
        m_keys.Sign(tx, coins);
        if (broken) tx.vout[0].nValue -= 1;
        return CTransaction(tx);
    }

    bool Check(const CTransaction& tx, const CCoinsViewCache& view, unsigned int flags, bool store,
               TxValidationState& state, std::vector<CScriptCheck>* checks = nullptr)
    {
        LOCK(cs_main);
        PrecomputedTransactionData txdata;
        return CheckInputScripts(tx, state, view, flags, /*cacheSigStore=*/false, store, txdata, checks);
    }
    bool Check(const CTransaction& tx, const CCoinsViewCache& view, unsigned int flags, bool store)
    {
        TxValidationState state;
        return Check(tx, view, flags, store, state);
    }
};

TEST_F(ScriptCheckTest, CacheIsKeyedByTransactionAndFlags)
{
    const Spendable coin = NewCoin(SpendKind::P2WPKH);
    const CTransaction tx = SignedSpend({coin});

    // The same outpoint locked by a script that always fails: only a cache hit can
    // let the transaction pass over this view.
    CCoinsViewCache failing(&m_empty);
    failing.AddCoin(coin.outpoint, Coin(CTxOut(COIN, CScript() << OP_0), 1, false), false);
    ASSERT_FALSE(Check(tx, failing, BLOCK_FLAGS, false));

    ASSERT_TRUE(Check(tx, m_view, BLOCK_FLAGS, /*store=*/true));
    EXPECT_TRUE(Check(tx, failing, BLOCK_FLAGS, false));
    EXPECT_FALSE(Check(tx, failing, BLOCK_FLAGS | SCRIPT_VERIFY_DERSIG, false));
    // A hit without storing frees its slot for reuse, but the entry stays until
    // something overwrites it.
    EXPECT_TRUE(Check(tx, failing, BLOCK_FLAGS, false));

    // Verified without storing: not remembered.
    const Spendable other = NewCoin(SpendKind::MLDSA65);
    const CTransaction other_tx = SignedSpend({other});
    CCoinsViewCache other_failing(&m_empty);
    other_failing.AddCoin(other.outpoint, Coin(CTxOut(COIN, CScript() << OP_0), 1, false), false);
    ASSERT_TRUE(Check(other_tx, m_view, BLOCK_FLAGS | SCRIPT_VERIFY_PQR, false));
    EXPECT_FALSE(Check(other_tx, other_failing, BLOCK_FLAGS | SCRIPT_VERIFY_PQR, false));
}

TEST_F(ScriptCheckTest, CoinbasePassesWithoutItsCoins)
{
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_1);
    coinbase.vout.emplace_back(COIN, CScript() << OP_1);
    // Its null outpoint has no coin: a lookup would trip the assertion.
    EXPECT_TRUE(Check(CTransaction(coinbase), m_view, STANDARD_SCRIPT_VERIFY_FLAGS, true));
}

TEST_F(ScriptCheckTest, PolicyOnlyFailuresAreNotMandatory)
{
    struct Case {
        std::string name;
        CTransaction tx;
        TxValidationResult result;
        std::string reason;
    };
    const CScript future_witness = CScript() << OP_5 << std::vector<unsigned char>(32, 0x11);
    const CScript fails = CScript() << OP_0;
    const uint160 id = Hash160(fails);
    const CScript p2sh = CScript() << OP_HASH160 << std::vector<unsigned char>(id.begin(), id.end()) << OP_EQUAL;
    const Spendable future_coin = NewCoin(SpendKind::ANYONE_CAN_SPEND, &future_witness);
    const Spendable p2sh_coin = NewCoin(SpendKind::ANYONE_CAN_SPEND, &p2sh);
    CMutableTransaction p2sh_spend = test::MakeSpend({p2sh_coin}, {CTxOut(COIN / 2, CScript() << OP_1)});
    p2sh_spend.vin[0].scriptSig = CScript() << std::vector<unsigned char>(fails.begin(), fails.end());

    const std::vector<Case> cases{
        {"spend of a witness version kept for upgrades", SignedSpend({future_coin}), TxValidationResult::TX_NOT_STANDARD,
         "non-mandatory-script-verify-flag (" + ScriptErrorString(SCRIPT_ERR_DISCOURAGE_UPGRADABLE_WITNESS_PROGRAM) + ")"},
        // The retry drops the witness rules with the policy ones.
        {"witness key-hash spend with a wrong signature", SignedSpend({NewCoin(SpendKind::P2WPKH)}, true),
         TxValidationResult::TX_NOT_STANDARD,
         "non-mandatory-script-verify-flag (" + ScriptErrorString(SCRIPT_ERR_SIG_NULLFAIL) + ")"},
        {"redeem script that fails", CTransaction(p2sh_spend), TxValidationResult::TX_CONSENSUS,
         "mandatory-script-verify-flag-failed (" + ScriptErrorString(SCRIPT_ERR_EVAL_FALSE) + ")"},
    };
    for (const Case& c : cases) {
        TxValidationState state;
        EXPECT_FALSE(Check(c.tx, m_view, STANDARD_SCRIPT_VERIFY_FLAGS, true, state)) << c.name;
        EXPECT_EQ(state.GetResult(), c.result) << c.name;
        EXPECT_EQ(state.GetRejectReason(), c.reason) << c.name;
        EXPECT_EQ(state.GetDebugMessage(), "") << c.name;
    }
    // Under the block's own rules the upgradable version is anyone-can-spend.
    EXPECT_TRUE(Check(cases[0].tx, m_view, BLOCK_FLAGS, false));
}

TEST_F(ScriptCheckTest, DeferredChecksDecideNothingThemselves)
{
    const std::vector<Spendable> coins{NewCoin(SpendKind::P2WPKH), NewCoin(SpendKind::P2WPKH)};
    const CTransaction tx = SignedSpend(coins, /*broken=*/true);
    TxValidationState state;
    std::vector<CScriptCheck> checks;
    LOCK(cs_main);
    PrecomputedTransactionData txdata;
    ASSERT_TRUE(CheckInputScripts(tx, state, m_view, BLOCK_FLAGS, false, true, txdata, &checks));
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_TRUE(state.IsValid());
    // Nothing was cached on its behalf.
    EXPECT_FALSE(Check(tx, m_view, BLOCK_FLAGS, true));

    EXPECT_FALSE(checks[0]());
    EXPECT_EQ(checks[0].GetScriptError(), SCRIPT_ERR_EVAL_FALSE);
    CScriptCheck placeholder;
    EXPECT_EQ(placeholder.GetScriptError(), SCRIPT_ERR_UNKNOWN_ERROR);
}

TEST_F(ScriptCheckTest, WorkersRunRealChecksAndReportInjectedFailures)
{
    // Transactions of several inputs each, all valid but the broken ones.
    std::vector<CTransaction> txs;
    std::vector<PrecomputedTransactionData> txdata(12);
    for (int i = 0; i < 12; ++i) {
        std::vector<Spendable> coins;
        for (int j = 0; j < 4; ++j) coins.push_back(NewCoin(j == 3 && i % 4 == 0 ? SpendKind::MLDSA65 : SpendKind::P2WPKH));
        txs.push_back(SignedSpend(coins, /*broken=*/i == 7));
    }

    StartScriptCheckWorkerThreads(3);
    const auto run = [&](bool with_broken) {
        // Fresh precomputed data per round; each round queues every transaction.
        txdata.assign(txs.size(), PrecomputedTransactionData());
        // As in block connection: cs_main first, then the queue's control.
        LOCK(cs_main);
        CCheckQueueControl<CScriptCheck> control(&scriptcheckqueue);
        for (size_t i = 0; i < txs.size(); ++i) {
            if (i == 7 && !with_broken) continue;
            std::vector<CScriptCheck> checks;
            TxValidationState state;
            EXPECT_TRUE(CheckInputScripts(txs[i], state, m_view, BLOCK_FLAGS | SCRIPT_VERIFY_PQR, false, false,
                                          txdata[i], &checks));
            control.Add(checks);
        }
        return control.Wait();
    };
    EXPECT_TRUE(run(false));
    EXPECT_FALSE(run(true));
    // A failed round leaves the queue ready for the next.
    EXPECT_TRUE(run(false));
    StopScriptCheckWorkerThreads();
    StopScriptCheckWorkerThreads();
    StartScriptCheckWorkerThreads(2);
    EXPECT_FALSE(run(true));
    EXPECT_TRUE(run(false));
    StopScriptCheckWorkerThreads();
}

/** Block connection with the scripts on worker threads. */
class ParallelConnectTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        StartScriptCheckWorkerThreads(2);
        g_parallel_script_checks = true;
    }
    void TearDown() override
    {
        StopScriptCheckWorkerThreads();
        ValidationTest::TearDown();
    }
};

TEST_F(ParallelConnectTest, FailureInADeferredCheckRefusesTheBlockOnly)
{
    std::vector<Spendable> coins = Mine(12, SpendKind::P2WPKH);
    const std::vector<Spendable> pq = Mine(2, SpendKind::MLDSA65);
    Mine(8);
    std::vector<CMutableTransaction> txs;
    for (size_t i = 0; i + 1 < coins.size(); i += 2) txs.push_back(Spend({coins[i], coins[i + 1]}));
    txs.push_back(Spend({pq[0]}));

    std::vector<CMutableTransaction> broken = txs;
    broken[3].vout[0].nValue -= 1;
    BlockValidationState state;
    EXPECT_FALSE(Connect(BuildBlock(broken), state));
    EXPECT_EQ(state.GetRejectReason(), "block-validation-failed");
    EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS);

    std::vector<CMutableTransaction> broken_pq = txs;
    broken_pq.back().vout[0].nValue -= 1;
    BlockValidationState pq_state;
    EXPECT_FALSE(Connect(BuildBlock(broken_pq), pq_state));
    EXPECT_EQ(pq_state.GetRejectReason(), "block-validation-failed");

    // The coinbase amount is judged before the wait, but the wait still happens.
    BlockValidationState amount_state;
    EXPECT_FALSE(Connect(BuildBlock(broken, ALGO_SHA256D, 1), amount_state));
    EXPECT_EQ(amount_state.GetRejectReason(), "bad-cb-amount");

    const CBlock good = BuildBlock(txs);
    EXPECT_EQ(ConnectOrFail(good)->GetBlockHash(), good.GetHash());
}

} // namespace
