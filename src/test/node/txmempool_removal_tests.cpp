#include <txmempool.h>

#include <consensus/amount.h>
#include <fs.h>
#include <logging.h>
#include <policy/feerate.h>
#include <policy/fees.h>
#include <policy/settings.h>
#include <primitives/transaction.h>
#include <sync.h>
#include <util/strprintf.h>
#include <util/time.h>

#include <test/lib/mempool_entry.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/node/mempool_setup.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test::AddToPool;
using test::ConfirmedOutpoint;
using test::ExpectTotalsMatchGraph;
using test::MempoolCoins;
using test::MempoolEntryBuilder;
using test::PoolTxids;
using test::RemovalJournal;
using test::Out;
using test::SpendingTx;
using test::Tx;
using Event = RemovalJournal::Event;


/** The events for txids, which one removal took in ascending txid order, from
 *  first_sequence on. */
std::vector<Event> EventsInTxidOrder(std::vector<CTransactionRef> txs, MemPoolRemovalReason reason, uint64_t first_sequence)
{
    std::sort(txs.begin(), txs.end(), [](const CTransactionRef& a, const CTransactionRef& b) { return a->GetHash() < b->GetHash(); });
    std::vector<Event> events;
    for (const CTransactionRef& tx : txs) events.push_back({tx->GetHash(), reason, first_sequence++});
    return events;
}

std::set<uint256> Txids(const std::vector<CTransactionRef>& txs)
{
    std::set<uint256> txids;
    for (const CTransactionRef& tx : txs) txids.insert(tx->GetHash());
    return txids;
}

} // namespace

// A <- B <- C <- D with E also spending A: removing B takes B, C and D, in one
// staged removal, and leaves A's totals as if they had never come.
TEST(MempoolRemoval, RemoveRecursiveTakesDescendantsOnly)
{
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    RemovalJournal journal;
    const CTransactionRef a = Tx({coins.AddConfirmed(1)}, 2);
    const CTransactionRef b = Tx({Out(a, 0)});
    const CTransactionRef c = Tx({Out(b, 0)});
    const CTransactionRef d = Tx({Out(c, 0)});
    const CTransactionRef e = Tx({Out(a, 1)});
    int n = 0;
    for (const CTransactionRef& tx : {a, b, c, d, e}) {
        ++n;
        AddToPool(pool, MempoolEntryBuilder().Fee(100 * n).SigOpCost(4 * n).Time(n).FromTx(tx));
    }
    coins.Check(pool);

    LOCK(pool.cs_pool);
    pool.removeRecursive(*b, MemPoolRemovalReason::REPLACED);
    EXPECT_EQ(PoolTxids(pool), Txids({a, e}));
    ExpectTotalsMatchGraph(pool);
    coins.Check(pool);
    EXPECT_EQ(journal.Take(), EventsInTxidOrder({b, c, d}, MemPoolRemovalReason::REPLACED, 1));

    // A transaction that is not in the pool: its spenders and theirs go.
    const CTransactionRef gone = Tx({coins.AddConfirmed(2)}, 2);
    const CTransactionRef y = Tx({Out(gone, 0)});
    const CTransactionRef z = Tx({Out(gone, 1)});
    const CTransactionRef w = Tx({Out(y, 0)});
    for (const CTransactionRef& tx : {y, z, w}) pool.addUnchecked(MempoolEntryBuilder().Fee(50).FromTx(tx));
    pool.removeRecursive(*gone, MemPoolRemovalReason::REORG);
    EXPECT_EQ(PoolTxids(pool), Txids({a, e}));
    coins.Check(pool);
    EXPECT_EQ(journal.Take(), EventsInTxidOrder({y, z, w}, MemPoolRemovalReason::REORG, 4));

    // Nothing in the pool and no spenders: nothing happens.
    pool.removeRecursive(*gone, MemPoolRemovalReason::REORG);
    EXPECT_EQ(pool.GetSequence(), 7u);
    EXPECT_EQ(pool.size(), 2u);
}

