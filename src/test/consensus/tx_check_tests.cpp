// The context-free transaction rules and the validation-state record.
#include <consensus/amount.h>
#include <consensus/tx_check.h>
#include <consensus/validation.h>
#include <primitives/transaction.h>
#include <version.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds hand-built transactions to CheckTransaction and compares the reject reasons, then drives
// validation states through their valid, invalid and error modes. Small builders produce a mutable
// transaction, Check converts it and reduces the outcome to a string, and the table test pairs
// transactions with expected strings. No coins view or chain takes part, so the prevouts are
// invented ids that need only be equal or different. The second test works on state objects
// directly and depends on the order of its calls, because earlier calls decide what later ones may
// change.
uint256 Hash(unsigned char b)
{
    uint256 h;
    h.begin()[0] = b;
    return h;
}

CMutableTransaction Spend(std::vector<COutPoint> prevouts, std::vector<CAmount> values)
{
    CMutableTransaction tx;
    for (const COutPoint& p : prevouts) tx.vin.emplace_back(p);
    for (CAmount v : values) tx.vout.emplace_back(v, CScript() << OP_1);
    return tx;
}

CMutableTransaction Coinbase(size_t script_size)
{
    // One input with a default prevout is what makes this a coinbase. The size then varies only
    // the scriptSig length, which must lie between 2 and 100 bytes.
    CMutableTransaction tx = Spend({COutPoint()}, {50 * COIN});
    tx.vin[0].scriptSig = CScript();
    tx.vin[0].scriptSig.resize(script_size);
    return tx;
}

/** The reject reason, or "" when the transaction passes. */
std::string Check(const CMutableTransaction& mtx)
{
    TxValidationState state;
    const bool ok = CheckTransaction(CTransaction(mtx), state);
    // Return value and state must agree, so a failure that did not record itself would show here.
    EXPECT_EQ(ok, state.IsValid());
    if (ok) return "";
    EXPECT_EQ(state.GetResult(), TxValidationResult::TX_CONSENSUS);
    EXPECT_TRUE(state.GetDebugMessage().empty());
    return state.GetRejectReason();
}

