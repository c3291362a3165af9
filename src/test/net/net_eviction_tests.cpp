#include <net/eviction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Candidates = std::vector<NodeEvictionCandidate>;

// Candidate i connected at 1000 + i, so a higher id is a younger peer. Every order
// the selection sorts by is total and favours the old peers: the steps protect
// 4 + 8 + 4 + 0 + 4 of the oldest, the ratio step half of the rest (the oldest
// again), and with all net groups distinct the youngest survivor is evicted.
NodeEvictionCandidate Base(int i, int n)
{
    return NodeEvictionCandidate{
        .id = i,
        .time_connected = 1000 + i,
        .min_ping_time = 100 + i,
        .last_block_time = 5000 - i,
        .last_tx_time = 5000 - i,
        .relevant_services = true,
        .relay_txes = true,
        .bloom_filter = false,
        .keyed_net_group = static_cast<uint64_t>(1000 + n - i),
        .prefer_eviction = false,
        .is_local = false,
        .network = NET_IPV4,
    };
}

Candidates Make(int n, const std::function<void(NodeEvictionCandidate&)>& edit = {})
{
    Candidates out;
    for (int i = 0; i < n; i++) {
        out.push_back(Base(i, n));
        if (edit) edit(out.back());
    }
    return out;
}

std::optional<NodeId> Select(Candidates c) { return SelectNodeToEvict(std::move(c)); }

std::set<NodeId> Ids(const Candidates& c)
{
    std::set<NodeId> ids;
    for (const auto& x : c) ids.insert(x.id);
    return ids;
}

constexpr int N = 40;

bool Youngest(const NodeEvictionCandidate& c, int k) { return c.id >= N - k; }

struct ProtectionCase {
    std::string name;
    std::function<void(NodeEvictionCandidate&)> edit;
    NodeId evicted;
};

// Each case makes the youngest peers the best for one step, one more of them than
// that step keeps: the evicted peer is the one that just missed protection.
TEST(NetEvictionTest, EachStepProtectsItsCount)
{
    const std::vector<ProtectionCase> cases{
        {"no step favours the young", {}, N - 1},
        {"net group keeps 4",
         [](auto& c) {
             if (Youngest(c, 5)) c.keyed_net_group = 1'000'000 + c.id;
         },
         N - 5},
        {"ping keeps 8",
         [](auto& c) {
             if (Youngest(c, 9)) c.min_ping_time = N - c.id;
         },
         N - 9},
        {"transactions keep 4",
         [](auto& c) {
             if (Youngest(c, 5)) c.last_tx_time = 1'000'000 + c.id;
         },
         N - 5},
        {"blocks keep 4",
         [](auto& c) {
             if (Youngest(c, 5)) c.last_block_time = 1'000'000 + c.id;
         },
         N - 5},
        {"block-relay-only peers keep 8",
         [](auto& c) {
             if (!Youngest(c, 9)) return;
             c.relay_txes = false;
             c.last_block_time = 1 + c.id;
         },
         N - 9},
        {"block-relay-only without the wanted services keep none",
         [](auto& c) {
             if (!Youngest(c, 9)) return;
             c.relay_txes = false;
             c.relevant_services = false;
             c.last_block_time = 1 + c.id;
         },
         N - 1},
        {"a transaction-relaying peer is no block-relay-only peer",
         [](auto& c) {
             if (!Youngest(c, 9)) return;
             c.last_block_time = 1 + c.id;
         },
         N - 1},
        {"on equal transaction times, peers that relay them are kept",
         [](auto& c) {
             c.last_tx_time = 7;
             c.relay_txes = Youngest(c, 4);
             c.relevant_services = false;
         },
         N - 5},
        {"on equal transaction times, peers without a bloom filter are kept",
         [](auto& c) {
             c.last_tx_time = 7;
             c.bloom_filter = !Youngest(c, 4);
         },
         N - 5},
        {"on equal block times, peers with the wanted services are kept",
         [](auto& c) {
             c.last_block_time = 7;
             c.relevant_services = Youngest(c, 4);
         },
         N - 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Select(Make(N, c.edit)), c.evicted);
    }
}

TEST(NetEvictionTest, SmallListsAreFullyProtected)
{
    const auto no_block_relay = [](NodeEvictionCandidate& c) {
        c.relay_txes = false;
        c.relevant_services = false;
    };
    const auto block_relay = [](NodeEvictionCandidate& c) { c.relay_txes = false; };
    EXPECT_EQ(Select({}), std::nullopt);
    EXPECT_EQ(Select(Make(1)), std::nullopt);
    EXPECT_EQ(Select(Make(20)), std::nullopt);
    EXPECT_EQ(Select(Make(20, no_block_relay)), std::nullopt);
    EXPECT_EQ(Select(Make(21)), 20);
    // Block-relay-only peers with the wanted services take 8 more slots.
    EXPECT_EQ(Select(Make(28, block_relay)), std::nullopt);
    EXPECT_TRUE(Select(Make(29, block_relay)).has_value());
}