// A block confirms P (its child C stays) and B2, which conflicts with Q (Q and its
// child go as conflicts). P leaves unannounced, but takes a sequence number; the
// prioritisations of the confirmed and of the conflicting transactions are
// forgotten, others kept.
TEST(MempoolRemoval, RemoveForBlockKeepsChildrenAndDropsConflicts)
{
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    RemovalJournal journal;
    const COutPoint c2 = coins.AddConfirmed(2);
    const CTransactionRef p = Tx({coins.AddConfirmed(1)}, 2);
    const CTransactionRef c = Tx({Out(p, 0)});
    const CTransactionRef q = Tx({c2});
    const CTransactionRef qc = Tx({Out(q, 0)});
    const CTransactionRef u = Tx({coins.AddConfirmed(3)});
    const CTransactionRef b2 = Tx({c2}, 1, 7);
    const CTransactionRef later = Tx({coins.AddConfirmed(4)});
    pool.PrioritiseTransaction(p->GetHash(), 500);
    pool.PrioritiseTransaction(q->GetHash(), 700);
    pool.PrioritiseTransaction(later->GetHash(), 900);
    int n = 0;
    for (const CTransactionRef& tx : {p, c, q, qc, u}) {
        ++n;
        AddToPool(pool, MempoolEntryBuilder().Fee(1000 * n).SigOpCost(n).FromTx(tx));
    }
    coins.Check(pool);

    LOCK(pool.cs_pool);
    pool.removeForBlock({p, b2}, 1001);
    EXPECT_EQ(PoolTxids(pool), Txids({c, u}));
    ExpectTotalsMatchGraph(pool);
    const CTxMemPoolEntry& child = **pool.GetIter(c->GetHash());
    EXPECT_EQ(child.GetCountWithAncestors(), 1u);
    EXPECT_EQ(child.GetSizeWithAncestors(), static_cast<uint64_t>(child.GetTxSize()));
    EXPECT_EQ(child.GetSigOpCostWithAncestors(), 2);
    EXPECT_TRUE(child.GetMemPoolParentsConst().empty());
    EXPECT_EQ(journal.Take(), EventsInTxidOrder({q, qc}, MemPoolRemovalReason::CONFLICT, 2));
    EXPECT_EQ(pool.GetSequence(), 4u);

    for (const auto& [tx, delta] : std::vector<std::pair<CTransactionRef, CAmount>>{{p, 0}, {q, 0}, {later, 900}}) {
        CAmount fee = 0;
        pool.ApplyDelta(tx->GetHash(), fee);
        EXPECT_EQ(fee, delta);
    }

    coins.Connect({p, b2}, 1001);
    coins.Check(pool);

    // A block without pool transactions removes nothing and takes no sequence number.
    pool.removeForBlock({Tx({ConfirmedOutpoint(99)})}, 1002);
    EXPECT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool.GetSequence(), 4u);
    EXPECT_TRUE(journal.Take().empty());
}

// removeConflicts leaves the transaction itself and spenders of other outpoints.
TEST(MempoolRemoval, RemoveConflictsTakesOnlyOtherSpenders)
{
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    const COutPoint shared = coins.AddConfirmed(1);
    const CTransactionRef in_pool = Tx({shared, coins.AddConfirmed(2)});
    const CTransactionRef other = Tx({coins.AddConfirmed(3)});
    AddToPool(pool, MempoolEntryBuilder().FromTx(in_pool));
    AddToPool(pool, MempoolEntryBuilder().FromTx(other));

    LOCK(pool.cs_pool);
    pool.removeConflicts(*in_pool);
    EXPECT_EQ(pool.size(), 2u);
    pool.removeConflicts(*Tx({shared}, 1, 5));
    EXPECT_EQ(PoolTxids(pool), Txids({other}));
    coins.Check(pool);
}