/** A one-input, one-output transaction whose basic encoding is exactly size bytes. */
CMutableTransaction OfBasicSize(size_t size, size_t witness_bytes = 0)
{
    CMutableTransaction tx = Spend({COutPoint(Hash(1), 0)}, {1});
    tx.vout[0].scriptPubKey = CScript();
    // For 1,000,000 bytes the first guess ends 4 bytes too long, because the prefix takes 5 bytes
    // instead of the 1 measured here; the loop then drops four script bytes. The size must be at
    // least that of the empty form, or the unsigned subtraction wraps.
    const size_t empty = SerializedSize(CTransaction(tx), PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
    // The script length prefix grows from 1 to 5 bytes on the way.
    size_t script = size - empty;
    tx.vout[0].scriptPubKey.resize(script);
    while (SerializedSize(CTransaction(tx), PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS) > size) {
        tx.vout[0].scriptPubKey.resize(--script);
    }
    // Added after the length is settled, since the measured encoding leaves the witness out.
    if (witness_bytes) tx.vin[0].scriptWitness.stack = {std::vector<unsigned char>(witness_bytes, 0x01)};
    EXPECT_EQ(SerializedSize(CTransaction(tx), PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS), size);
    return tx;
}

TEST(CheckTransaction, RuleTable)
{
    const COutPoint a(Hash(1), 0), a1(Hash(1), 1), b(Hash(2), 0);
    // Several rows fix the order of the checks too. Outputs are judged one by one with a running
    // total, so {MAX_MONEY, 1, -1} stops at the second output, before the negative one is seen.
    // Two null inputs report a duplicate, because that check comes before the one for null
    // prevouts.
    const struct {
        const char* name;
        CMutableTransaction tx;
        std::string reason;
    } cases[] = {
        {"plain spend", Spend({a, b}, {1, 2}), ""},
        {"no inputs or outputs", Spend({}, {}), "bad-txns-vin-empty"},
        {"no inputs", Spend({}, {1}), "bad-txns-vin-empty"},
        {"no outputs", Spend({a}, {}), "bad-txns-vout-empty"},
        {"zero value", Spend({a}, {0}), ""},
        {"MAX_MONEY", Spend({a}, {MAX_MONEY}), ""},
        {"above MAX_MONEY", Spend({a}, {MAX_MONEY + 1}), "bad-txns-vout-toolarge"},
        {"total above", Spend({a}, {MAX_MONEY, 1}), "bad-txns-txouttotal-toolarge"},
        {"negative", Spend({a}, {5, -1}), "bad-txns-vout-negative"},
        {"total first, then negative", Spend({a}, {MAX_MONEY, 1, -1}), "bad-txns-txouttotal-toolarge"},
        {"negative first, then too large", Spend({a}, {-1, MAX_MONEY + 1}), "bad-txns-vout-negative"},
        {"duplicate input", Spend({a, b, a}, {1}), "bad-txns-inputs-duplicate"},
        {"same hash, other index", Spend({a, a1}, {1}), ""},
        {"same index, other hash", Spend({a, b}, {1}), ""},
        {"two null inputs", Spend({COutPoint(), COutPoint()}, {1}), "bad-txns-inputs-duplicate"},
        {"null among normal", Spend({a, COutPoint()}, {1}), "bad-txns-prevout-null"},
        {"null first", Spend({COutPoint(), a}, {1}), "bad-txns-prevout-null"},
        {"coinbase 1 byte", Coinbase(1), "bad-cb-length"},
        {"coinbase 2 bytes", Coinbase(2), ""},
        {"coinbase 100 bytes", Coinbase(100), ""},
        {"coinbase 101 bytes", Coinbase(101), "bad-cb-length"},
        {"exactly 1,000,000 bytes", OfBasicSize(1'000'000), ""},
        {"1,000,001 bytes", OfBasicSize(1'000'001), "bad-txns-oversize"},
        {"witness does not count", OfBasicSize(1'000'000, 2'000'000), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Check(c.tx), c.reason) << c.name;
}

TEST(ValidationState, ModesAndText)
{
    TxValidationState state;
    EXPECT_TRUE(state.IsValid());
    EXPECT_EQ(state.GetResult(), TxValidationResult::TX_RESULT_UNSET);
    EXPECT_EQ(state.ToString(), "Valid");

    EXPECT_FALSE(state.Invalid(TxValidationResult::TX_MISSING_INPUTS, "bad-txns-inputs-missingorspent"));
    EXPECT_TRUE(state.IsInvalid());
    EXPECT_EQ(state.ToString(), "bad-txns-inputs-missingorspent");
    // On a state that is invalid but not in error, a later call replaces result, reason and debug
    // message.
    EXPECT_FALSE(state.Invalid(TxValidationResult::TX_CONSENSUS, "high-s", "input 3"));
    EXPECT_EQ(state.ToString(), "high-s, input 3");
    // The number matters where results are printed as integers, as in the input checks' expected
    // strings.
    EXPECT_EQ(static_cast<int>(state.GetResult()), 1);

    // An error keeps its mode; its reason is taken only from a valid state.
    BlockValidationState block;
    EXPECT_FALSE(block.Error("disk full"));
    EXPECT_TRUE(block.IsError());
    EXPECT_EQ(block.GetRejectReason(), "disk full");
    EXPECT_FALSE(block.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-txnmrklroot"));
    EXPECT_TRUE(block.IsError());
    EXPECT_EQ(block.GetRejectReason(), "bad-txnmrklroot");
    EXPECT_FALSE(block.Error("later"));
    EXPECT_EQ(block.GetRejectReason(), "bad-txnmrklroot");
    EXPECT_EQ(block.GetResult(), BlockValidationResult::BLOCK_MUTATED);

    const BlockValidationState copy = block;
    EXPECT_TRUE(copy.IsError());
    EXPECT_EQ(copy.ToString(), "bad-txnmrklroot");
}

} // namespace
