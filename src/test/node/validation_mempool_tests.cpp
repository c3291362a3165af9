// Single-transaction acceptance: every refusal before the scripts, the
// replacement rules, the script stages, the stem pool, test-only attempts and
// what acceptance leaves in the pool and the coins cache.
#include <consensus/consensus.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <policy/policy.h>
#include <policy/rbf.h>
#include <policy/settings.h>
#include <pubkey.h>
#include <script/script.h>
#include <script/verify_flags.h>
#include <script/verify_script.h>
#include <util/moneystr.h>
#include <util/rbf.h>
#include <util/time.h>
#include <validation.h>

#include <test/node/pool_accept_setup.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace test {
namespace {

using Result = MempoolAcceptResult::ResultType;
using Args = std::vector<std::pair<std::string, std::string>>;

// In the base units that CAmount counts. It has to clear the relay floor for an ordinary one-input
// spend, so that a test fails only for the reason it sets up; multiples such as 10 * FEE serve as
// clearly better-paying replacements.
constexpr CAmount FEE = 20'000;
// Given as an input sequence, this makes a transaction replaceable. SEQUENCE_FINAL - 1, used in
// other tests, does not signal but still lets the lock time count.
constexpr uint32_t SIGNALS = MAX_ZLP125_RBF_SEQUENCE;

// The bytes become the script itself, with no push opcode in front. Streaming the same vector into
// a CScript would add one and change both size and meaning.
CScript Bytes(size_t size, unsigned char value)
{
    const std::vector<unsigned char> bytes(size, value);
    return CScript(bytes.begin(), bytes.end());
}

// Only the hash goes into the output. A spender has to push the serialized redeem script as the
// last item of the scriptSig, as the script-failure test does.
CScript P2SH(const CScript& redeem)
{
    const uint160 hash = Hash160(redeem);
    return CScript() << OP_HASH160 << std::vector<unsigned char>(hash.begin(), hash.end()) << OP_EQUAL;
}

// Witness version 0 with the single SHA-256 of the script, not the Hash160 used for P2SH. The
// vector is sized first because Finalize writes its 32 bytes straight into it.
CScript P2WSH(const CScript& witness_script)
{
    std::vector<unsigned char> program(CSHA256::OUTPUT_SIZE);
    CSHA256().Write(witness_script.data(), witness_script.size()).Finalize(program.data());
    return CScript() << OP_0 << program;
}

std::vector<unsigned char> PubKeyBytes(const CPubKey& key)
{
    return std::vector<unsigned char>(key.begin(), key.end());
}

// A set drops the order of eviction, so expectations can name the transactions without relying on
// how the pool lists them.
std::set<uint256> Txids(const std::list<CTransactionRef>& txs)
{
    std::set<uint256> out;
    for (const CTransactionRef& tx : txs) out.insert(tx->GetHash());
    return out;
}

class MempoolAcceptTest : public PoolAcceptTest
{
protected:
    /** Confirms a spend of a fresh coin into one output with script and returns
     *  that output. */
    Spendable ConfirmedOutput(const CScript& script, CAmount value = 10 * COIN)
    {
        // The output goes in through a block because the pool would refuse many of the scripts
        // used here as non-standard. The coin must be worth at least value; the rest becomes the
        // fee.
        const CMutableTransaction tx = Pay({NextCoin()}, {CTxOut(value, script)});
        ConnectOrFail(BuildBlock({tx}));
        // The kind is a placeholder, not derived from script. Callers either fill in scriptSig and
        // witness by hand or overwrite the kind before signing.
        return Spendable{COutPoint(tx.GetHash(), 0), tx.vout[0], SpendKind::ANYONE_CAN_SPEND};
    }

    /** A spend of spent (scripts left empty) into one output of value. */
    static CMutableTransaction Unsigned(const Spendable& spent, CAmount value, const CScript& script)
    {
        return MakeSpend({spent}, {CTxOut(value, script)});
    }

    int TipHeight() { return Tip()->nHeight; }

    /** A signed spend of spent paying fee, with every input's sequence, padded to
     *  exactly vsize virtual bytes with outputs and a null-data output. */
    CMutableTransaction PayOfVSize(const Spendable& spent, int64_t vsize, CAmount fee,
                                   uint32_t sequence = CTxIn::SEQUENCE_FINAL)
    {
        // Works by trial: build, sign, measure, then correct. Whole outputs make the coarse steps
        // and the null-data payload the fine ones. If 500 bytes are lacking, 500 / 31 = 16 outputs
        // add 496, and the next round raises the payload from 10 to 14 for the last 4.
        size_t outputs = 1;
        int64_t data = 10;
        CMutableTransaction tx;
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::vector<CTxOut> outs;
            const CAmount each = (spent.txout.nValue - fee) / static_cast<CAmount>(outputs);
            for (size_t n = 0; n < outputs; ++n) outs.push_back(PayTo(each));
            // Integer division drops a remainder, which would otherwise raise the fee. With 100 to
            // share among 3 outputs each gets 33 and the first 34, so the fee stays exact.
            outs[0].nValue += spent.txout.nValue - fee - each * static_cast<CAmount>(outputs);
            outs.emplace_back(0, CScript() << OP_RETURN << std::vector<unsigned char>(static_cast<size_t>(data), 7));
            tx = Pay({spent}, outs, sequence);
            // Positive when the transaction is still too small, negative when it is too large.
            const int64_t missing = vsize - VSize(tx);
            if (missing == 0) return tx;
            // Up to 75 bytes a push needs a single length byte, so within this range one payload
            // byte changes the size by exactly one. Beyond it the prefix would grow and the step
            // would miss.
            if (data + missing >= 1 && data + missing <= 75) {
                data += missing;
            } else if (missing > 0) {
                // An output to the key hash takes 31 bytes.
                outputs += std::max<size_t>(1, static_cast<size_t>(missing / 31));
            } else if (outputs > 1) {
                // At least one output goes, so the loop makes progress, and at least one stays,
                // because the remainder is added to outs[0]. An excess of 70 removes 70 / 31 = 2
                // if enough outputs are there.
                outputs -= std::clamp<size_t>(static_cast<size_t>(-missing / 31), 1, outputs - 1);
            } else {
                // One output is left and the payload cannot absorb the excess, so the requested
                // size is below what this layout can reach.
                break;
            }
        }
        // This records a failure without stopping the caller, which goes on with the last attempt
        // although its size is wrong. Later failures in the same test may only follow from this
        // one.
        ADD_FAILURE() << "no spend of " << vsize << " virtual bytes";
        return tx;
    }
};