// After a reorganisation: entries the lock check refuses go with their
// descendants; refreshed lock points are kept; coinbase spends follow the
// coinbase maturity of their coin's height.
TEST(MempoolRemoval, RemoveForReorgFollowsLockCheckAndMaturity)
{
    {
        MempoolCoins coins;
        CTxMemPool pool(nullptr, 1);
        RemovalJournal journal;
        const CTransactionRef f = Tx({coins.AddConfirmed(1)});
        const CTransactionRef fc = Tx({Out(f, 0)});
        const CTransactionRef g = Tx({coins.AddConfirmed(2)});
        for (const CTransactionRef& tx : {f, fc, g}) AddToPool(pool, MempoolEntryBuilder().FromTx(tx));

        LOCK(pool.cs_pool);
        bool saw_pool_output = false;
        pool.removeForReorg(coins.Tip(), coins.TipHeight(), [&](const CTxMemPoolEntry& e, CCoinsView& view, LockPoints& lp) {
            if (e.GetTx().GetHash() == fc->GetHash()) {
                Coin coin;
                saw_pool_output = view.GetCoin(Out(f, 0), coin) && coin.nHeight == MEMPOOL_COIN_HEIGHT;
            }
            if (e.GetTx().GetHash() == g->GetHash()) lp.lockHeight = 77;
            return e.GetTx().GetHash() != f->GetHash();
        });
        EXPECT_TRUE(saw_pool_output);
        EXPECT_EQ(PoolTxids(pool), Txids({g}));
        EXPECT_EQ((*pool.GetIter(g->GetHash()))->GetLockPoints().lockHeight, 77);
        EXPECT_EQ(journal.Take(), EventsInTxidOrder({f, fc}, MemPoolRemovalReason::REORG, 1));
        coins.Check(pool);
    }

    // Outputs from height 145,000 on mature after 100 blocks, earlier ones after 8;
    // what stays also passes the consistency check, whose input rules are the
    // consensus ones.
    struct Case {
        int coin_height;
        int tip_height;
        bool stays;
    };
    const Case cases[] = {
        {200'000, 200'099, true},
        {200'000, 200'098, false},
        {145'000, 145'099, true},
        {145'000, 145'098, false},
        {144'999, 145'006, true},
        {144'999, 145'005, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "coin " << c.coin_height << " tip " << c.tip_height);
        MempoolCoins coins;
        CTxMemPool pool(nullptr, 1);
        const CTransactionRef spend = Tx({coins.AddConfirmed(1, c.coin_height, /*coinbase=*/true)});
        const CTransactionRef child = Tx({Out(spend, 0)});
        AddToPool(pool, MempoolEntryBuilder().SpendsCoinbase(true).FromTx(spend));
        AddToPool(pool, MempoolEntryBuilder().FromTx(child));
        coins.SetTipHeight(c.tip_height);
        LOCK(pool.cs_pool);
        pool.removeForReorg(coins.Tip(), coins.TipHeight(), [](const CTxMemPoolEntry&, CCoinsView&, LockPoints&) { return true; });
        EXPECT_EQ(pool.size(), c.stays ? 2u : 0u);
        coins.Check(pool);
    }
}

// A coinbase spend whose confirmed input is gone is removed, or, with the
// consistency check on, is broken accounting.
TEST(MempoolRemovalDeathTest, RemoveForReorgOfASpentConfirmedInput)
{
    MempoolCoins coins;
    const CTransactionRef spend = Tx({ConfirmedOutpoint(1)});
    auto keep_all = [](const CTxMemPoolEntry&, CCoinsView&, LockPoints&) { return true; };
    {
        CTxMemPool pool(nullptr, 0);
        AddToPool(pool, MempoolEntryBuilder().SpendsCoinbase(true).FromTx(spend));
        LOCK(pool.cs_pool);
        pool.removeForReorg(coins.Tip(), coins.TipHeight(), keep_all);
        EXPECT_EQ(pool.size(), 0u);
    }
    CTxMemPool checked(nullptr, 1);
    AddToPool(checked, MempoolEntryBuilder().SpendsCoinbase(true).FromTx(spend));
    EXPECT_DEATH({
        LOCK(checked.cs_pool);
        checked.removeForReorg(coins.Tip(), coins.TipHeight(), keep_all);
    }, "IsSpent");
}

