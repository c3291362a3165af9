#include <txmempool.h>

#include <consensus/amount.h>
#include <policy/policy.h>
#include <policy/settings.h>
#include <primitives/transaction.h>
#include <scheduler.h>
#include <script/script.h>
#include <sync.h>
#include <validationinterface.h>

#include <test/lib/mempool_entry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using test::AddToPool;
using test::ConfirmedOutpoint;
using test::MempoolEntryBuilder;
using test::SpendingTx;
using EntryIter = CTxMemPool::EntryIter;
using EntrySet = CTxMemPool::EntrySet;

constexpr uint64_t NO_LIMIT = std::numeric_limits<uint64_t>::max();

/** The memory-usage rule: n bytes cost 0 for n = 0, else n + 31 rounded down to a
 *  multiple of 16. */
uint64_t M(uint64_t n) { return n == 0 ? 0 : (n + 31) / 16 * 16; }

/** A script of n bytes. */
CScript Script(size_t n)
{
    const std::vector<unsigned char> bytes(n, 0x51);
    return CScript(bytes.begin(), bytes.end());
}

std::set<uint256> Txids(const EntrySet& set)
{
    std::set<uint256> txids;
    for (const EntryIter& it : set) txids.insert(it->GetTx().GetHash());
    return txids;
}

std::set<uint256> Txids(const CTxMemPoolEntry::EntryRefSet& set)
{
    std::set<uint256> txids;
    for (const CTxMemPoolEntry& e : set) txids.insert(e.GetTx().GetHash());
    return txids;
}

template <typename Tag>
std::vector<uint256> IndexOrder(const CTxMemPool& pool)
{
    std::vector<uint256> order;
    for (const CTxMemPoolEntry& e : pool.mapTx.get<Tag>()) order.push_back(e.GetTx().GetHash());
    return order;
}

} // namespace

// The entry's figures against byte counts worked out by hand from the encoding:
// version 4, counts 1 each, an input 36 + script length + script + sequence 4, an
// output 8 + script length + script, lock time 4; with a witness the marker and
// flag (2), then per input the item count and each item with its length.
TEST(MempoolEntry, FiguresFollowTheEncodingAndTheUsageRule)
{
    struct Case {
        size_t script_sig;
        std::vector<size_t> witness_items;
        std::vector<size_t> output_scripts;
        int64_t sigops;
        uint64_t weight;
        int64_t vsize;
    };
    const Case cases[] = {
        // 61 bytes without witness: weight 4 x 61.
        {0, {}, {1}, 4, 244, 61},
        // 90 without witness, 200 in all: 3 x 90 + 200; the sigops do not dominate.
        {29, {72, 33}, {1}, 4, 470, 118},
        // The same weight, but 100 sigops x 20 bytes = 2000 dominate.
        {29, {72, 33}, {1}, 100, 470, 500},
        // Two 40-byte output scripts: 4 + 1 + 41 + 1 + 2 x 49 + 4 = 149 bytes.
        {0, {}, {40, 40}, 0, 596, 149},
        // A 28-byte signature script stays inline: 4 + 1 + 69 + 1 + 10 + 4 = 89.
        {28, {}, {1}, 0, 356, 89},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "script_sig " << c.script_sig << " items " << c.witness_items.size() << " sigops " << c.sigops);
        CMutableTransaction mtx;
        mtx.vin.emplace_back(ConfirmedOutpoint(1), Script(c.script_sig));
        for (size_t item : c.witness_items) mtx.vin[0].scriptWitness.stack.emplace_back(item, 0x01);
        for (size_t len : c.output_scripts) mtx.vout.emplace_back(1000, Script(len));
        const CTxMemPoolEntry e = MempoolEntryBuilder().Fee(777).SigOpCost(c.sigops).FromTx(mtx);

        EXPECT_EQ(e.GetTxWeight(), c.weight);
        EXPECT_EQ(e.GetTxSize(), c.vsize);

        uint64_t usage = 192 + M(sizeof(CTxIn)) + M(c.output_scripts.size() * sizeof(CTxOut));
        if (c.script_sig > 28) usage += M(c.script_sig);
        usage += M(c.witness_items.size() * sizeof(std::vector<unsigned char>));
        for (size_t item : c.witness_items) usage += M(item);
        for (size_t len : c.output_scripts) usage += len > 28 ? M(len) : 0;
        EXPECT_EQ(e.DynamicMemoryUsage(), usage);

        EXPECT_EQ(e.GetCountWithAncestors(), 1u);
        EXPECT_EQ(e.GetSizeWithAncestors(), static_cast<uint64_t>(c.vsize));
        EXPECT_EQ(e.GetModFeesWithAncestors(), 777);
        EXPECT_EQ(e.GetSigOpCostWithAncestors(), c.sigops);
        EXPECT_EQ(e.GetCountWithDescendants(), 1u);
        EXPECT_EQ(e.GetSizeWithDescendants(), static_cast<uint64_t>(c.vsize));
        EXPECT_EQ(e.GetModFeesWithDescendants(), 777);
    }

    // The virtual size reads the bytes-per-sigop setting on every call.
    CMutableTransaction mtx = SpendingTx({ConfirmedOutpoint(2)});
    const CTxMemPoolEntry e = MempoolEntryBuilder().SigOpCost(100).FromTx(mtx);
    const unsigned int saved = ::nBytesPerSigOp;
    ::nBytesPerSigOp = 10;
    EXPECT_EQ(e.GetTxSize(), (1000 + 3) / 4);
    ::nBytesPerSigOp = saved;
    EXPECT_EQ(e.GetTxSize(), (2000 + 3) / 4);
}

