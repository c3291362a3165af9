// The coins view family: the cache's DIRTY/FRESH bookkeeping (a table of single
// transitions, and a randomized differential run of stacked caches against plain
// maps), memory accounting, the free helpers and the read-error catcher.
#include <coins.h>
#include <consensus/amount.h>
#include <logging.h>
#include <random.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr unsigned char DIRTY = CCoinsCacheEntry::DIRTY;
constexpr unsigned char FRESH = CCoinsCacheEntry::FRESH;

/** A cache whose map the tests may inspect and seed. */
class TestCache : public CCoinsViewCache
{
public:
    using CCoinsViewCache::CCoinsViewCache;
    CCoinsMap& Map() { return cacheCoins; }
    size_t Usage() const { return cachedCoinsUsage; }
};

/** The database at the bottom of a stack: unspent coins only. It checks the rule
 *  every flush down to it must keep: an entry is FRESH only when the database has
 *  no unspent coin at that outpoint. */
class MapView : public CCoinsView
{
public:
    std::map<COutPoint, Coin> coins;
    uint256 best;
    bool fail_writes{false};
    int batch_writes{0};

    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override
    {
        auto it = coins.find(outpoint);
        if (it == coins.end()) return false;
        coin = it->second;
        return true;
    }
    uint256 GetBestBlock() const override { return best; }
    bool BatchWrite(CCoinsMap& map, const uint256& hashBlock) override
    {
        ++batch_writes;
        if (fail_writes) return false;
        for (auto& [outpoint, entry] : map) {
            if (!(entry.flags & DIRTY)) continue;
            if (entry.flags & FRESH) {
                EXPECT_FALSE(coins.count(outpoint)) << "FRESH entry over a stored coin";
            }
            if (entry.coin.IsSpent()) {
                coins.erase(outpoint);
            } else {
                coins[outpoint] = entry.coin;
            }
        }
        map.clear();
        best = hashBlock;
        return true;
    }
};

COutPoint Outpoint(uint32_t n, unsigned char tag = 1)
{
    uint256 h;
    h.begin()[0] = tag;
    return COutPoint(h, n);
}

Coin MakeCoin(CAmount value, size_t script_size = 25, int height = 1)
{
    CScript script;
    script.resize(script_size);
    if (script_size) script[0] = OP_DUP;
    return Coin(CTxOut(value, script), height, false);
}

// Entry states of the transition table: no entry, a spent entry, or a coin of value
// 1..3, each with its flags.
constexpr CAmount ABSENT = -2;
constexpr CAmount SPENT = -1;
struct EntryState {
    CAmount value;
    unsigned char flags;
    friend bool operator==(const EntryState&, const EntryState&) = default;
};
constexpr EntryState Absent{ABSENT, 0};

void Seed(TestCache& cache, const COutPoint& op, EntryState s)
{
    if (s.value == ABSENT) return;
    CCoinsCacheEntry entry;
    if (s.value != SPENT) entry.coin = MakeCoin(s.value);
    entry.flags = s.flags;
    cache.Map().emplace(op, std::move(entry));
}

EntryState Read(TestCache& cache, const COutPoint& op)
{
    auto it = cache.Map().find(op);
    if (it == cache.Map().end()) return Absent;
    return {it->second.coin.IsSpent() ? SPENT : it->second.coin.out.nValue, it->second.flags};
}

std::string Show(EntryState s)
{
    if (s.value == ABSENT) return "absent";
    return (s.value == SPENT ? std::string("spent") : std::to_string(s.value)) + " flags " + std::to_string(s.flags);
}

} // namespace