// Entries strictly older than the cut-off go, with their descendants however young.
TEST(MempoolRemoval, ExpireTakesOldEntriesWithDescendants)
{
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    RemovalJournal journal;
    const CTransactionRef old = Tx({coins.AddConfirmed(1)});
    const CTransactionRef young_child = Tx({Out(old, 0)});
    const CTransactionRef at_cutoff = Tx({coins.AddConfirmed(2)});
    const CTransactionRef newer = Tx({coins.AddConfirmed(3)});
    AddToPool(pool, MempoolEntryBuilder().Time(10).FromTx(old));
    AddToPool(pool, MempoolEntryBuilder().Time(50).FromTx(young_child));
    AddToPool(pool, MempoolEntryBuilder().Time(20).FromTx(at_cutoff));
    AddToPool(pool, MempoolEntryBuilder().Time(30).FromTx(newer));

    LOCK(pool.cs_pool);
    EXPECT_EQ(pool.Expire(20), 2);
    EXPECT_EQ(PoolTxids(pool), Txids({at_cutoff, newer}));
    EXPECT_EQ(journal.Take(), EventsInTxidOrder({old, young_child}, MemPoolRemovalReason::EXPIRY, 1));
    EXPECT_EQ(pool.Expire(20), 0);
    coins.Check(pool);
    EXPECT_EQ(pool.Expire(31), 2);
    EXPECT_EQ(pool.size(), 0u);
}

namespace {

/** Builds a pool of several package shapes whose eviction order a naive model
 *  predicts: singles, a child paying for its parent, a parent with a free child,
 *  a chain of three, and a parent with two children. */
struct TrimScenario {
    MempoolCoins coins;
    CTxMemPool pool{nullptr, 1};
    std::vector<CTransactionRef> txs;

    TrimScenario()
    {
        uint32_t next_coin = 1;
        int64_t time = 0;
        auto add = [&](const CTransactionRef& tx, CAmount fee) {
            txs.push_back(tx);
            AddToPool(pool, MempoolEntryBuilder().Fee(fee).Time(++time).SigOpCost(4).FromTx(tx));
        };
        auto confirmed = [&]() { return coins.AddConfirmed(next_coin++); };
        for (CAmount fee : {3000, 150, 8000, 700}) add(Tx({confirmed()}), fee);
        const CTransactionRef cpfp_parent = Tx({confirmed()});
        add(cpfp_parent, 100);
        add(Tx({Out(cpfp_parent, 0)}), 20000);
        const CTransactionRef rich_parent = Tx({confirmed()});
        add(rich_parent, 6000);
        add(Tx({Out(rich_parent, 0)}), 0);
        const CTransactionRef c1 = Tx({confirmed()});
        const CTransactionRef c2 = Tx({Out(c1, 0)});
        add(c1, 400);
        add(c2, 900);
        add(Tx({Out(c2, 0)}), 50);
        const CTransactionRef fork = Tx({confirmed()}, 2);
        add(fork, 2500);
        add(Tx({Out(fork, 0)}), 1200);
        add(Tx({Out(fork, 1)}), 1300);
    }
};

/** The model: per remaining transaction, its descendants, and its score as the
 *  better of its own rate and its package's, in exact integers. */
struct NaiveEviction {
    std::set<uint256> evicted;
    CAmount package_fee;
    int64_t package_size;
};

NaiveEviction NextEviction(const CTxMemPool& pool)
{
    LOCK(pool.cs_pool);
    std::map<uint256, std::set<uint256>> children;
    for (const CTxMemPoolEntry& e : pool.mapTx) {
        for (const CTxIn& in : e.GetTx().vin) {
            if (pool.GetIter(in.prevout.hash)) children[in.prevout.hash].insert(e.GetTx().GetHash());
        }
    }
    const CTxMemPoolEntry* best = nullptr;
    NaiveEviction best_eviction{};
    __int128 best_fee = 0, best_size = 1;
    for (const CTxMemPoolEntry& e : pool.mapTx) {
        std::set<uint256> package{e.GetTx().GetHash()};
        std::vector<uint256> todo{e.GetTx().GetHash()};
        while (!todo.empty()) {
            const uint256 next = todo.back();
            todo.pop_back();
            for (const uint256& child : children[next]) {
                if (package.insert(child).second) todo.push_back(child);
            }
        }
        CAmount fee = 0;
        int64_t size = 0;
        for (const uint256& txid : package) {
            fee += (*pool.GetIter(txid))->GetModifiedFee();
            size += (*pool.GetIter(txid))->GetTxSize();
        }
        __int128 score_fee = e.GetModifiedFee(), score_size = e.GetTxSize();
        if (score_fee * size < fee * score_size) score_fee = fee, score_size = size;
        const bool lower = !best || score_fee * best_size < best_fee * score_size ||
                           (score_fee * best_size == best_fee * score_size && e.GetTime() > best->GetTime());
        if (lower) {
            best = &e;
            best_fee = score_fee;
            best_size = score_size;
            best_eviction = {package, fee, size};
        }
    }
    return best_eviction;
}

} // namespace

