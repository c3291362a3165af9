/*
 * Exercises what CTxMemPool reports about its contents: the listing order, fee deltas, the
 * unbroadcast set, package counts, lookups and its own consistency check. The tests build small
 * graphs with Tx and Out and enter them through AddToPool, normally parents first, since an entry
 * is linked to parents already in the pool. AddConfirmed registers a coin with MempoolCoins, while
 * ConfirmedOutpoint merely names an outpoint. That difference matters wherever coins.Check runs on
 * a pool built with ratio 1, because the check looks for the confirmed inputs there.
 */
#include <txmempool.h>

#include <consensus/amount.h>
#include <logging.h>
#include <primitives/transaction.h>
#include <sync.h>

#include <test/lib/mempool_entry.h>
#include <test/node/mempool_setup.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using test::AddToPool;
using test::ConfirmedOutpoint;
using test::ExpectTotalsMatchGraph;
using test::MempoolCoins;
using test::MempoolEntryBuilder;
using test::Out;
using test::SpendingTx;
using test::Tx;

} // namespace

// Random graphs: queryHashes and infoAll list entries by fewer in-pool ancestors,
// then higher base-fee rate, then higher txid, computed naively in exact integers;
// prioritisation does not move them; CompareDepthAndScore agrees pairwise, by
// txid and by wtxid, and treats absent transactions as documented.
TEST(MempoolQuery, DepthAndScoreOrder)
{
    // The fixed seed gives the same graph on every run with a given standard library, so a failure
    // can be repeated.
    std::mt19937 rng(7);
    auto rand = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    std::vector<CTransactionRef> txs;
    std::map<uint256, size_t> index_of;
    std::vector<std::set<size_t>> parents;
    std::vector<CAmount> fees;
    for (int i = 0; i < 60; ++i) {
        std::vector<COutPoint> inputs{coins.AddConfirmed(static_cast<uint32_t>(i))};
        std::set<size_t> my_parents;
        for (int k = rand(0, 2); k > 0 && i > 0; --k) {
            // Parents come from the ten transactions before this one, for example 15 to 24 for i =
            // 25, so chains grow deep and ancestors are often shared.
            const size_t p = static_cast<size_t>(rand(std::max(0, i - 10), i - 1));
            // A parent drawn twice is used once, as a second input would repeat the same outpoint.
            // Each child spends the output numbered i, so two children of one parent never
            // conflict; the 61 outputs made below cover i up to 59.
            if (my_parents.insert(p).second) inputs.push_back(Out(txs[p], static_cast<uint32_t>(i)));
        }
        // A few equal fees and sizes, so the txid decides some ties.
        const CAmount fee = 100 * rand(1, 6);
        const CTransactionRef tx = Tx(inputs, 61, static_cast<uint32_t>(i));
        index_of[tx->GetHash()] = txs.size();
        txs.push_back(tx);
        parents.push_back(my_parents);
        fees.push_back(fee);
        AddToPool(pool, MempoolEntryBuilder().Fee(fee).Time(i).FromTx(tx));
        // Every seventh transaction gets a delta far above the largest base fee of 600: minus
        // 100,000 for even i such as 14, plus 100,000 for odd i such as 7. An order that used
        // modified fees would visibly break.
        if (i % 7 == 0) pool.PrioritiseTransaction(tx->GetHash(), 100'000 * (i % 2 ? 1 : -1));
    }
    std::vector<size_t> ancestor_count(txs.size());
    std::vector<int64_t> size(txs.size());
    {
        LOCK(pool.cs_pool);
        // Walks the parent sets to collect each transaction's ancestors. The seen set counts an
        // ancestor once even when several paths lead to it. The transaction itself is left out,
        // which shifts all counts by one and so does not change the order.
        for (size_t i = 0; i < txs.size(); ++i) {
            std::set<size_t> seen;
            std::vector<size_t> todo(parents[i].begin(), parents[i].end());
            while (!todo.empty()) {
                const size_t next = todo.back();
                todo.pop_back();
                if (seen.insert(next).second) todo.insert(todo.end(), parents[next].begin(), parents[next].end());
            }
            ancestor_count[i] = seen.size();
            size[i] = (*pool.GetIter(txs[i]->GetHash()))->GetTxSize();
        }
    }
    auto before = [&](size_t a, size_t b) {
        if (ancestor_count[a] != ancestor_count[b]) return ancestor_count[a] < ancestor_count[b];
        // Compares fee rates by cross-multiplying, which avoids rounding. With fee 300 and size
        // 100 against fee 500 and size 200, 300 * 200 = 60,000 beats 500 * 100 = 50,000, so the
        // first goes ahead. The wide type keeps the products from overflowing.
        const __int128 fa = static_cast<__int128>(fees[a]) * size[b], fb = static_cast<__int128>(fees[b]) * size[a];
        if (fa != fb) return fa > fb;
        // The higher txid goes first. The comparison is strict, so an element is never before
        // itself, as std::sort requires.
        return txs[b]->GetHash() < txs[a]->GetHash();
    };
    std::vector<size_t> order(txs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), before);
    std::vector<uint256> expected;
    for (size_t i : order) expected.push_back(txs[i]->GetHash());

    std::vector<uint256> hashes{ConfirmedOutpoint(0).hash}; // cleared first
    pool.queryHashes(hashes);
    EXPECT_EQ(hashes, expected);
    const std::vector<TxMempoolInfo> infos = pool.infoAll();
    ASSERT_EQ(infos.size(), txs.size());
    for (size_t k = 0; k < infos.size(); ++k) {
        // Position k in the listing belongs to transaction order[k]; its entry time was set to its
        // index, which makes a mix-up show.
        const size_t i = order[k];
        EXPECT_EQ(infos[k].txRef, txs[i]);
        EXPECT_EQ(infos[k].entryTime, static_cast<int64_t>(i));
        EXPECT_EQ(infos[k].baseFee, fees[i]);
        EXPECT_EQ(infos[k].virtualSize, size[i]);
        EXPECT_EQ(infos[k].feeDelta, i % 7 == 0 ? 100'000 * (i % 2 ? 1 : -1) : 0);
    }
    // The strides 3 and 4 sample 300 ordered pairs. Some have a == b, such as 9 and 9, where the
    // answer must be false.
    for (size_t a = 0; a < txs.size(); a += 3) {
        for (size_t b = 1; b < txs.size(); b += 4) {
            EXPECT_EQ(pool.CompareDepthAndScore(txs[a]->GetHash(), txs[b]->GetHash()), before(a, b) && a != b);
            EXPECT_EQ(pool.CompareDepthAndScore(txs[a]->GetWitnessHash(), txs[b]->GetWitnessHash(), true), before(a, b) && a != b);
        }
    }
    const uint256 absent = ConfirmedOutpoint(999).hash;
    // An absent transaction sorts behind a present one, and two absent ones are not ordered either
    // way.
    EXPECT_FALSE(pool.CompareDepthAndScore(absent, txs[0]->GetHash()));
    EXPECT_TRUE(pool.CompareDepthAndScore(txs[0]->GetHash(), absent));
    EXPECT_FALSE(pool.CompareDepthAndScore(absent, absent));
    coins.Check(pool);
}

// A delta given before the transaction arrives applies on entry; deltas given
// later move the entry's and its relatives' modified totals but not the base-fee
// total; a delta that sums to zero keeps its element; each call logs once.
TEST(MempoolQuery, PrioritisationBeforeAndAfterEntry)
{
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    const CTransactionRef grandparent = Tx({coins.AddConfirmed(1)});
    const CTransactionRef parent = Tx({Out(grandparent, 0)});
    const CTransactionRef child = Tx({Out(parent, 0)});
    const CTransactionRef other = Tx({coins.AddConfirmed(2)});

    test::LogInstanceCapture log;
    // Both deltas are given before the parent exists in the pool and add up to 3000 - 500 = 2500.
    pool.PrioritiseTransaction(parent->GetHash(), 3000);
    pool.PrioritiseTransaction(parent->GetHash(), -500);
    AddToPool(pool, MempoolEntryBuilder().Fee(100).FromTx(grandparent));
    AddToPool(pool, MempoolEntryBuilder().Fee(200).FromTx(parent));
    AddToPool(pool, MempoolEntryBuilder().Fee(300).FromTx(child));
    AddToPool(pool, MempoolEntryBuilder().Fee(400).FromTx(other));
    {
        LOCK(pool.cs_pool);
        const CTxMemPoolEntry& p = **pool.GetIter(parent->GetHash());
        EXPECT_EQ(p.GetFeeDelta(), 2500);
        // The parent's modified fee is 200 + 2500 = 2700, and the grandparent adds its 100. The
        // total fee further down stays at the base fees, 100 + 200 + 300 + 400 = 1000.
        EXPECT_EQ(p.GetModFeesWithAncestors(), 100 + 2700);
        EXPECT_EQ((*pool.GetIter(child->GetHash()))->GetModFeesWithAncestors(), 100 + 2700 + 300);
        EXPECT_EQ((*pool.GetIter(grandparent->GetHash()))->GetModFeesWithDescendants(), 100 + 2700 + 300);
        EXPECT_EQ(pool.GetTotalFee(), 1000);
        ExpectTotalsMatchGraph(pool);
    }

    const unsigned int updates = pool.GetTransactionsUpdated();
    // The parent's delta becomes 2500 - 4000 = -1500, so its modified fee is -1300: modified fees
    // may go negative.
    pool.PrioritiseTransaction(parent->GetHash(), -4000);
    pool.PrioritiseTransaction(other->GetHash(), 1000);
    pool.PrioritiseTransaction(other->GetHash(), -1000);
    // Each call counts as one update, including the two on other that cancel out.
    EXPECT_EQ(pool.GetTransactionsUpdated(), updates + 3);
    {
        LOCK(pool.cs_pool);
        EXPECT_EQ((*pool.GetIter(parent->GetHash()))->GetModifiedFee(), 200 - 1500);
        EXPECT_EQ((*pool.GetIter(grandparent->GetHash()))->GetModFeesWithDescendants(), 100 - 1300 + 300);
        EXPECT_EQ((*pool.GetIter(other->GetHash()))->GetModifiedFee(), 400);
        EXPECT_EQ(pool.GetTotalFee(), 1000);
        ExpectTotalsMatchGraph(pool);
        coins.Check(pool);
        CAmount fee = 10;
        // ApplyDelta adds the stored delta to the amount passed in, giving 10 - 1500 = -1490 here;
        // a stored delta of zero leaves the amount alone.
        pool.ApplyDelta(parent->GetHash(), fee);
        EXPECT_EQ(fee, 10 - 1500);
        fee = 10;
        pool.ApplyDelta(other->GetHash(), fee);
        EXPECT_EQ(fee, 10);
    }
    // The zero delta's element still counts in the memory figure until cleared.
    const uint64_t usage = pool.DynamicMemoryUsage();
    {
        LOCK(pool.cs_pool);
        pool.ClearPrioritisation(other->GetHash());
    }
    // The pool's transactions are the same at both readings, so the drop comes from the erased
    // element alone.
    EXPECT_EQ(pool.DynamicMemoryUsage(), usage - 96);

    const std::string p = parent->GetHash().ToString(), o = other->GetHash().ToString();
    // Each line shows that call's own delta, not the running sum, in whole coins: 3000 becomes
    // 0.00003. The whole capture is compared, so any further log line written since it began would
    // fail the test.
    EXPECT_EQ(log.Written(), "PrioritiseTransaction: " + p + " feerate += 0.00003\n"
                          "PrioritiseTransaction: " + p + " feerate += -0.000005\n"
                          "PrioritiseTransaction: " + p + " feerate += -0.00004\n"
                          "PrioritiseTransaction: " + o + " feerate += 0.00001\n"
                          "PrioritiseTransaction: " + o + " feerate += -0.00001\n");
}

// The unbroadcast set takes only pool transactions, and a txid leaves it when
// asked (logged with or without the suffix) or with its entry; a txid that is
// not there leaves no log line.
TEST(MempoolQuery, UnbroadcastSet)
{
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    const CTransactionRef a = Tx({coins.AddConfirmed(1)});
    const CTransactionRef b = Tx({coins.AddConfirmed(2)});
    const CTransactionRef c = Tx({coins.AddConfirmed(3)});
    const CTransactionRef absent = Tx({ConfirmedOutpoint(4)});
    for (const CTransactionRef& tx : {a, b, c}) AddToPool(pool, MempoolEntryBuilder().FromTx(tx));
    // All four are offered, but absent is not in the pool and is ignored without an error.
    for (const CTransactionRef& tx : {a, b, c, absent}) pool.AddUnbroadcastTx(tx->GetHash());
    EXPECT_EQ(pool.GetUnbroadcastTxs(), (std::set<uint256>{a->GetHash(), b->GetHash(), c->GetHash()}));

    test::LogInstanceCapture log;
    // The removal lines belong to the MEMPOOL category, so it must be on while they are written;
    // it is switched off again because the logger is shared by the whole process.
    LogInstance().EnableCategory(BCLog::MEMPOOL);
    pool.RemoveUnbroadcastTx(a->GetHash());
    // The second request for a, and the one for absent, find nothing to remove, so just one line
    // for a is expected.
    pool.RemoveUnbroadcastTx(a->GetHash());
    pool.RemoveUnbroadcastTx(absent->GetHash(), true);
    pool.RemoveUnbroadcastTx(b->GetHash(), true);
    {
        LOCK(pool.cs_pool);
        EXPECT_TRUE(pool.IsUnbroadcastTx(c->GetHash()));
        // Removing the entry takes its txid out of the set too, and logs the line with the suffix.
        pool.removeRecursive(*c, MemPoolRemovalReason::EXPIRY);
        EXPECT_FALSE(pool.IsUnbroadcastTx(c->GetHash()));
    }
    LogInstance().DisableCategory(BCLog::MEMPOOL);
    coins.Check(pool);
    EXPECT_TRUE(pool.GetUnbroadcastTxs().empty());
    EXPECT_EQ(log.Written(), "Removed " + a->GetHash().GetHex() + " from set of unbroadcast txns\n"
                          "Removed " + b->GetHash().GetHex() + " from set of unbroadcast txns before confirmation that txn was sent out\n"
                          "Removed " + c->GetHash().GetHex() + " from set of unbroadcast txns before confirmation that txn was sent out\n");
    // The set survives clearing the pool.
    pool.AddUnbroadcastTx(a->GetHash());
    // The txid a could be added again because its transaction had stayed in the pool; leaving the
    // unbroadcast set does not remove the entry.
    pool.clear();
    EXPECT_EQ(pool.GetUnbroadcastTxs(), std::set<uint256>{a->GetHash()});
}

// T has in-pool parents P and Q without parents; P has two more children R and S:
// T counts 3 ancestors and P's package of 4 as its descendants.
TEST(MempoolQuery, TransactionAncestryReportsTheLargestTopPackage)
{
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    // Three outputs let t, r and s each spend a different one, so they are siblings and not
    // conflicts.
    const CTransactionRef p = Tx({coins.AddConfirmed(1)}, 3);
    const CTransactionRef q = Tx({coins.AddConfirmed(2)});
    const CTransactionRef t = Tx({Out(p, 0), Out(q, 0)});
    const CTransactionRef r = Tx({Out(p, 1)});
    const CTransactionRef s = Tx({Out(p, 2)});
    for (const CTransactionRef& tx : {p, q, t, r, s}) AddToPool(pool, MempoolEntryBuilder().FromTx(tx));
    struct Case {
        CTransactionRef tx;
        uint64_t ancestors, descendants;
    };
    // Counts include the transaction itself. For t the ancestors are t, p and q; its topmost
    // ancestors p and q have packages of 4 (p, t, r, s) and 2 (q, t), and the larger is reported.
    // So r also gets 4, although nothing spends it.
    for (const Case& c : {Case{t, 3, 4}, Case{p, 1, 4}, Case{q, 1, 2}, Case{r, 2, 4}, Case{Tx({ConfirmedOutpoint(9)}), 0, 0}}) {
        // Starting at 99 proves that the call writes both results, also the zeros for a
        // transaction the pool does not hold.
        uint64_t ancestors = 99, descendants = 99;
        pool.GetTransactionAncestry(c.tx->GetHash(), ancestors, descendants);
        EXPECT_EQ(ancestors, c.ancestors);
        EXPECT_EQ(descendants, c.descendants);
    }
    coins.Check(pool);
}

// Lookups of present and absent transactions and spent outpoints.
TEST(MempoolQuery, LookupsAnswerForPresentAndAbsent)
{
    MempoolCoins coins;
    CTxMemPool pool(nullptr, 1);
    CMutableTransaction with_witness = SpendingTx({coins.AddConfirmed(1)}, 2);
    // The witness has to go in before MakeTransactionRef. It changes the wtxid but not the txid,
    // which lets the lookups below tell the two kinds of hash apart.
    with_witness.vin[0].scriptWitness.stack.push_back({1, 2, 3});
    const CTransactionRef parent = MakeTransactionRef(with_witness);
    const CTransactionRef child = Tx({Out(parent, 1)});
    const CTransactionRef absent = Tx({Out(parent, 0)}, 1, 1);
    ASSERT_NE(parent->GetHash(), parent->GetWitnessHash());
    AddToPool(pool, MempoolEntryBuilder().Fee(700).Time(42).FromTx(parent));
    AddToPool(pool, MempoolEntryBuilder().FromTx(child));

    EXPECT_EQ(pool.size(), 2u);
    EXPECT_TRUE(pool.exists(parent->GetHash()));
    EXPECT_TRUE(pool.exists(GenTxid::Wtxid(parent->GetWitnessHash())));
    // The kind of GenTxid decides which hash is searched: a txid passed as a wtxid is not found,
    // nor the reverse.
    EXPECT_FALSE(pool.exists(GenTxid::Wtxid(parent->GetHash())));
    EXPECT_FALSE(pool.exists(GenTxid::Txid(parent->GetWitnessHash())));
    EXPECT_FALSE(pool.exists(absent->GetHash()));
    // Comparing references compares pointers, so the pool must hand back the very object that was
    // added.
    EXPECT_EQ(pool.get(parent->GetHash()), parent);
    EXPECT_EQ(pool.get(absent->GetHash()), nullptr);

    const TxMempoolInfo by_wtxid = pool.info(GenTxid::Wtxid(parent->GetWitnessHash()));
    EXPECT_EQ(by_wtxid.txRef, parent);
    EXPECT_EQ(by_wtxid.entryTime, 42);
    EXPECT_EQ(by_wtxid.baseFee, 700);
    const TxMempoolInfo missing = pool.info(absent->GetHash());
    EXPECT_EQ(missing.txRef, nullptr);
    EXPECT_EQ(missing.entryTime + missing.baseFee + missing.virtualSize + missing.feeDelta, 0);

    EXPECT_TRUE(pool.isSpent(Out(parent, 1)));
    EXPECT_FALSE(pool.isSpent(Out(parent, 0)));
    // isSpent asks whether a pool transaction spends the outpoint; the transaction that created it
    // need not be in the pool.
    EXPECT_TRUE(pool.isSpent(ConfirmedOutpoint(1)));
    // The transaction asked about need not be in the pool: absent spends an output of parent,
    // which is there, while parent's one input is confirmed.
    EXPECT_FALSE(pool.HasNoInputsOf(*absent));
    EXPECT_TRUE(pool.HasNoInputsOf(*parent));
    LOCK(pool.cs_pool);
    // The result points into the pool's entry, so addresses are compared, and the lock is held
    // while the pointer is in use.
    EXPECT_EQ(pool.GetConflictTx(Out(parent, 1)), &(*pool.GetIter(child->GetHash()))->GetTx());
    EXPECT_EQ(pool.GetConflictTx(Out(parent, 0)), nullptr);
    coins.Check(pool);
}

// A new pool starts as not loaded, and clear leaves the flag as it was set.
TEST(MempoolQuery, LoadedFlag)
{
    CTxMemPool pool(nullptr, 0);
    EXPECT_FALSE(pool.IsLoaded());
    pool.SetIsLoaded(true);
    pool.clear();
    EXPECT_TRUE(pool.IsLoaded());
}

// The check finds what is broken: a confirmed input missing from the tip, links
// that were never made, an input that does not cover its outputs; with ratio 0 it
// does not look at all.
TEST(MempoolQueryDeathTest, CheckStopsOnBrokenPools)
{
    MempoolCoins coins;
    const CTransactionRef parent = Tx({coins.AddConfirmed(1)});
    const CTransactionRef child = Tx({Out(parent, 0)});
    {
        CTxMemPool unchecked(nullptr, 0);
        // Coin 5 is named but was never registered with coins, so a check that looked would stop.
        // Ratio 0 returns before that.
        AddToPool(unchecked, MempoolEntryBuilder().FromTx(Tx({ConfirmedOutpoint(5)})));
        coins.Check(unchecked);
    }
    {
        CTxMemPool pool(nullptr, 1);
        AddToPool(pool, MempoolEntryBuilder().FromTx(Tx({ConfirmedOutpoint(5)})));
        // EXPECT_DEATH runs the statement in a child process and matches the pattern against its
        // error output, so this process carries on with the next case.
        EXPECT_DEATH(coins.Check(pool), "HaveCoin");
    }
    {
        // The child came first and its parent later, with no repair of the links.
        CTxMemPool pool(nullptr, 1);
        // When the child enters, its parent is unknown, and the parent's later arrival does not
        // look for spenders. The pattern allows either word because the missing link can be
        // noticed from either end.
        AddToPool(pool, MempoolEntryBuilder().FromTx(child));
        AddToPool(pool, MempoolEntryBuilder().FromTx(parent));
        EXPECT_DEATH(coins.Check(pool), "parents|children");
    }
    {
        CTxMemPool pool(nullptr, 1);
        AddToPool(pool, MempoolEntryBuilder().FromTx(parent));
        // The child has two outputs but just one of the parent's outputs as input, so it pays out
        // more than it takes in.
        AddToPool(pool, MempoolEntryBuilder().FromTx(Tx({Out(parent, 0)}, 2)));
        EXPECT_DEATH(coins.Check(pool), "inputs_valid");
    }
}
