// The fee arguments every sending command shares, the wallet's fixed fee rate
// (settxfee) with its bounds, and the listing of locked outputs, on a wallet of
// the chain fixture whose node has a fee estimator.

#include <test/wallet/rpc_send_setup.h>

#include <util/fees.h>
#include <wallet/rpcwallet/sending.h>

#include <optional>
#include <string>

namespace test {
namespace {

using namespace wallet;

// Checks how fee arguments reach a CCoinControl, how settxfee bounds and stores the wallet's rate,
// and the order in which listlockunspent answers. The first test calls SetFeeEstimateMode directly
// through Apply, which turns a thrown error into a code and message, and gives every table row a
// fresh CCoinControl. The settxfee test goes through the RPC on one wallet, so its rows depend on
// their order: a refused call must leave the rate stored by an earlier row. The last test locks
// outputs on the wallet itself and compares the whole JSON answer.
class WalletFeeArgs : public WalletSendTest
{
protected:
    /** SetFeeEstimateMode on cc with the three arguments as JSON texts. */
    WalletRpcOutcome Apply(CCoinControl& cc, const std::string& conf_target, const std::string& estimate_mode,
                           const std::string& fee_rate, bool override_min_fee)
    {
        UniValue c, m, f;
        // The brackets make each text a one-element array, so 1.1 is parsed as [1.1] and element 0
        // keeps its JSON type: null, number, string or boolean. The rows for wrong types depend on
        // that.
        EXPECT_TRUE(c.read("[" + conf_target + "]") && m.read("[" + estimate_mode + "]") && f.read("[" + fee_rate + "]"));
        WalletRpcOutcome out;
        try {
            SetFeeEstimateMode(*m_wallet, cc, c[0], m[0], f[0], override_min_fee);
        } catch (const UniValue& error) {
            // RPC errors are thrown as UniValue objects holding a code and a message. Other
            // exceptions, such as a UniValue type mismatch, end in the next handler as -1, which
            // is why the row with mode 5 expects -1 and not -8.
            out.code = find_value(error, "code").get_int();
            out.message = find_value(error, "message").get_str();
        } catch (const std::exception& e) {
            out.code = RPC_MISC_ERROR;
            out.message = e.what();
        }
        return out;
    }
};

const std::string CONF_AND_RATE = "Cannot specify both conf_target and fee_rate. Please provide either a confirmation "
                                  "target in blocks for automatic fee estimation, or an explicit fee rate.";
const std::string MODE_AND_RATE = "Cannot specify both estimate_mode and fee_rate";

TEST_F(WalletFeeArgs, ArgumentTable)
{
    // The estimator's long horizon tracks up to 1008 blocks.
    ASSERT_EQ(m_chain->estimateMaxBlocks(), 1008u);
    // Rows are filled by position, and fields left out keep these defaults, which describe an
    // untouched CCoinControl. The row with three nulls therefore expects no rate, no target, UNSET
    // and no replaceable signal.
    struct Row {
        std::string conf, mode, rate;
        bool override_min{false};
        // Put into the CCoinControl before the call, while the replaceable field at the end is
        // what must stand there afterwards. An explicit rate turns an unset signal into true but
        // keeps a preset false.
        std::optional<bool> preset_replaceable{};
        int code{0};
        std::string message{};
        // Counted per 1,000 vB, while the argument is per vB: 1.1 becomes 1100 and 25 becomes
        // 25000. An argument of 1.2345 would need 1234.5, so it is refused, but "1.2340" gives
        // exactly 1234.
        std::optional<CAmount> fee_rate{};
        bool forced{false};
        std::optional<unsigned int> conf_target{};
        FeeEstimateMode estimate{FeeEstimateMode::UNSET};
        std::optional<bool> replaceable{};
    };
    // Beside a rate, only the exact lowercase "unset" counts as no mode; "UNSET" and "Unset" are
    // conflicts. Without a rate, the mode names match in any letter case. When target, mode and
    // rate are all given, the target conflict is the one reported.
    const Row rows[] = {
        {"null", "null", "null"},
        {"null", "null", "1.1", false, {}, 0, "", 1100, false, {}, FeeEstimateMode::UNSET, true},
        {"null", "null", "\"1.2340\"", false, {}, 0, "", 1234, false, {}, FeeEstimateMode::UNSET, true},
        {"null", "null", "1.2345", false, {}, -3, "Invalid amount"},
        {"null", "null", "-1", false, {}, -3, "Amount out of range"},
        {"null", "null", "true", false, {}, -3, "Amount is not a number or string"},
        {"null", "null", "0", false, {}, 0, "", 0, false, {}, FeeEstimateMode::UNSET, true},
        {"null", "null", "25", true, {}, 0, "", 25000, true, {}, FeeEstimateMode::UNSET, true},
        // A signal the caller set first stays.
        {"null", "null", "1", false, false, 0, "", 1000, false, {}, FeeEstimateMode::UNSET, false},
        {"null", "\"unset\"", "1", false, {}, 0, "", 1000, false, {}, FeeEstimateMode::UNSET, true},
        {"null", "\"UNSET\"", "1", false, {}, -8, MODE_AND_RATE},
        {"null", "\"Unset\"", "1", false, {}, -8, MODE_AND_RATE},
        {"null", "\"economical\"", "1", false, {}, -8, MODE_AND_RATE},
        {"6", "\"economical\"", "1", false, {}, -8, CONF_AND_RATE},
        {"6", "null", "1", false, {}, -8, CONF_AND_RATE},
        {"null", "\"Conservative\"", "null", false, {}, 0, "", {}, false, {}, FeeEstimateMode::CONSERVATIVE},
        {"6", "\"ECONOMICAL\"", "null", false, {}, 0, "", {}, false, 6u, FeeEstimateMode::ECONOMICAL},
        {"null", "\"unset\"", "null"},
        {"null", "\"fast\"", "null", false, {}, -8,
         "Invalid estimate_mode parameter, must be one of: \"unset\", \"economical\", \"conservative\""},
        {"null", "5", "null", false, {}, -1, "JSON value is not a string as expected"},
        {"\"6\"", "null", "null", false, {}, -1, "JSON value is not an integer as expected"},
        {"0", "null", "null", false, {}, -8, "Invalid conf_target, must be between 1 and 1008"},
        {"1", "null", "null", false, {}, 0, "", {}, false, 1u},
        {"1008", "null", "null", false, {}, 0, "", {}, false, 1008u},
        {"1009", "null", "null", false, {}, -8, "Invalid conf_target, must be between 1 and 1008"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.conf + " / " + r.mode + " / " + r.rate);
        CCoinControl cc;
        cc.m_replaceable = r.preset_replaceable;
        const WalletRpcOutcome out = Apply(cc, r.conf, r.mode, r.rate, r.override_min);
        EXPECT_EQ(out.code, r.code);
        EXPECT_EQ(out.message, r.message);
        // What a refused call leaves in the CCoinControl is not part of the expectations.
        if (r.code != 0) continue;
        EXPECT_EQ(cc.m_fee_rate.has_value(), r.fee_rate.has_value());
        // A failed EXPECT does not end the test, so both optionals are tested again before they
        // are dereferenced.
        if (cc.m_fee_rate && r.fee_rate) {
            EXPECT_EQ(cc.m_fee_rate->GetFeePerK(), *r.fee_rate);
        }
        EXPECT_EQ(cc.m_force_fee_rate, r.forced);
        EXPECT_EQ(cc.m_conf_target, r.conf_target);
        EXPECT_EQ(cc.m_estimate_mode, r.estimate);
        EXPECT_EQ(cc.m_replaceable, r.replaceable);
    }

    // A node without an estimator refuses every target, naming 1 and 0.
    (void)m_node.fee_estimator.release();
    CCoinControl cc;
    const WalletRpcOutcome out = Apply(cc, "6", "null", "null", false);
    // release() emptied the node's pointer without destroying the estimator, so the one
    // m_fee_estimator points to can be put back as soon as the call is over.
    m_node.fee_estimator.reset(m_fee_estimator.get());
    EXPECT_EQ(out.code, -8);
    EXPECT_EQ(out.message, "Invalid conf_target, must be between 1 and 0");
}

TEST_F(WalletFeeArgs, SetTxFeeBounds)
{
    // Default relay minimum and wallet minimum: 100,000 zelnits per 1,000 vB;
    // default -maxtxfee: 100 ZLN.
    ASSERT_EQ(m_chain->relayMinFee().GetFeePerK(), 100000);
    struct Row {
        // Given in ZLN per 1,000 vB and stored in zelnits: 0.0015 is 150000, which passes the
        // relay minimum of 100000 but not a wallet minimum of 250000.
        std::string amount;
        CAmount wallet_min;
        int code;
        std::string message;
        CAmount stored; // the pay-fee rate afterwards
    };
    // Zero is accepted whatever the minimum and resets the rate to 0. Both bounds are inclusive:
    // 100 ZLN is stored as 10000000000, and one zelnit more is refused. After a refusal the stored
    // column repeats the last accepted value, as with 0.0015, which leaves the 200000 of the row
    // before.
    const Row rows[] = {
        {"0.001", 100000, 0, "", 100000},
        {"0", 100000, 0, "", 0},
        {"0.00000999", 100000, -8, "txfee cannot be less than min relay tx fee (0.00100000 ZLN/kvB)", 0},
        {"0.002", 100000, 0, "", 200000},
        {"0.0015", 250000, -8, "txfee cannot be less than wallet min fee (0.00250000 ZLN/kvB)", 200000},
        {"0.0025", 250000, 0, "", 250000},
        {"100", 100000, 0, "", 10000000000},
        {"100.00000001", 100000, -8, "txfee cannot be more than wallet max tx fee (100.00000000 ZLN/kvB)", 10000000000},
        {"\"0.0011\"", 100000, 0, "", 110000},
        {"-1", 100000, -3, "Amount out of range", 110000},
        {"0.000000001", 100000, -3, "Invalid amount", 110000},
        {"0", 250000, 0, "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.amount);
        {
            // The minimum is set on the wallet directly so that the next command is judged against
            // it. The inner scope ends before the RPC runs, so the test does not hold the lock
            // across the command.
            LOCK(m_wallet->m_wallet_lock);
            m_wallet->m_min_fee = CFeeRate(r.wallet_min);
        }
        const WalletRpcOutcome out = Rpc("settxfee", "[" + r.amount + "]");
        EXPECT_EQ(out.code, r.code);
        EXPECT_EQ(out.message, r.message);
        if (r.code == 0) {
            EXPECT_TRUE(out.result.get_bool());
        }
        LOCK(m_wallet->m_wallet_lock);
        // Checked on refused rows too, to show that a failed settxfee changes nothing.
        EXPECT_EQ(m_wallet->m_pay_tx_fee.GetFeePerK(), r.stored);
    }
}

TEST_F(WalletFeeArgs, LockedOutputsAreListedInStoredByteOrder)
{
    EXPECT_EQ(RpcOk("listlockunspent", "[]").write(), "[]");
    // a's stored bytes begin 0x01 and end 0xff, b's begin 0x02: a sorts first,
    // although b's text (last byte first) is the smaller.
    uint256 a, b;
    a.begin()[0] = 0x01;
    a.begin()[31] = 0xff;
    b.begin()[0] = 0x02;
    // If the text order agreed with the byte order, the test could not tell which of the two the
    // listing follows.
    ASSERT_LT(b.GetHex(), a.GetHex());
    {
        LOCK(m_wallet->m_wallet_lock);
        // Locked in exactly the reverse of the expected order, so a listing in the order of
        // locking would fail. Within one txid the smaller output index comes first.
        m_wallet->LockCoin(COutPoint(b, 0));
        m_wallet->LockCoin(COutPoint(a, 1));
        m_wallet->LockCoin(COutPoint(a, 0));
    }
    const std::string expected = "[{\"txid\":\"" + a.GetHex() + "\",\"vout\":0},{\"txid\":\"" + a.GetHex() +
                                 "\",\"vout\":1},{\"txid\":\"" + b.GetHex() + "\",\"vout\":0}]";
    EXPECT_EQ(RpcOk("listlockunspent", "[]").write(), expected);
    // The text starts with the last stored byte, which confirms the premise of the comparison
    // above.
    EXPECT_EQ(a.GetHex().substr(0, 2), "ff");
}

} // namespace
} // namespace test
