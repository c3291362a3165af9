// Block templates on a regtest chain: the header for both algorithms, the
// coinbase and its extra nonce, the transactions chosen from the mempool and what
// the template records of them, the witness commitment, the validity test, and
// templates mined and connected.
#include <miner.h>

#include <chain.h>
#include <consensus/amount.h>
#include <consensus/block_check.h>
#include <consensus/merkle.h>
#include <consensus/validation.h>
#include <pow.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <streams.h>
#include <sync.h>
#include <timedata.h>
#include <txmempool.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>

#include <test/lib/mempool_entry.h>
#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>
#include <test/lib_node/chain_builder.h>
#include <test/lib_node/validation_fixture.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test::MempoolEntryBuilder;
using test::ScopedArg;
using test::SpendKind;
using test::Spendable;

constexpr int RANDOMX_HEIGHT = 12;
constexpr CAmount COIN_VALUE = 100'000'000;

/** A coinbase script with one legacy signature operation. */
CScript PayScript()
{
    return CScript() << std::vector<unsigned char>(33, 0x02) << OP_CHECKSIG;
}

std::vector<unsigned char> Bytes(const CScript& script) { return {script.begin(), script.end()}; }

/** Python's verdict on a block: the merkle root (as displayed hex) and the witness
 *  commitment (stored byte order, the coinbase's wtxid counting as zero and the
 *  reserved value 32 zero bytes), from each transaction's encodings. */
std::vector<std::string> PythonRoots(const CBlock& block)
{
    std::vector<std::string> lines;
    for (const CTransactionRef& tx : block.vTransactions) {
        CDataStream bare(SER_NETWORK, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
        bare << *tx;
        CDataStream full(SER_NETWORK, PROTOCOL_VERSION);
        full << *tx;
        lines.push_back(HexStr(MakeUCharSpan(bare)) + ":" + HexStr(MakeUCharSpan(full)));
    }
    return test::RunPython(
        "import hashlib, sys\n"
        "def h(b): return hashlib.sha256(hashlib.sha256(b).digest()).digest()\n"
        "def root(ls):\n"
        "    while len(ls) > 1:\n"
        "        if len(ls) % 2: ls.append(ls[-1])\n"
        "        ls = [h(ls[i] + ls[i + 1]) for i in range(0, len(ls), 2)]\n"
        "    return ls[0]\n"
        "txids, wtxids = [], []\n"
        "for i, line in enumerate(sys.stdin.read().split()):\n"
        "    bare, full = line.split(':')\n"
        "    txids.append(h(bytes.fromhex(bare)))\n"
        "    wtxids.append(bytes(32) if i == 0 else h(bytes.fromhex(full)))\n"
        "print(root(txids)[::-1].hex())\n"
        "print(h(root(wtxids) + bytes(32)).hex())\n",
        lines);
}

/** The commitment bytes of the block's witness-commitment output. */
std::string CommitmentHex(const CBlock& block)
{
    const int index = GetWitnessCommitmentIndex(block);
    if (index < 0) return "";
    const CScript& script = block.vTransactions[0]->vout[index].scriptPubKey;
    return HexStr(Span<const unsigned char>(script.data() + 6, 32));
}

/** Regtest with relative and absolute lock times judged by median time past from
 *  block 1, and RandomX from RANDOMX_HEIGHT. */
class MinerTest : public test::ValidationTest
{
protected:
    explicit MinerTest(std::vector<std::pair<std::string, std::string>> extra = {
                           {"-testactivationheight", "csv@1"},
                           {"-testactivationheight", "randomx@" + std::to_string(RANDOMX_HEIGHT)}})
        : ValidationTest(std::move(extra))
    {
    }

    std::unique_ptr<CBlockTemplate> Template(int algo = ALGO_SHA256D, const CScript& script = PayScript())
    {
        return BlockAssembler(Chainstate(), *m_mempool, Params()).CreateNewBlock(script, algo);
    }

    /** Puts tx into the pool with its true fee; a delta only ranks it. */
    void AddTx(const CMutableTransaction& tx, CAmount fee, CAmount delta = 0)
    {
        test::AddToPool(*m_mempool, MempoolEntryBuilder().Fee(fee).FromTx(tx));
        if (delta != 0) m_mempool->PrioritiseTransaction(tx.GetHash(), delta);
    }

    /** Gives the template's block a fresh extra nonce, solves and connects it. */
    CBlockIndex* MineTemplate(CBlock block)
    {
        {
            LOCK(cs_main);
            unsigned int extra_nonce = 0;
            IncrementExtraNonce(&block, Chainstate().m_chain.Tip(), extra_nonce);
        }
        test::SolveBlock(block, Tip(), ConsensusParams());
        return ConnectOrFail(block);
    }

    /** Forgets the remembered previous block of IncrementExtraNonce. */
    static void ResetExtraNonceMemory()
    {
        CBlock other;
        other.hashPrevBlock = uint256::ONE;
        CMutableTransaction coinbase;
        coinbase.vin.emplace_back();
        other.vTransactions.push_back(MakeTransactionRef(std::move(coinbase)));
        const CBlockIndex prev;
        unsigned int extra_nonce = 0;
        LOCK(cs_main);
        IncrementExtraNonce(&other, &prev, extra_nonce);
    }
};

} // namespace