TEST(MempoolEntry, FeeDeltaMovesBothModifiedTotals)
{
    CTxMemPoolEntry e = MempoolEntryBuilder().Fee(1000).FromTx(SpendingTx({ConfirmedOutpoint(1)}));
    e.UpdateFeeDelta(300);
    e.UpdateFeeDelta(-50);
    EXPECT_EQ(e.GetFee(), 1000);
    EXPECT_EQ(e.GetFeeDelta(), -50);
    EXPECT_EQ(e.GetModifiedFee(), 950);
    EXPECT_EQ(e.GetModFeesWithAncestors(), 950);
    EXPECT_EQ(e.GetModFeesWithDescendants(), 950);
}

TEST(MempoolEntryDeathTest, TotalsAtZeroOrBelowEndTheProcess)
{
    const CTxMemPoolEntry base = MempoolEntryBuilder().SigOpCost(8).FromTx(SpendingTx({ConfirmedOutpoint(1)}));
    const int64_t size = base.GetTxSize();
    EXPECT_DEATH({ CTxMemPoolEntry e = base; e.UpdateDescendantState(0, 0, -1); }, "Assertion");
    EXPECT_DEATH({ CTxMemPoolEntry e = base; e.UpdateDescendantState(-size, 0, 0); }, "Assertion");
    EXPECT_DEATH({ CTxMemPoolEntry e = base; e.UpdateAncestorState(-size - 1, 0, 0, 0); }, "Assertion");
    EXPECT_DEATH({ CTxMemPoolEntry e = base; e.UpdateAncestorState(0, 0, -1, 0); }, "Assertion");
    EXPECT_DEATH({ CTxMemPoolEntry e = base; e.UpdateAncestorState(0, 0, 0, -9); }, "Assertion");
}

