// The funding options object: the table of keys with their two spellings, the
// boolean and null forms, change address and type, fee-rate conflicts, output
// positions, and the funding itself on a wallet with coins; the post-quantum
// change address and outputs with "pqr" active and inactive.

#include <test/wallet/rpc_send_setup.h>

#include <wallet/rpcwallet/sending.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace test {
namespace {

using namespace wallet;

// Calls FundTransaction with an options object written as JSON text and checks the error or the
// funded transaction. Fund builds the outputs, makes the call and returns everything it touched in
// one Funded, also after a failure, so a test can see what the options set before the error. The
// big table mostly uses transactions without outputs, where the error about missing outputs shows
// that the options were accepted. The later tests put coins in the wallet first and look at
// change, locks and fees, the last one with post-quantum addresses refused.
struct Funded {
    WalletRpcOutcome out;
    CMutableTransaction tx;
    CAmount fee{-1};
    int change_pos{-7};
    CCoinControl cc;
};

class WalletFundOptions : public WalletSendTest
{
protected:
    // Takes node arguments so that a derived fixture can start the same wallet under other
    // deployment parameters.
    explicit WalletFundOptions(std::vector<std::pair<std::string, std::string>> extra_args = {})
        : WalletSendTest(std::move(extra_args))
    {
    }