TEST(CoinsCacheFlags, AddCoinTransitions)
{
    struct Case {
        EntryState before;
        bool overwrite;
        std::optional<EntryState> after; // nullopt: throws
    };
    const Case cases[] = {
        {Absent, false, EntryState{3, DIRTY | FRESH}},
        {Absent, true, EntryState{3, DIRTY}},
        {{SPENT, 0}, false, EntryState{3, DIRTY | FRESH}},
        {{SPENT, 0}, true, EntryState{3, DIRTY}},
        {{SPENT, FRESH}, false, EntryState{3, DIRTY | FRESH}},
        {{SPENT, FRESH}, true, EntryState{3, DIRTY | FRESH}},
        // A DIRTY spent entry has not told the parent yet: it must not turn FRESH.
        {{SPENT, DIRTY}, false, EntryState{3, DIRTY}},
        {{SPENT, DIRTY}, true, EntryState{3, DIRTY}},
        {{SPENT, DIRTY | FRESH}, false, EntryState{3, DIRTY | FRESH}},
        {{SPENT, DIRTY | FRESH}, true, EntryState{3, DIRTY | FRESH}},
        {{1, 0}, false, std::nullopt},
        {{1, FRESH}, false, std::nullopt},
        {{1, DIRTY}, false, std::nullopt},
        {{1, DIRTY | FRESH}, false, std::nullopt},
        {{1, 0}, true, EntryState{3, DIRTY}},
        {{1, FRESH}, true, EntryState{3, DIRTY | FRESH}},
        {{1, DIRTY}, true, EntryState{3, DIRTY}},
        {{1, DIRTY | FRESH}, true, EntryState{3, DIRTY | FRESH}},
    };
    for (const Case& c : cases) {
        MapView base;
        base.coins[Outpoint(0)] = MakeCoin(7); // AddCoin never consults the base
        TestCache cache(&base);
        Seed(cache, Outpoint(0), c.before);
        const std::string label = Show(c.before) + (c.overwrite ? " overwrite" : "");
        if (!c.after) {
            try {
                cache.AddCoin(Outpoint(0), MakeCoin(3), c.overwrite);
                ADD_FAILURE() << label << ": no exception";
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "Attempted to overwrite an unspent coin (when possible_overwrite is false)");
            }
            EXPECT_EQ(Read(cache, Outpoint(0)).value, 1) << label;
            continue;
        }
        cache.AddCoin(Outpoint(0), MakeCoin(3), c.overwrite);
        EXPECT_EQ(Show(Read(cache, Outpoint(0))), Show(*c.after)) << label;
    }
}

TEST(CoinsCacheFlags, SpendFetchAndUncacheTransitions)
{
    // parent: what the base holds (ABSENT or a value); before/after: this cache's entry.
    struct Case {
        CAmount parent;
        EntryState before;
        bool found;
        EntryState after;
    };
    const Case cases[] = {
        {ABSENT, Absent, false, Absent},
        {5, Absent, true, {SPENT, DIRTY}}, // fetched with no flags, then spent
        {ABSENT, {SPENT, 0}, true, {SPENT, DIRTY}},
        {ABSENT, {SPENT, FRESH}, true, Absent},
        {ABSENT, {SPENT, DIRTY}, true, {SPENT, DIRTY}},
        {ABSENT, {SPENT, DIRTY | FRESH}, true, Absent},
        {5, {1, 0}, true, {SPENT, DIRTY}},
        {ABSENT, {1, FRESH}, true, Absent},
        {5, {1, DIRTY}, true, {SPENT, DIRTY}},
        {ABSENT, {1, DIRTY | FRESH}, true, Absent},
    };
    for (const Case& c : cases) {
        MapView base;
        if (c.parent != ABSENT) base.coins[Outpoint(0)] = MakeCoin(c.parent);
        TestCache cache(&base);
        Seed(cache, Outpoint(0), c.before);
        Coin moved;
        EXPECT_EQ(cache.SpendCoin(Outpoint(0), &moved), c.found) << Show(c.before);
        EXPECT_EQ(Show(Read(cache, Outpoint(0))), Show(c.after)) << Show(c.before);
        if (c.found) {
            const CAmount expected = c.before.value == ABSENT ? c.parent : c.before.value;
            EXPECT_EQ(moved.IsSpent() ? SPENT : moved.out.nValue, expected) << Show(c.before);
        }
    }

    // A lookup of an unspent base coin caches it with no flags; only such an entry
    // can be uncached.
    MapView base;
    base.coins[Outpoint(0)] = MakeCoin(5);
    TestCache cache(&base);
    EXPECT_TRUE(cache.HaveCoin(Outpoint(0)));
    EXPECT_EQ(Show(Read(cache, Outpoint(0))), Show({5, 0}));
    EXPECT_FALSE(cache.HaveCoinInCache(Outpoint(1)));
    EXPECT_FALSE(cache.HaveCoin(Outpoint(1)));
    EXPECT_EQ(Read(cache, Outpoint(1)), Absent); // a miss caches nothing
    cache.Uncache(Outpoint(0));
    EXPECT_EQ(Read(cache, Outpoint(0)), Absent);
    for (unsigned char flags : {DIRTY, FRESH, static_cast<unsigned char>(DIRTY | FRESH)}) {
        Seed(cache, Outpoint(2, flags), {1, flags});
        cache.Uncache(Outpoint(2, flags));
        EXPECT_EQ(Read(cache, Outpoint(2, flags)), (EntryState{1, flags}));
    }

    // A parent cache that holds only a spent entry reports nothing found.
    TestCache parent(&base);
    Seed(parent, Outpoint(3), {SPENT, DIRTY});
    TestCache child(&parent);
    EXPECT_FALSE(child.SpendCoin(Outpoint(3)));
    EXPECT_EQ(&child.AccessCoin(Outpoint(3)), &child.AccessCoin(Outpoint(4)));
    EXPECT_TRUE(child.AccessCoin(Outpoint(3)).IsSpent());
}