// 200 transactions with random parents, each spending up to three unspent outputs
// of earlier ones (sometimes two of one parent) and sometimes a confirmed coin.
// Every aggregate, link, index order and the memory figure is recomputed naively
// from the transactions alone and compared with what the pool keeps.
TEST(Mempool, RandomGraphMatchesNaiveRecomputation)
{
    constexpr int N = 200;
    std::mt19937 rng(20240611);
    auto rand = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    CTxMemPool pool(nullptr, 0);
    std::vector<CTransactionRef> txs;
    std::vector<CAmount> fees;
    std::vector<int64_t> sigops;
    std::vector<std::vector<bool>> spent;
    uint32_t confirmed = 0;
    uint64_t input_count = 0;
    uint64_t last_usage = pool.DynamicMemoryUsage();
    EXPECT_EQ(pool.GetTransactionsUpdated(), 1u); // the constructor's clear

    for (int i = 0; i < N; ++i) {
        CMutableTransaction mtx;
        const int parent_count = i == 0 ? 0 : rand(0, 3);
        for (int p = 0; p < parent_count; ++p) {
            const int parent = rand(std::max(0, i - 30), i - 1);
            for (size_t out = 0; out < spent[parent].size(); ++out) {
                if (spent[parent][out]) continue;
                spent[parent][out] = true;
                mtx.vin.emplace_back(COutPoint(txs[parent]->GetHash(), static_cast<uint32_t>(out)));
                break;
            }
        }
        if (mtx.vin.empty() || rand(0, 1)) mtx.vin.emplace_back(ConfirmedOutpoint(confirmed++));
        for (CTxIn& in : mtx.vin) {
            in.scriptSig = Script(static_cast<size_t>(rand(0, 100)));
            if (rand(0, 3) == 0) in.scriptWitness.stack.emplace_back(static_cast<size_t>(rand(1, 80)), 0x02);
        }
        const int output_count = rand(1, 4);
        for (int o = 0; o < output_count; ++o) mtx.vout.emplace_back(1000, Script(static_cast<size_t>(rand(1, 40))));
        mtx.nLockTime = static_cast<uint32_t>(i);

        txs.push_back(MakeTransactionRef(mtx));
        fees.push_back(rand(0, 100000));
        sigops.push_back(rand(0, 400));
        spent.emplace_back(output_count, false);
        input_count += mtx.vin.size();
        const CTxMemPoolEntry entry = MempoolEntryBuilder().Fee(fees[i]).SigOpCost(sigops[i]).Time(1000 + i).FromTx(txs[i]);

        // Both ways in: ancestors found by the pool, or handed over as acceptance does.
        if (i % 2 == 0) {
            AddToPool(pool, entry);
        } else {
            LOCK(pool.cs_pool);
            EntrySet ancestors;
            std::string err;
            ASSERT_TRUE(pool.CalculateMemPoolAncestors(entry, ancestors, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, err));
            pool.addUnchecked(entry, ancestors);
        }
        const uint64_t usage = pool.DynamicMemoryUsage();
        EXPECT_GT(usage, last_usage);
        last_usage = usage;
    }

    // The naive graph.
    std::map<uint256, int> index_of;
    for (int i = 0; i < N; ++i) index_of[txs[i]->GetHash()] = i;
    std::vector<std::set<int>> parents(N), children(N);
    for (int i = 0; i < N; ++i) {
        for (const CTxIn& in : txs[i]->vin) {
            if (auto p = index_of.find(in.prevout.hash); p != index_of.end()) {
                parents[i].insert(p->second);
                children[p->second].insert(i);
            }
        }
    }
    auto closure = [](int start, const std::vector<std::set<int>>& edges) {
        std::set<int> seen;
        std::vector<int> todo(edges[start].begin(), edges[start].end());
        while (!todo.empty()) {
            const int next = todo.back();
            todo.pop_back();
            if (seen.insert(next).second) todo.insert(todo.end(), edges[next].begin(), edges[next].end());
        }
        return seen;
    };

    LOCK(pool.cs_pool);
    ASSERT_EQ(pool.mapTx.size(), static_cast<size_t>(N));
    std::vector<int64_t> size(N);
    uint64_t total_size = 0, own_usage = 0, links = 0;
    CAmount total_fee = 0;
    for (int i = 0; i < N; ++i) {
        const EntryIter it = *pool.GetIter(txs[i]->GetHash());
        size[i] = it->GetTxSize();
        total_size += size[i];
        total_fee += fees[i];
        own_usage += it->DynamicMemoryUsage();
        links += parents[i].size() + children[i].size();
    }
    std::vector<std::set<int>> ancestors(N), descendants(N);
    for (int i = 0; i < N; ++i) {
        SCOPED_TRACE(testing::Message() << "transaction " << i);
        ancestors[i] = closure(i, parents);
        descendants[i] = closure(i, children);
        const EntryIter it = *pool.GetIter(txs[i]->GetHash());
        uint64_t anc_size = size[i], desc_size = size[i];
        CAmount anc_fee = fees[i], desc_fee = fees[i];
        int64_t anc_sigops = sigops[i];
        std::set<uint256> anc_txids, desc_txids{txs[i]->GetHash()}, parent_txids, child_txids;
        for (int a : ancestors[i]) {
            anc_size += size[a];
            anc_fee += fees[a];
            anc_sigops += sigops[a];
            anc_txids.insert(txs[a]->GetHash());
        }
        for (int d : descendants[i]) {
            desc_size += size[d];
            desc_fee += fees[d];
            desc_txids.insert(txs[d]->GetHash());
        }
        for (int p : parents[i]) parent_txids.insert(txs[p]->GetHash());
        for (int c : children[i]) child_txids.insert(txs[c]->GetHash());

        EXPECT_EQ(it->GetCountWithAncestors(), ancestors[i].size() + 1);
        EXPECT_EQ(it->GetSizeWithAncestors(), anc_size);
        EXPECT_EQ(it->GetModFeesWithAncestors(), anc_fee);
        EXPECT_EQ(it->GetSigOpCostWithAncestors(), anc_sigops);
        EXPECT_EQ(it->GetCountWithDescendants(), descendants[i].size() + 1);
        EXPECT_EQ(it->GetSizeWithDescendants(), desc_size);
        EXPECT_EQ(it->GetModFeesWithDescendants(), desc_fee);
        EXPECT_EQ(Txids(it->GetMemPoolParentsConst()), parent_txids);
        EXPECT_EQ(Txids(it->GetMemPoolChildrenConst()), child_txids);

        for (bool search_parents : {true, false}) {
            EntrySet found;
            std::string err;
            EXPECT_TRUE(pool.CalculateMemPoolAncestors(*it, found, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, err, search_parents));
            EXPECT_EQ(Txids(found), anc_txids);
        }
        EntrySet found;
        pool.CalculateDescendants(it, found);
        EXPECT_EQ(Txids(found), desc_txids);

        // Every input is recorded, its key pointing into the pool's own transaction.
        for (const CTxIn& in : txs[i]->vin) {
            const auto next = pool.mapNextTx.find(&in.prevout);
            ASSERT_NE(next, pool.mapNextTx.end());
            EXPECT_EQ(next->first, &in.prevout);
            EXPECT_EQ(next->second, &it->GetTx());
        }
        ASSERT_LT(it->GetWtxidSlot(), pool.vWitnessHashes.size());
        EXPECT_EQ(pool.vWitnessHashes[it->GetWtxidSlot()].first, txs[i]->GetWitnessHash());
        EXPECT_EQ(pool.vWitnessHashes[it->GetWtxidSlot()].second, it);
    }
    EXPECT_EQ(pool.mapNextTx.size(), input_count);
    EXPECT_EQ(pool.vWitnessHashes.size(), static_cast<size_t>(N));
    EXPECT_EQ(pool.GetTotalTxSize(), total_size);
    EXPECT_EQ(pool.GetTotalFee(), total_fee);
    EXPECT_EQ(pool.GetTransactionsUpdated(), 1u + N);
    EXPECT_EQ(pool.DynamicMemoryUsage(), 400 * N + 64 * input_count + M(pool.vWitnessHashes.capacity() * 40) + own_usage + 64 * links);

    // A descendant walk into a set that already holds its start adds nothing.
    EntrySet accumulated{*pool.GetIter(txs[0]->GetHash())};
    pool.CalculateDescendants(*pool.GetIter(txs[0]->GetHash()), accumulated);
    EXPECT_EQ(accumulated.size(), 1u);
    // Txids not in the pool are skipped.
    EXPECT_EQ(Txids(pool.GetIterSet({txs[5]->GetHash(), ConfirmedOutpoint(1).hash, txs[7]->GetHash()})),
              (std::set<uint256>{txs[5]->GetHash(), txs[7]->GetHash()}));
    EXPECT_FALSE(pool.GetIter(ConfirmedOutpoint(1).hash));

    // Index orders against sorting by exact rates from the naive totals.
    using Rate = std::pair<__int128, __int128>; // fee, size
    auto desc_rate = [&](int i) {
        __int128 fee = fees[i], sz = size[i];
        for (int d : descendants[i]) fee += fees[d], sz += size[d];
        return fees[i] * sz < fee * size[i] ? Rate{fee, sz} : Rate{fees[i], size[i]};
    };
    auto anc_rate = [&](int i) {
        __int128 fee = fees[i], sz = size[i];
        for (int a : ancestors[i]) fee += fees[a], sz += size[a];
        return fees[i] * sz > fee * size[i] ? Rate{fee, sz} : Rate{fees[i], size[i]};
    };
    std::vector<int> by_desc(N), by_anc(N), by_time(N);
    for (int i = 0; i < N; ++i) by_desc[i] = by_anc[i] = by_time[i] = N - 1 - i;
    std::sort(by_desc.begin(), by_desc.end(), [&](int a, int b) {
        const Rate ra = desc_rate(a), rb = desc_rate(b);
        if (ra.first * rb.second != ra.second * rb.first) return ra.first * rb.second < ra.second * rb.first;
        return a > b; // later entry time first
    });
    std::sort(by_anc.begin(), by_anc.end(), [&](int a, int b) {
        const Rate ra = anc_rate(a), rb = anc_rate(b);
        if (ra.first * rb.second != ra.second * rb.first) return ra.first * rb.second > ra.second * rb.first;
        return txs[a]->GetHash() < txs[b]->GetHash();
    });
    std::sort(by_time.begin(), by_time.end());
    auto hashes = [&](const std::vector<int>& order) {
        std::vector<uint256> out;
        for (int i : order) out.push_back(txs[i]->GetHash());
        return out;
    };
    EXPECT_EQ(IndexOrder<descendant_score>(pool), hashes(by_desc));
    EXPECT_EQ(IndexOrder<ancestor_score>(pool), hashes(by_anc));
    EXPECT_EQ(IndexOrder<entry_time>(pool), hashes(by_time));

    // Clearing empties everything but keeps the witness array's capacity and the
    // sequence, and counts as one update.
    const size_t capacity = pool.vWitnessHashes.capacity();
    pool.clear();
    EXPECT_TRUE(pool.mapTx.empty());
    EXPECT_TRUE(pool.mapNextTx.empty());
    EXPECT_EQ(pool.GetTotalTxSize(), 0u);
    EXPECT_EQ(pool.GetTotalFee(), 0);
    EXPECT_EQ(pool.vWitnessHashes.capacity(), capacity);
    EXPECT_EQ(pool.DynamicMemoryUsage(), M(capacity * 40));
    EXPECT_EQ(pool.GetTransactionsUpdated(), 2u + N);
    EXPECT_EQ(pool.GetAndIncrementSequence(), 1u);
}

