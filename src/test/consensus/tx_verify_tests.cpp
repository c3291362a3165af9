// Input and finality checks: absolute and relative lock times over a block chain,
// the inputs against a coins view (maturity, amounts, fee) and signature-operation
// counts.
#include <chain.h>
#include <coins.h>
#include <consensus/amount.h>
#include <consensus/consensus.h>
#include <consensus/tx_verify.h>
#include <consensus/validation.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/verify_flags.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

CMutableTransaction Spending(std::vector<uint32_t> sequences, uint32_t lock_time = 0, int32_t version = 2)
{
    CMutableTransaction tx;
    tx.nVersion = version;
    tx.nLockTime = lock_time;
    for (uint32_t i = 0; i < sequences.size(); ++i) tx.vin.emplace_back(COutPoint(uint256::ONE, i), CScript(), sequences[i]);
    tx.vout.emplace_back(1, CScript() << OP_1);
    return tx;
}

/** A chain of 300 blocks whose times rise unevenly, so the median time past
 *  differs from the block time. */
class Chain
{
public:
    std::vector<std::unique_ptr<CBlockIndex>> blocks;

    Chain()
    {
        for (int h = 0; h < 300; ++h) {
            auto index = std::make_unique<CBlockIndex>();
            index->nHeight = h;
            index->nTime = 1'600'000'000 + 600 * h + ((h * 7919) % 13) * 97;
            index->pprev = h ? blocks.back().get() : nullptr;
            index->BuildSkip();
            blocks.push_back(std::move(index));
        }
    }
    const CBlockIndex& at(int h) const { return *blocks[h]; }
    /** The median of the times of block h and its ten predecessors. */
    int64_t Mtp(int h) const
    {
        std::vector<int64_t> times;
        for (int i = std::max(0, h - 10); i <= h; ++i) times.push_back(blocks[i]->nTime);
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
};

constexpr uint32_t DISABLE = CTxIn::SEQUENCE_LOCKTIME_DISABLE_FLAG;
constexpr uint32_t TIME = CTxIn::SEQUENCE_LOCKTIME_TYPE_FLAG;

} // namespace