TEST(CoinsCacheFlags, BatchWriteTransitions)
{
    struct Case {
        EntryState parent;
        EntryState child;
        std::optional<EntryState> after; // nullopt: throws
    };
    const Case cases[] = {
        // Entries that are not DIRTY are skipped.
        {Absent, {2, 0}, Absent},
        {Absent, {2, FRESH}, Absent},
        {{1, DIRTY}, {2, 0}, EntryState{1, DIRTY}},
        {{SPENT, 0}, {SPENT, FRESH}, EntryState{SPENT, 0}},
        // The parent has no entry.
        {Absent, {SPENT, DIRTY | FRESH}, Absent},
        {Absent, {SPENT, DIRTY}, EntryState{SPENT, DIRTY}},
        {Absent, {2, DIRTY}, EntryState{2, DIRTY}},
        {Absent, {2, DIRTY | FRESH}, EntryState{2, DIRTY | FRESH}},
        // The parent holds a spent entry.
        {{SPENT, 0}, {SPENT, DIRTY}, EntryState{SPENT, DIRTY}},
        {{SPENT, FRESH}, {SPENT, DIRTY}, Absent},
        {{SPENT, DIRTY | FRESH}, {SPENT, DIRTY | FRESH}, Absent},
        {{SPENT, DIRTY}, {2, DIRTY | FRESH}, EntryState{2, DIRTY}},
        {{SPENT, FRESH}, {2, DIRTY}, EntryState{2, DIRTY | FRESH}},
        // The parent holds a coin.
        {{1, 0}, {2, DIRTY | FRESH}, std::nullopt},
        {{1, DIRTY | FRESH}, {SPENT, DIRTY | FRESH}, std::nullopt},
        {{1, 0}, {SPENT, DIRTY}, EntryState{SPENT, DIRTY}},
        {{1, FRESH}, {SPENT, DIRTY}, Absent},
        {{1, DIRTY | FRESH}, {SPENT, DIRTY}, Absent},
        {{1, 0}, {2, DIRTY}, EntryState{2, DIRTY}},
        {{1, FRESH}, {2, DIRTY}, EntryState{2, DIRTY | FRESH}},
    };
    for (const Case& c : cases) {
        MapView base;
        TestCache parent(&base);
        TestCache child(&parent);
        Seed(parent, Outpoint(0), c.parent);
        Seed(child, Outpoint(0), c.child);
        const std::string label = Show(c.parent) + " <- " + Show(c.child);
        if (!c.after) {
            try {
                child.Flush();
                ADD_FAILURE() << label << ": no exception";
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "FRESH flag misapplied to coin that exists in parent cache");
            }
            continue;
        }
        uint256 block;
        block.begin()[5] = 9;
        child.SetBestBlock(block);
        EXPECT_TRUE(child.Flush()) << label;
        EXPECT_EQ(Show(Read(parent, Outpoint(0))), Show(*c.after)) << label;
        EXPECT_EQ(child.GetCacheSize(), 0u);
        EXPECT_EQ(parent.GetBestBlock(), block);
    }
}

