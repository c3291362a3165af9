#include <index/coinstatsindex.h>

#include <chain.h>
#include <consensus/block_check.h>
#include <crypto/common.h>
#include <crypto/muhash.h>
#include <index/startup.h>
#include <node/coinstats.h>
#include <node/cs_main.h>
#include <node/storage_hooks.h>
#include <script/script.h>
#include <dbwrapper.h>
#include <txdb.h>
#include <util/strencodings.h>
#include <validation.h>

#include <test/lib/python_oracle.h>
#include <test/lib_node/validation_fixture.h>
#include <test/node/index_setup.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::SpendKind;
using test::Spendable;

/** The figures both sources give, as one comparable row. */
struct Figures {
    uint256 muhash;
    uint64_t txouts{0};
    uint64_t bogo{0};
    CAmount total{0};
    bool operator==(const Figures&) const = default;
};

void PrintTo(const Figures& f, std::ostream* os)
{
    *os << f.muhash.GetHex() << " txouts=" << f.txouts << " bogo=" << f.bogo << " total=" << f.total;
}

Figures FiguresOf(const CCoinsStats& s) { return {s.set_hash, s.txout_count, s.total_bogo_size, s.total_value}; }

/** Every figure of an index record, running totals included. */
std::vector<CAmount> RecordOf(const CCoinsStats& s)
{
    return {static_cast<CAmount>(s.txout_count), static_cast<CAmount>(s.total_bogo_size), s.total_value,
            s.subsidy_total, s.unspendable_total, s.prevout_spent_total, s.new_outputs_ex_coinbase_total,
            s.coinbase_total, s.unspendable_genesis_total, s.unspendable_zlp30_total, s.unspendable_scripts_total,
            s.unspendable_unclaimed_total};
}

class CoinStatsIndexTest : public test::ValidationTest
{
protected:
    void TearDown() override
    {
        StopIndexes();
        ValidationTest::TearDown();
    }

    void StartIndex(bool wipe)
    {
        g_coin_stats_index = std::make_unique<CoinStatsIndex>(0, /*f_memory=*/false, wipe);
        ASSERT_TRUE(g_coin_stats_index->Start(Chainstate()));
        test::WaitForSynced(*g_coin_stats_index);
    }

    /** Stops the index as shutdown does, after a flush that commits it. */
    void StopIndex()
    {
        Chainstate().ForceFlushStateToDisk();
        SyncWithValidationInterfaceQueue();
        StopIndexes();
    }

    /** The index's record of block, through GetUTXOStats. */
    CCoinsStats Indexed(const CBlockIndex* block)
    {
        SyncWithValidationInterfaceQueue();
        CCoinsStats stats(CoinStatsHashKind::KIND_MUHASH);
        EXPECT_TRUE(GetUTXOStats(DbView(), {}, stats, [] {}, block)) << block->nHeight;
        EXPECT_TRUE(stats.index_used);
        EXPECT_EQ(stats.height, block->nHeight);
        return stats;
    }

    /** A full walk of the coins database at the tip. */
    CCoinsStats Walk()
    {
        Chainstate().ForceFlushStateToDisk();
        CCoinsStats stats(CoinStatsHashKind::KIND_MUHASH);
        stats.use_index = false;
        LOCK(cs_main);
        EXPECT_TRUE(GetUTXOStats(DbView(), {}, stats, [] {}, Tip()));
        EXPECT_FALSE(stats.index_used);
        return stats;
    }

    CCoinsViewDB& DbView() { return Chainstate().m_coins_views->m_dbview; }

    /** Connects block and checks the index against a walk and the balance. */
    void ConnectAndCheck(const CBlock& block)
    {
        ConnectOrFail(block);
        const CCoinsStats indexed = Indexed(Tip());
        EXPECT_EQ(FiguresOf(indexed), FiguresOf(Walk())) << "height " << Tip()->nHeight;
        EXPECT_EQ(indexed.prevout_spent_total + indexed.subsidy_total,
                  indexed.new_outputs_ex_coinbase_total + indexed.coinbase_total + indexed.unspendable_total);
    }

    /** Every active block's record, from genesis. */
    std::vector<std::vector<CAmount>> AllRecords()
    {
        std::vector<std::vector<CAmount>> records;
        for (int h = 0; h <= Tip()->nHeight; ++h) {
            const CCoinsStats s = Indexed(At(h));
            std::vector<CAmount> row = RecordOf(s);
            row.push_back(static_cast<CAmount>(ReadLE64(s.set_hash.begin())));
            records.push_back(row);
        }
        return records;
    }