// Equal scores: the descendant-score index puts the later entry first and a newcomer
// after the entries it ties with completely; the ancestor-score index puts the
// lower txid first; the entry-time index keeps ties in insertion order.
TEST(Mempool, IndexTiesBreakAsDocumented)
{
    CTxMemPool pool(nullptr, 0);
    const CTransactionRef a = MakeTransactionRef(SpendingTx({ConfirmedOutpoint(1)}, 1, 1));
    const CTransactionRef b = MakeTransactionRef(SpendingTx({ConfirmedOutpoint(2)}, 1, 2));
    const CTransactionRef c = MakeTransactionRef(SpendingTx({ConfirmedOutpoint(3)}, 1, 3));
    AddToPool(pool, MempoolEntryBuilder().Fee(500).Time(10).FromTx(a));
    AddToPool(pool, MempoolEntryBuilder().Fee(500).Time(20).FromTx(b));
    AddToPool(pool, MempoolEntryBuilder().Fee(500).Time(10).FromTx(c));

    LOCK(pool.cs_pool);
    EXPECT_EQ(IndexOrder<descendant_score>(pool), (std::vector<uint256>{b->GetHash(), a->GetHash(), c->GetHash()}));
    EXPECT_EQ(IndexOrder<entry_time>(pool), (std::vector<uint256>{a->GetHash(), c->GetHash(), b->GetHash()}));
    std::vector<uint256> by_txid{a->GetHash(), b->GetHash(), c->GetHash()};
    std::sort(by_txid.begin(), by_txid.end());
    EXPECT_EQ(IndexOrder<ancestor_score>(pool), by_txid);

    const CTxMemPoolEntry& e = *pool.mapTx.begin();
    EXPECT_FALSE(CompareTxMemPoolEntryByDescendantScore()(e, e));
    EXPECT_FALSE(CompareTxMemPoolEntryByAncestorFee()(e, e));
}