TEST(IsFinalTx, LockTimeAgainstHeightOrTime)
{
    struct Case {
        uint32_t lock_time;
        uint32_t sequence;
        int height;
        int64_t time;
        bool final;
    };
    const Case cases[] = {
        {0, 0, 0, 0, true},
        {100, 0, 100, 0, false}, // equal to the height: not yet
        {100, 0, 101, 0, true},
        {100, CTxIn::SEQUENCE_FINAL, 100, 0, true}, // every input final
        {100, CTxIn::SEQUENCE_FINAL - 1, 50, 0, false},
        {499'999'999, 0, 499'999'999, 2'000'000'000, false}, // still a height
        {499'999'999, 0, 500'000'000, 0, true},
        {500'000'000, 0, 2'000'000'000, 500'000'000, false}, // a time
        {500'000'000, 0, 0, 500'000'001, true},
        {0xFFFFFFFF, 0, 0, 0xFFFFFFFF, false},
        {0xFFFFFFFF, 0, 0, int64_t{0xFFFFFFFF} + 1, true},
    };
    for (const Case& c : cases) {
        const CTransaction tx(Spending({c.sequence}, c.lock_time));
        EXPECT_EQ(IsFinalTx(tx, c.height, c.time), c.final) << c.lock_time << " at " << c.height << "/" << c.time;
    }
    // One non-final input among final ones holds the lock.
    EXPECT_FALSE(IsFinalTx(CTransaction(Spending({CTxIn::SEQUENCE_FINAL, 7}, 100)), 100, 0));
    EXPECT_TRUE(IsFinalTx(CTransaction(Spending({CTxIn::SEQUENCE_FINAL, CTxIn::SEQUENCE_FINAL}, 100)), 100, 0));
}

TEST(SequenceLocks, HeightAndTimeLocks)
{
    const Chain chain;
    const CBlockIndex& tip = chain.at(299);

    // Version 1, and callers without the flag, get no constraint and keep the heights.
    std::vector<int> heights{100};
    EXPECT_EQ(CalculateSequenceLocks(CTransaction(Spending({5}, 0, 1)), LOCKTIME_VERIFY_SEQUENCE, heights, tip), std::make_pair(-1, int64_t{-1}));
    EXPECT_EQ(CalculateSequenceLocks(CTransaction(Spending({5})), 0, heights, tip), std::make_pair(-1, int64_t{-1}));
    EXPECT_EQ(CalculateSequenceLocks(CTransaction(Spending({5 | DISABLE}, 0, 1)), LOCKTIME_VERIFY_SEQUENCE, heights, tip).first, -1);
    EXPECT_EQ(heights, std::vector<int>{100});
    // Version -1 reads as a large unsigned version and enforces them.
    EXPECT_EQ(CalculateSequenceLocks(CTransaction(Spending({5}, 0, -1)), LOCKTIME_VERIFY_SEQUENCE, heights, tip).first, 104);

    // A disabled input's height is zeroed; the others give the largest constraint.
    heights = {100, 200, 150};
    const auto lock = CalculateSequenceLocks(CTransaction(Spending({10 | DISABLE, 3, 40})), LOCKTIME_VERIFY_SEQUENCE, heights, tip);
    EXPECT_EQ(heights, (std::vector<int>{0, 200, 150}));
    EXPECT_EQ(lock, std::make_pair(202, int64_t{-1}));
    EXPECT_FALSE(EvaluateSequenceLocks(chain.at(202), lock));
    EXPECT_TRUE(EvaluateSequenceLocks(chain.at(203), lock));

    // A lock of 0 on a coin at height h: any block above h - 1 satisfies it. Only
    // the low 16 bits count.
    heights = {120};
    EXPECT_TRUE(SequenceLocks(CTransaction(Spending({0})), LOCKTIME_VERIFY_SEQUENCE, heights, chain.at(120)));
    heights = {120};
    EXPECT_FALSE(SequenceLocks(CTransaction(Spending({0x00FF0002})), LOCKTIME_VERIFY_SEQUENCE, heights, chain.at(121)));
    EXPECT_TRUE(SequenceLocks(CTransaction(Spending({0x00FF0002})), LOCKTIME_VERIFY_SEQUENCE, heights, chain.at(122)));

    // Time locks count 512-second units from the median time past of the block
    // before the coin's: the first block that satisfies one unit is the first whose
    // parent's median time past is at least 512 seconds later.
    for (uint32_t units : {1u, 3u, 20u}) {
        const int coin_height = 150;
        const int64_t coin_time = chain.Mtp(coin_height - 1);
        heights = {coin_height};
        const CTransaction tx(Spending({TIME | units}));
        const auto time_lock = CalculateSequenceLocks(tx, LOCKTIME_VERIFY_SEQUENCE, heights, tip);
        EXPECT_EQ(time_lock, std::make_pair(-1, coin_time + 512 * units - 1));
        for (int h = coin_height; h < 300; ++h) {
            const bool expected = chain.Mtp(h - 1) - coin_time >= 512 * int64_t{units};
            ASSERT_EQ(EvaluateSequenceLocks(chain.at(h), time_lock), expected) << units << " at " << h;
        }
    }
    // A coin in the genesis block counts from the genesis block's own time.
    heights = {0};
    EXPECT_EQ(CalculateSequenceLocks(CTransaction(Spending({TIME | 1})), LOCKTIME_VERIFY_SEQUENCE, heights, tip).second,
              chain.Mtp(0) + 511);
}

namespace {

/** A view holding the coins the checks read. */
class InputsFixture : public ::testing::Test
{
protected:
    CCoinsView empty;
    CCoinsViewCache view{&empty};

    COutPoint Add(CAmount value, int height, bool coinbase, const CScript& script = CScript() << OP_1)
    {
        const COutPoint outpoint(uint256::ONE, next++);
        view.AddCoin(outpoint, Coin(CTxOut(value, script), height, coinbase), false);
        return outpoint;
    }
    uint32_t next{0};
};

using CheckTxInputsTest = InputsFixture;
using SigOpCostTest = InputsFixture;

/** The reject reason and debug message, or "ok <fee>". */
std::string Check(const CCoinsViewCache& view, const std::vector<COutPoint>& prevouts, std::vector<CAmount> outputs, int spend_height)
{
    CMutableTransaction mtx;
    for (const COutPoint& p : prevouts) mtx.vin.emplace_back(p);
    for (CAmount v : outputs) mtx.vout.emplace_back(v, CScript() << OP_1);
    TxValidationState state;
    CAmount fee = -7;
    if (Consensus::CheckTxInputs(CTransaction(mtx), state, view, spend_height, fee)) return "ok " + std::to_string(fee);
    EXPECT_EQ(fee, -7);
    return std::to_string(static_cast<int>(state.GetResult())) + " " + state.ToString();
}

} // namespace

TEST_F(CheckTxInputsTest, MaturityAmountsAndFee)
{
    const COutPoint early = Add(50 * COIN, 144'999, true);
    const COutPoint late = Add(50 * COIN, 145'000, true);
    const COutPoint plain = Add(10 * COIN, 145'000, false);
    const COutPoint negative = Add(-2, 10, false);
    const COutPoint half = Add(MAX_MONEY / 2 + 1, 10, false);
    const COutPoint half2 = Add(MAX_MONEY / 2 + 1, 10, false);
    const COutPoint whole = Add(MAX_MONEY, 10, false);

    struct Case {
        std::vector<COutPoint> prevouts;
        std::vector<CAmount> outputs;
        int height;
        std::string result;
    };
    const Case cases[] = {
        {{COutPoint(uint256::ONE, 99)}, {1}, 200'000, "5 bad-txns-inputs-missingorspent, CheckTxInputs: inputs missing/spent"},
        // Below height 145,000 a coinbase matures after 8 blocks, from it after 100.
        {{early}, {1}, 145'006, "6 bad-txns-premature-spend-of-coinbase, tried to spend coinbase at depth 7"},
        {{early}, {1}, 145'007, "ok 4999999999"},
        {{late}, {1}, 145'099, "6 bad-txns-premature-spend-of-coinbase, tried to spend coinbase at depth 99"},
        {{late}, {1}, 145'100, "ok 4999999999"},
        {{plain}, {1}, 145'000, "ok 999999999"}, // not a coinbase: no maturity
        {{negative}, {0}, 20, "1 bad-txns-inputvalues-outofrange"},
        {{half, half2}, {1}, 20, "1 bad-txns-inputvalues-outofrange"},
        {{whole}, {MAX_MONEY}, 20, "ok 0"},
        // The fee may be the whole supply; inputs and outputs being in range and
        // the outputs no more than the inputs, it can never be past it.
        {{whole}, {0}, 20, "ok " + std::to_string(MAX_MONEY)},
        {{plain}, {5 * COIN, 5 * COIN + 1}, 145'000, "1 bad-txns-in-belowout, value in (10.00) < value out (10.00000001)"},
        {{plain}, {10 * COIN}, 145'000, "ok 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(view, c.prevouts, c.outputs, c.height), c.result);
    EXPECT_EQ(CoinbaseMaturity(144'999), 8);
    EXPECT_EQ(CoinbaseMaturity(145'000), COINBASE_MATURITY);
}

TEST_F(SigOpCostTest, LegacyP2SHAndWitnessCounts)
{
    const std::vector<unsigned char> key(33, 0x02);
    const CScript multisig = CScript() << OP_2 << key << key << key << OP_3 << OP_CHECKMULTISIG;
    const CScript witness_script = CScript() << OP_CHECKSIG << OP_CHECKSIGVERIFY << OP_CHECKSIG;

    // Script hashes of the redeem and witness scripts do not matter to the counts.
    const COutPoint p2sh = Add(COIN, 1, false, CScript() << OP_HASH160 << std::vector<unsigned char>(20, 1) << OP_EQUAL);
    const COutPoint p2wpkh = Add(COIN, 1, false, CScript() << OP_0 << std::vector<unsigned char>(20, 2));
    const COutPoint p2wsh = Add(COIN, 1, false, CScript() << OP_0 << std::vector<unsigned char>(32, 3));
    const COutPoint mldsa = Add(COIN, 1, false, CScript() << OP_2 << std::vector<unsigned char>(32, 4));
    const COutPoint legacy = Add(COIN, 1, false, CScript() << key << OP_CHECKSIG);

    CMutableTransaction mtx;
    mtx.vin.emplace_back(p2sh, CScript() << std::vector<unsigned char>(multisig.begin(), multisig.end()));
    mtx.vin.emplace_back(p2wpkh);
    mtx.vin[1].scriptWitness.stack = {std::vector<unsigned char>(71, 0x30), key};
    mtx.vin.emplace_back(p2wsh);
    mtx.vin[2].scriptWitness.stack = {std::vector<unsigned char>(71, 0x30), std::vector<unsigned char>(witness_script.begin(), witness_script.end())};
    mtx.vin.emplace_back(mldsa);
    mtx.vin[3].scriptWitness.stack = {std::vector<unsigned char>(3309, 0x31), std::vector<unsigned char>(1952, 0x32)};
    mtx.vin.emplace_back(legacy, CScript() << OP_CHECKSIG); // a scriptSig opcode counts as legacy
    mtx.vout.emplace_back(1, CScript() << OP_CHECKMULTISIG); // 20, unknown key count
    mtx.vout.emplace_back(1, CScript() << OP_CHECKSIG);
    const CTransaction tx(mtx);

    EXPECT_EQ(GetLegacySigOpCount(tx), 1u + 20 + 1);
    EXPECT_EQ(GetP2SHSigOpCount(tx, view), 3u);
    const uint32_t all = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS;
    // Legacy and P2SH four each; the key hash 1 and the witness script 3; the
    // post-quantum spend none.
    EXPECT_EQ(GetTransactionSigOpCost(tx, view, all), (22 + 3) * 4 + 1 + 3);
    EXPECT_EQ(GetTransactionSigOpCost(tx, view, SCRIPT_VERIFY_P2SH), (22 + 3) * 4);
    EXPECT_EQ(GetTransactionSigOpCost(tx, view, SCRIPT_VERIFY_NONE), 22 * 4);

    // A coinbase counts only its legacy operations.
    CMutableTransaction cb;
    cb.vin.emplace_back(COutPoint(), CScript() << OP_CHECKSIG << OP_1);
    cb.vout.emplace_back(1, CScript() << key << OP_CHECKSIG);
    const CTransaction coinbase(cb);
    EXPECT_EQ(GetP2SHSigOpCount(coinbase, view), 0u);
    EXPECT_EQ(GetTransactionSigOpCost(coinbase, view, all), 2 * 4);
}