    /** Makes a branch of n empty blocks on fork (coinbases extra off) the active
     *  chain. */
    void ReorganiseFrom(const CBlockIndex* fork, int n, CAmount extra)
    {
        const CBlockIndex* prev = fork;
        for (int i = 0; i < n; ++i) prev = Store(BlockOn(prev, extra - i, /*time_offset=*/61));
        BlockValidationState state;
        ASSERT_TRUE(Chainstate().ActivateBestChain(state)) << state.ToString();
        ASSERT_EQ(Tip(), prev);
        SyncWithValidationInterfaceQueue();
    }

    void ExpectNoAbort() { EXPECT_TRUE(m_hooks.aborts.empty()) << m_hooks.aborts.front().first; }
};

/** The MuHash digest of the coins, by the Python model: each element built from
 *  the coin's fields with struct. */
std::string PythonDigest(const std::map<COutPoint, Coin>& coins)
{
    std::vector<std::string> lines;
    for (const auto& [outpoint, coin] : coins) {
        lines.push_back(HexStr(outpoint.hash) + " " + std::to_string(outpoint.n) + " " + std::to_string(coin.nHeight) +
                        " " + std::to_string(coin.fCoinBase) + " " + std::to_string(coin.out.nValue) + " " +
                        HexStr(coin.out.scriptPubKey) + "-");
    }
    const std::string script = std::string(test::PYTHON_MUHASH_MODEL) +
                               "import struct, sys\n"
                               "def compact(n):\n"
                               "    if n < 253: return bytes([n])\n"
                               "    if n <= 0xffff: return b'\\xfd' + struct.pack('<H', n)\n"
                               "    return b'\\xfe' + struct.pack('<I', n)\n"
                               "value = 1\n"
                               "for line in sys.stdin:\n"
                               "    txid, n, height, cb, amount, script = line.split()\n"
                               "    script = bytes.fromhex(script[:-1])\n"
                               "    e = bytes.fromhex(txid) + struct.pack('<IIq', int(n), int(height) * 2 + int(cb), int(amount))\n"
                               "    e += compact(len(script)) + script\n"
                               "    value = value * muhash_num(e) % MUHASH_P\n"
                               "print(muhash_digest(value))\n";
    const std::vector<std::string> out = test::RunPython(script, lines);
    return out.empty() ? "" : out.back();
}