struct RatioCase {
    std::string name;
    int n;
    std::function<void(NodeEvictionCandidate&)> edit;
    std::set<NodeId> kept; // left as candidates
};

void Onion(NodeEvictionCandidate& c) { c.network = NET_ONION; }
void I2P(NodeEvictionCandidate& c) { c.network = NET_I2P; }
void Local(NodeEvictionCandidate& c) { c.is_local = true; }

std::set<NodeId> Range(int from, int to)
{
    std::set<NodeId> s;
    for (int i = from; i < to; i++) s.insert(i);
    return s;
}

std::set<NodeId> Without(std::set<NodeId> s, const std::set<NodeId>& drop)
{
    for (NodeId id : drop) s.erase(id);
    return s;
}

TEST(NetEvictionTest, RatioProtectsDisadvantagedNetworksThenLongestConnected)
{
    const std::vector<RatioCase> cases{
        {"only the older half", 16, {}, Range(8, 16)},
        {"odd sizes round the protected half down", 7, {}, Range(3, 7)},
        {"the youngest onion peers take the network quarter", 16,
         [](auto& c) {
             if (c.id >= 10) Onion(c);
         },
         Without(Range(4, 16), Range(10, 14))},
        {"within a network the longest connected are kept", 16,
         [](auto& c) {
             if (c.id >= 8) Onion(c);
         },
         Without(Range(4, 16), Range(8, 12))},
        {"localhost and I2P count too", 16,
         [](auto& c) {
             if (c.id == 15) Local(c);
             if (c.id == 14) I2P(c);
         },
         Without(Range(6, 16), {14, 15})},
        // Quarter 6; I2P 1, local 5, onion 5: a first round of 2 each (I2P has
        // only one), then 1 more goes to local, which comes before onion on equal counts.
        {"scarcest network first, then rounds of the rest", 24,
         [](auto& c) {
             if (c.id == 23) I2P(c);
             if (c.id >= 18 && c.id < 23) Local(c);
             if (c.id >= 13 && c.id < 18) Onion(c);
         },
         Without(Range(6, 24), {23, 18, 19, 20, 13, 14})},
        // Quarter 7; onion 4 before I2P 5: rounds of 3 each, then the last slot
        // goes to onion as the scarcer network.
        {"the scarcer network gets the last slot", 28,
         [](auto& c) {
             if (c.id >= 23) I2P(c);
             if (c.id >= 19 && c.id < 23) Onion(c);
         },
         Without(Range(7, 28), Range(19, 26))},
        {"fewer than 4 candidates: no network slot", 3,
         [](auto& c) {
             if (c.id == 2) Onion(c);
         },
         {1, 2}},
        {"a local onion peer counts for both", 8,
         [](auto& c) {
             if (c.id == 7) {
                 Local(c);
                 Onion(c);
             }
         },
         Without(Range(3, 8), {7})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Candidates list = Make(c.n, c.edit);
        ProtectEvictionCandidatesByRatio(list);
        EXPECT_EQ(Ids(list), c.kept);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.time_connected > b.time_connected;
        }));
    }
}

struct ChoiceCase {
    std::string name;
    std::set<NodeId> group_a;
    std::set<NodeId> group_b;
    std::set<NodeId> prefer;
    NodeId evicted;
    // Peers that connected in the same second as peer 38.
    std::set<NodeId> with_38{};
};