    /** FundTransaction of outputs (each 0.1 ZLN to someone else) under options. */
    Funded Fund(const std::string& options, size_t outputs, bool override_min_fee = false)
    {
        Funded f;
        for (size_t i = 0; i < outputs; ++i) {
            // Every output gets an address of its own, and 10000000 zelnits are the 0.1 ZLN that
            // the fee subtraction check counts on.
            f.tx.vout.emplace_back(10000000, GetScriptForDestination(DecodeDestination(ForeignAddress(0x10 + i))));
        }
        UniValue opts;
        // The brackets let null, a bare boolean or a wrong type such as 5 be written just like an
        // object; opts[0] then has the JSON type under test.
        EXPECT_TRUE(opts.read("[" + options + "]")) << options;
        try {
            // The transaction, fee, change position and coin control are members of the returned
            // struct, so whatever the call wrote before throwing stays visible to the row's check.
            FundTransaction(*m_wallet, f.tx, f.fee, f.change_pos, opts[0], f.cc, override_min_fee);
        } catch (const UniValue& error) {
            f.out.code = find_value(error, "code").get_int();
            f.out.message = find_value(error, "message").get_str();
        } catch (const std::exception& e) {
            // Type errors thrown by UniValue itself arrive here, hence code -1 for a null change
            // address, while errors raised as RPC errors keep their own code.
            f.out.code = RPC_MISC_ERROR;
            f.out.message = e.what();
        }
        return f;
    }
    // Counts the wallet's locked outputs, which shows whether a funding call locked its inputs or
    // left none behind.
    size_t LockedCount()
    {
        LOCK(m_wallet->m_wallet_lock);
        std::vector<COutPoint> locked;
        m_wallet->ListLockedCoins(locked);
        return locked.size();
    }
};

// Expected with code -8 wherever a row without outputs has acceptable options. The call gets this
// far only after the options were parsed, so the check functions can then read the coin control.
const std::string NO_OUTPUT = "TX must have at least one output";

TEST_F(WalletFundOptions, OptionTable)
{
    const std::string change_a = ForeignAddress(0xa1), change_b = ForeignAddress(0xb2);
    // An address of this kind is accepted as change here, while the fixture with "pqr" inactive
    // refuses it. Asking for the type through change_type is refused even here.
    const std::string pq_change = NewAddress(OutputType::MLDSA);
    struct Row {
        std::string options;
        // Positions are judged against this count. With 2 outputs, fee positions 0 and 1 are valid
        // and 2 is too large, but a change position of 2 is allowed, since it means after the last
        // output; 3 is out of bounds.
        size_t outputs;
        int code;
        std::string message;
        // Runs also when the call failed, as it does for the rows without outputs. Lambdas that
        // capture change_b by reference rely on it living as long as the table.
        std::function<void(const Funded&)> check{};
        // Stands last, so a row that sets it has to give a check function as well.
        bool override_min{false};
    };
    // Where both spellings of a key are present, the snake_case one wins: changePosition 0 with
    // change_position 1 gives 1, and an unusable changeAddress is not even reported. Fee positions
    // are examined in turn, so [5, 0, 0] fails on the 5 before the repeated 0 is met.
    const std::vector<Row> rows = {
        // The three forms; a transaction without outputs stops after the parse.
        {"null", 0, -8, NO_OUTPUT, [](const Funded& f) { EXPECT_FALSE(f.cc.m_include_watching); }},
        {"true", 0, -8, NO_OUTPUT, [](const Funded& f) {
             // A bare boolean stands for the watch-only choice alone; the fee rate stays unset and
             // adding inputs stays on.
             EXPECT_TRUE(f.cc.m_include_watching);
             EXPECT_FALSE(f.cc.m_fee_rate.has_value());
             EXPECT_TRUE(f.cc.m_add_inputs);
         }},
        {"false", 0, -8, NO_OUTPUT, [](const Funded& f) { EXPECT_FALSE(f.cc.m_include_watching); }},
        {"{}", 0, -8, NO_OUTPUT, [](const Funded& f) {
             EXPECT_FALSE(f.cc.m_include_watching);
             // Funded starts this field at -7, so reading -1 proves that the call wrote it: no
             // position was asked for.
             EXPECT_EQ(f.change_pos, -1);
         }},
        {"5", 0, -3, "Expected type object, got number"},
        {"\"x\"", 0, -3, "Expected type object, got string"},
        {"[]", 0, -3, "Expected type object, got array"},
        {R"({"foo": 1})", 0, -3, "Unexpected key foo"},
        {R"({"add_inputs": "yes"})", 0, -3, "Expected type bool for add_inputs, got string"},
        {R"({"changePosition": "1"})", 0, -3, "Expected type number for changePosition, got string"},
        {R"({"inputs": {}})", 0, -3, "Expected type array for inputs, got object"},
        // Keys that only other commands read pass and are ignored.
        {R"({"add_to_wallet": true, "inputs": [], "locktime": 5, "psbt": true, "replaceable": null})", 0, -1,
         "JSON value is not a boolean as expected"},
        {R"({"add_to_wallet": true, "inputs": [], "locktime": 5, "psbt": true})", 0, -8, NO_OUTPUT},
        {R"({"add_inputs": false, "include_unsafe": true})", 0, -8, NO_OUTPUT, [](const Funded& f) {
             EXPECT_FALSE(f.cc.m_add_inputs);
             EXPECT_TRUE(f.cc.m_include_unsafe);
         }},
        // A present key with null where a value is read.
        {R"({"changeAddress": null})", 0, -1, "JSON value is not a string as expected"},
        {R"({"lock_unspents": null})", 0, -1, "JSON value is not a boolean as expected"},
        {R"({"change_address": "nonsense"})", 0, -5, "Change address must be a valid Zelno address"},
        {R"({"change_address": ")" + change_b + R"(", "changeAddress": "nonsense"})", 0, -8, NO_OUTPUT,
         [&](const Funded& f) { EXPECT_EQ(EncodeDestination(f.cc.m_change_destination), change_b); }},
        {R"({"change_address": ")" + pq_change + "\"}", 0, -8, NO_OUTPUT, [&](const Funded& f) {
             // The variant's type shows that the text was decoded as an MLDSA destination and not
             // merely accepted as a string.
             EXPECT_TRUE(std::holds_alternative<WitnessV2MLDSA>(f.cc.m_change_destination));
         }},
        {R"({"change_type": "bech32", "change_address": ")" + change_a + "\"}", 0, -8,
         "Cannot specify both change address and address type options"},
        {R"({"change_type": "bech32", "changeAddress": ")" + change_a + "\"}", 0, -8,
         "Cannot specify both change address and address type options"},
        {R"({"change_type": "mldsa"})", 0, -8, "Post-quantum address types cannot be used for change addresses"},
        {R"({"change_type": "slhdsa"})", 0, -8, "Post-quantum address types cannot be used for change addresses"},
        {R"({"change_type": "foo"})", 0, -5, "Unknown change type 'foo'"},
        {R"({"change_type": "legacy"})", 0, -8, NO_OUTPUT,
         [](const Funded& f) { EXPECT_EQ(f.cc.m_change_type, OutputType::LEGACY); }},
        {R"({"changePosition": 0, "change_position": 1})", 0, -8, NO_OUTPUT,
         [](const Funded& f) { EXPECT_EQ(f.change_pos, 1); }},
        {R"({"includeWatching": true, "include_watching": false})", 0, -8, NO_OUTPUT,
         [](const Funded& f) { EXPECT_FALSE(f.cc.m_include_watching); }},
        {R"({"includeWatching": true})", 0, -8, NO_OUTPUT, [](const Funded& f) { EXPECT_TRUE(f.cc.m_include_watching); }},
        // Fee rates: the older form excludes the three others before any amount is read.
        {R"({"feeRate": 0.0001, "fee_rate": 1})", 0, -8, "Cannot specify both fee_rate (zelnit/vB) and feeRate (ZLN/kvB)"},
        {R"({"feeRate": "junk", "fee_rate": 1})", 0, -8, "Cannot specify both fee_rate (zelnit/vB) and feeRate (ZLN/kvB)"},
        {R"({"feeRate": 0.0001, "conf_target": 6})", 0, -8,
         "Cannot specify both conf_target and feeRate. Please provide either a confirmation target in blocks for "
         "automatic fee estimation, or an explicit fee rate."},
        {R"({"feeRate": 0.0001, "estimate_mode": "economical"})", 0, -8, "Cannot specify both estimate_mode and feeRate"},
        {R"({"feeRate": 0.000000001})", 0, -3, "Invalid amount"},
        {R"({"feeRate": 0.00012345})", 0, -8, NO_OUTPUT, [](const Funded& f) {
             // feeRate is in ZLN per 1,000 vB: 0.00012345 times 100,000,000 is 12345 zelnits. This
             // form forces the rate and leaves the replaceable signal unset, in contrast to
             // fee_rate below.
             EXPECT_EQ(f.cc.m_fee_rate->GetFeePerK(), 12345);
             EXPECT_TRUE(f.cc.m_force_fee_rate);
             EXPECT_FALSE(f.cc.m_replaceable.has_value());
         }},
        {R"({"fee_rate": 1, "conf_target": 6})", 0, -8,
         "Cannot specify both conf_target and fee_rate. Please provide either a confirmation target in blocks for "
         "automatic fee estimation, or an explicit fee rate."},
        {R"({"fee_rate": 1})", 0, -8, NO_OUTPUT, [](const Funded& f) {
             // fee_rate is in zelnits per vB, so 1 becomes 1000 per 1,000 vB. It is not forced
             // unless the caller passes override_min_fee, and it turns on the replaceable signal
             // unless the options set that to false.
             EXPECT_EQ(f.cc.m_fee_rate->GetFeePerK(), 1000);
             EXPECT_FALSE(f.cc.m_force_fee_rate);
             EXPECT_EQ(f.cc.m_replaceable, true);
         }},
        {R"({"fee_rate": 1})", 0, -8, NO_OUTPUT, [](const Funded& f) { EXPECT_TRUE(f.cc.m_force_fee_rate); }, true},
        {R"({"fee_rate": 1, "replaceable": false})", 0, -8, NO_OUTPUT,
         [](const Funded& f) { EXPECT_EQ(f.cc.m_replaceable, false); }},
        {R"({"conf_target": 6, "estimate_mode": "conservative", "replaceable": true})", 0, -8, NO_OUTPUT,
         [](const Funded& f) {
             EXPECT_EQ(f.cc.m_conf_target, 6u);
             EXPECT_EQ(f.cc.m_estimate_mode, FeeEstimateMode::CONSERVATIVE);
             EXPECT_EQ(f.cc.m_replaceable, true);
         }},
        {R"({"conf_target": 0})", 0, -8, "Invalid conf_target, must be between 1 and 1008"},
        // Positions on two outputs.
        {R"({"change_position": 3})", 2, -8, "changePosition out of bounds"},
        {R"({"changePosition": -2})", 2, -8, "changePosition out of bounds"},
        {R"({"subtract_fee_from_outputs": [0, 0]})", 2, -8, "Invalid parameter, duplicated position: 0"},
        {R"({"subtract_fee_from_outputs": [-1]})", 2, -8, "Invalid parameter, negative position: -1"},
        {R"({"subtract_fee_from_outputs": [2]})", 2, -8, "Invalid parameter, position too large: 2"},
        {R"({"subtract_fee_from_outputs": [5, 0, 0]})", 2, -8, "Invalid parameter, position too large: 5"},
        {R"({"subtractFeeFromOutputs": [0], "subtract_fee_from_outputs": [5]})", 2, -8,
         "Invalid parameter, position too large: 5"},
        {R"({"subtract_fee_from_outputs": ["0"]})", 2, -1, "JSON value is not an integer as expected"},
        // No coins yet.
        {"null", 1, -4, "Insufficient funds"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.options);
        const Funded f = Fund(r.options, r.outputs, r.override_min);
        EXPECT_EQ(f.out.code, r.code);
        EXPECT_EQ(f.out.message, r.message);
        // Rows without a check hold an empty function, and calling one would throw.
        if (r.check) r.check(f);
    }
    // None of the rows, the ones asking for locks or failing included, may leave an output locked.
    EXPECT_EQ(LockedCount(), 0u);
}