// Trimming just below the current usage evicts exactly the lowest-scoring entry
// with its descendants, each time, as a naive model of the scores predicts; the
// rolling fee follows the highest evicted package rate plus the incremental
// relay fee, and the coins no pool transaction funds any more are reported.
TEST(MempoolRemoval, TrimToSizeEvictsLowestPackagesOneAtATime)
{
    TrimScenario s;
    CTxMemPool& pool = s.pool;
    RemovalJournal journal;
    LOCK(pool.cs_pool);
    ASSERT_EQ(pool.GetMinFee(1), CFeeRate(0));

    // At or above the usage nothing goes and nothing is logged.
    {
        test::LogInstanceCapture capture;
        LogInstance().EnableCategory(BCLog::MEMPOOL);
        pool.TrimToSize(pool.DynamicMemoryUsage());
        pool.TrimToSize(pool.DynamicMemoryUsage() + 1000);
        LogInstance().DisableCategory(BCLog::MEMPOOL);
        EXPECT_EQ(capture.Written(), "");
    }
    ASSERT_EQ(pool.size(), s.txs.size());

    CAmount max_rate = 0;
    uint64_t sequence = 1;
    while (pool.size() > 0) {
        const NaiveEviction expected = NextEviction(pool);
        const std::set<uint256> before = PoolTxids(pool);
        std::vector<COutPoint> no_spends;
        pool.TrimToSize(pool.DynamicMemoryUsage() - 1, &no_spends);

        const std::set<uint256> after = PoolTxids(pool);
        std::set<uint256> evicted;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::inserter(evicted, evicted.end()));
        EXPECT_EQ(evicted, expected.evicted);
        const std::vector<Event> events = journal.Take();
        EXPECT_EQ(events.size(), expected.evicted.size());
        for (const Event& e : events) {
            EXPECT_EQ(e.reason, MemPoolRemovalReason::SIZELIMIT);
            EXPECT_EQ(e.sequence, sequence++);
        }

        max_rate = std::max(max_rate, expected.package_fee * 1000 / expected.package_size + incrementalRelayFee.GetFeePerK());
        EXPECT_EQ(pool.GetMinFee(1), CFeeRate(max_rate)); // no block yet: no decay, no floor

        std::vector<COutPoint> expected_spends;
        for (const CTransactionRef& tx : s.txs) {
            if (!expected.evicted.count(tx->GetHash())) continue;
            for (const CTxIn& in : tx->vin) {
                if (!after.count(in.prevout.hash)) expected_spends.push_back(in.prevout);
            }
        }
        std::sort(no_spends.begin(), no_spends.end());
        std::sort(expected_spends.begin(), expected_spends.end());
        EXPECT_EQ(no_spends, expected_spends);
        ExpectTotalsMatchGraph(pool);
        s.coins.Check(pool);
    }

    // The whole pool in one call: one log line with the count and the top rate.
    TrimScenario whole;
    test::LogInstanceCapture capture;
    LogInstance().EnableCategory(BCLog::MEMPOOL);
    {
        LOCK(whole.pool.cs_pool);
        whole.pool.TrimToSize(0);
    }
    LogInstance().DisableCategory(BCLog::MEMPOOL);
    EXPECT_EQ(whole.pool.size(), 0u);
    EXPECT_EQ(capture.Written(), strprintf("Removed %u txn, rolling minimum fee bumped to %s\n", whole.txs.size(), CFeeRate(max_rate).ToString()));
    EXPECT_EQ(whole.pool.GetMinFee(1), CFeeRate(max_rate));
}

