/*
 * Checks the figures and digests that GetUTXOStats gathers over a set of coins, and the two
 * helpers TxOutSer and GetBogoSize. Coins come from CoinSets, go into the view of a StatsFixture
 * and are walked from there, with the fixture's lookup turning the view's best block into a tree
 * entry. The expected results come from a Python model fed with the same coins as text, from a
 * second walk over a real coins database, or from numbers worked out by hand. Digests depend on
 * the order of the walk, so tests that compare them sort the view first or reorder it on purpose.
 */
#include <node/coinstats.h>

#include <chain.h>
#include <coins.h>
#include <consensus/amount.h>
#include <random.h>
#include <fs.h>
#include <script/script.h>
#include <txdb.h>
#include <util/strencodings.h>

#include <test/lib/block_tree.h>
#include <test/lib/coins_view.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The script bytes are taken as they are and need not form a valid script; the tests care about
// their length and content, not their meaning.
Coin MakeCoin(CAmount value, int height, bool coinbase, const std::vector<unsigned char>& script)
{
    return Coin(CTxOut(value, CScript(script.begin(), script.end())), height, coinbase);
}

// All 32 bytes are equal, so the hash reads the same in stored and in reversed byte order, and
// txids sort by their tag.
uint256 Txid(unsigned char tag)
{
    uint256 txid;
    std::fill(txid.begin(), txid.end(), tag);
    return txid;
}

/** A view at its own best block, with the tree entry it resolves to. */
struct StatsFixture {
    test::BlockTree tree;
    // Eight blocks from genesis put the tip at height 7. The initializer uses the tree, so the
    // tree must stay declared before this member.
    const CBlockIndex* tip{tree.Extend(nullptr, 8)};
    test::CursorCoinsView view;
    // Records the hashes asked for through Lookup, in order, so a test can tell whether a run
    // resolved the best block itself or took the block it was given.
    std::vector<uint256> looked_up;

    // Makes the view's best block one that Lookup can resolve; with another hash, GetUTXOStats
    // would get a null entry and die.
    StatsFixture() { view.best_block = tip->GetBlockHash(); }

    // The returned function knows the tip alone and answers null for other hashes. It captures the
    // fixture by pointer, so it must not be used after the fixture is gone.
    BlockIndexLookup Lookup()
    {
        return [this](const uint256& hash) -> const CBlockIndex* {
            looked_up.push_back(hash);
            return hash == tip->GetBlockHash() ? tip : nullptr;
        };
    }

    // Walks the view with a do-nothing interruption point and returns the figures. A failure is
    // recorded with EXPECT because ASSERT cannot be used in a function that returns a value.
    // Without an explicit block, a run adds one entry to looked_up.
    CCoinsStats Run(CoinStatsHashKind kind)
    {
        CCoinsStats stats(kind);
        EXPECT_TRUE(GetUTXOStats(view, Lookup(), stats, [] {}));
        return stats;
    }
};

/** Coin sets with the boundaries that matter: output indexes whose VARINT takes
 *  one, two and three bytes, script lengths around the CompactSize steps, zero
 *  and maximal values, heights 0 and large, and transactions whose lowest
 *  remaining output has height code 0 while a later one does not. */