// Block by block the index's figures equal a walk of the coins database and keep
// the balance; unspendable scripts, an empty script, an unclaimed reward and the
// genesis block land where they belong; the digest equals the Python model's.
// GetUTXOStats answers past heights from the index, and walks for the serialized
// digest.
TEST_F(CoinStatsIndexTest, FiguresEqualAWalkAndThePythonModelAtEveryHeight)
{
    StartIndex(/*wipe=*/true);
    const Consensus::Params& params = ConsensusParams();

    const CCoinsStats genesis = Indexed(At(0));
    const CAmount genesis_subsidy = GetBlockSubsidy(0, params);
    EXPECT_EQ(RecordOf(genesis), (std::vector<CAmount>{0, 0, 0, genesis_subsidy, genesis_subsidy, 0, 0, 0,
                                                      genesis_subsidy, 0, 0, 0}));
    uint256 empty_digest;
    MuHash3072().Finalize(empty_digest);
    EXPECT_EQ(genesis.set_hash, empty_digest);

    std::vector<Spendable> coins = Mine(101);
    const CCoinsStats at_101 = Indexed(Tip());
    EXPECT_EQ(FiguresOf(at_101), FiguresOf(Walk()));
    EXPECT_EQ(at_101.coinbase_total, 101 * GetBlockSubsidy(1, params));

    // OP_RETURN with a value, a 10,001-byte script, an empty script, a spendable rest.
    CMutableTransaction odd = test::MakeSpend({coins[0]}, {});
    odd.vout.emplace_back(1000, CScript() << OP_RETURN << std::vector<unsigned char>{1, 2});
    const std::vector<unsigned char> long_script(10001, OP_NOP);
    odd.vout.emplace_back(2000, CScript(long_script.begin(), long_script.end()));
    odd.vout.emplace_back(3000, CScript());
    odd.vout.emplace_back(coins[0].txout.nValue - 10000, m_keys.ScriptFor(SpendKind::ANYONE_CAN_SPEND));
    m_keys.Sign(odd, {coins[0]});
    const CCoinsStats before = Indexed(Tip());
    ConnectAndCheck(BuildBlock({odd}));
    const CCoinsStats after_odd = Indexed(Tip());
    EXPECT_EQ(after_odd.unspendable_scripts_total - before.unspendable_scripts_total, 3000);
    EXPECT_EQ(after_odd.unspendable_unclaimed_total, before.unspendable_unclaimed_total);
    // Coinbase, empty script and the rest enter the set; the unspendable two do not.
    EXPECT_EQ(after_odd.txout_count - before.txout_count, 3u - 1u);
    EXPECT_EQ(after_odd.total_value - before.total_value, GetBlockSubsidy(Tip()->nHeight, params) - 3000);

    // The empty-script output is spent with a bare OP_1; the coinbase leaves
    // 5000 unclaimed.
    CMutableTransaction spend_empty;
    spend_empty.nVersion = 2;
    spend_empty.vin.emplace_back(COutPoint(CTransaction(odd).GetHash(), 2), CScript() << OP_1);
    spend_empty.vout.emplace_back(2500, m_keys.ScriptFor(SpendKind::ANYONE_CAN_SPEND));
    ConnectAndCheck(BuildBlock({spend_empty}, ALGO_SHA256D, /*extra=*/-5000));
    const CCoinsStats after_unclaimed = Indexed(Tip());
    EXPECT_EQ(after_unclaimed.unspendable_unclaimed_total - after_odd.unspendable_unclaimed_total, 5000);
    EXPECT_EQ(after_unclaimed.prevout_spent_total - after_odd.prevout_spent_total, 3000);
    const std::string mid_python = PythonDigest(AllCoins());

    for (int i = 1; i < 4; ++i) ConnectAndCheck(BuildBlock({Spend({coins[i]}, 1000 * i)}));

    // The serialized digest is not the index's: walked.
    {
        CCoinsStats serialized(CoinStatsHashKind::KIND_SERIALIZED);
        ASSERT_TRUE(GetUTXOStats(DbView(), {}, serialized, [] {}, Tip()));
        EXPECT_FALSE(serialized.index_used);
        EXPECT_EQ(serialized.subsidy_total, 0);
    }
    // A past height is answered from the index, unchanged.
    EXPECT_EQ(RecordOf(Indexed(At(101))), RecordOf(at_101));
    EXPECT_EQ(Indexed(At(101)).set_hash, at_101.set_hash);
    EXPECT_EQ(HexStr(after_unclaimed.set_hash), mid_python);
    EXPECT_EQ(HexStr(Indexed(Tip()).set_hash), PythonDigest(AllCoins()));
    ExpectNoAbort();
}

// A reorganisation by two blocks: the abandoned blocks keep their records (through
// the hash records), the new branch's heights answer for the active chain, and the
// reversal reached the fork point's record (else the index would have failed).
TEST_F(CoinStatsIndexTest, AReorganisationKeepsAbandonedRecordsAndFollowsTheNewBranch)
{
    std::vector<Spendable> coins = Mine(102);
    StartIndex(/*wipe=*/true);
    const CBlockIndex* fork = Tip();
    ConnectAndCheck(BuildBlock({Spend({coins[0]})}));
    ConnectAndCheck(BuildBlock({Spend({coins[1]})}));
    const CBlockIndex* old_a = At(fork->nHeight + 1);
    const CBlockIndex* old_b = Tip();
    const auto record_a = RecordOf(Indexed(old_a));
    const auto record_b = RecordOf(Indexed(old_b));
    const uint256 hash_b = Indexed(old_b).set_hash;

    ReorganiseFrom(fork, 3, -1);

    EXPECT_EQ(RecordOf(Indexed(old_a)), record_a);
    EXPECT_EQ(RecordOf(Indexed(old_b)), record_b);
    EXPECT_EQ(Indexed(old_b).set_hash, hash_b);
    const CCoinsStats tip = Indexed(Tip());
    EXPECT_EQ(FiguresOf(tip), FiguresOf(Walk()));
    EXPECT_EQ(tip.unspendable_unclaimed_total - Indexed(fork).unspendable_unclaimed_total, 1 + 2 + 3);
    // Reversing the abandoned blocks brought the totals back to the fork point's.
    EXPECT_EQ(tip.prevout_spent_total, Indexed(fork).prevout_spent_total);
    ExpectNoAbort();

    // A block the index never saw has no record: GetUTXOStats says so.
    const CBlockIndex* unknown = Store(BlockOn(fork, 7, 62));
    CCoinsStats stats(CoinStatsHashKind::KIND_MUHASH);
    EXPECT_FALSE(GetUTXOStats(DbView(), {}, stats, [] {}, unknown));
    EXPECT_TRUE(stats.index_used);
}

