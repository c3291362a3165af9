/*
 * Pins the fixed texts that the error, fee and option helpers return, along with the rule for when
 * a transaction signals replacement. Tables are walked by index where the enum's numbers matter,
 * so a changed wording and a moved enumerator both show up. The fee mode parser is given an output
 * preset to a value that none of the accepted names yields, which reveals whether it was written.
 */
#include <consensus/amount.h>
#include <util/error.h>
#include <util/fees.h>
#include <util/rbf.h>
#include <util/translation.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

TEST(TransactionErrorTest, EveryValueHasItsFixedUntranslatedMessage)
{
    // Rows stand in numeric order from 0, so SIGNER_FAILED in the twelfth row must have the value
    // 11. An enumerator inserted in the middle shifts the later ones and fails the index check.
    const std::vector<std::pair<TransactionError, std::string>> table{
        {TransactionError::NONE, "No error"},
        {TransactionError::INPUTS_MISSING_OR_SPENT, "Inputs missing or spent"},
        {TransactionError::ALREADY_IN_BLOCK_CHAIN, "Transaction already in block chain"},
        {TransactionError::PEER_TO_PEER_DISABLED, "Peer-to-peer functionality missing or disabled"},
        {TransactionError::REJECTED_BY_MEMPOOL, "Transaction rejected by AcceptToMemoryPool"},
        {TransactionError::MEMPOOL_FAILURE, "AcceptToMemoryPool failed"},
        {TransactionError::PSBT_MALFORMED, "PSBT is not well-formed"},
        {TransactionError::PSBTS_INCOMPATIBLE, "PSBTs not compatible (different transactions)"},
        {TransactionError::SIGHASH_DIFFERS, "Specified sighash value does not match value stored in PSBT"},
        {TransactionError::FEE_ABOVE_MAXIMUM, "Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)"},
        {TransactionError::SIGNER_NOT_FOUND, "External signer not found"},
        {TransactionError::SIGNER_FAILED, "External signer failed to sign"},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(table[i].first), i);
        EXPECT_EQ(TransactionErrorString(table[i].first), Untranslated(table[i].second));
    }
}

TEST(TransactionErrorTest, OptionMessagesPlaceTheirDashes)
{
    // The first two helpers take the bare option name and add the dash themselves. AmountHighWarn
    // repeats its argument unchanged, so its caller supplies the dash.
    EXPECT_EQ(ResolveErrMsg("bind", "foo"), Untranslated("Cannot resolve -bind address: 'foo'"));
    EXPECT_EQ(AmountErrMsg("paytxfee", "1x"), Untranslated("Invalid amount for -paytxfee=<amount>: '1x'"));
    EXPECT_EQ(AmountHighWarn("-maxtxfee"), Untranslated("-maxtxfee is set very high!"));
}

TEST(FeeReasonTest, TextsAndUnknown)
{
    // The position in the list is the enumerator's number. Nine texts cover 0 to 8, so 9 and -1
    // below are the nearest values outside on either side.
    const std::vector<std::string> texts{
        "None", "Half Target 60% Threshold", "Target 85% Threshold", "Double Target 95% Threshold",
        "Conservative Double Target longer horizon", "Mempool Min Fee", "PayTxFee set", "Fallback fee",
        "Minimum Required Fee"};
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(StringForFeeReason(static_cast<FeeReason>(i)), texts[i]);
    }
    EXPECT_EQ(StringForFeeReason(static_cast<FeeReason>(9)), "Unknown");
    EXPECT_EQ(StringForFeeReason(static_cast<FeeReason>(-1)), "Unknown");
}

TEST(FeeModeTest, NamesListAndErrorText)
{
    // The separator goes between the bare names only, not after the last; the error text further
    // down puts each name in quotes.
    EXPECT_EQ(FeeModes(", "), "unset, economical, conservative");
    EXPECT_EQ(FeeModes("\n"), "unset\neconomical\nconservative");
    EXPECT_EQ(InvalidEstimateModeErrorMessage(),
              "Invalid estimate_mode parameter, must be one of: \"unset\", \"economical\", \"conservative\"");
    // The unit tags are not estimation modes and have no names.
    EXPECT_EQ(FeeModeMap().size(), 3u);
    EXPECT_EQ(static_cast<int>(FeeEstimateMode::ZLN_KVB), 3);
    EXPECT_EQ(static_cast<int>(FeeEstimateMode::ZELNIT_VB), 4);
    EXPECT_EQ(CURRENCY_UNIT, "ZLN");
    EXPECT_EQ(CURRENCY_ATOM, "zelnit");
}

TEST(FeeModeTest, ParsingIgnoresAsciiCaseOnly)
{
    const std::vector<std::pair<std::string, FeeEstimateMode>> accepted{
        {"economical", FeeEstimateMode::ECONOMICAL}, {"ECONOMICAL", FeeEstimateMode::ECONOMICAL},
        {"Economical", FeeEstimateMode::ECONOMICAL}, {"unset", FeeEstimateMode::UNSET},
        {"cOnSeRvAtIvE", FeeEstimateMode::CONSERVATIVE}};
    for (const auto& [text, mode] : accepted) {
        // Preset to a unit tag, which is not in the table, so a parser that returned true without
        // writing would be caught.
        FeeEstimateMode out = FeeEstimateMode::ZELNIT_VB;
        EXPECT_TRUE(FeeModeFromString(text, out)) << text;
        EXPECT_EQ(out, mode) << text;
    }
    // A shortened name, nothing, a unit tag, a trailing blank and a non-ASCII first letter are all
    // refused, and the output keeps its preset. The last literal is split because "c" is a hex
    // digit and would otherwise be read as part of the escape before it.
    for (const std::string text : {"economic", "", "zln_kvb", "economical ", "\xc3\xa9" "conomical"}) {
        FeeEstimateMode out = FeeEstimateMode::ZELNIT_VB;
        EXPECT_FALSE(FeeModeFromString(text, out)) << text;
        EXPECT_EQ(out, FeeEstimateMode::ZELNIT_VB) << text;
    }
}

namespace {
// SignalsOptInRBF accepts these types by their shape, so the member names vin and nSequence must
// match what it reads.
struct FakeInput { uint32_t nSequence; };
struct FakeTx { std::vector<FakeInput> vin; };
} // namespace

TEST(OptInReplacementTest, AnyInputAtOrBelowTheThresholdSignals)
{
    // The threshold 0xfffffffd is included: 0xfffffffe does not signal, 0xfffffffd does. One such
    // input is enough wherever it stands, and a transaction without inputs does not signal.
    const struct { std::vector<uint32_t> sequences; bool signals; } cases[] = {
        {{}, false},
        {{0xffffffff}, false},
        {{0xfffffffe, 0xffffffff}, false},
        {{0xfffffffd}, true},
        {{0xffffffff, 0xfffffffe, 0xfffffffd}, true},
        {{0xffffffff, 0}, true},
        {{0x7fffffff}, true},
    };
    for (const auto& c : cases) {
        FakeTx tx;
        for (uint32_t seq : c.sequences) tx.vin.push_back({seq});
        EXPECT_EQ(SignalsOptInRBF(tx), c.signals) << c.sequences.size();
    }
}