// Random operations on a stack of caches over a map database, each level shadowed
// by a plain map of what that level should show. After every step each level must
// show its model, every entry's flags must be true statements about the level
// below, and the usage counter must equal the cached scripts' memory.
TEST(CoinsCacheFlags, StackedCachesMatchPlainMaps)
{
    FastRandomContext rng(uint256::ONE);
    constexpr uint32_t OUTPOINTS = 40;
    using Model = std::map<COutPoint, CAmount>; // unspent coins only

    MapView db;
    std::vector<std::unique_ptr<TestCache>> caches;
    std::vector<Model> models(1); // models[0] is the database
    auto view_at = [&](size_t level) -> CCoinsView* { return level == 0 ? static_cast<CCoinsView*>(&db) : caches[level - 1].get(); };
    auto push = [&] {
        caches.push_back(std::make_unique<TestCache>(view_at(caches.size())));
        models.push_back(models.back());
    };
    auto lookup = [](const Model& m, const COutPoint& op) -> CAmount {
        auto it = m.find(op);
        return it == m.end() ? ABSENT : it->second;
    };
    size_t added = 0, spent = 0, flushed = 0, thrown = 0;

    for (int round = 0; round < 20000; ++round) {
        if (caches.empty()) push();
        const size_t top = caches.size();
        TestCache& cache = *caches.back();
        Model& model = models.back();
        const COutPoint op = Outpoint(rng.randrange(OUTPOINTS), static_cast<unsigned char>(1 + rng.randrange(2)));
        const uint64_t action = rng.randrange(100);
        if (action < 35) {
            const bool overwrite = rng.randbits(1);
            // Large scripts exercise the usage counter; an OP_RETURN script is never cached.
            Coin coin = MakeCoin(static_cast<CAmount>(1 + rng.randrange(1000)), rng.randbits(1) ? 25 : 40);
            const bool unspendable = rng.randrange(20) == 0;
            if (unspendable) coin.out.scriptPubKey[0] = OP_RETURN;
            const CAmount value = coin.out.nValue;
            const bool exists = lookup(model, op) != ABSENT;
            // Without overwrite, an unspent coin is only known to be absent if this
            // cache holds the outpoint; the base is never consulted.
            const bool cached_unspent = cache.HaveCoinInCache(op);
            if (!overwrite && exists && !cached_unspent) continue; // would break the caller's contract
            try {
                cache.AddCoin(op, std::move(coin), overwrite);
                ASSERT_FALSE(!overwrite && cached_unspent && !unspendable);
                if (!unspendable) model[op] = value;
                ++added;
            } catch (const std::logic_error&) {
                ASSERT_TRUE(!overwrite && cached_unspent && !unspendable);
                ++thrown;
            }
        } else if (action < 60) {
            Coin moved;
            const CAmount expected = lookup(model, op);
            const bool known = expected != ABSENT || cache.Map().count(op);
            ASSERT_EQ(cache.SpendCoin(op, &moved), known);
            if (expected != ABSENT) {
                ASSERT_EQ(moved.out.nValue, expected);
                ++spent;
            }
            model.erase(op);
        } else if (action < 75) {
            Coin coin;
            const CAmount expected = lookup(model, op);
            ASSERT_EQ(cache.GetCoin(op, coin), expected != ABSENT);
            ASSERT_EQ(cache.AccessCoin(op).IsSpent(), expected == ABSENT);
            if (expected != ABSENT) {
                ASSERT_EQ(cache.AccessCoin(op).out.nValue, expected);
            }
        } else if (action < 82) {
            caches[rng.randrange(top)]->Uncache(op);
        } else if (action < 90) {
            // Flush a random level into the one below; the levels above still show
            // what they showed.
            const size_t level = 1 + rng.randrange(top);
            ASSERT_TRUE(caches[level - 1]->Flush());
            models[level - 1] = models[level];
            ++flushed;
        } else if (action < 95 && top < 4) {
            push();
        } else if (top > 1 || action >= 98) {
            // Drop the top cache, with or without writing it down.
            if (rng.randbits(1)) {
                ASSERT_TRUE(cache.Flush());
                models[top - 1] = models[top];
            }
            caches.pop_back();
            models.pop_back();
        }

        for (size_t level = 1; level <= caches.size(); ++level) {
            TestCache& c = *caches[level - 1];
            const Model& below = models[level - 1];
            size_t usage = 0;
            for (const auto& [outpoint, entry] : c.Map()) {
                usage += entry.coin.DynamicMemoryUsage();
                const CAmount here = entry.coin.IsSpent() ? ABSENT : entry.coin.out.nValue;
                if (entry.flags & FRESH) {
                    ASSERT_EQ(lookup(below, outpoint), ABSENT) << "level " << level;
                }
                if (!(entry.flags & DIRTY)) {
                    ASSERT_EQ(here, lookup(below, outpoint)) << "level " << level;
                }
                ASSERT_EQ(here, lookup(models[level], outpoint)) << "level " << level;
            }
            ASSERT_EQ(c.Usage(), usage) << "level " << level;
        }
    }
    for (size_t level = caches.size(); level > 0; --level) ASSERT_TRUE(caches[level - 1]->Flush());
    Model stored;
    for (const auto& [op, coin] : db.coins) stored[op] = coin.out.nValue;
    EXPECT_EQ(stored, models.back());
    // The run must have reached the interesting states.
    EXPECT_GT(added, 3000u);
    EXPECT_GT(spent, 1000u);
    EXPECT_GT(flushed, 500u);
    EXPECT_GT(thrown, 10u);
}