// On an empty pool both algorithms give a coinbase-only block paying exactly the
// subsidy, and the two headers differ only in bits 8 to 11 of the version.
TEST_F(MinerTest, EmptyPoolTemplatesForBothAlgorithms)
{
    Mine(RANDOMX_HEIGHT);
    const CBlockIndex* tip = Tip();
    ASSERT_GE(tip->nHeight + 1, RANDOMX_HEIGHT);

    const auto sha = Template(ALGO_SHA256D);
    EXPECT_EQ(BlockAssembler::m_last_block_num_txs, 0);
    EXPECT_EQ(BlockAssembler::m_last_block_weight, 4000);
    const auto rx = Template(ALGO_RANDOMX);

    for (const CBlockTemplate* t : {sha.get(), rx.get()}) {
        const CBlock& block = t->block;
        ASSERT_EQ(block.vTransactions.size(), 1u);
        const CTransaction& coinbase = *block.vTransactions[0];
        EXPECT_TRUE(coinbase.IsCoinBase());
        EXPECT_EQ(coinbase.nVersion, 2);
        EXPECT_EQ(coinbase.nLockTime, 0u);
        EXPECT_EQ(coinbase.vin[0].nSequence, 0xffffffff);
        // Height 13 is OP_13 (0x5d), then OP_0.
        EXPECT_EQ(Bytes(coinbase.vin[0].scriptSig), (std::vector<unsigned char>{0x5d, 0x00}));
        ASSERT_EQ(coinbase.vout.size(), 2u);
        EXPECT_EQ(coinbase.vout[0].nValue, 50 * COIN_VALUE);
        EXPECT_EQ(coinbase.vout[0].scriptPubKey, PayScript());
        // The commitment of a coinbase-only block: double SHA-256 of 64 zero bytes.
        EXPECT_EQ(HexStr(t->coinbase_commitment).substr(0, 12), "6a24aa21a9ed");
        EXPECT_EQ(Bytes(coinbase.vout[1].scriptPubKey), t->coinbase_commitment);
        EXPECT_EQ(coinbase.vout[1].nValue, 0);
        EXPECT_EQ(CommitmentHex(block), "e2f61c3f71d1defd3fa999dfa36953755c690689799962b48bebd836974e8cf9");
        ASSERT_EQ(coinbase.vin[0].scriptWitness.stack.size(), 1u);
        EXPECT_EQ(coinbase.vin[0].scriptWitness.stack[0], std::vector<unsigned char>(32, 0));

        EXPECT_EQ(t->fees, std::vector<CAmount>{0});
        EXPECT_EQ(t->sigops_costs, std::vector<int64_t>{4});

        EXPECT_EQ(block.hashPrevBlock, tip->GetBlockHash());
        EXPECT_TRUE(block.hashMerkleRoot.IsNull());
        EXPECT_EQ(block.nNonce, 0u);
        EXPECT_EQ(block.nTime, static_cast<uint32_t>(Now()));
    }
    EXPECT_EQ(sha->block.nVersion & BLOCK_VERSION_ALGO_MASK, 0x200);
    EXPECT_EQ(rx->block.nVersion & BLOCK_VERSION_ALGO_MASK, 0x400);
    EXPECT_EQ(sha->block.nVersion ^ rx->block.nVersion, 0x600);
    EXPECT_EQ(sha->block.nBits, GetNextWorkRequired(tip, &sha->block, ConsensusParams(), ALGO_SHA256D));
    EXPECT_EQ(rx->block.nBits, GetNextWorkRequired(tip, &rx->block, ConsensusParams(), ALGO_RANDOMX));
}