// One call with a limit between two steps of the eviction order stops at the
// first step that fits, so it never evicts more than needed.
TEST(MempoolRemoval, TrimToSizeStopsAsSoonAsThePoolFits)
{
    // The usage and the remaining txids after each step, one eviction at a time.
    std::vector<std::pair<uint64_t, std::set<uint256>>> trail;
    {
        TrimScenario s;
        LOCK(s.pool.cs_pool);
        trail.emplace_back(s.pool.DynamicMemoryUsage(), PoolTxids(s.pool));
        while (s.pool.size() > 0) {
            s.pool.TrimToSize(s.pool.DynamicMemoryUsage() - 1);
            trail.emplace_back(s.pool.DynamicMemoryUsage(), PoolTxids(s.pool));
        }
    }
    ASSERT_GT(trail.size(), 4u);
    for (size_t k = 1; k + 1 < trail.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "step " << k);
        const uint64_t at = trail[k].first;
        for (const auto& [limit, left] : std::vector<std::pair<uint64_t, size_t>>{{at, k}, {at + 1, k}, {at - 1, k + 1}}) {
            TrimScenario s;
            LOCK(s.pool.cs_pool);
            s.pool.TrimToSize(limit);
            EXPECT_EQ(PoolTxids(s.pool), trail[left].second);
            s.coins.Check(s.pool);
        }
    }
}

// The rolling minimum fee through bump, block, decay at each half-life, the
// 10-second rest, the snap to zero and a new bump, against a model of the decay
// computed by Python.
TEST(MempoolRemoval, RollingMinimumFeeDecaysByHalfLife)
{
    SetMockTime(1'000'000);
    CTxMemPool pool(nullptr, 1);
    const CTransactionRef filler = Tx({ConfirmedOutpoint(1)});
    const CTransactionRef victim = Tx({ConfirmedOutpoint(2)});
    const CAmount victim_fee = 200'000;
    AddToPool(pool, MempoolEntryBuilder().Fee(100'000'000).FromTx(filler));
    AddToPool(pool, MempoolEntryBuilder().Fee(victim_fee).FromTx(victim));

    LOCK(pool.cs_pool);
    const int64_t victim_size = (*pool.GetIter(victim->GetHash()))->GetTxSize();
    pool.TrimToSize(pool.DynamicMemoryUsage() - 1);
    ASSERT_EQ(pool.size(), 1u);
    const CAmount bumped = victim_fee * 1000 / victim_size + incrementalRelayFee.GetFeePerK();
    const uint64_t usage = pool.DynamicMemoryUsage();

    // Steps: "block DT" connects an empty block DT seconds after the previous step,
    // "get DT LIMIT" asks for the fee DT seconds later with that size limit,
    // "bump" evicts a fresh copy of the victim.
    const std::vector<std::string> steps{
        "get 100000 1",      // no block since the bump: unchanged for any time
        "block 0",           // the decay starts
        "get 5 1",           // within 10 s: no decay
        "get 5 1",           // 10 s: still none
        "get 1 1",           // 11 s: decays, full pool
        "get 43200 1",       // one half-life of a full pool
        "get 21600 " + std::to_string(usage * 2 + 2), // below half the limit
        "get 10800 " + std::to_string(usage * 4 + 4), // below a quarter
        "get 10800 300000000",
        "get 7 300000000",
        "block 3600",        // a block restarts the clock without decaying
        "get 3600 300000000",
        "get 40000 1",
        "get 151200 1",      // under the incremental fee: floored to it
        "get 400000 1",      // below half the incremental fee: zero
        "get 1000000 1",     // idle
        "bump",
        "get 1000000 1",     // bumped again, held until a block
        "block 20",
        "get 43200 1",
    };
    const std::string oracle = R"(
import math, sys
lines = sys.stdin.read().split("\n")
bumped, usage, incremental = (int(x) for x in lines[0].split())
rolling, last, block_since = float(bumped), 0, False
now = 0
for line in lines[1:]:
    if not line:
        continue
    word = line.split()
    if word[0] == "bump":
        if bumped > rolling:
            rolling, block_since = float(bumped), False
        print("-")
        continue
    now += int(word[1])
    if word[0] == "block":
        last, block_since = now, True
        print("-")
        continue
    limit = int(word[2])
    if not block_since or rolling == 0:
        print(int(math.floor(rolling + 0.5)))
        continue
    if now > last + 10:
        halflife = 43200.0
        if usage < limit // 4:
            halflife /= 4
        elif usage < limit // 2:
            halflife /= 2
        rolling = rolling / math.pow(2.0, (now - last) / halflife)
        last = now
        if rolling < incremental / 2:
            rolling = 0.0
            print(0)
            continue
    print(max(int(math.floor(rolling + 0.5)), incremental))
)";
    std::vector<std::string> input{std::to_string(bumped) + " " + std::to_string(usage) + " " + std::to_string(incrementalRelayFee.GetFeePerK())};
    input.insert(input.end(), steps.begin(), steps.end());
    const std::vector<std::string> expected = test::RunPython(oracle, input);
    ASSERT_EQ(expected.size(), steps.size());

    int64_t now = 1'000'000;
    std::vector<std::string> results;
    for (const std::string& step : steps) {
        std::istringstream words(step);
        std::string kind;
        int64_t dt = 0;
        uint64_t limit = 0;
        words >> kind >> dt >> limit;
        if (kind == "bump") {
            pool.addUnchecked(MempoolEntryBuilder().Fee(victim_fee).FromTx(victim));
            pool.TrimToSize(pool.DynamicMemoryUsage() - 1);
            ASSERT_EQ(pool.DynamicMemoryUsage(), usage);
            results.push_back("-");
            continue;
        }
        now += dt;
        SetMockTime(now);
        if (kind == "block") {
            pool.removeForBlock({}, 1);
            results.push_back("-");
        } else {
            results.push_back(std::to_string(pool.GetMinFee(limit).GetFeePerK()));
        }
    }
    SetMockTime(0);
    EXPECT_EQ(results, expected);
    // The table passed through every state: decayed, floored, zero.
    EXPECT_NE(std::find(results.begin(), results.end(), "0"), results.end());
    EXPECT_NE(std::find(results.begin(), results.end(), std::to_string(incrementalRelayFee.GetFeePerK())), results.end());
}