TEST_F(WalletFundOptions, FundsWithTheChosenChangeAndLocks)
{
    // The table above ends with insufficient funds on an empty wallet; from here on the funding
    // itself has to succeed. Each amount is 1 ZLN.
    FundWallet({100000000, 100000000, 100000000});
    const std::string change_a = ForeignAddress(0xa1), change_b = ForeignAddress(0xb2);

    // The snake_case change address wins; the change goes where it is asked.
    Funded f = Fund(R"({"changeAddress": ")" + change_a + R"(", "change_address": ")" + change_b +
                        R"(", "change_position": 2})",
                    2);
    // These are ASSERTs because the lines after them index the third output, which is there only
    // if funding succeeded and added change. The two recipients take positions 0 and 1.
    ASSERT_EQ(f.out.code, 0) << f.out.message;
    ASSERT_EQ(f.change_pos, 2);
    ASSERT_EQ(f.tx.vout.size(), 3u);
    EXPECT_EQ(f.tx.vout[2].scriptPubKey, GetScriptForDestination(DecodeDestination(change_b)));
    EXPECT_GT(f.fee, 0);
    EXPECT_FALSE(f.tx.vin.empty());
    for (const CTxIn& in : f.tx.vin) EXPECT_TRUE(in.scriptWitness.IsNull()); // not signed
    // Without a lock option the chosen inputs stay free, so the counts further down start from
    // zero.
    EXPECT_EQ(LockedCount(), 0u);

    // The snake_case lock flag wins too.
    f = Fund(R"({"lockUnspents": true, "lock_unspents": false})", 1);
    ASSERT_EQ(f.out.code, 0) << f.out.message;
    EXPECT_EQ(LockedCount(), 0u);
    f = Fund(R"({"lock_unspents": true, "subtract_fee_from_outputs": [0]})", 1);
    ASSERT_EQ(f.out.code, 0) << f.out.message;
    // Equal to the number of inputs only because nothing was locked before this call.
    EXPECT_EQ(LockedCount(), f.tx.vin.size());
    // The fee came out of the recipient's 0.1 ZLN (the change may stand before it).
    ASSERT_NE(f.change_pos, -1);
    // With change at position 0 the recipient has moved to 1; otherwise it is still at 0. A fee of
    // 1000, for example, would leave the recipient 9999000, and the two must add up to the full
    // 10000000.
    EXPECT_EQ(f.tx.vout[f.change_pos == 0 ? 1 : 0].nValue + f.fee, 10000000);

    // An explicit rate below the wallet's minimum fails unless the rate is forced.
    f = Fund(R"({"fee_rate": 0.5})", 1);
    // The options parse, since 0.5 zelnits per vB is a valid 500 per 1,000 vB. The refusal comes
    // from the funding step, hence -4 and not -8.
    EXPECT_EQ(f.out.code, -4);
    // rfind with position 0 can match only at the start, so this is a prefix test and the end of
    // the message is not compared.
    EXPECT_EQ(f.out.message.rfind("Fee rate (0.500 zelnit/vB) is lower than the minimum fee rate setting", 0), 0u)
        << f.out.message;
    // The inputs locked by the earlier call are still locked, so this funding needs other coins of
    // the wallet.
    f = Fund(R"({"fee_rate": 0.5})", 1, /*override_min_fee=*/true);
    EXPECT_EQ(f.out.code, 0) << f.out.message;
}