// On regtest -blockversion replaces the computed version; the algorithm bits are
// still set for the template's algorithm and every other bit stays.
TEST_F(MinerTest, BlockVersionOptionKeepsEveryBitButTheAlgorithm)
{
    Mine(RANDOMX_HEIGHT);
    ScopedArg version("-blockversion", std::to_string(0x20000F10));
    EXPECT_EQ(Template(ALGO_RANDOMX)->block.nVersion, 0x20000410);
    EXPECT_EQ(Template(ALGO_SHA256D)->block.nVersion, 0x20000210);
}

// The coinbase pushes the height in its smallest form and then OP_0; a fresh
// extra nonce replaces the OP_0 with a push of the counter, which restarts at 1
// on a new previous block and counts up on the same one.
TEST_F(MinerTest, CoinbaseHeightAndExtraNonce)
{
    Mine(15);
    EXPECT_EQ(Bytes(Template()->block.vTransactions[0]->vin[0].scriptSig), (std::vector<unsigned char>{0x60, 0x00}));
    Mine(1);
    auto t = Template();
    EXPECT_EQ(Bytes(t->block.vTransactions[0]->vin[0].scriptSig), (std::vector<unsigned char>{0x01, 0x11, 0x00}));

    ResetExtraNonceMemory();
    CBlock block = t->block;
    const std::vector<CTxOut> outputs = block.vTransactions[0]->vout;
    const CScriptWitness witness = block.vTransactions[0]->vin[0].scriptWitness;
    struct Step {
        unsigned int before;
        unsigned int after;
        std::vector<unsigned char> script;
    };
    const Step steps[] = {
        {7, 1, {0x01, 0x11, 0x01, 0x01}}, // a new previous block restarts the count
        {1, 2, {0x01, 0x11, 0x01, 0x02}},
        {0x7e, 0x7f, {0x01, 0x11, 0x01, 0x7f}},
        {0x7f, 0x80, {0x01, 0x11, 0x02, 0x80, 0x00}}, // a sign byte keeps it positive
        {0xff, 0x100, {0x01, 0x11, 0x02, 0x00, 0x01}},
        {0xfffffffe, 0xffffffff, {0x01, 0x11, 0x05, 0xff, 0xff, 0xff, 0xff, 0x00}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.before);
        unsigned int extra_nonce = step.before;
        {
            LOCK(cs_main);
            IncrementExtraNonce(&block, Tip(), extra_nonce);
        }
        EXPECT_EQ(extra_nonce, step.after);
        const CTransaction& coinbase = *block.vTransactions[0];
        EXPECT_EQ(Bytes(coinbase.vin[0].scriptSig), step.script);
        EXPECT_EQ(block.hashMerkleRoot, coinbase.GetHash()); // a one-leaf tree
        EXPECT_EQ(coinbase.vout, outputs);
        EXPECT_EQ(coinbase.vin[0].scriptWitness.stack, witness.stack);
    }
    // The commitment still holds: the block connects.
    test::SolveBlock(block, Tip(), ConsensusParams());
    EXPECT_EQ(ConnectOrFail(block)->GetBlockHash(), block.GetHash());
}