// Several cases edit a transaction after it was signed and leave the signature stale. That does
// not disturb them, because the expected refusal comes before any script runs.
TEST_F(MempoolAcceptTest, EveryRefusalBeforeTheScripts)
{
    struct Case {
        const char* name;
        // Builders run one at a time in the loop below, not when the table is filled. Some accept
        // transactions, connect blocks or force a setting, and these effects must come right
        // before their own submission.
        std::function<CMutableTransaction()> build;
        TxValidationResult kind;
        std::string reason;
        std::string debug;
    };
    const CScript p2wpkh = m_keys.ScriptFor(SpendKind::P2WPKH);
    std::vector<Case> cases = {
        {"no outputs", [&] { auto tx = PayFee({NextCoin()}, FEE); tx.vout.clear(); return tx; },
         TxValidationResult::TX_CONSENSUS, "bad-txns-vout-empty", ""},
        {"coinbase", [&] { return CMutableTransaction(*BuildBlock({}).vTransactions[0]); },
         TxValidationResult::TX_CONSENSUS, "coinbase", ""},
        {"version", [&] { auto tx = PayFee({NextCoin()}, FEE); tx.nVersion = 3; return tx; },
         TxValidationResult::TX_NOT_STANDARD, "version", ""},
        {"weight", [&] { auto tx = PayFee({NextCoin()}, FEE); tx.vout.emplace_back(0, Bytes(100'001, OP_RETURN)); return tx; },
         TxValidationResult::TX_NOT_STANDARD, "tx-size", ""},
        {"scriptsig size", [&] {
             auto tx = PayFee({NextCoin()}, FEE);
             // A push of more than 255 bytes carries three bytes in front: the opcode and a
             // two-byte length. The script is therefore MAX - 2 + 3 = MAX + 1 bytes, one over the
             // limit, while still being push-only.
             tx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(MAX_STANDARD_SCRIPTSIG_SIZE - 2, 1);
             return tx;
         },
         TxValidationResult::TX_NOT_STANDARD, "scriptsig-size", ""},
        {"scriptsig not push-only", [&] { auto tx = PayFee({NextCoin()}, FEE); tx.vin[0].scriptSig = CScript() << OP_NOP; return tx; },
         TxValidationResult::TX_NOT_STANDARD, "scriptsig-not-pushonly", ""},
        {"output script", [&] { auto tx = PayFee({NextCoin()}, FEE); tx.vout[0].scriptPubKey = CScript() << OP_1; return tx; },
         TxValidationResult::TX_NOT_STANDARD, "scriptpubkey", ""},
        {"dust", [&] { auto tx = PayFee({NextCoin()}, FEE); tx.vout.emplace_back(1, p2wpkh); return tx; },
         TxValidationResult::TX_NOT_STANDARD, "dust", ""},
        {"two null-data outputs", [&] {
             // The outputs are bare OP_RETURN scripts of value zero; it is having two of them that
             // is refused.
             auto tx = PayFee({NextCoin()}, FEE);
             tx.vout.emplace_back(0, CScript() << OP_RETURN);
             tx.vout.emplace_back(0, CScript() << OP_RETURN);
             return tx;
         },
         TxValidationResult::TX_NOT_STANDARD, "multi-op-return", ""},
        {"81 bytes without witness", [&] {
             // Input 41, output 8 + 1 + 21, counts and fields 10.
             auto tx = Pay({NextCoin()}, {CTxOut(0, CScript() << OP_RETURN << std::vector<unsigned char>(19, 7))});
             // Guards the case itself: the 21 script bytes are OP_RETURN, one length byte and 19
             // of data. One more data byte gives 82, which BoundariesOfTheCheapChecks expects to
             // be accepted.
             EXPECT_EQ(SerializedSize(tx, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS), 81u);
             return tx;
         },
         TxValidationResult::TX_NOT_STANDARD, "tx-size-small", ""},
        {"lock time at the next block's height", [&] {
             // A height lock must lie below the height of the block that includes the transaction,
             // so a lock equal to the next height is one too high. The non-final sequence is
             // needed, since final sequences on all inputs would switch the lock off.
             return Pay({NextCoin()}, {PayTo(COIN)}, CTxIn::SEQUENCE_FINAL - 1, TipHeight() + 1);
         },
         TxValidationResult::TX_PREMATURE_SPEND, "non-final", ""},
        {"same transaction", [&] { auto tx = PayFee({NextCoin()}, FEE); AcceptOrFail(tx); return tx; },
         TxValidationResult::TX_CONFLICT, "txn-already-in-mempool", ""},
        {"same transaction, other witness", [&] {
             auto tx = PayFee({NextCoin()}, FEE);
             AcceptOrFail(tx);
             // Flipping a bit in the first witness item changes the witness hash but not the txid,
             // which does not cover witnesses. The broken signature goes unnoticed because the
             // duplicate is found first.
             tx.vin[0].scriptWitness.stack[0].back() ^= 1;
             return tx;
         },
         TxValidationResult::TX_CONFLICT, "txn-same-nonwitness-data-in-mempool", ""},
        {"conflict that does not signal", [&] {
             const Spendable coin = NextCoin();
             // This sequence is one below final and does not signal replacement, so the tenfold
             // fee of the second spend cannot help it.
             AcceptOrFail(PayFee({coin}, FEE, CTxIn::SEQUENCE_FINAL - 1));
             return PayFee({coin}, 10 * FEE);
         },
         TxValidationResult::TX_MEMPOOL_POLICY, "txn-mempool-conflict", ""},
        {"unknown input", [&] {
             Spendable made_up = NextCoin();
             // Amount and script stay those of a real coin, so signing still works, but the
             // outpoint now names an index at which no coin exists.
             made_up.outpoint.n = 7;
             return PayFee({made_up}, FEE);
         },
         TxValidationResult::TX_MISSING_INPUTS, "bad-txns-inputs-missingorspent", ""},
        {"confirmed already", [&] {
             auto tx = PayFee({NextCoin()}, FEE);
             // After this block the input is spent, as it would be for a double spend, yet the
             // expected reason is a different one from the unknown input above: the transaction's
             // own outputs now exist in the chain.
             ConnectOrFail(BuildBlock({tx}));
             return tx;
         },
         TxValidationResult::TX_CONFLICT, "txn-already-known", ""},
        {"outputs above the inputs", [&] {
             const Spendable coin = NextCoin();
             // One unit more than the coin holds, the smallest amount that makes the fee negative.
             return Pay({coin}, {PayTo(coin.txout.nValue + 1)});
         },
         TxValidationResult::TX_CONSENSUS, "bad-txns-in-belowout", ""},
        {"relative lock time", [&] { return PayFee({NextCoin()}, FEE, /*sequence=*/1000); },
         TxValidationResult::TX_PREMATURE_SPEND, "non-ZLP68-final", ""},
        {"input of a non-standard output", [&] {
             // The coin has to come from a block, since the pool refuses a bare OP_1 output, as
             // the output script case shows. Anyone can spend it without a signature, so only the
             // form of the spent output is at issue.
             return Unsigned(ConfirmedOutput(CScript() << OP_1), COIN, p2wpkh);
         },
         TxValidationResult::TX_INPUTS_NOT_STANDARD, "bad-txns-nonstandard-inputs", ""},
        {"witness item over 80 bytes", [&] {
             // The script drops its argument and leaves true, so an argument of 81 bytes is valid
             // by consensus and only its length is objectionable. The boundary test repeats this
             // with 80 bytes and expects acceptance.
             const CScript witness_script = CScript() << OP_DROP << OP_1;
             auto tx = Unsigned(ConfirmedOutput(P2WSH(witness_script)), COIN, p2wpkh);
             tx.vin[0].scriptWitness.stack = {std::vector<unsigned char>(81, 1),
                                              std::vector<unsigned char>(witness_script.begin(), witness_script.end())};
             return tx;
         },
         TxValidationResult::TX_WITNESS_MUTATED, "bad-witness-nonstandard", ""},
        {"signature operations", [&] {
             // Each bare multisig output counts 20 operations at 4 each, the
             // witness key-hash input one.
             const CScript multisig = CScript() << OP_1 << PubKeyBytes(m_keys.Key().GetPubKey()) << OP_1 << OP_CHECKMULTISIG;
             // 201 outputs at 20 * 4 = 80 make 16,080, and the input adds one: 16,081, the figure
             // expected in the debug text.
             return Pay({NextCoin()}, std::vector<CTxOut>(201, CTxOut(10'000, multisig)));
         },
         TxValidationResult::TX_NOT_STANDARD, "bad-txns-too-many-sigops", "16081"},
        {"below the relay fee", [&] { return PayFee({NextCoin()}, 1000); },
         TxValidationResult::TX_MEMPOOL_POLICY, "min relay fee not met", ""},
        {"chain beyond the ancestor limit", [&] {
             const CTransactionRef parent = AcceptOrFail(PayFee({NextCoin()}, FEE));
             const CTransactionRef child = AcceptOrFail(PayFee({OutputOf(*parent, 0, SpendKind::P2WPKH)}, FEE));
             // The count includes the new transaction: parent, child and this one make three
             // against a limit of two. The limit is forced globally, so the loop sets it back
             // after each case.
             gArgs.ForceSetArg("-limitancestorcount", "2");
             return PayFee({OutputOf(*child, 0, SpendKind::P2WPKH)}, FEE);
         },
         TxValidationResult::TX_MEMPOOL_POLICY, "too-long-mempool-chain", ""},
        {"spends what it replaces", [&] {
             const Spendable coin = NextCoin();
             const CTransactionRef replaced = AcceptOrFail(Pay({coin}, {PayTo(COIN), PayTo(COIN)}, SIGNALS));
             const CTransactionRef child = AcceptOrFail(PayFee({OutputOf(*replaced, 0, SpendKind::P2WPKH)}, FEE));
             // Spending coin again conflicts with the replaced transaction, whose eviction would
             // take the child along. The second input spends that child, so the replacement would
             // destroy its own input.
             return PayFee({coin, OutputOf(*child, 0, SpendKind::P2WPKH)}, 100 * FEE);
         },
         TxValidationResult::TX_CONSENSUS, "bad-txns-spends-conflicting-tx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CMutableTransaction tx = c.build();
        // Read after the build, because some builders put transactions into the pool themselves.
        // Earlier cases also leave theirs behind, so the size is compared with this value and not
        // with zero.
        const unsigned int size_before = m_mempool->size();
        const MempoolAcceptResult result = Accept(tx);
        ExpectRejected(result, c.kind, c.reason, c.debug);
        EXPECT_EQ(m_mempool->size(), size_before);
        // Undoes what the ancestor-limit case forces, so the cases after it run with a limit of 25
        // again.
        gArgs.ForceSetArg("-limitancestorcount", "25");
    }
}

// The accepting side of several refusals above, one step inside each limit, so that a limit which
// moves in either direction is noticed.
TEST_F(MempoolAcceptTest, BoundariesOfTheCheapChecks)
{
    // 82 bytes without the witness pass the size rule.
    const CMutableTransaction small = Pay({NextCoin()}, {CTxOut(0, CScript() << OP_RETURN << std::vector<unsigned char>(20, 7))});
    ASSERT_EQ(SerializedSize(small, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS), 82u);
    AcceptOrFail(small);

    // A lock time at the tip's height is final for the next block.
    AcceptOrFail(Pay({NextCoin()}, {PayTo(COIN)}, CTxIn::SEQUENCE_FINAL - 1, TipHeight()));

    // The relay fee is the rate's fee for the virtual size, rounded up; one
    // zelnit less is refused with both figures.
    const Spendable coin = NextCoin();
    // Amounts take a fixed eight bytes, so a spend with zero fee has the size of the one that pays
    // the required fee. This breaks the circle of a fee that depends on the size.
    const int64_t vsize = VSize(PayFee({coin}, 0));
    const CAmount required = vsize * DEFAULT_MIN_RELAY_TX_FEE / 1000;
    ExpectRejected(Accept(PayFee({coin}, required - 1)), TxValidationResult::TX_MEMPOOL_POLICY,
                   "min relay fee not met", strprintf("%d < %d", required - 1, required));
    AcceptOrFail(PayFee({coin}, required));

    // An 80-byte witness item is standard.
    const CScript witness_script = CScript() << OP_DROP << OP_1;
    CMutableTransaction p2wsh = Unsigned(ConfirmedOutput(P2WSH(witness_script)), COIN, m_keys.ScriptFor(SpendKind::P2WPKH));
    p2wsh.vin[0].scriptWitness.stack = {std::vector<unsigned char>(80, 1),
                                        std::vector<unsigned char>(witness_script.begin(), witness_script.end())};
    AcceptOrFail(p2wsh);
}

TEST_F(MempoolAcceptTest, MempoolMinimumFeeAfterTrimming)
{
    const CTransactionRef evicted = AcceptOrFail(PayFee({NextCoin()}, 10 * FEE));
    {
        LOCK(m_mempool->cs_pool);
        // Trimming to zero evicts the only entry and raises the pool's minimum fee rate above what
        // that entry paid. The next spend pays the same fee for the same shape and therefore falls
        // short, although it clears the relay floor.
        m_mempool->TrimToSize(0);
    }
    ASSERT_EQ(m_mempool->size(), 0u);
    // A fresh coin makes this a new transaction, so neither a duplicate nor a conflict can be the
    // cause of the refusal.
    const MempoolAcceptResult result = Accept(PayFee({NextCoin()}, 10 * FEE));
    ExpectRejected(result, TxValidationResult::TX_MEMPOOL_POLICY, "mempool min fee not met");
    // Without the floors, the same transaction enters.
    EXPECT_EQ(Accept(PayFee({NextCoin()}, 10 * FEE), nullptr, /*bypass_limits=*/true).m_outcome, Result::ACCEPTED);
}

TEST_F(MempoolAcceptTest, ChainLimitExceptionForOneSmallChild)
{
    // The descendant count includes the transaction itself, so a limit of two leaves the parent
    // room for one child.
    ScopedArgs limits(Args{{"-limitdescendantcount", "2"}});
    struct Case {
        const char* name;
        int64_t vsize; // 0: an ordinary one-output spend
        bool grandchild;
        bool accepted;
    };
    const Case cases[] = {
        {"small child", 0, false, true},
        {"child of exactly the allowance", EXTRA_DESCENDANT_TX_SIZE_LIMIT, false, true},
        {"child one byte past the allowance", EXTRA_DESCENDANT_TX_SIZE_LIMIT + 1, false, false},
        {"grandchild: two in-pool ancestors", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent's descendant limit is reached by its first child.
        const CTransactionRef parent = AcceptOrFail(Pay({NextCoin()}, {PayTo(10 * COIN), PayTo(10 * COIN)}));
        const CTransactionRef first = AcceptOrFail(PayFee({OutputOf(*parent, 0, SpendKind::P2WPKH)}, FEE));
        // The ordinary cases spend the parent's second output and have one ancestor in the pool.
        // The grandchild spends the first child and has two, which the exception does not cover
        // however small it is.
        const Spendable spent = c.grandchild ? OutputOf(*first, 0, SpendKind::P2WPKH) : OutputOf(*parent, 1, SpendKind::P2WPKH);
        // The sized spends pay a fiftieth of a COIN instead of FEE. They are far larger, and too
        // low a fee would have them refused for the rate before the chain limit could decide.
        const CMutableTransaction tx = c.vsize ? PayOfVSize(spent, c.vsize, 2 * COIN / 100) : PayFee({spent}, FEE);
        const MempoolAcceptResult result = Accept(tx);
        if (c.accepted) {
            EXPECT_EQ(result.m_outcome, Result::ACCEPTED) << result.m_state.ToString();
        } else {
            ExpectRejected(result, TxValidationResult::TX_MEMPOOL_POLICY, "too-long-mempool-chain");
        }
    }
}

TEST_F(MempoolAcceptTest, ReplacingOneConflictFreesItsPlaceInTheChainLimits)
{
    // A chain of three (two in-pool ancestors, so no chain-limit exception) at
    // the descendant count limit and just under the size limit.
    ScopedArgs limits(Args{{"-limitdescendantcount", "3"}, {"-limitdescendantsize", "1"}});
    const CTransactionRef grandparent = AcceptOrFail(Pay({NextCoin()}, {PayTo(10 * COIN)}));
    const CTransactionRef parent = AcceptOrFail(Pay({OutputOf(*grandparent, 0, SpendKind::P2WPKH)}, {PayTo(4 * COIN), PayTo(4 * COIN)}));
    const Spendable out0 = OutputOf(*parent, 0, SpendKind::P2WPKH);
    const Spendable out1 = OutputOf(*parent, 1, SpendKind::P2WPKH);
    // Fills the third and last place of the chain. It has to signal, or the next step would be
    // refused as a plain conflict.
    AcceptOrFail(PayOfVSize(out0, 600, 100'000, SIGNALS));

    // Its replacement counts neither the one it replaces nor that one's size...
    const MempoolAcceptResult replaced = Accept(PayOfVSize(out0, 600, 300'000));
    EXPECT_EQ(replaced.m_outcome, Result::ACCEPTED) << replaced.m_state.ToString();
    // ...but a sibling without a conflict is one too many.
    ExpectRejected(Accept(PayOfVSize(out1, 200, 300'000)), TxValidationResult::TX_MEMPOOL_POLICY, "too-long-mempool-chain");
    // With the count to spare, the sibling's bytes are still too many.
    ScopedArgs count(Args{{"-limitdescendantcount", "4"}});
    // With four allowed, the count fits, but about 250 + 600 + 400 = 1,250 bytes exceed the 1,000.
    ExpectRejected(Accept(PayOfVSize(out1, 400, 300'000)), TxValidationResult::TX_MEMPOOL_POLICY, "too-long-mempool-chain");
}

class FeeEstimationAcceptTest : public MempoolAcceptTest
{
protected:
    // Set in the constructor because the test framework runs it before SetUp and the test body.
    FeeEstimationAcceptTest() { m_with_fee_estimator = true; }
};

TEST_F(FeeEstimationAcceptTest, OnlyWhatIsAcceptedOnARecentTipCounts)
{
    struct Case {
        const char* name;
        int64_t tip_age;
        bool bypass_limits;
        bool counted;
    };
    const Case cases[] = {
        {"tip as old as allowed", MAX_FEE_ESTIMATION_TIP_AGE, false, true},
        {"tip a second older", MAX_FEE_ESTIMATION_TIP_AGE + 1, false, false},
        {"recent tip, limits bypassed", 0, true, false},
    };
    // Pins the constant at three hours in seconds, so that changing it is a deliberate step.
    ASSERT_EQ(MAX_FEE_ESTIMATION_TIP_AGE, 10'800);
    // The estimator takes in only what enters at the height it saw last.
    std::vector<const CTxMemPoolEntry*> no_entries;
    // The empty entry list tells the estimator the tip's height and nothing else. Without this
    // call its last seen height would not match the entries and the counted case could fail as
    // well.
    m_fee_estimator->processBlock(static_cast<unsigned int>(Tip()->nHeight), no_entries);
    for (const Case& c : cases) {
        // The age of the tip is the distance between the clock and the tip's block time, so moving
        // the mock clock sets it without mining an old block.
        SetMockTime(Tip()->GetBlockTime() + c.tip_age);
        const CMutableTransaction tx = PayFee({NextCoin()}, FEE);
        const MempoolAcceptResult result = Accept(tx, nullptr, c.bypass_limits);
        // Acceptance is asserted first, so a false answer from the estimator below means that the
        // transaction was left out of the estimates, not that it was refused.
        ASSERT_EQ(result.m_outcome, Result::ACCEPTED) << c.name << ": " << result.m_state.ToString();
        // removeTx answers whether the estimator was tracking it.
        EXPECT_EQ(m_fee_estimator->removeTx(tx.GetHash(), /*inBlock=*/false), c.counted) << c.name;
    }
}

TEST_F(MempoolAcceptTest, ConflictsRefusedWhenReplacementIsNotAllowed)
{
    const Spendable coin = NextCoin();
    // The original signals, so under ordinary arguments the replacement below could go through.
    // Only the switched-off m_allow_replacement can cause the refusal.
    AcceptOrFail(PayFee({coin}, FEE, SIGNALS));
    LOCK(cs_main);
    std::vector<COutPoint> uncache;
    // PreChecks is called directly with hand-built arguments, because the setting under test is
    // one of them. cs_main is already held here and the pool lock follows just before the call;
    // keep that order.
    MemPoolAccept::ATMPArgs args{Params(), GetTime(), false, uncache, /*m_test_accept=*/true,
                                 /*m_allow_replacement=*/false};
    const CTransactionRef replacement = MakeTransactionRef(PayFee({coin}, 10 * FEE));
    MemPoolAccept::Workspace ws(replacement);
    MemPoolAccept accept(*m_mempool, Chainstate());
    LOCK(m_mempool->cs_pool);
    EXPECT_FALSE(accept.PreChecks(args, ws));
    EXPECT_EQ(ws.m_state.GetResult(), TxValidationResult::TX_MEMPOOL_POLICY);
    EXPECT_EQ(ws.m_state.GetRejectReason(), "zlp125-replacement-disallowed");
}

TEST_F(MempoolAcceptTest, ReplacementEvictsTheConflictsWithTheirDescendants)
{
    PoolEvents events;
    const Spendable coin = NextCoin();
    const CTransactionRef original = AcceptOrFail(PayFee({coin}, FEE, SIGNALS));
    const CTransactionRef child = AcceptOrFail(PayFee({OutputOf(*original, 0, SpendKind::P2WPKH)}, FEE));
    // Discards the events of the two setup transactions, so that the later TakeAdded shows only
    // the replacement.
    events.TakeAdded();

    // Half the coin is far more than the 2 * FEE paid by the two evicted transactions, so no fee
    // rule stands in the way.
    const CMutableTransaction replacement = PayFee({coin}, coin.txout.nValue / 2, SIGNALS);
    const MempoolAcceptResult result = Accept(replacement);
    ASSERT_EQ(result.m_outcome, Result::ACCEPTED) << result.m_state.ToString();
    ASSERT_TRUE(result.m_replaced_txs.has_value());
    // The child spends nothing that the replacement spends. It is listed because it cannot stay
    // once the output it depends on is gone.
    EXPECT_EQ(Txids(*result.m_replaced_txs), (std::set<uint256>{original->GetHash(), child->GetHash()}));
    EXPECT_EQ(result.m_base_fee, coin.txout.nValue / 2);
    EXPECT_EQ(PoolTxids(*m_mempool), std::set<uint256>{replacement.GetHash()});

    const auto removed = events.TakeRemoved();
    ASSERT_EQ(removed.size(), 2u);
    for (const auto& [txid, reason] : removed) EXPECT_EQ(reason, MemPoolRemovalReason::REPLACED);
    const auto added = events.TakeAdded();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].first, replacement.GetHash());
}

TEST_F(MempoolAcceptTest, ReplacementRules)
{
    // A replaceable parent does not make its non-signalling child replaceable.
    {
        const CTransactionRef parent = AcceptOrFail(Pay({NextCoin()}, {PayTo(COIN)}, SIGNALS));
        const Spendable out = OutputOf(*parent, 0, SpendKind::P2WPKH);
        AcceptOrFail(PayFee({out}, FEE, CTxIn::SEQUENCE_FINAL - 1));
        ExpectRejected(Accept(PayFee({out}, 10 * FEE)), TxValidationResult::TX_MEMPOOL_POLICY, "txn-mempool-conflict");
    }
    // The new fee rate must be strictly higher than each conflict's; then the
    // extra fee must pay for the replacement's own bytes at the increment.
    {
        const Spendable coin = NextCoin();
        const CMutableTransaction original = PayFee({coin}, FEE, SIGNALS);
        AcceptOrFail(original);
        CMutableTransaction same_rate = PayFee({coin}, FEE, SIGNALS);
        // A different lock time gives a different txid at the same size and fee, which isolates
        // the rule that an equal rate is not enough. Height 1 has long passed, so the lock itself
        // holds nothing back.
        same_rate.nLockTime = 1;
        // The signature covers the lock time, so the edit above made the first one invalid.
        m_keys.Sign(same_rate, {coin});
        const int64_t vsize = VSize(original);
        ASSERT_EQ(VSize(same_rate), vsize);
        const CFeeRate rate(FEE, static_cast<uint32_t>(vsize));
        ExpectRejected(Accept(same_rate), TxValidationResult::TX_MEMPOOL_POLICY, "insufficient fee",
                       strprintf("rejecting replacement %s; new feerate %s <= old feerate %s",
                                 same_rate.GetHash().ToString(), rate.ToString(), rate.ToString()));

        const CAmount increment = vsize * DEFAULT_INCREMENTAL_RELAY_FEE / 1000;
        // The rate is now higher than the original's, so the first rule passes and the second one
        // decides. Were the increment 110, a fee of 20,109 would be refused and 20,110 accepted.
        const CMutableTransaction short_by_one = PayFee({coin}, FEE + increment - 1, SIGNALS);
        ExpectRejected(Accept(short_by_one), TxValidationResult::TX_MEMPOOL_POLICY, "insufficient fee",
                       strprintf("rejecting replacement %s, not enough additional fees to relay; %s < %s",
                                 short_by_one.GetHash().ToString(), FormatMoney(increment - 1), FormatMoney(increment)));
        AcceptOrFail(PayFee({coin}, FEE + increment, SIGNALS));
    }
    // The replacement must pay at least what everything it evicts paid.
    {
        const Spendable coin = NextCoin();
        const CTransactionRef original = AcceptOrFail(Pay({coin}, {PayTo(COIN)}, SIGNALS));
        const CAmount original_fee = coin.txout.nValue - COIN;
        // The child raises the cost of the eviction: the replacement must now cover original_fee +
        // COIN / 2, although it conflicts with the original alone.
        AcceptOrFail(PayFee({OutputOf(*original, 0, SpendKind::P2WPKH)}, COIN / 2));
        // A quarter COIN above the original's fee beats its rate at a similar size, but stays a
        // quarter short of what both evicted transactions paid.
        const CMutableTransaction replacement = PayFee({coin}, original_fee + COIN / 4, SIGNALS);
        ExpectRejected(Accept(replacement), TxValidationResult::TX_MEMPOOL_POLICY, "insufficient fee",
                       strprintf("rejecting replacement %s, less fees than conflicting txs; %s < %s",
                                 replacement.GetHash().ToString(), FormatMoney(original_fee + COIN / 4),
                                 FormatMoney(original_fee + COIN / 2)));
    }
    // New inputs must be confirmed, except other outputs of a conflict's parents.
    {
        const CTransactionRef unrelated = AcceptOrFail(PayFee({NextCoin()}, FEE));
        const CTransactionRef parent = AcceptOrFail(Pay({NextCoin()}, {PayTo(COIN), PayTo(COIN)}));
        const Spendable out0 = OutputOf(*parent, 0, SpendKind::P2WPKH);
        AcceptOrFail(PayFee({out0}, FEE, SIGNALS));
        // Input 0 is the output the conflict already spends. Input 1 comes from an unrelated
        // transaction that is still in the pool, hence index 1 in the message.
        const CMutableTransaction adds = PayFee({out0, OutputOf(*unrelated, 0, SpendKind::P2WPKH)}, 10 * FEE);
        ExpectRejected(Accept(adds), TxValidationResult::TX_MEMPOOL_POLICY, "replacement-adds-unconfirmed",
                       strprintf("replacement %s adds unconfirmed input, idx 1", adds.GetHash().ToString()));
        // The refused attempt left the conflict in place, so this is still a replacement. Its
        // second input is also unconfirmed, but the transaction it comes from is already a parent
        // of the conflict.
        AcceptOrFail(PayFee({out0, OutputOf(*parent, 1, SpendKind::P2WPKH)}, 10 * FEE));
    }
}

TEST_F(MempoolAcceptTest, AtMostOneHundredEvictions)
{
    // One parent with 100 children makes a family of 101, so both descendant limits are raised to
    // let it form. The bound under test is the separate one on evictions.
    ScopedArgs limits(Args{{"-limitdescendantcount", "200"}, {"-limitdescendantsize", "1000"}});
    const Spendable coin = NextCoin();
    // Each output gets an equal share after 100 * FEE is set aside, so the large parent still pays
    // enough for its size. What the division drops adds a few units to the fee.
    const CTransactionRef parent = AcceptOrFail(Pay({coin}, std::vector<CTxOut>(100, PayTo((coin.txout.nValue - 100 * FEE) / 100)), SIGNALS));
    std::vector<CTransactionRef> children;
    for (uint32_t n = 0; n < 100; ++n) children.push_back(AcceptOrFail(PayFee({OutputOf(*parent, n, SpendKind::P2WPKH)}, FEE)));

    const CMutableTransaction replacement = PayFee({coin}, coin.txout.nValue / 2, SIGNALS);
    ExpectRejected(Accept(replacement), TxValidationResult::TX_MEMPOOL_POLICY, "too many potential replacements",
                   strprintf("rejecting replacement %s; too many potential replacements (101 > 100)\n",
                             replacement.GetHash().ToString()));
    {
        LOCK(m_mempool->cs_pool);
        // The last child has no descendants, so exactly one entry goes. The parent and 99 children
        // remain, 100 evictions, which the same replacement is then allowed to make.
        m_mempool->removeRecursive(*children.back(), MemPoolRemovalReason::EXPIRY);
    }
    const MempoolAcceptResult result = Accept(replacement);
    ASSERT_EQ(result.m_outcome, Result::ACCEPTED) << result.m_state.ToString();
    EXPECT_EQ(result.m_replaced_txs->size(), 100u);
    EXPECT_EQ(m_mempool->size(), 1u);
}

TEST_F(MempoolAcceptTest, TestAcceptChangesNothing)
{
    PoolEvents events;
    const Spendable coin = NextCoin();
    const CTransactionRef original = AcceptOrFail(PayFee({coin}, FEE, SIGNALS));
    events.TakeAdded();
    const std::set<uint256> before = PoolTxids(*m_mempool);
    const uint64_t sequence = m_mempool->GetSequence();

    // The attempt is a valid replacement, so it passes the same checks as a real one, but nothing
    // is evicted. That is why the list of replaced transactions is present and yet empty.
    const MempoolAcceptResult result = Accept(PayFee({coin}, 10 * FEE), nullptr, false, /*test_accept=*/true);
    ASSERT_EQ(result.m_outcome, Result::ACCEPTED) << result.m_state.ToString();
    ASSERT_TRUE(result.m_replaced_txs.has_value());
    EXPECT_TRUE(result.m_replaced_txs->empty());
    EXPECT_EQ(result.m_base_fee, 10 * FEE);
    EXPECT_EQ(PoolTxids(*m_mempool), before);
    EXPECT_EQ(m_mempool->GetSequence(), sequence);
    EXPECT_TRUE(events.TakeAdded().empty());
    EXPECT_TRUE(events.TakeRemoved().empty());
}

TEST_F(MempoolAcceptTest, StemPoolAcceptanceStaysInTheStemPool)
{
    PoolEvents events;
    const uint64_t mempool_sequence = m_mempool->GetSequence();
    const uint64_t stem_sequence = m_stempool->GetSequence();

    const CMutableTransaction parent = PayFee({NextCoin()}, FEE, SIGNALS);
    AcceptOrFail(parent, m_stempool.get());
    const CMutableTransaction child = PayFee({OutputOf(CTransaction(parent), 0, SpendKind::P2WPKH)}, FEE);
    // The child is acceptable only because its unconfirmed parent is found in the pool that was
    // passed in. The same child is refused by the mempool further down.
    AcceptOrFail(child, m_stempool.get());
    EXPECT_EQ(PoolTxids(*m_stempool), (std::set<uint256>{parent.GetHash(), child.GetHash()}));
    EXPECT_EQ(m_mempool->size(), 0u);
    EXPECT_EQ(m_mempool->GetSequence(), mempool_sequence);
    // Even the stem pool's own sequence number stands still, although two transactions entered it.
    // Like the absent events, this shows that acceptance there is not announced.
    EXPECT_EQ(m_stempool->GetSequence(), stem_sequence);
    EXPECT_TRUE(events.TakeAdded().empty());

    // The mempool knows nothing of the stem pool: the child's parent is missing
    // there, and the parent itself (or a conflict of it) is new to it.
    ExpectRejected(Accept(child), TxValidationResult::TX_MISSING_INPUTS, "bad-txns-inputs-missingorspent");
    AcceptOrFail(parent);
    // The mempool takes its own copy of the parent; the stem pool keeps both entries.
    EXPECT_EQ(m_stempool->size(), 2u);
    EXPECT_EQ(events.TakeAdded().size(), 1u);
}

TEST_F(MempoolAcceptTest, MempoolFullAfterEvictingTheReplaced)
{
    const Spendable coin = NextCoin();
    // It enters without limits but signals, so the last step can replace it.
    ASSERT_EQ(Accept(PayFee({coin}, FEE, SIGNALS), nullptr, /*bypass_limits=*/true).m_outcome, Result::ACCEPTED);
    // With no room allowed, any trimming empties the pool, whatever the entries pay.
    ScopedArgs no_room(Args{{"-maxmempool", "0"}});
    // Without limits nothing is trimmed.
    ASSERT_EQ(Accept(PayFee({NextCoin()}, 0), nullptr, /*bypass_limits=*/true).m_outcome, Result::ACCEPTED);
    ASSERT_EQ(m_mempool->size(), 2u);

    // The replaced transaction leaves first, then trimming takes everything.
    ExpectRejected(Accept(PayFee({coin}, 10 * FEE)), TxValidationResult::TX_MEMPOOL_POLICY, "mempool full");
    // The replaced transaction is not put back when its replacement is trimmed away, and the
    // zero-fee entry goes too, so a refusal can leave the pool smaller than before.
    EXPECT_EQ(m_mempool->size(), 0u);
}

TEST_F(MempoolAcceptTest, RefusedTransactionsLeaveNoCoinsInTheCache)
{
    const Spendable refused_coin = NextCoin();
    const Spendable accepted_coin = NextCoin();
    {
        LOCK(cs_main);
        // Flushing writes the coins out and empties the cache. A coin found there afterwards must
        // have been loaded by the acceptance attempts below.
        ASSERT_TRUE(Chainstate().CoinsTip().Flush());
        ASSERT_FALSE(Chainstate().CoinsTip().HaveCoinInCache(refused_coin.outpoint));
    }
    // The fee can only be computed once the coin's amount is known, so this refusal comes after
    // the coin was loaded. It therefore tests that the coin is dropped again, not that it was
    // never read.
    ExpectRejected(Accept(PayFee({refused_coin}, 1)), TxValidationResult::TX_MEMPOOL_POLICY, "min relay fee not met");
    AcceptOrFail(PayFee({accepted_coin}, FEE));
    LOCK(cs_main);
    EXPECT_FALSE(Chainstate().CoinsTip().HaveCoinInCache(refused_coin.outpoint));
    // The contrast to the refused coin: it shows that acceptance does fill the cache and that the
    // check above is not passing by accident.
    EXPECT_TRUE(Chainstate().CoinsTip().HaveCoinInCache(accepted_coin.outpoint));
}

TEST_F(MempoolAcceptTest, ScriptFailuresUnderPolicyAndConsensusFlags)
{
    const CScript p2wpkh = m_keys.ScriptFor(SpendKind::P2WPKH);
    // Two items left on the stack: only the clean-stack policy objects.
    const CScript two_left = CScript() << OP_1 << OP_1;
    // The script is wrapped in P2SH because a bare one would be refused as a non-standard input
    // before any script ran.
    CMutableTransaction policy = Unsigned(ConfirmedOutput(P2SH(two_left)), COIN, p2wpkh);
    // The scriptSig pushes only the redeem script. Running it leaves 1 and 1: the top is true,
    // which satisfies consensus, but two items remain where policy wants one.
    policy.vin[0].scriptSig = CScript() << std::vector<unsigned char>(two_left.begin(), two_left.end());
    ExpectRejected(Accept(policy), TxValidationResult::TX_NOT_STANDARD,
                   "non-mandatory-script-verify-flag (Stack size must be exactly one after execution)");

    // A false result fails under every flag set.
    const CScript fails = CScript() << OP_0;
    // OP_0 leaves an empty item on top, which counts as false. No flag can be blamed for that, so
    // the failure is a consensus one and not merely non-standard.
    CMutableTransaction consensus = Unsigned(ConfirmedOutput(P2SH(fails)), COIN, p2wpkh);
    consensus.vin[0].scriptSig = CScript() << std::vector<unsigned char>(fails.begin(), fails.end());
    ExpectRejected(Accept(consensus), TxValidationResult::TX_CONSENSUS,
                   "mandatory-script-verify-flag-failed (Script evaluated without error but finished with a false/empty top stack element)");

    // A witness key-hash spend that lost its witness.
    CMutableTransaction stripped = PayFee({NextCoin()}, FEE);
    // The txid stays the same without the witness, so the failure says nothing about the
    // transaction in its full form. The separate result kind keeps the two apart.
    stripped.vin[0].scriptWitness.SetNull();
    const MempoolAcceptResult result = Accept(stripped);
    EXPECT_EQ(result.m_state.GetResult(), TxValidationResult::TX_WITNESS_STRIPPED) << result.m_state.ToString();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The explanation that follows the prefix is deliberately left open.
    EXPECT_EQ(result.m_state.GetRejectReason().rfind("non-mandatory-script-verify-flag", 0), 0u);
}

TEST_F(MempoolAcceptTest, AcceptedTransactionsAreCachedUnderTheTipBlockFlags)
{
    const CTransactionRef tx = AcceptOrFail(PayFee({NextCoin()}, FEE));
    LOCK(cs_main);
    // An empty view: only a script execution cache hit can pass.
    CCoinsView empty;
    CCoinsViewCache view(&empty);
    TxValidationState state;
    PrecomputedTransactionData txdata;
    // A cached result is valid only for the flags it was made with. Acceptance must therefore have
    // run the scripts under the tip block's flags as well, not just under the stricter policy set.
    const unsigned int flags = GetBlockScriptFlags(Tip(), ConsensusParams());
    EXPECT_TRUE(CheckInputScripts(*tx, state, view, flags, false, false, txdata));
}

TEST_F(MempoolAcceptTest, PostQuantumProgramsOfAnotherLengthAreNotRelayedButBlocksMayHoldThem)
{
    // With "pqr" active a version 2 or 3 program is spent only at 32 bytes: an
    // output of another length burns what it is paid, and the pool refuses it.
    std::vector<CMutableTransaction> burning;
    // Two versions with three wrong lengths each collect six transactions in burning. The 32-byte
    // ones are accepted into the pool and are not part of the block.
    for (const opcodetype version : {OP_2, OP_3}) {
        for (const size_t length : {20, 31, 33, 32}) {
            SCOPED_TRACE(strprintf("version %d, %u bytes", CScript::DecodeOP_N(version), length));
            const CScript script = CScript() << version << std::vector<unsigned char>(length, 0x5a);
            const CMutableTransaction tx = Pay({NextCoin()}, {CTxOut(COIN, script)});
            if (length == WITNESS_PQR_PROGRAM_SIZE) {
                AcceptOrFail(tx);
                continue;
            }
            ExpectRejected(Accept(tx), TxValidationResult::TX_NOT_STANDARD, "pqr-program-wrong-length");
            EXPECT_FALSE(m_mempool->exists(GenTxid::Txid(tx.GetHash())));
            // Since the pool refused it, its coin is still unspent, and the block below can
            // include it.
            burning.push_back(tx);
        }
    }
    // Policy only: a block holding every one of them is valid.
    ConnectOrFail(BuildBlock(burning));
    for (const CMutableTransaction& tx : burning) {
        LOCK(cs_main);
        // AccessCoin gives an empty coin, which counts as spent, when nothing is found. An unspent
        // one therefore proves that the block really created the output.
        EXPECT_FALSE(Chainstate().CoinsTip().AccessCoin(COutPoint(tx.GetHash(), 0)).IsSpent());
    }
}

/** "pqr" from height 60; the fixture's chain stops below it. */
class PostQuantumAcceptTest : public MempoolAcceptTest
{
protected:
    static constexpr int PQR_HEIGHT = 60;
    PostQuantumAcceptTest() : MempoolAcceptTest() {}
    void SetUp() override
    {
        // Must come before the base SetUp, so that the setting is in place when the chain is set
        // up. The last field is the minimum activation height.
        gArgs.ForceSetArg("-vbparams", strprintf("pqr:-1:%d:%d", std::numeric_limits<int64_t>::max(), PQR_HEIGHT));
        MempoolAcceptTest::SetUp();
        // gArgs is shared by the whole process, so a setting left here would carry over into later
        // tests. It can go once SetUp is done.
        gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("vbparams"); });
        // Leaves room for the block of ConfirmedOutput and at least one more. From a tip at 57
        // that block makes 58, and Mine then gets 60 - 1 - 58 = 1.
        ASSERT_LT(TipHeight(), PQR_HEIGHT - 2);
    }
};

TEST_F(PostQuantumAcceptTest, OutputsAndSpendsWaitForTheTipBlockItself)
{
    const CScript mldsa = m_keys.ScriptFor(SpendKind::MLDSA65);
    // Blocks may create the outputs early; the pool may not.
    const Spendable confirmed = [&] {
        Spendable s = ConfirmedOutput(mldsa);
        // ConfirmedOutput labels its result as spendable by anyone. Sign needs the real kind to
        // produce the right witness.
        s.kind = SpendKind::MLDSA65;
        return s;
    }();
    // Stops one block short of activation: from a tip at 50 this mines 9 blocks and ends at 59.
    Mine(PQR_HEIGHT - 1 - TipHeight());
    ASSERT_EQ(TipHeight(), PQR_HEIGHT - 1);

    // The next block would be the first under the rules, the tip is not.
    const Spendable coin = NextCoin();
    const CMutableTransaction creates = Pay({coin}, {CTxOut(COIN, mldsa)});
    ExpectRejected(Accept(creates), TxValidationResult::TX_NOT_STANDARD, "pqr-premature");
    {
        // With the standardness rules off, the same transaction passes, so the refusal above is
        // policy only. The test-only attempt keeps it out of the pool, which allows the real
        // submission after activation.
        ScopedValue<bool> nonstandard(fRequireStandard, false);
        const MempoolAcceptResult result = Accept(creates, nullptr, false, /*test_accept=*/true);
        EXPECT_EQ(result.m_outcome, Result::ACCEPTED) << result.m_state.ToString();
    }
    // Post-quantum signatures and keys are much larger than elliptic-curve ones, so this spend
    // pays 10 * FEE to stay above the relay floor.
    CMutableTransaction spend = MakeSpend({confirmed}, {PayTo(confirmed.txout.nValue - 10 * FEE)});
    m_keys.Sign(spend, {confirmed});
    ExpectRejected(Accept(spend), TxValidationResult::TX_NOT_STANDARD,
                   "non-mandatory-script-verify-flag (Witness version reserved for soft-fork upgrades)");

    // Moves the tip to height 60. The two transactions accepted next are the ones refused before,
    // unchanged, so the tip block alone made the difference.
    Mine(1);
    AcceptOrFail(creates);
    AcceptOrFail(spend);
}

} // namespace
} // namespace test