// Re-added transactions of a disconnected block get linked to the pool
// transactions that spend them, including one spending two of their outputs and
// grandchildren reached through a re-added child, and every total follows.
TEST(MempoolRemoval, UpdateTransactionsFromBlockRelinksReaddedTransactions)
{
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    const CTransactionRef a1 = Tx({coins.AddConfirmed(1)}, 4);
    const CTransactionRef a2 = Tx({Out(a1, 0)}, 2, 0, 500);
    const CTransactionRef x = Tx({Out(a1, 1), Out(a1, 2)});
    const CTransactionRef c = Tx({Out(a1, 3), Out(a2, 0)});
    const CTransactionRef d = Tx({Out(c, 0)});
    const CTransactionRef y = Tx({Out(a2, 1)}, 1, 0, 500);
    const CTransactionRef not_readded = Tx({ConfirmedOutpoint(9)});
    // The pool's transactions were there before the block left; then the block's
    // come back, parents first.
    int n = 0;
    for (const CTransactionRef& tx : {x, c, d, y, a1, a2}) {
        ++n;
        AddToPool(pool, MempoolEntryBuilder().Fee(111 * n).SigOpCost(n).FromTx(tx));
    }
    LOCK(pool.cs_pool);
    EXPECT_TRUE((*pool.GetIter(a1->GetHash()))->GetMemPoolChildrenConst().size() == 1); // only a2 so far
    pool.UpdateTransactionsFromBlock({a1->GetHash(), not_readded->GetHash(), a2->GetHash()});
    ExpectTotalsMatchGraph(pool);
    coins.Check(pool);
    EXPECT_EQ((*pool.GetIter(a1->GetHash()))->GetCountWithDescendants(), 6u);
    EXPECT_EQ((*pool.GetIter(d->GetHash()))->GetCountWithAncestors(), 4u);

    // Removal for the block that confirms them again leaves a consistent pool.
    pool.removeForBlock({a1, a2}, 1001);
    coins.Connect({a1, a2}, 1001);
    ExpectTotalsMatchGraph(pool);
    coins.Check(pool);
    EXPECT_EQ(pool.size(), 4u);
}

