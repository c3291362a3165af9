// The wallet's fee rules over a chain whose fee answers the test sets: which
// source wins and the reason it leaves, the floors, the discard rate, and the
// coin control defaults.

#include <policy/fees.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/fee_chain_stub.h>
#include <test/wallet/wallet_object_setup.h>
#include <util/fees.h>
#include <wallet/coincontrol.h>
#include <wallet/fees.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace wallet;

namespace test {
namespace {

// Gives each test a wallet whose chain is a stub, so the estimate, mempool minimum, relay minimum
// and dust rate are plain fields to set. The same stub records what the fee code asked the
// estimator, which lets a test check the question as well as the resulting rate.
class WalletFees : public WalletObjectTest
{
protected:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        m_wallet = MakeWallet("fees", &m_chain);
    }
    void TearDown() override
    {
        // The wallet goes before the base fixture is torn down, so it never outlives what the base
        // set up for it.
        m_wallet.reset();
        WalletObjectTest::TearDown();
    }

    // Declared before m_wallet, which is given its address: members are destroyed in reverse
    // order, so the stub outlives the wallet in any case.
    FeeChainStub m_chain;
    std::unique_ptr<CWallet> m_wallet;
};

// One full set of inputs and the expected answer. The defaults describe a wallet and node with
// nothing chosen, so a row names only what it changes. Designated initializers must follow
// declaration order, so moving a field here can stop the rows from compiling.
struct FeeRow {
    std::string name;
    // coin control
    std::optional<CAmount> fee_rate{};
    bool force{false};
    // Its presence matters as well as its value: with a target of 4, a paytxfee of 3000 is passed
    // over and the estimate of 2500 is used.
    std::optional<unsigned int> conf_target{};
    // Three states: empty defers to signal_rbf, while true or false overrides it. With false here
    // and signal_rbf on, the estimator is still asked conservatively.
    std::optional<bool> replaceable{};
    // Only ECONOMICAL and CONSERVATIVE settle the question to the estimator by themselves; with
    // UNSET or a unit mode, replaceability decides.
    FeeEstimateMode mode{FeeEstimateMode::UNSET};
    // wallet
    CAmount pay_tx_fee{0};
    CAmount min_fee{1000};
    // Zero means no fallback: with no estimate either, the rate is 0 and neither floor is applied
    // to it, even with min_fee at 5000 and mempool_min at 8000.
    CAmount fallback{0};
    bool signal_rbf{false};
    // node
    CAmount estimate{0};
    CAmount mempool_min{0};
    // The required rate is the larger of this and min_fee, so a row that sets neither has a floor
    // of 1000.
    CAmount relay_min{1000};
    // expected
    CAmount rate{0};
    FeeReason reason{FeeReason::NONE};
    int asked_target{-1}; // -1: the estimator is not asked
    // Compared only in rows where asked_target is not negative.
    bool asked_conservative{false};
};

// Rates are sought in order: coin control, paytxfee if no target is given, the estimator, then the
// fallback. Only the last two are raised to the mempool minimum; the required rate comes after
// that. An estimate of 2000 with a mempool minimum of 4000 and a required rate of 6000 goes 2000,
// 4000, 6000, and the last raise leaves its reason. A floor equal to the rate changes neither rate
// nor reason.
TEST_F(WalletFees, SourceOrderFloorsAndReasons)
{
    // Differs from the reasons the wallet sets itself, so finding it in the result shows that the
    // estimator's own reason came through untouched.
    const FeeReason EST = FeeReason::TARGET_85_PERCENT; // what the stub's estimator reports
    const std::vector<FeeRow> rows{
        {.name = "explicit equal to required keeps its reason", .fee_rate = 1000, .rate = 1000,
         .reason = FeeReason::PAY_TX_FEE_SET, .asked_target = -1},
        {.name = "explicit below required is raised", .fee_rate = 500, .rate = 1000,
         .reason = FeeReason::MINIMUM_REQUIRED_FEE, .asked_target = -1},
        {.name = "forced explicit below required stays", .fee_rate = 500, .force = true, .rate = 500,
         .reason = FeeReason::PAY_TX_FEE_SET, .asked_target = -1},
        {.name = "forced explicit zero stays zero", .fee_rate = 0, .force = true, .rate = 0,
         .reason = FeeReason::PAY_TX_FEE_SET, .asked_target = -1},
        {.name = "explicit is not raised to the mempool minimum", .fee_rate = 2000, .mempool_min = 5000,
         .rate = 2000, .reason = FeeReason::PAY_TX_FEE_SET, .asked_target = -1},
        {.name = "explicit beats paytxfee and conf target", .fee_rate = 4000, .conf_target = 2, .pay_tx_fee = 3000,
         .estimate = 9000, .rate = 4000, .reason = FeeReason::PAY_TX_FEE_SET, .asked_target = -1},
        {.name = "paytxfee without conf target", .pay_tx_fee = 3000, .estimate = 9000, .rate = 3000,
         .reason = FeeReason::PAY_TX_FEE_SET, .asked_target = -1},
        {.name = "paytxfee below required is raised", .pay_tx_fee = 700, .rate = 1000,
         .reason = FeeReason::MINIMUM_REQUIRED_FEE, .asked_target = -1},
        {.name = "paytxfee is not raised to the mempool minimum", .pay_tx_fee = 3000, .mempool_min = 5000,
         .rate = 3000, .reason = FeeReason::PAY_TX_FEE_SET, .asked_target = -1},
        {.name = "conf target with paytxfee uses the estimator", .conf_target = 4, .pay_tx_fee = 3000,
         .estimate = 2500, .rate = 2500, .reason = EST, .asked_target = 4, .asked_conservative = true},
        {.name = "wallet target without conf target", .estimate = 2500, .rate = 2500, .reason = EST,
         .asked_target = 6, .asked_conservative = true},
        {.name = "unset mode, replaceable: economical", .replaceable = true, .estimate = 2500, .rate = 2500,
         .reason = EST, .asked_target = 6, .asked_conservative = false},
        {.name = "unset mode, wallet signals replaceability: economical", .signal_rbf = true, .estimate = 2500,
         .rate = 2500, .reason = EST, .asked_target = 6, .asked_conservative = false},
        {.name = "not replaceable overrides the wallet's signal", .replaceable = false, .signal_rbf = true,
         .estimate = 2500, .rate = 2500, .reason = EST, .asked_target = 6, .asked_conservative = true},
        {.name = "economical mode, not replaceable", .replaceable = false, .mode = FeeEstimateMode::ECONOMICAL,
         .estimate = 2500, .rate = 2500, .reason = EST, .asked_target = 6, .asked_conservative = false},
        {.name = "conservative mode, replaceable", .replaceable = true, .mode = FeeEstimateMode::CONSERVATIVE,
         .estimate = 2500, .rate = 2500, .reason = EST, .asked_target = 6, .asked_conservative = true},
        {.name = "unit mode leaves the default", .replaceable = true, .mode = FeeEstimateMode::ZELNIT_VB,
         .estimate = 2500, .rate = 2500, .reason = EST, .asked_target = 6, .asked_conservative = false},
        {.name = "no estimate, no fallback: zero without floors", .min_fee = 5000, .mempool_min = 8000, .rate = 0,
         .reason = FeeReason::FALLBACK_FEE, .asked_target = 6, .asked_conservative = true},
        {.name = "no estimate: fallback", .fallback = 2000, .rate = 2000, .reason = FeeReason::FALLBACK_FEE,
         .asked_target = 6, .asked_conservative = true},
        {.name = "fallback raised to the mempool minimum", .fallback = 2000, .mempool_min = 2500, .rate = 2500,
         .reason = FeeReason::MEMPOOL_MIN_FEE, .asked_target = 6, .asked_conservative = true},
        {.name = "estimate raised to the mempool minimum", .estimate = 2000, .mempool_min = 2001, .rate = 2001,
         .reason = FeeReason::MEMPOOL_MIN_FEE, .asked_target = 6, .asked_conservative = true},
        {.name = "estimate equal to the mempool minimum keeps its reason", .estimate = 4000, .mempool_min = 4000,
         .rate = 4000, .reason = EST, .asked_target = 6, .asked_conservative = true},
        {.name = "mempool minimum raised to required", .min_fee = 6000, .estimate = 2000, .mempool_min = 4000,
         .rate = 6000, .reason = FeeReason::MINIMUM_REQUIRED_FEE, .asked_target = 6, .asked_conservative = true},
        {.name = "estimate below relay minimum", .min_fee = 100, .estimate = 200, .relay_min = 1500, .rate = 1500,
         .reason = FeeReason::MINIMUM_REQUIRED_FEE, .asked_target = 6, .asked_conservative = true},
        {.name = "estimate equal to required keeps its reason", .min_fee = 3000, .estimate = 3000, .rate = 3000,
         .reason = EST, .asked_target = 6, .asked_conservative = true},
    };
    // Wallet and stub are shared by all rows, so every input is written again on each pass; one
    // left out would carry over from the row before.
    for (const FeeRow& row : rows) {
        SCOPED_TRACE(row.name);
        CCoinControl cc;
        // An absent rate leaves the field empty, whereas 0 is an explicit choice: forced, it gives
        // a rate of 0 and no other source is tried.
        if (row.fee_rate) cc.m_fee_rate = CFeeRate(*row.fee_rate);
        cc.m_force_fee_rate = row.force;
        cc.m_conf_target = row.conf_target;
        cc.m_replaceable = row.replaceable;
        cc.m_estimate_mode = row.mode;
        m_wallet->m_pay_tx_fee = CFeeRate(row.pay_tx_fee);
        m_wallet->m_min_fee = CFeeRate(row.min_fee);
        m_wallet->m_fallback_fee = CFeeRate(row.fallback);
        m_wallet->m_signal_rbf = row.signal_rbf;
        m_chain.estimate = CFeeRate(row.estimate);
        m_chain.estimate_reason = EST;
        m_chain.mempool_min = CFeeRate(row.mempool_min);
        m_chain.relay_min = CFeeRate(row.relay_min);
        // Back to the "not asked" state, or a row that should bypass the estimator would read the
        // target of an earlier row.
        m_chain.asked_target = -1;
        m_chain.asked_conservative.reset();

        FeeCalculation calc;
        EXPECT_EQ(GetMinimumFeeRate(*m_wallet, cc, &calc), CFeeRate(row.rate));
        EXPECT_EQ(calc.reason, row.reason) << StringForFeeReason(calc.reason);
        EXPECT_EQ(m_chain.asked_target, row.asked_target);
        if (row.asked_target >= 0) {
            // The recorded answer is an optional, and an empty one equals neither true nor false,
            // so this also fails if the mode was never recorded.
            EXPECT_EQ(m_chain.asked_conservative, row.asked_conservative);
        }
        // Without a calculation record the rate is the same.
        EXPECT_EQ(GetMinimumFeeRate(*m_wallet, cc, nullptr), CFeeRate(row.rate));
    }
}

TEST_F(WalletFees, RequiredRateAndFeesForSizes)
{
    struct Row {
        CAmount min_fee, relay_min, required;
    };
    // The larger of the two wins whichever side it is on: 2500 over 1000 gives 2500, 100 under
    // 4000 gives 4000. Both at zero give zero, with no hidden minimum.
    for (const Row& row : std::vector<Row>{{1000, 1000, 1000}, {2500, 1000, 2500}, {100, 4000, 4000}, {0, 0, 0}}) {
        m_wallet->m_min_fee = CFeeRate(row.min_fee);
        m_chain.relay_min = CFeeRate(row.relay_min);
        EXPECT_EQ(GetRequiredFeeRate(*m_wallet), CFeeRate(row.required)) << row.min_fee << " " << row.relay_min;
    }
    // Fees of a size round up: 1,500 per 1,000 bytes over 3 bytes is 4.5, paid as 5.
    m_wallet->m_min_fee = CFeeRate(1500);
    // The loop's last row left this at 0. At 1000 it stays below the wallet's 1500, which
    // therefore sets the required rate for the sizes below.
    m_chain.relay_min = CFeeRate(1000);
    EXPECT_EQ(GetRequiredFee(*m_wallet, 3), 5);
    EXPECT_EQ(GetRequiredFee(*m_wallet, 1000), 1500);
    CCoinControl cc;
    // Above the required 1500, so it is used as it is: 250 bytes cost 2000 * 250 / 1000 = 500, and
    // a single byte costs 2.
    cc.m_fee_rate = CFeeRate(2000);
    EXPECT_EQ(GetMinimumFee(*m_wallet, 250, cc, nullptr), 500);
    EXPECT_EQ(GetMinimumFee(*m_wallet, 1, cc, nullptr), 2);
}

// The rate is the smaller of setting and estimate, then raised to the dust rate. The order shows
// in the last row: min(10000, 1000) is 1000, and the dust rate lifts it to 3000. The dust rate may
// also exceed the setting, as 20000 does over 10000. An estimate of 0 counts as none and leaves
// the setting in place.
TEST_F(WalletFees, DiscardRate)
{
    struct Row {
        std::string name;
        // The longest target the stub claims to track, which is also the target the discard rate
        // is expected to ask for.
        unsigned int max_blocks;
        CAmount estimate, discard, dust, rate;
    };
    const std::vector<Row> rows{
        {"no estimator: the discard setting", 0, 0, 10000, 3000, 10000},
        {"no estimator: raised to the dust rate", 0, 0, 10000, 20000, 20000},
        {"estimate below the setting", 1008, 5000, 10000, 3000, 5000},
        {"estimate above the setting", 1008, 50000, 10000, 3000, 10000},
        {"estimate below the dust rate", 1008, 1000, 10000, 3000, 3000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_chain.max_blocks = row.max_blocks;
        m_chain.estimate = CFeeRate(row.estimate);
        m_chain.dust = CFeeRate(row.dust);
        m_wallet->m_discard_rate = CFeeRate(row.discard);
        // The last three rows all expect target 1008, so a stale target would look right; clearing
        // this record is what shows that each row asked anew.
        m_chain.asked_conservative.reset();
        EXPECT_EQ(GetDiscardRate(*m_wallet), CFeeRate(row.rate));
        EXPECT_EQ(m_chain.asked_target, static_cast<int>(row.max_blocks));
        EXPECT_EQ(m_chain.asked_conservative, std::optional<bool>(false));
    }
}

TEST(CoinControlDefaults, FieldsAndSelectedSet)
{
    {
        ScopedArg unset{"-avoidpartialspends", ""};
        const CCoinControl cc;
        EXPECT_TRUE(std::holds_alternative<CNoDestination>(cc.m_change_destination));
        EXPECT_FALSE(cc.m_change_type);
        // The one flag checked here that starts out true.
        EXPECT_TRUE(cc.m_add_inputs);
        EXPECT_FALSE(cc.m_include_unsafe);
        EXPECT_FALSE(cc.m_allow_other_inputs);
        EXPECT_FALSE(cc.m_include_watching);
        EXPECT_FALSE(cc.m_force_fee_rate);
        // Empty rather than zero: a rate that is present counts as the user's choice and would
        // shut out paytxfee, the estimator and the fallback.
        EXPECT_FALSE(cc.m_fee_rate);
        EXPECT_FALSE(cc.m_conf_target);
        EXPECT_FALSE(cc.m_replaceable);
        EXPECT_FALSE(cc.m_avoid_partial_spends);
        EXPECT_FALSE(cc.m_avoid_reuse);
        EXPECT_EQ(cc.m_estimate_mode, FeeEstimateMode::UNSET);
        EXPECT_EQ(cc.m_min_depth, 0);
        // The largest 32-bit signed integer, so by default the depth has no practical upper limit.
        EXPECT_EQ(cc.m_max_depth, 2147483647);
        EXPECT_FALSE(cc.HasSelectedInputs());
    }
    {
        // Read each time a record is made.
        ScopedArg on{"-avoidpartialspends", "1"};
        const CCoinControl cc;
        EXPECT_TRUE(cc.m_avoid_partial_spends);
        // The argument turns on its own field only; the rest keep the defaults checked above.
        EXPECT_FALSE(cc.m_fee_rate);
        EXPECT_FALSE(cc.m_conf_target);
        EXPECT_FALSE(cc.m_replaceable);
        EXPECT_FALSE(cc.m_change_type);
        EXPECT_EQ(cc.m_max_depth, 2147483647);
    }
    // With the argument's scope over, a new record has the field off again, so the earlier true
    // was not remembered.
    EXPECT_FALSE(CCoinControl().m_avoid_partial_spends);

    CCoinControl cc;
    // Chosen to tell the sort keys apart: a and b share a hash and differ by index, while c has
    // the lowest hash but the highest index.
    const COutPoint a(uint256::ONE, 1), b(uint256::ONE, 0), c(uint256(), 7);
    cc.SelectInput(a);
    cc.SelectInput(b);
    cc.SelectInput(c);
    // Selecting the same output again is harmless: the list below holds it once.
    cc.SelectInput(a);
    // Starts with an output that was never selected, to show that listing replaces the vector's
    // contents instead of adding to them.
    std::vector<COutPoint> listed{COutPoint(uint256::ONE, 9)};
    cc.ListSelectedInputs(listed);
    // Sorted by hash, then index, not by order of selection: c comes first despite its index of 7,
    // then b (0) before a (1).
    EXPECT_EQ(listed, (std::vector<COutPoint>{c, b, a}));
    const CCoinControl copy = cc; // the copy carries the selected set
    cc.UnselectInput(b);
    // Never selected, though it shares its hash with a: removing it does nothing, and a stays
    // selected.
    cc.UnselectInput(COutPoint(uint256::ONE, 5));
    EXPECT_TRUE(cc.IsInputSelected(a));
    EXPECT_FALSE(cc.IsInputSelected(b));
    EXPECT_TRUE(copy.IsInputSelected(b));
    // Empties this record's set only; the copy taken earlier keeps its own.
    cc.UnselectAllInputs();
    EXPECT_FALSE(cc.HasSelectedInputs());
    EXPECT_TRUE(copy.HasSelectedInputs());
}

} // namespace
} // namespace test