std::vector<std::vector<std::pair<COutPoint, Coin>>> CoinSets()
{
    std::vector<std::vector<std::pair<COutPoint, Coin>>> sets;
    sets.push_back({}); // the empty set
    sets.push_back({{COutPoint(Txid(1), 0), MakeCoin(0, 0, false, {})}});
    // Other tests take this set as CoinSets()[2] and rely on its shape: 7 coins in 3 transactions
    // holding 2, 2 and 3 outputs. Adding, removing or moving entries changes the counts they
    // expect.
    sets.push_back({
        {COutPoint(Txid(2), 0), MakeCoin(7, 0, false, {0x51})},          // code 0 decides the flag ...
        {COutPoint(Txid(2), 5), MakeCoin(8, 100, true, {0x52})},         // ... whatever follows
        {COutPoint(Txid(3), 1), MakeCoin(9, 0, true, {0x53})},           // code 1: coinbase at height 0
        {COutPoint(Txid(3), 127), MakeCoin(MAX_MONEY, 0, false, {})},
        {COutPoint(Txid(4), 128), MakeCoin(1, 0x7FFFFFFF >> 1, false, std::vector<unsigned char>(253, 0xab))},
        {COutPoint(Txid(4), 16511), MakeCoin(2, 1, false, std::vector<unsigned char>(252, 0xcd))},
        {COutPoint(Txid(4), 16512), MakeCoin(3, 2, true, std::vector<unsigned char>(22, 0x00))},
    });
    // The fixed seed gives the same random sets on every call and every run, so a mismatch can be
    // reproduced.
    FastRandomContext rng(uint256::ONE);
    for (int s = 0; s < 3; ++s) {
        std::vector<std::pair<COutPoint, Coin>> set;
        const int txs = 3 + static_cast<int>(rng.randrange(10));
        for (int t = 0; t < txs; ++t) {
            const uint256 txid = rng.rand256();
            const bool coinbase = rng.randbits(1);
            // About one transaction in four gets height 0. Height and coinbase flag are drawn once
            // per transaction, as all outputs of one transaction share them.
            const int height = rng.randbits(2) == 0 ? 0 : static_cast<int>(rng.randrange(900'000));
            std::vector<uint32_t> indexes;
            for (int o = 1 + static_cast<int>(rng.randrange(4)); o > 0; --o) {
                // Half of the draws come from 0 to 3, which makes neighbouring and repeated
                // indexes common. A repeat is dropped, since an outpoint can exist once in a coin
                // set; the first draw is always kept, so no transaction ends up empty.
                const uint32_t n = static_cast<uint32_t>(rng.randrange(rng.randbits(1) ? 4 : 1000));
                if (std::find(indexes.begin(), indexes.end(), n) == indexes.end()) indexes.push_back(n);
            }
            for (const uint32_t n : indexes) {
                // At most 52 outputs, so the set holds no more than all the money there is.
                const CAmount value = static_cast<CAmount>(rng.randrange(MAX_MONEY / 52 + 1));
                // Script lengths run from 0 to 39 bytes, so empty scripts occur here too.
                set.emplace_back(COutPoint(txid, n), MakeCoin(value, height, coinbase, rng.randbytes(rng.randrange(40))));
            }
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

/** Serialized digest, MuHash digest and totals of coin sets, computed from the
 *  byte layouts alone. Input: "S <block hash>", then "C <txid> <n> <height>
 *  <coinbase> <value> <script>" per coin (hashes in stored byte order), then "E". */
const std::string PYTHON_STATS_MODEL = std::string(test::PYTHON_MUHASH_MODEL) + R"(
import sys
def compact(n):
    if n < 253: return bytes([n])
    if n <= 0xffff: return b'\xfd' + n.to_bytes(2, 'little')
    if n <= 0xffffffff: return b'\xfe' + n.to_bytes(4, 'little')
    return b'\xff' + n.to_bytes(8, 'little')
def varint(n):
    out = [n & 0x7f]
    while n > 0x7f:
        n = (n >> 7) - 1
        out.insert(0, (n & 0x7f) | 0x80)
    return bytes(out)
for line in sys.stdin:
    f = line.split()
    if f[0] == 'S':
        block, coins = bytes.fromhex(f[1]), []
    elif f[0] == 'C':
        coins.append((bytes.fromhex(f[1]), int(f[2]), int(f[3]) * 2 + int(f[4]), int(f[5]), bytes.fromhex(f[6]) if len(f) > 6 else b''))
    else:
        coins.sort(key=lambda c: (c[0], c[1]))
        legacy, value, txids = bytearray(block), 1, []
        for i, (txid, n, code, amount, script) in enumerate(coins):
            if i == 0 or coins[i - 1][0] != txid:
                if i: legacy += b'\x00'
                txids.append(txid)
                legacy += txid + varint(1 if code else 0)
            legacy += varint(n + 1) + compact(len(script)) + script + varint(amount)
            value = value * muhash_num(txid + n.to_bytes(4, 'little') + code.to_bytes(4, 'little') +
                                       amount.to_bytes(8, 'little', signed=True) + compact(len(script)) + script) % MUHASH_P
        if coins: legacy += b'\x00'
        serialized = hashlib.sha256(hashlib.sha256(bytes(legacy)).digest()).hexdigest()
        print(serialized, muhash_digest(value), len(txids), len(coins),
              sum(c[3] for c in coins), sum(50 + len(c[4]) for c in coins))
)";

// Must print the same fields in the same order as the model's print call, separated by single
// spaces, because the lines are compared as text. HexStr gives the digest bytes in stored order,
// which is what Python's hexdigest prints; GetHex would reverse them.
std::string Summary(const CCoinsStats& serialized, const CCoinsStats& muhash)
{
    std::ostringstream s;
    s << HexStr(serialized.set_hash) << ' ' << HexStr(muhash.set_hash) << ' ' << serialized.tx_count << ' '
      << serialized.txout_count << ' ' << serialized.total_value << ' ' << serialized.total_bogo_size;
    return s.str();
}

} // namespace

// Collects the input lines of all sets first and starts Python once; the model prints one line per
// "E", in the order in which the summaries were pushed.
TEST(CoinStats, DigestsAndTotalsMatchAPythonModel)
{
    const auto sets = CoinSets();
    std::vector<std::string> input, summaries;
    for (const auto& set : sets) {
        StatsFixture f;
        f.view.entries = set;
        // The random sets are generated in no particular order, while the model sorts by txid and
        // index before hashing. The view has to walk its coins in key order for the serialized
        // digests to agree.
        f.view.SortByKey();
        f.view.estimate_size = 1234;

        input.push_back("S " + HexStr(f.tip->GetBlockHash()));
        for (const auto& [outpoint, coin] : set) {
            // An empty script leaves nothing after the last space, so the line splits into six
            // fields instead of seven; the model then takes the script as empty.
            input.push_back("C " + HexStr(outpoint.hash) + " " + std::to_string(outpoint.n) + " " +
                            std::to_string(coin.nHeight) + " " + std::to_string(coin.fCoinBase) + " " +
                            std::to_string(coin.out.nValue) + " " + HexStr(coin.out.scriptPubKey));
        }
        input.push_back("E");

        const CCoinsStats serialized = f.Run(CoinStatsHashKind::KIND_SERIALIZED);
        const CCoinsStats muhash = f.Run(CoinStatsHashKind::KIND_MUHASH);
        const CCoinsStats none = f.Run(CoinStatsHashKind::KIND_NONE);
        summaries.push_back(Summary(serialized, muhash));

        // Every kind walks the same coins to the same figures.
        for (const CCoinsStats* stats : {&serialized, &muhash, &none}) {
            // Also holds for the empty set, where the counts are 0 and the serialized digest
            // covers just the block hash.
            EXPECT_EQ(stats->coin_count, set.size());
            EXPECT_EQ(stats->tx_count, serialized.tx_count);
            EXPECT_EQ(stats->txout_count, set.size());
            EXPECT_EQ(stats->total_value, serialized.total_value);
            EXPECT_EQ(stats->total_bogo_size, serialized.total_bogo_size);
            EXPECT_EQ(stats->disk_size, 1234u);
        }
    }
    EXPECT_EQ(test::RunPython(PYTHON_STATS_MODEL, input), summaries);
}

TEST(CoinStats, TxOutSerAndBogoSize)
{
    // Output 1 of a coinbase at height 100 worth 50 coins with a 22-byte script.
    std::vector<unsigned char> script(22);
    for (size_t i = 0; i < script.size(); ++i) script[i] = static_cast<unsigned char>(0xa0 + i);
    const Coin coin = MakeCoin(5'000'000'000, 100, true, script);
    const CDataStream ser = TxOutSer(COutPoint(Txid(0x11), 1), coin);
    // The fields are txid, index 1, code, value and script with its length. The code is height * 2
    // + coinbase = 100 * 2 + 1 = 201 = 0xc9, and the value 5,000,000,000 is 0x12a05f200, both
    // little-endian; 0x16 is the script length 22.
    EXPECT_EQ(HexStr(MakeUCharSpan(ser)), std::string(64, '1') + "01000000" + "c9000000" + "00f2052a01000000" + "16" + HexStr(script));
    // 32 + 4 + 4 + 8 + 1 + 22 = 71 bytes.
    EXPECT_EQ(ser.size(), 71u);

    auto script_of = [](size_t n) {
        const std::vector<unsigned char> bytes(n, 0x6a);
        return CScript(bytes.begin(), bytes.end());
    };
    // The figure is 50 plus the script length, so an empty script gives the bare 50 and 25 bytes
    // give 75.
    EXPECT_EQ(GetBogoSize(CScript()), 50u);
    EXPECT_EQ(GetBogoSize(script_of(25)), 75u);
    EXPECT_EQ(GetBogoSize(script_of(10'001)), 10'051u); // no cap on unspendable lengths
}

TEST(CoinStats, MuHashIgnoresTheVisitingOrderAndSerializedDoesNot)
{
    StatsFixture sorted, reversed;
    sorted.view.entries = CoinSets()[2];
    sorted.view.SortByKey();
    // The same transactions in the opposite order, each one's outputs still together.
    for (auto it = sorted.view.entries.begin(); it != sorted.view.entries.end();) {
        // Finds the first entry of the next transaction, so [it, end) spans the outputs of one.
        auto end = std::find_if(it, sorted.view.entries.end(), [&](const auto& e) { return e.first.hash != it->first.hash; });
        // Inserting every group at the front turns the transaction order 2, 3, 4 into 4, 3, 2 and
        // leaves the order inside a group alone. Were a group split, its transaction would be met
        // twice and the counts could differ.
        reversed.view.entries.insert(reversed.view.entries.begin(), it, end);
        it = end;
    }
    // Guards the test itself: with equal orders the MuHash comparison would prove nothing.
    ASSERT_NE(reversed.view.entries, sorted.view.entries);

    const CCoinsStats a = sorted.Run(CoinStatsHashKind::KIND_MUHASH), b = reversed.Run(CoinStatsHashKind::KIND_MUHASH);
    EXPECT_EQ(a.set_hash, b.set_hash);
    EXPECT_EQ(a.tx_count, b.tx_count);
    EXPECT_EQ(a.total_value, b.total_value);
    EXPECT_NE(sorted.Run(CoinStatsHashKind::KIND_SERIALIZED).set_hash, reversed.Run(CoinStatsHashKind::KIND_SERIALIZED).set_hash);
}

TEST(CoinStats, CoinsDatabaseWalkMatchesTheKeyOrderedView)
{
    // The database orders a txid's outputs by their VARINT key bytes (128, 16512,
    // 16511 here), not by index; the figures and both digests must not notice.
    StatsFixture f;
    f.view.entries = CoinSets()[2];
    f.view.SortByKey();
    test::TempDir dir;
    // The database is opened in memory, as the third argument asks.
    CCoinsViewDB db(fs::path((dir.path() / "chainstate").string()), 1 << 20, true, false);
    CCoinsMap map;
    for (const auto& [outpoint, coin] : f.view.entries) {
        CCoinsCacheEntry& entry = map[outpoint];
        entry.coin = coin;
        // BatchWrite skips entries without this flag, and the walk would then find no coins.
        entry.flags = CCoinsCacheEntry::DIRTY;
    }
    // Storing the tip's hash as best block along with the coins lets the same Lookup serve both
    // the database and the view.
    ASSERT_TRUE(db.BatchWrite(map, f.tip->GetBlockHash()));

    for (const CoinStatsHashKind kind : {CoinStatsHashKind::KIND_SERIALIZED, CoinStatsHashKind::KIND_MUHASH}) {
        const CCoinsStats expected = f.Run(kind);
        CCoinsStats stats(kind);
        ASSERT_TRUE(GetUTXOStats(db, f.Lookup(), stats, [] {}));
        EXPECT_EQ(stats.block_hash, f.tip->GetBlockHash());
        EXPECT_EQ(stats.set_hash, expected.set_hash);
        EXPECT_EQ(stats.tx_count, expected.tx_count);
        EXPECT_EQ(stats.coin_count, expected.coin_count);
        EXPECT_EQ(stats.total_value, expected.total_value);
        EXPECT_EQ(stats.total_bogo_size, expected.total_bogo_size);
        // Compared with the database's own estimate, as the size is a property of the view walked
        // and not of the coins.
        EXPECT_EQ(stats.disk_size, db.EstimateSize());
    }
}

TEST(CoinStats, DescribesTheGivenBlockOrTheViewsBestBlock)
{
    StatsFixture f;
    f.view.entries = CoinSets()[2];
    f.view.estimate_size = 99;

    // Without an entry: the view's best block, through the caller's lookup.
    CCoinsStats stats(CoinStatsHashKind::KIND_NONE);
    // A marker set beforehand shows that a run without a digest leaves the field untouched, rather
    // than clearing it.
    stats.set_hash = Txid(0x77);
    ASSERT_TRUE(GetUTXOStats(f.view, f.Lookup(), stats, [] {}));
    EXPECT_EQ(f.looked_up, std::vector<uint256>{f.tip->GetBlockHash()});
    EXPECT_EQ(stats.height, 7);
    EXPECT_EQ(stats.block_hash, f.tip->GetBlockHash());
    EXPECT_EQ(stats.set_hash, Txid(0x77)); // no digest asked for
    EXPECT_EQ(stats.disk_size, 99u);
    EXPECT_EQ(stats.tx_count, 3u);
    // No index takes part here: the request flag keeps its default, index_used stays false, and
    // the totals below stay 0.
    EXPECT_TRUE(stats.use_index);
    EXPECT_FALSE(stats.index_used);
    for (CAmount total : {stats.subsidy_total, stats.unspendable_total, stats.prevout_spent_total,
                          stats.new_outputs_ex_coinbase_total, stats.coinbase_total, stats.unspendable_genesis_total,
                          stats.unspendable_zlp30_total, stats.unspendable_scripts_total, stats.unspendable_unclaimed_total}) {
        EXPECT_EQ(total, 0);
    }

    // With an entry: that block, and no lookup (none is even given). The serialized
    // digest starts with the block's hash, so it names the block too.
    const CBlockIndex* earlier = f.tip->GetAncestor(3);
    CCoinsStats at_earlier(CoinStatsHashKind::KIND_SERIALIZED);
    ASSERT_TRUE(GetUTXOStats(f.view, BlockIndexLookup(), at_earlier, [] {}, earlier));
    EXPECT_EQ(at_earlier.height, 3);
    EXPECT_EQ(at_earlier.block_hash, earlier->GetBlockHash());
    EXPECT_NE(at_earlier.set_hash, f.Run(CoinStatsHashKind::KIND_SERIALIZED).set_hash);
    // One lookup came from the first call and one from the Run just above; the call with an
    // explicit block added none.
    EXPECT_EQ(f.looked_up.size(), 2u);

    // A view without a cursor, or whose best block is unknown, is a caller's fault.
    CCoinsView no_cursor;
    // Passing the tip rules out a failed block lookup, so the missing cursor is what ends the
    // process. Death tests run the call in a child process, leaving the state here unchanged.
    EXPECT_DEATH(GetUTXOStats(no_cursor, f.Lookup(), stats, [] {}, f.tip), "cursor");
    f.view.best_block = Txid(0x99);
    EXPECT_DEATH(GetUTXOStats(f.view, f.Lookup(), stats, [] {}), "pindex");
}

TEST(CoinStats, InterruptionPointRunsBeforeEachCoinAndCanStopTheWalk)
{
    StatsFixture f;
    f.view.entries = CoinSets()[2];
    f.view.SortByKey();

    size_t calls = 0;
    CCoinsStats full(CoinStatsHashKind::KIND_MUHASH);
    ASSERT_TRUE(GetUTXOStats(f.view, f.Lookup(), full, [&] { ++calls; }));
    EXPECT_EQ(calls, f.view.entries.size());

    calls = 0;
    CCoinsStats stopped(CoinStatsHashKind::KIND_MUHASH);
    EXPECT_THROW(GetUTXOStats(f.view, f.Lookup(), stopped,
                              [&] {
                                  // The fourth call throws before the fourth coin is read, which
                                  // leaves three coins counted. The digest is written after the
                                  // walk has finished, so it is still null.
                                  if (++calls == 4) throw std::runtime_error("shutting down");
                              }),
                 std::runtime_error);
    EXPECT_EQ(stopped.coin_count, 3u);
    EXPECT_TRUE(stopped.set_hash.IsNull());
}

// A coin is counted as soon as it is read, but a transaction and its outputs are counted once the
// walk has read a coin of the next one. The two tallies therefore differ when a read fails
// partway.
TEST(CoinStats, UnreadableEntryFailsWithTheFiguresGatheredSoFar)
{
    // Sorted, the set's transactions hold 2, 2 and 3 outputs.
    struct Case {
        size_t bad_key, bad_value, coins_read, txs_done;
    };
    // An index beyond any entry, for the read that should not fail in a case.
    const size_t never = SIZE_MAX;
    // With a bad value at index 2, both coins of the first transaction are read, yet it is not
    // complete, as the coin that would close it failed: 2 coins, 0 transactions. With a bad key at
    // index 5, four coins belong to two finished transactions and the fifth opens the third: 5
    // coins, 2 transactions.
    for (const Case& c : {Case{0, never, 0, 0}, Case{never, 2, 2, 0}, Case{5, never, 5, 2}, Case{never, 6, 6, 2}}) {
        StatsFixture f;
        f.view.entries = CoinSets()[2];
        f.view.SortByKey();
        f.view.fail_key_at = c.bad_key;
        f.view.fail_value_at = c.bad_value;
        // A fresh capture per case, so the message found below must come from this case's run.
        test::LogInstanceCapture log;
        CCoinsStats stats(CoinStatsHashKind::KIND_SERIALIZED);
        EXPECT_FALSE(GetUTXOStats(f.view, f.Lookup(), stats, [] {}));
        EXPECT_EQ(stats.coin_count, c.coins_read);
        EXPECT_EQ(stats.tx_count, c.txs_done);
        // Works because the first two transactions have 2 outputs each and the third, with 3, is
        // not completed in any case.
        EXPECT_EQ(stats.txout_count, c.txs_done * 2);
        EXPECT_TRUE(stats.set_hash.IsNull());
        EXPECT_EQ(stats.disk_size, 0u);
        // Unreadable keys and unreadable values end in the same message.
        EXPECT_NE(log.Written().find("ERROR: GetUTXOStats: unable to read value\n"), std::string::npos) << log.Written();
    }
}