TEST(CoinsCache, MemoryAccounting)
{
    // One map node holds the link, the outpoint and the entry: 112 bytes, which the
    // allocator model rounds to 128.
    EXPECT_EQ(memusage::MallocUsage(sizeof(memusage::unordered_node<CCoinsMap::value_type>)), 128u);

    MapView base;
    TestCache cache(&base);
    const auto expected = [&](size_t scripts) {
        const size_t buckets = cache.Map().bucket_count();
        return cache.GetCacheSize() * 128 + ((buckets * 8 + 31) / 16) * 16 + scripts;
    };
    EXPECT_EQ(cache.DynamicMemoryUsage(), expected(0));
    // Scripts up to 28 bytes live inside the coin; a 34-byte one has a 34-byte block,
    // which costs (34 + 31) / 16 * 16 = 64; a 100-byte one costs 128.
    cache.AddCoin(Outpoint(0), MakeCoin(1, 25), false);
    cache.AddCoin(Outpoint(1), MakeCoin(1, 34), false);
    cache.AddCoin(Outpoint(2), MakeCoin(1, 100), false);
    EXPECT_EQ(cache.GetCacheSize(), 3u);
    EXPECT_EQ(cache.DynamicMemoryUsage(), expected(64 + 128));
    cache.SpendCoin(Outpoint(2)); // FRESH: the entry goes
    EXPECT_EQ(cache.DynamicMemoryUsage(), expected(64));
    // A spent entry that stays holds no script memory.
    cache.AddCoin(Outpoint(3), MakeCoin(1, 100), true);
    cache.SpendCoin(Outpoint(3));
    EXPECT_EQ(Show(Read(cache, Outpoint(3))), Show({SPENT, DIRTY}));
    EXPECT_EQ(cache.Map().at(Outpoint(3)).coin.DynamicMemoryUsage(), 0u);
    EXPECT_EQ(cache.DynamicMemoryUsage(), expected(64));
    cache.AddCoin(Outpoint(3), MakeCoin(1, 100), false);
    EXPECT_EQ(cache.DynamicMemoryUsage(), expected(64 + 128));
    cache.SpendCoin(Outpoint(3));
    cache.AddCoin(Outpoint(1), MakeCoin(1, 25), true);
    EXPECT_EQ(cache.DynamicMemoryUsage(), expected(0));

    // A snapshot coin for an outpoint already cached is dropped, and so is its memory.
    cache.EmplaceCoinInternalDANGER(Outpoint(1), MakeCoin(9, 100));
    EXPECT_EQ(cache.AccessCoin(Outpoint(1)).out.nValue, 1);
    EXPECT_EQ(cache.DynamicMemoryUsage(), expected(0));
    cache.EmplaceCoinInternalDANGER(Outpoint(5), MakeCoin(9, 100));
    EXPECT_EQ(Show(Read(cache, Outpoint(5))), Show({9, DIRTY}));
    EXPECT_EQ(cache.DynamicMemoryUsage(), expected(128));

    EXPECT_TRUE(cache.Flush());
    EXPECT_EQ(cache.Usage(), 0u);
    EXPECT_EQ(cache.GetCacheSize(), 0u);
    EXPECT_GT(cache.Map().bucket_count(), 0u);
    cache.ReallocateCache();
    EXPECT_EQ(cache.DynamicMemoryUsage(), memusage::MallocUsage(sizeof(void*) * cache.Map().bucket_count()));
    EXPECT_EQ(cache.GetCacheSize(), 0u);
}