// With N candidates the survivors of protection are the ten youngest, 30 to 39.
TEST(NetEvictionTest, PreferEvictAndGroupChoice)
{
    const std::vector<ChoiceCase> cases{
        {"all groups distinct: the youngest", {}, {}, {}, 39},
        {"largest group, its youngest member", {31, 33, 35}, {}, {}, 35},
        {"equal sizes: the group with the younger newest member", {33, 38}, {36, 37}, {}, 38},
        {"equal sizes, other way round", {36, 37}, {30, 31}, {}, 37},
        // B reaches two members first; A, equal in size and newest member, does not replace it.
        {"a full tie keeps the group found first", {33, 38}, {34, 37}, {}, 37, {37}},
        {"prefer-evict beats group size", {34, 35, 36}, {}, {31}, 31},
        {"among prefer-evict peers the youngest in a tie", {}, {}, {31, 33}, 33},
        {"group choice among prefer-evict peers only", {31, 32, 39}, {34, 35, 36}, {31, 32}, 32},
        {"a protected peer that prefers eviction stays", {}, {}, {0, 5}, 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto edit = [&](NodeEvictionCandidate& x) {
            if (c.group_a.count(x.id)) x.keyed_net_group = 1;
            if (c.group_b.count(x.id)) x.keyed_net_group = 2;
            x.prefer_eviction = c.prefer.count(x.id) > 0;
            if (c.with_38.count(x.id)) x.time_connected = 1038;
        };
        EXPECT_EQ(Select(Make(N, edit)), c.evicted);
    }
}

TEST(NetEvictionTest, EraseLastKElementsOnlyTakesMatchingTail)
{
    Candidates list = Make(6);
    const auto by_id = [](const auto& a, const auto& b) { return a.id < b.id; };
    std::shuffle(list.begin(), list.end(), std::mt19937_64{7});
    EraseLastKElements(list, by_id, 3, [](const auto& c) { return c.id % 2 == 1; });
    EXPECT_EQ(Ids(list), (std::set<NodeId>{0, 1, 2, 4}));
    EraseLastKElements(list, by_id, 100);
    EXPECT_TRUE(list.empty());
}

// Random candidates with few distinct values (many ties). What must hold whatever
// the unstable sorts do with equal candidates: the unique best peer of each of the
// first steps is never evicted, 20 or fewer are always all protected, 29 or more
// never are, and the ratio step keeps the rounded-up half in age order.
TEST(NetEvictionTest, RandomListsKeepTheInvariants)
{
    std::mt19937_64 rng{20260101};
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>{lo, hi}(rng); };
    const Network nets[] = {NET_IPV4, NET_IPV6, NET_ONION, NET_I2P, NET_CJDNS};
    for (int round = 0; round < 3000; round++) {
        const int n = pick(0, 150);
        Candidates list;
        for (int i = 0; i < n; i++) {
            list.push_back(NodeEvictionCandidate{
                .id = i,
                .time_connected = pick(0, 50),
                .min_ping_time = pick(0, 3) == 0 ? std::numeric_limits<int64_t>::max() : pick(1, 60),
                .last_block_time = pick(0, 1) ? 0 : pick(1, 40),
                .last_tx_time = pick(0, 1) ? 0 : pick(1, 40),
                .relevant_services = pick(0, 1) == 1,
                .relay_txes = pick(0, 3) != 0,
                .bloom_filter = pick(0, 5) == 0,
                .keyed_net_group = static_cast<uint64_t>(pick(0, 30)),
                .prefer_eviction = pick(0, 7) == 0,
                .is_local = pick(0, 9) == 0,
                .network = nets[pick(0, 4)],
            });
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(n) + " candidates");

        const auto result = Select(list);
        if (n <= 20) {
            EXPECT_EQ(result, std::nullopt);
        }
        if (n >= 29) {
            EXPECT_TRUE(result.has_value());
        }
        if (result) {
            ASSERT_GE(*result, 0);
            ASSERT_LT(*result, n);
            // The unique extreme of a field sorts last in its step, so it is always kept.
            const auto unique_best = [&](auto field, bool highest) -> std::optional<NodeId> {
                const auto less = [&](const auto& a, const auto& b) { return field(a) < field(b); };
                const auto it = highest ? std::max_element(list.begin(), list.end(), less)
                                        : std::min_element(list.begin(), list.end(), less);
                const auto same = std::count_if(list.begin(), list.end(),
                                                [&](const auto& c) { return field(c) == field(*it); });
                return same == 1 ? std::optional<NodeId>{it->id} : std::nullopt;
            };
            const auto group = unique_best([](const auto& c) { return c.keyed_net_group; }, true);
            const auto ping = unique_best([](const auto& c) { return c.min_ping_time; }, false);
            const auto tx = unique_best([](const auto& c) { return c.last_tx_time; }, true);
            const auto block = unique_best([](const auto& c) { return c.last_block_time; }, true);
            for (const auto& kept : {group, ping, tx, block}) {
                if (kept) {
                    EXPECT_NE(*result, *kept);
                }
            }
            // When the evicted peer did not prefer eviction, no survivor did; flagging
            // it leaves it the only preferring survivor, so the choice stands.
            if (!list[*result].prefer_eviction) {
                Candidates flagged = list;
                flagged[*result].prefer_eviction = true;
                EXPECT_EQ(Select(flagged), result);
            }
        }

        Candidates ratio = list;
        ProtectEvictionCandidatesByRatio(ratio);
        EXPECT_EQ(ratio.size(), static_cast<size_t>(n - n / 2));
        EXPECT_TRUE(std::is_sorted(ratio.begin(), ratio.end(), [](const auto& a, const auto& b) {
            return a.time_connected > b.time_connected;
        }));
    }
}

} // namespace