/** A record's bytes, read and written as they are stored. */
struct RawRecord {
    std::vector<unsigned char> bytes;
    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        bytes.resize(s.size());
        s.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    }
};

// A damaged parent's record makes the reversal of a block fail its consistency
// check: the index stops through the fatal-error path instead of aborting.
TEST_F(CoinStatsIndexTest, ADamagedParentRecordFailsTheReversalFatally)
{
    std::vector<Spendable> coins = Mine(102);
    StartIndex(/*wipe=*/true);
    const CBlockIndex* fork = Tip();
    ConnectAndCheck(BuildBlock({Spend({coins[0]})}));
    StopIndex();
    {
        CDBWrapper db(gArgs.GetDataDir() / "indexes" / "coinstats" / "db", 0);
        const auto key = std::make_pair(uint8_t{'t'}, RawRecord{{0, 0, 0, static_cast<unsigned char>(fork->nHeight)}});
        RawRecord value;
        ASSERT_TRUE(db.Read(key, value));
        ASSERT_EQ(value.bytes.size(), 160u);
        value.bytes[32 + 32 + 7] ^= 1; // the total value's high byte
        ASSERT_TRUE(db.Write(key, value));
    }
    StartIndex(/*wipe=*/false);
    ReorganiseFrom(fork, 2, 0);
    ASSERT_FALSE(m_hooks.aborts.empty());
    EXPECT_NE(m_hooks.aborts.front().first.find("Failed to rewind index coinstatsindex"), std::string::npos)
        << m_hooks.aborts.front().first;
}

// A restart after a clean stop resumes where the index was; a restart after the
// chain moved back under a stopped index takes its committed blocks back to the
// adopted one; when those blocks cannot be read it rebuilds from genesis. Each time
// every record equals that of an index built from scratch.
TEST_F(CoinStatsIndexTest, RestartsGiveTheRecordsOfAFreshBuild)
{
    std::vector<Spendable> coins = Mine(102);
    StartIndex(/*wipe=*/true);
    ConnectAndCheck(BuildBlock({Spend({coins[0]})}));
    StopIndex();

    // Clean stop, restart, more blocks.
    StartIndex(/*wipe=*/false);
    ConnectAndCheck(BuildBlock({Spend({coins[1]})}));
    ConnectAndCheck(BuildBlock({Spend({coins[2]})}));
    const auto resumed = AllRecords();
    StopIndex();
    StartIndex(/*wipe=*/true);
    EXPECT_EQ(AllRecords(), resumed);
    ExpectNoAbort();

    // The chain moves to a branch from two blocks back while the index is stopped:
    // its locator's first block is off the active chain.
    StopIndex();
    ReorganiseFrom(At(Tip()->nHeight - 2), 3, -11);
    {
        test::LogInstanceCapture log;
        StartIndex(/*wipe=*/false);
        EXPECT_EQ(log.Written().find("rebuilding"), std::string::npos) << log.Written();
    }
    EXPECT_EQ(FiguresOf(Indexed(Tip())), FiguresOf(Walk()));
    ConnectAndCheck(BuildBlock({Spend({coins[4]})}));
    const auto reversed = AllRecords();
    StopIndex();
    StartIndex(/*wipe=*/true);
    EXPECT_EQ(AllRecords(), reversed);
    ExpectNoAbort();

    // Again, but the abandoned tip's block data cannot be read.
    StopIndex();
    CBlockIndex* const abandoned = Tip();
    ReorganiseFrom(abandoned->pprev, 2, -12);
    {
        LOCK(cs_main);
        abandoned->nDataPos += 1;
    }
    {
        test::LogInstanceCapture log;
        StartIndex(/*wipe=*/false);
        EXPECT_NE(log.Written().find("coinstatsindex: cannot take the index back from block " +
                                     abandoned->GetBlockHash().ToString()),
                  std::string::npos)
            << log.Written();
    }
    const auto rebuilt = AllRecords();
    EXPECT_EQ(FiguresOf(Indexed(Tip())), FiguresOf(Walk()));
    StopIndex();
    StartIndex(/*wipe=*/true);
    EXPECT_EQ(AllRecords(), rebuilt);
    {
        LOCK(cs_main);
        abandoned->nDataPos -= 1;
    }
    ExpectNoAbort();
}

} // namespace