class WalletFundOptionsPqrInactive : public WalletFundOptions
{
protected:
    // "pqr" activates by height alone; this chain never reaches the height.
    WalletFundOptionsPqrInactive() : WalletFundOptions({{"-vbparams", "pqr:0:9999999999:100000"}}) {}
};

TEST_F(WalletFundOptionsPqrInactive, PostQuantumChangeAndOutputsAreRefused)
{
    // If the deployment were active, the refusals below would fail for a reason that has nothing
    // to do with the gate.
    ASSERT_FALSE(m_chain->isDeploymentActive(Consensus::DEPLOYMENT_PQR));
    // With coins in the wallet, a refusal cannot be mistaken for a lack of funds.
    FundWallet({100000000});
    const std::string gate = "Post-quantum addresses are not available before PQR activation";
    // Both addresses are built from a fixed 256-bit program with no key behind it, because the
    // refusal depends on the address type alone.
    const std::string mldsa = EncodeDestination(WitnessV2MLDSA(uint256::ONE));
    const std::string slhdsa = EncodeDestination(WitnessV3SLHDSA(uint256::ONE));
    for (const std::string& pq : {mldsa, slhdsa}) {
        Funded f = Fund(R"({"change_address": ")" + pq + "\"}", 1);
        EXPECT_EQ(f.out.code, -8) << pq;
        EXPECT_EQ(f.out.message, gate);
    }
    Funded f;
    // The gate covers recipients as well as change. Fund only builds outputs to ordinary
    // addresses, so the transaction is put together here and FundTransaction is called directly,
    // with null options.
    f.tx.vout.emplace_back(10000000, GetScriptForDestination(WitnessV3SLHDSA(uint256::ONE)));
    EXPECT_THROW(FundTransaction(*m_wallet, f.tx, f.fee, f.change_pos, NullUniValue, f.cc, false), UniValue);
    // The refusal comes before any input is added to the transaction.
    EXPECT_EQ(f.tx.vin.size(), 0u);
    // Ordinary outputs and change are funded as before.
    f = Fund(R"({"change_address": ")" + ForeignAddress(0xa1) + "\"}", 1);
    EXPECT_EQ(f.out.code, 0) << f.out.message;
    EXPECT_EQ(LockedCount(), 0u);
}

} // namespace
} // namespace test