TEST(CoinsCache, EmptyBaseUnspendableScriptsAndFailedFlush)
{
    MapView base;
    TestCache cache(&base);
    Coin coin;
    EXPECT_FALSE(cache.GetCoin(Outpoint(0), coin));
    EXPECT_FALSE(cache.HaveCoin(Outpoint(0)));
    EXPECT_TRUE(cache.AccessCoin(Outpoint(0)).IsSpent());
    EXPECT_TRUE(cache.GetBestBlock().IsNull());
    EXPECT_THROW(cache.Cursor(), std::logic_error);

    // Scripts that can never be spent are not cached; an empty script is.
    Coin op_return = MakeCoin(1, 10);
    op_return.out.scriptPubKey[0] = OP_RETURN;
    cache.AddCoin(Outpoint(0), std::move(op_return), false);
    cache.AddCoin(Outpoint(1), MakeCoin(1, MAX_SCRIPT_SIZE + 1), false);
    cache.AddCoin(Outpoint(2), MakeCoin(1, MAX_SCRIPT_SIZE), false);
    cache.AddCoin(Outpoint(3), MakeCoin(1, 0), false);
    EXPECT_EQ(cache.GetCacheSize(), 2u);
    EXPECT_TRUE(cache.HaveCoinInCache(Outpoint(2)));
    EXPECT_TRUE(cache.HaveCoinInCache(Outpoint(3)));

    // The best block comes from the base until set.
    base.best.begin()[0] = 4;
    EXPECT_EQ(cache.GetBestBlock(), base.best);

    // A refused write still empties the cache.
    base.fail_writes = true;
    EXPECT_FALSE(cache.Flush());
    EXPECT_EQ(cache.GetCacheSize(), 0u);
    EXPECT_EQ(cache.DynamicMemoryUsage(), memusage::MallocUsage(sizeof(void*) * cache.Map().bucket_count()));

    // The plain interface refuses writes and knows nothing.
    CCoinsView empty;
    CCoinsMap map;
    EXPECT_FALSE(empty.BatchWrite(map, uint256()));
    EXPECT_FALSE(empty.HaveCoin(Outpoint(0)));
    EXPECT_EQ(empty.Cursor(), nullptr);
    EXPECT_TRUE(empty.GetHeadBlocks().empty());
}