// Real transactions through a whole assembly: packages in ancestor fee-rate
// order (a prioritised one first, a rich child pulling in its poor parent), the
// rate floor, lock times by height and by median time past; the coinbase and the
// template count base fees, never the delta; the block passes validation.
TEST_F(MinerTest, TemplateTakesPaysAndRecordsTheBestPackages)
{
    const std::vector<Spendable> coins = Mine(8);
    Mine(10); // maturity
    const CBlockIndex* tip = Tip();
    const int next_height = tip->nHeight + 1;
    const int64_t mtp = tip->GetMedianTimePast();

    const CMutableTransaction prioritised = Spend({coins[0]}, 1000);
    const CMutableTransaction poor_parent = Spend({coins[1]}, 1000);
    const CMutableTransaction rich_child = Spend({test::OutputOf(CTransaction(poor_parent), 0, SpendKind::ANYONE_CAN_SPEND)}, 200'000);
    const CMutableTransaction middle = Spend({coins[2]}, 50'000);
    const CMutableTransaction under_floor = Spend({coins[3]}, 1000);
    auto locked = [&](const Spendable& coin, uint32_t lock_time, CAmount fee = 90'000) {
        CMutableTransaction tx = Spend({coin}, fee);
        tx.nLockTime = lock_time;
        tx.vin[0].nSequence = 0; // anyone-can-spend: no signature to redo
        return tx;
    };
    const CMutableTransaction height_final = locked(coins[4], static_cast<uint32_t>(next_height - 1));
    const CMutableTransaction height_locked = locked(coins[5], static_cast<uint32_t>(next_height));
    const CMutableTransaction time_final = locked(coins[6], static_cast<uint32_t>(mtp - 1), 90'001);
    const CMutableTransaction time_locked = locked(coins[7], static_cast<uint32_t>(mtp));

    AddTx(prioritised, 1000, 10'000'000);
    AddTx(poor_parent, 1000);
    AddTx(rich_child, 200'000);
    AddTx(middle, 50'000);
    AddTx(under_floor, 1000);
    AddTx(height_final, 90'000);
    AddTx(height_locked, 90'000);
    AddTx(time_final, 90'001); // ranks just above height_final
    AddTx(time_locked, 90'000);

    test::LogInstanceCapture log;
    const auto t = Template();
    const CBlock& block = t->block;
    std::vector<uint256> got;
    for (size_t i = 1; i < block.vTransactions.size(); ++i) got.push_back(block.vTransactions[i]->GetHash());
    const std::vector<uint256> want{prioritised.GetHash(), poor_parent.GetHash(), rich_child.GetHash(),
                                    time_final.GetHash(), height_final.GetHash(), middle.GetHash()};
    EXPECT_EQ(got, want);

    const CAmount fees = 1000 + 1000 + 200'000 + 90'001 + 90'000 + 50'000;
    EXPECT_EQ(block.vTransactions[0]->vout[0].nValue, 50 * COIN_VALUE + fees);
    EXPECT_EQ(t->fees, (std::vector<CAmount>{-fees, 1000, 1000, 200'000, 90'001, 90'000, 50'000}));
    EXPECT_EQ(t->sigops_costs, (std::vector<int64_t>{4, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(BlockAssembler::m_last_block_num_txs, 6);
    EXPECT_EQ(BlockAssembler::m_last_block_weight, 4000 + 6 * static_cast<int64_t>(GetTransactionWeight(CTransaction(middle))));
    EXPECT_NE(log.Written().find(strprintf("CreateNewBlock(): block weight: %d txs: 6 fees: %d sigops 424\n",
                                           GetBlockWeight(block), fees)),
              std::string::npos)
        << log.Written();

    // Mined, it connects.
    EXPECT_EQ(MineTemplate(block)->nTx, 7u);
}

// -printpriority logs each chosen transaction's modified fee rate; "bench"
// timings only with that category.
TEST_F(MinerTest, PriorityAndTimingLines)
{
    const std::vector<Spendable> coins = Mine(1);
    Mine(9);
    const CMutableTransaction tx = Spend({coins[0]}, 123'456);
    AddTx(tx, 123'456, 1000);
    const int64_t vsize = MempoolEntryBuilder().FromTx(tx).GetTxSize();
    ScopedArg priority("-printpriority", "1");
    test::LogInstanceCapture log;
    LogInstance().EnableCategory(BCLog::BENCH);
    Template();
    LogInstance().DisableCategory(BCLog::BENCH);
    const std::string written = log.Written();
    EXPECT_NE(written.find(strprintf("fee %s txid %s\n", CFeeRate(124'456, static_cast<uint32_t>(vsize)).ToString(),
                                     tx.GetHash().ToString())),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("CreateNewBlock() packages: "), std::string::npos) << written;
    EXPECT_NE(written.find("ms (1 packages, 0 updated descendants), validity: "), std::string::npos) << written;
}

// A transaction that cannot connect makes the validity test fail, and the error
// names it.
TEST_F(MinerTest, InvalidTemplateThrows)
{
    Mine(1);
    AddTx(test::SpendingTx({test::ConfirmedOutpoint(9)}), 100'000);
    try {
        Template();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("CreateNewBlock: TestBlockValidity failed: bad-txns-inputs-missingorspent", 0), 0u)
            << e.what();
    }
}

// With witness transactions the commitment covers them: Python's merkle roots
// over the transactions' encodings agree, and the mined block connects. After
// adding a transaction, RegenerateCommitments gives the block one fresh
// commitment and root.
TEST_F(MinerTest, WitnessCommitmentAndItsRegeneration)
{
    const std::vector<Spendable> p2wpkh = Mine(2, SpendKind::P2WPKH);
    const std::vector<Spendable> anyone = Mine(1);
    Mine(9);
    const CMutableTransaction first = Spend({p2wpkh[0]}, 50'000, SpendKind::P2WPKH);
    ASSERT_TRUE(CTransaction(first).HasWitness());
    AddTx(first, 50'000);

    const auto t = Template();
    CBlock block = t->block;
    ASSERT_EQ(block.vTransactions.size(), 2u);
    {
        CBlock rooted = block;
        rooted.hashMerkleRoot = BlockMerkleRoot(rooted);
        const std::vector<std::string> roots = PythonRoots(rooted);
        ASSERT_EQ(roots.size(), 2u);
        EXPECT_EQ(rooted.hashMerkleRoot.GetHex(), roots[0]);
        EXPECT_EQ(CommitmentHex(rooted), roots[1]);
        EXPECT_EQ(HexStr(t->coinbase_commitment), "6a24aa21a9ed" + roots[1]);
    }

    // A caller adds transactions: one witness spend, one without.
    block.vTransactions.push_back(MakeTransactionRef(Spend({p2wpkh[1]}, 7000, SpendKind::MLDSA65)));
    block.vTransactions.push_back(MakeTransactionRef(Spend({anyone[0]}, 0)));
    CMutableTransaction coinbase(*block.vTransactions[0]);
    coinbase.vout[0].nValue += 7000;
    block.vTransactions[0] = MakeTransactionRef(coinbase);
    RegenerateCommitments(block, *m_chainman);
    const std::vector<std::string> roots = PythonRoots(block);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(block.hashMerkleRoot.GetHex(), roots[0]);
    EXPECT_EQ(CommitmentHex(block), roots[1]);
    int commitments = 0;
    for (const CTxOut& out : block.vTransactions[0]->vout) {
        if (HexStr(Bytes(out.scriptPubKey)).rfind("6a24aa21a9ed", 0) == 0) ++commitments;
    }
    EXPECT_EQ(commitments, 1);

    // A block whose coinbase lost its commitment gets one.
    CBlock stripped = block;
    CMutableTransaction bare(*stripped.vTransactions[0]);
    bare.vout.pop_back();
    stripped.vTransactions[0] = MakeTransactionRef(bare);
    RegenerateCommitments(stripped, Tip(), ConsensusParams());
    EXPECT_EQ(stripped.vTransactions[0]->vout, block.vTransactions[0]->vout);
    EXPECT_EQ(stripped.hashMerkleRoot, block.hashMerkleRoot);

    CBlock empty;
    EXPECT_THROW(RegenerateCommitments(empty, *m_chainman), std::out_of_range);

    test::SolveBlock(block, Tip(), ConsensusParams());
    EXPECT_EQ(ConnectOrFail(block)->nTx, 4u);
}

// The time moves up to the later of median time past + 1 and the adjusted time,
// never back; on regtest the bits are recomputed with it.
TEST_F(MinerTest, UpdateTimeNeverMovesBack)
{
    Mine(11);
    const CBlockIndex* tip = Tip();
    const int64_t mtp = tip->GetMedianTimePast();
    struct Case {
        int64_t clock;
        int64_t header_time;
        int64_t want_time;
    };
    const Case cases[] = {
        {Now(), 0, Now()},                  // the clock wins
        {Now(), Now() + 100, Now() + 100},  // later already: unchanged
        {mtp - 50, mtp - 100, mtp + 1},     // the clock is behind the chain
        {mtp - 50, mtp + 1, mtp + 1},       // exactly the bound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header_time);
        SetMockTime(c.clock);
        CBlockHeader header;
        header.nTime = static_cast<uint32_t>(c.header_time);
        header.nBits = 1;
        const int64_t moved = UpdateTime(&header, ConsensusParams(), tip, ALGO_SHA256D);
        EXPECT_EQ(header.nTime, static_cast<uint32_t>(c.want_time));
        EXPECT_EQ(moved, std::max(mtp + 1, c.clock) - c.header_time);
        EXPECT_EQ(header.nBits, 0x207fffffu);
    }
    SetMockTime(Now());
}

// Templates of both algorithms, mined and connected one after the other; the
// RandomX one is solved with RandomX hashes under its seed.
TEST_F(MinerTest, MinedTemplatesOfBothAlgorithmsConnect)
{
    const std::vector<Spendable> coins = Mine(3);
    Mine(RANDOMX_HEIGHT - Tip()->nHeight - 3);
    // Two double SHA-256 blocks below the RandomX height, one with transactions.
    AddTx(Spend({coins[0]}, 150'000), 150'000);
    AddTx(Spend({coins[1]}, 160'000), 160'000);
    EXPECT_EQ(MineTemplate(Template(ALGO_SHA256D)->block)->nTx, 3u);
    m_mempool->clear();
    MineTemplate(Template(ALGO_SHA256D)->block);
    ASSERT_EQ(Tip()->nHeight + 1, RANDOMX_HEIGHT);

    AddTx(Spend({coins[2]}, 170'000), 170'000);
    const CBlockIndex* rx = MineTemplate(Template(ALGO_RANDOMX)->block);
    EXPECT_EQ(rx->GetAlgo(), ALGO_RANDOMX);
    EXPECT_EQ(rx->nTx, 2u);
    EXPECT_EQ(rx->lastAlgo[ALGO_RANDOMX], rx);
    m_mempool->clear();
    EXPECT_EQ(MineTemplate(Template(ALGO_SHA256D)->block)->GetAlgo(), ALGO_SHA256D);
}

namespace {

/** Regtest with the witness not yet in force. */
class MinerBeforeSegwitTest : public MinerTest
{
protected:
    MinerBeforeSegwitTest() : MinerTest({{"-testactivationheight", "segwit@1000"}}) {}
};

} // namespace

// Before the witness height transactions with witness data are left out (and
// their descendants with them); the others are taken.
TEST_F(MinerBeforeSegwitTest, WitnessTransactionsWaitForTheWitnessHeight)
{
    const std::vector<Spendable> p2wpkh = Mine(1, SpendKind::P2WPKH);
    const std::vector<Spendable> anyone = Mine(1);
    Mine(9);
    const CMutableTransaction witness_tx = Spend({p2wpkh[0]}, 500'000);
    const CMutableTransaction child = Spend({test::OutputOf(CTransaction(witness_tx), 0, SpendKind::ANYONE_CAN_SPEND)}, 500'000);
    const CMutableTransaction plain = Spend({anyone[0]}, 100'000);
    AddTx(witness_tx, 500'000);
    AddTx(child, 500'000);
    AddTx(plain, 100'000);
    const auto t = Template();
    ASSERT_EQ(t->block.vTransactions.size(), 2u);
    EXPECT_EQ(t->block.vTransactions[1]->GetHash(), plain.GetHash());
    EXPECT_EQ(MineTemplate(t->block)->nTx, 2u);
}