// A pool of a chain A <- B <- C and three unrelated transactions P1, P2, P3; each case
// asks for the ancestors of a new transaction under limits set just at or just
// past what it needs.
TEST(Mempool, AncestorLimitsNameTheFirstBrokenLimit)
{
    CTxMemPool pool(nullptr, 0);
    const CTransactionRef a = MakeTransactionRef(SpendingTx({ConfirmedOutpoint(1)}));
    // B's txid sorts after A's, so a walk from both meets A again, as B's parent,
    // after it has collected A.
    CTransactionRef b;
    for (uint32_t lock_time = 0; !b || b->GetHash() < a->GetHash(); ++lock_time) {
        b = MakeTransactionRef(SpendingTx({COutPoint(a->GetHash(), 0)}, 1, lock_time));
    }
    const CTransactionRef c = MakeTransactionRef(SpendingTx({COutPoint(b->GetHash(), 0)}));
    std::vector<CTransactionRef> p;
    for (uint32_t i = 0; i < 3; ++i) p.push_back(MakeTransactionRef(SpendingTx({ConfirmedOutpoint(10 + i)})));
    for (const CTransactionRef& tx : {a, b, c, p[0], p[1], p[2]}) AddToPool(pool, MempoolEntryBuilder().Fee(100).FromTx(tx));

    LOCK(pool.cs_pool);
    const CTxMemPoolEntry& ea = **pool.GetIter(a->GetHash());
    const CTxMemPoolEntry wide = MempoolEntryBuilder().FromTx(SpendingTx({COutPoint(p[0]->GetHash(), 0), COutPoint(p[1]->GetHash(), 0), COutPoint(p[2]->GetHash(), 0)}));
    const CTxMemPoolEntry under_c = MempoolEntryBuilder().FromTx(SpendingTx({COutPoint(c->GetHash(), 0)}));
    const CTxMemPoolEntry under_a = MempoolEntryBuilder().FromTx(SpendingTx({COutPoint(a->GetHash(), 1)}, 1, 9));
    const CTxMemPoolEntry under_a_and_b = MempoolEntryBuilder().FromTx(SpendingTx({COutPoint(a->GetHash(), 2), COutPoint(b->GetHash(), 1)}));
    const uint64_t unit = static_cast<uint64_t>(ea.GetTxSize()); // every transaction here has this size
    ASSERT_EQ(static_cast<uint64_t>(under_a.GetTxSize()), unit);
    const std::string hex_a = a->GetHash().ToString();

    struct Case {
        const char* name;
        const CTxMemPoolEntry& entry;
        uint64_t ancestor_count, ancestor_size, descendant_count, descendant_size;
        std::string error; // empty: within the limits
    };
    const Case cases[] = {
        {"three parents under 3", wide, 3, NO_LIMIT, NO_LIMIT, NO_LIMIT, "too many unconfirmed parents [limit: 3]"},
        {"three parents under 4", wide, 4, NO_LIMIT, NO_LIMIT, NO_LIMIT, ""},
        {"three ancestors under 3", under_c, 3, NO_LIMIT, NO_LIMIT, NO_LIMIT, "too many unconfirmed ancestors [limit: 3]"},
        {"three ancestors under 4", under_c, 4, NO_LIMIT, NO_LIMIT, NO_LIMIT, ""},
        {"an ancestor met twice counts once", under_a_and_b, 3, NO_LIMIT, NO_LIMIT, NO_LIMIT, ""},
        // A already has three in its descendant set; the walk from C reaches it.
        {"descendants of A under 3", under_c, NO_LIMIT, NO_LIMIT, 3, NO_LIMIT, "too many descendants for tx " + hex_a + " [limit: 3]"},
        {"descendants of A under 4", under_c, NO_LIMIT, NO_LIMIT, 4, NO_LIMIT, ""},
        {"descendant size of A short by one", under_a, NO_LIMIT, NO_LIMIT, NO_LIMIT, 4 * unit - 1,
         "exceeds descendant size limit for tx " + hex_a + " [limit: " + std::to_string(4 * unit - 1) + "]"},
        {"descendant size of A exact", under_a, NO_LIMIT, NO_LIMIT, NO_LIMIT, 4 * unit, ""},
        {"ancestor size short by one", under_c, NO_LIMIT, 4 * unit - 1, NO_LIMIT, NO_LIMIT,
         "exceeds ancestor size limit [limit: " + std::to_string(4 * unit - 1) + "]"},
        {"ancestor size exact", under_c, NO_LIMIT, 4 * unit, NO_LIMIT, NO_LIMIT, ""},
        // All of the descendant size, descendant count and ancestor size broken at A:
        // the descendant size is tested first.
        {"descendant size before the rest", under_a, NO_LIMIT, unit, 1, unit,
         "exceeds descendant size limit for tx " + hex_a + " [limit: " + std::to_string(unit) + "]"},
        {"descendant count before ancestor size", under_a, NO_LIMIT, unit, 1, NO_LIMIT, "too many descendants for tx " + hex_a + " [limit: 1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntrySet ancestors;
        std::string err;
        const bool ok = pool.CalculateMemPoolAncestors(c.entry, ancestors, c.ancestor_count, c.ancestor_size, c.descendant_count, c.descendant_size, err);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(err, c.error);
    }

    // A refusal keeps what was collected before it: C and B, not A.
    EntrySet partial;
    std::string err;
    EXPECT_FALSE(pool.CalculateMemPoolAncestors(under_c, partial, 3, NO_LIMIT, NO_LIMIT, NO_LIMIT, err));
    EXPECT_EQ(Txids(partial), (std::set<uint256>{b->GetHash(), c->GetHash()}));
}

namespace {

/** Counts the pool events it hears. */
class PoolEventCounter final : public CValidationInterface
{
public:
    void TransactionAddedToMempool(const CTransactionRef&, uint64_t) override { ++added; }
    void TransactionRemovedFromMempool(const CTransactionRef&, MemPoolRemovalReason, uint64_t) override { ++removed; }
    int added{0};
    int removed{0};
};

} // namespace

// Insertion announces nothing and takes no sequence number, in the mempool and in
// the stem pool alike; the two keep separate sequences and counters.
TEST(Mempool, InsertionAnnouncesNothingInEitherPool)
{
    CScheduler scheduler;
    GetMainSignals().RegisterBackgroundSignalScheduler(scheduler);
    PoolEventCounter counter;
    RegisterValidationInterface(&counter);

    CTxMemPool mempool(nullptr, 1);
    CTxMemPool stempool(nullptr, 0, /*stem_pool=*/true);
    EXPECT_FALSE(mempool.IsStemPool());
    EXPECT_TRUE(stempool.IsStemPool());
    const CTransactionRef parent = MakeTransactionRef(SpendingTx({ConfirmedOutpoint(1)}));
    const CTransactionRef child = MakeTransactionRef(SpendingTx({COutPoint(parent->GetHash(), 0)}));
    for (CTxMemPool* pool : {&mempool, &stempool}) {
        AddToPool(*pool, MempoolEntryBuilder().FromTx(parent));
        AddToPool(*pool, MempoolEntryBuilder().FromTx(child));
    }
    {
        LOCK(stempool.cs_pool);
        EXPECT_EQ(stempool.GetAndIncrementSequence(), 1u);
        EXPECT_EQ(stempool.GetAndIncrementSequence(), 2u);
    }
    {
        LOCK(mempool.cs_pool);
        EXPECT_EQ(mempool.GetAndIncrementSequence(), 1u);
        EXPECT_EQ((*mempool.GetIter(child->GetHash()))->GetCountWithAncestors(), 2u);
    }
    EXPECT_EQ(stempool.GetTransactionsUpdated(), 3u);
    stempool.AddTransactionsUpdated(5);
    EXPECT_EQ(stempool.GetTransactionsUpdated(), 8u);
    EXPECT_EQ(mempool.GetTransactionsUpdated(), 3u);

    // The listener does hear what is raised.
    GetMainSignals().TransactionAddedToMempool(parent, 1);
    GetMainSignals().FlushBackgroundCallbacks();
    EXPECT_EQ(counter.added, 1);
    EXPECT_EQ(counter.removed, 0);

    UnregisterAllValidationInterfaces();
    GetMainSignals().UnregisterBackgroundSignalScheduler();
}