TEST(CoinsCache, AddCoinsAccessByTxidAndHaveInputs)
{
    MapView base;
    CCoinsViewCache cache(&base);

    CMutableTransaction cb;
    cb.vin.emplace_back(COutPoint());
    cb.vin[0].scriptSig = CScript() << OP_1 << OP_1;
    cb.vout.emplace_back(50 * COIN, CScript() << OP_1);
    cb.vout.emplace_back(COIN, CScript() << OP_2);
    const CTransaction coinbase(cb);
    // Two identical coinbase transactions: the second replaces the first's coins.
    AddCoins(cache, coinbase, 10);
    AddCoins(cache, coinbase, 20);
    EXPECT_EQ(cache.AccessCoin(COutPoint(coinbase.GetHash(), 1)).nHeight, 20u);
    EXPECT_TRUE(cache.AccessCoin(COutPoint(coinbase.GetHash(), 1)).IsCoinBase());
    // The coinbase has no inputs to look up.
    EXPECT_TRUE(cache.HaveInputs(coinbase));

    CMutableTransaction sp;
    sp.vin.emplace_back(COutPoint(coinbase.GetHash(), 0));
    sp.vin.emplace_back(COutPoint(coinbase.GetHash(), 1));
    for (int i = 0; i < 4; ++i) sp.vout.emplace_back(i + 1, CScript() << OP_3);
    const CTransaction spend(sp);
    EXPECT_TRUE(cache.HaveInputs(spend));
    AddCoins(cache, spend, 30);
    EXPECT_FALSE(cache.AccessCoin(COutPoint(spend.GetHash(), 0)).IsCoinBase());
    EXPECT_THROW(AddCoins(cache, spend, 31), std::logic_error);
    AddCoins(cache, spend, 31, /*check_for_overwrite=*/true);
    EXPECT_EQ(cache.AccessCoin(COutPoint(spend.GetHash(), 0)).nHeight, 31u);

    // The first unspent output, then none at all.
    EXPECT_EQ(AccessByTxid(cache, spend.GetHash()).out.nValue, 1);
    cache.SpendCoin(COutPoint(spend.GetHash(), 0));
    cache.SpendCoin(COutPoint(spend.GetHash(), 1));
    EXPECT_EQ(AccessByTxid(cache, spend.GetHash()).out.nValue, 3);
    cache.SpendCoin(COutPoint(spend.GetHash(), 2));
    cache.SpendCoin(COutPoint(spend.GetHash(), 3));
    EXPECT_TRUE(AccessByTxid(cache, spend.GetHash()).IsSpent());

    cache.SpendCoin(COutPoint(coinbase.GetHash(), 1));
    EXPECT_FALSE(cache.HaveInputs(spend));
}

TEST(CoinsCache, AccessByTxidStopsAtTheOutputLimit)
{
    // Counts lookups; output 111,111 is beyond what any block can hold.
    class CountingView : public CCoinsView
    {
    public:
        mutable uint32_t calls{0};
        bool GetCoin(const COutPoint& outpoint, Coin& coin) const override
        {
            ++calls;
            if (outpoint.n != 111'111) return false;
            coin = MakeCoin(1);
            return true;
        }
    } base;
    CCoinsViewCache cache(&base);
    EXPECT_TRUE(AccessByTxid(cache, Outpoint(0).hash).IsSpent());
    EXPECT_EQ(base.calls, 111'111u);
}

TEST(CoinsViewErrorCatcher, ReadErrorIsFatalInsteadOfMissingCoin)
{
    class FailingView : public CCoinsView
    {
    public:
        bool GetCoin(const COutPoint&, Coin&) const override { throw std::runtime_error("disk on fire"); }
    } failing;
    test::LogInstanceCapture log;
    std::vector<std::string> calls;
    CCoinsViewErrorCatcher catcher(&failing, [&](const std::string& message) { calls.push_back("fatal: " + message); });
    catcher.AddReadErrCallback([&] { calls.push_back("1"); });
    catcher.AddReadErrCallback([&] { calls.push_back("2"); });
    CCoinsViewCache cache(&catcher);

    Coin coin;
    try {
        (void)cache.AccessCoin(Outpoint(0));
        ADD_FAILURE() << "a read error came back as a result";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk on fire");
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"1", "2", "fatal: Error reading from database: disk on fire"}));
    EXPECT_EQ(cache.GetCacheSize(), 0u);
    EXPECT_NE(log.Written().find("Error reading from database: disk on fire\n"), std::string::npos);
    EXPECT_THROW(catcher.GetCoin(Outpoint(1), coin), std::runtime_error);
    EXPECT_EQ(calls.size(), 6u);

    // Without an error it is a plain forwarding view.
    MapView base;
    base.coins[Outpoint(0)] = MakeCoin(8);
    CCoinsViewErrorCatcher ok(&base, [&](const std::string& message) { calls.push_back(message); });
    EXPECT_TRUE(ok.GetCoin(Outpoint(0), coin));
    EXPECT_EQ(coin.out.nValue, 8);
    EXPECT_FALSE(ok.GetCoin(Outpoint(1), coin));
    EXPECT_EQ(calls.size(), 6u);
}