// The same removals in the mempool and the stem pool: the mempool announces each
// with its reason (never one for a block), the stem pool none; both take the same
// sequence numbers.
TEST(MempoolRemoval, OnlyTheMempoolAnnouncesRemovals)
{
    struct Case {
        const char* name;
        MemPoolRemovalReason reason;
        std::function<void(CTxMemPool&, MempoolCoins&, const CTransactionRef& parent, const CTransactionRef& child)> remove;
        bool announced;
    };
    const Case cases[] = {
        {"replaced", MemPoolRemovalReason::REPLACED,
         [](CTxMemPool& pool, MempoolCoins&, const CTransactionRef& parent, const CTransactionRef&) { pool.removeRecursive(*parent, MemPoolRemovalReason::REPLACED); }, true},
        {"conflict", MemPoolRemovalReason::CONFLICT,
         [](CTxMemPool& pool, MempoolCoins&, const CTransactionRef& parent, const CTransactionRef&) { pool.removeForBlock({Tx({parent->vin[0].prevout}, 1, 99)}, 1); }, true},
        {"expiry", MemPoolRemovalReason::EXPIRY,
         [](CTxMemPool& pool, MempoolCoins&, const CTransactionRef&, const CTransactionRef&) { pool.Expire(1'000); }, true},
        {"size limit", MemPoolRemovalReason::SIZELIMIT,
         [](CTxMemPool& pool, MempoolCoins&, const CTransactionRef&, const CTransactionRef&) { pool.TrimToSize(0); }, true},
        {"reorg", MemPoolRemovalReason::REORG,
         [](CTxMemPool& pool, MempoolCoins& coins, const CTransactionRef&, const CTransactionRef&) {
             pool.removeForReorg(coins.Tip(), coins.TipHeight(), [](const CTxMemPoolEntry&, CCoinsView&, LockPoints&) { return false; });
         }, true},
        {"block", MemPoolRemovalReason::BLOCK,
         [](CTxMemPool& pool, MempoolCoins&, const CTransactionRef& parent, const CTransactionRef& child) { pool.removeForBlock({parent, child}, 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MempoolCoins coins;
        const CTransactionRef parent = Tx({coins.AddConfirmed(1)});
        const CTransactionRef child = Tx({Out(parent, 0)});
        RemovalJournal journal;
        CTxMemPool mempool(nullptr, 1);
        CTxMemPool stempool(nullptr, 0, /*stem_pool=*/true);
        for (CTxMemPool* pool : {&mempool, &stempool}) {
            AddToPool(*pool, MempoolEntryBuilder().Time(10).FromTx(parent));
            AddToPool(*pool, MempoolEntryBuilder().Time(10).FromTx(child));
            LOCK(pool->cs_pool);
            c.remove(*pool, coins, parent, child);
            EXPECT_EQ(pool->size(), 0u);
            EXPECT_EQ(pool->GetSequence(), 3u);
            const std::vector<Event> events = journal.Take();
            if (pool == &mempool && c.announced) {
                EXPECT_EQ(events, EventsInTxidOrder({parent, child}, c.reason, 1));
            } else {
                EXPECT_TRUE(events.empty());
            }
        }
    }
}

// The estimator learns of every block before its transactions leave (also of an
// empty one: entries at the new height are then tracked), and forgets every
// transaction that leaves otherwise.
TEST(MempoolRemoval, RemovalTellsTheFeeEstimator)
{
    test::TempDir dir;
    CBlockPolicyEstimator estimator(fs::path((dir.path() / "fee_estimates.dat").string()));
    MempoolCoins coins;
    CTxMemPool pool(&estimator, 1);
    const CTransactionRef replaced = Tx({coins.AddConfirmed(1)});
    const CTransactionRef mined = Tx({coins.AddConfirmed(2)});
    const CTransactionRef stays = Tx({coins.AddConfirmed(3)});
    for (const CTransactionRef& tx : {replaced, mined, stays}) AddToPool(pool, MempoolEntryBuilder().Height(0).Fee(5000).FromTx(tx));

    LOCK(pool.cs_pool);
    pool.removeRecursive(*replaced, MemPoolRemovalReason::REPLACED);
    pool.removeForBlock({mined}, 1);
    EXPECT_FALSE(estimator.removeTx(replaced->GetHash(), false));
    EXPECT_FALSE(estimator.removeTx(mined->GetHash(), false));
    EXPECT_TRUE(estimator.removeTx(stays->GetHash(), false));

    pool.removeForBlock({}, 2);
    const CTransactionRef at_two = Tx({coins.AddConfirmed(4)});
    pool.addUnchecked(MempoolEntryBuilder().Height(2).Fee(5000).FromTx(at_two));
    EXPECT_TRUE(estimator.removeTx(at_two->GetHash(), false));
    coins.Connect({mined}, 2);
    coins.Check(pool);
}
