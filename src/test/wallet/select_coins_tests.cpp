// The coin selection driver: which attempts run and what each admits, grouping
// by script in groups of 100, the user's fixed picks, preset inputs, and the
// change fee that a knapsack selection must also cover.
#include <wallet/coincontrol.h>
#include <wallet/coinselection.h>
#include <wallet/spend.h>

#include <consensus/amount.h>
#include <script/script.h>
#include <test/wallet/coin_fixture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace wallet;
using test::MakeCoin;

namespace {

// The largest uint64_t works as "no limit", since no ancestor or descendant count can exceed it.
constexpr uint64_t ANY = std::numeric_limits<uint64_t>::max();

// The coin is built as spendable, and tests that need the opposite clear that field afterwards. An
// input_bytes of -1 means the signed size is unknown, and id keeps the coins of one listing apart.
SelectionCoin Coin(uint32_t id, CAmount value, int depth, bool from_me, uint64_t ancestors = 0, uint64_t descendants = 0,
                   int input_bytes = -1, const CScript& script = CScript())
{
    return SelectionCoin{MakeCoin(id, value, input_bytes, script), depth, true, from_me, ancestors, descendants};
}

/** The position (from 1) of the first attempt that runs and admits coin, 0 when none does. */
int FirstAttempt(const SelectionCoin& coin, const SelectionAttemptLimits& limits, bool include_unsafe)
{
    // Groups the coin by itself under each attempt's filter; an empty result means that attempt
    // refuses it. Positive-only grouping is off, so the coin's value against its fee plays no
    // part.
    const std::vector<CoinEligibilityFilter> attempts = SelectionAttempts(limits, include_unsafe);
    for (size_t i = 0; i < attempts.size(); ++i) {
        // Counting from 1 leaves 0 free to mean that no attempt takes the coin.
        if (!GroupOutputs({coin}, CoinSelectionParams{}, attempts[i], false).empty()) return static_cast<int>(i) + 1;
    }
    return 0;
}

// Keeps the order of the groups, so comparing against a list checks their order as well as their
// sizes.
std::vector<size_t> GroupSizes(const std::vector<OutputGroup>& groups)
{
    std::vector<size_t> sizes;
    for (const auto& g : groups) sizes.push_back(g.m_outputs.size());
    return sizes;
}

} // namespace

TEST(CoinSelection, AttemptTableFollowsLimits)
{
    // One expected attempt: confirmations asked of the wallet's own coins and of others' coins,
    // the ancestor and descendant caps, and whether partly filled groups may take part.
    struct Filter {
        int mine, theirs;
        uint64_t anc, desc;
        bool partial;
    };
    // The limits read, in order: zero-conf change allowed, long chains rejected, ancestor limit,
    // descendant limit.
    struct Case {
        const char* what;
        SelectionAttemptLimits limits;
        bool unsafe;
        std::vector<Filter> expected;
    };
    // After the fixed cap of 2, the caps come from the limits: the smaller of 4 and a third, then
    // half, then one less, in whole numbers. Limits 9 and 30 give 3 and 4, then 4 and 15, then 8
    // and 29. A limit of 25 gives 4, 12 and 24. Limits of 0 are raised to 1, which gives 0 at all
    // three steps.
    const Case cases[] = {
        {"defaults", {true, false, 25, 25}, false,
         {{1, 6, 0, 0, false}, {1, 1, 0, 0, false}, {0, 1, 2, 2, false}, {0, 1, 4, 4, false}, {0, 1, 12, 12, false},
          {0, 1, 24, 24, true}, {0, 1, ANY, ANY, true}}},
        {"unsafe included", {true, false, 25, 25}, true,
         {{1, 6, 0, 0, false}, {1, 1, 0, 0, false}, {0, 1, 2, 2, false}, {0, 1, 4, 4, false}, {0, 1, 12, 12, false},
          {0, 1, 24, 24, true}, {0, 0, 24, 24, true}, {0, 1, ANY, ANY, true}}},
        {"long chains rejected", {true, true, 25, 25}, true,
         {{1, 6, 0, 0, false}, {1, 1, 0, 0, false}, {0, 1, 2, 2, false}, {0, 1, 4, 4, false}, {0, 1, 12, 12, false},
          {0, 1, 24, 24, true}, {0, 0, 24, 24, true}}},
        {"no zero-conf change", {false, false, 25, 25}, true, {{1, 6, 0, 0, false}, {1, 1, 0, 0, false}}},
        {"limits of 0 count as 1", {true, true, 0, 0}, false,
         {{1, 6, 0, 0, false}, {1, 1, 0, 0, false}, {0, 1, 2, 2, false}, {0, 1, 0, 0, false}, {0, 1, 0, 0, false},
          {0, 1, 0, 0, true}}},
        {"uneven limits", {true, true, 9, 30}, false,
         {{1, 6, 0, 0, false}, {1, 1, 0, 0, false}, {0, 1, 2, 2, false}, {0, 1, 3, 4, false}, {0, 1, 4, 15, false},
          {0, 1, 8, 29, true}}},
    };
    for (const Case& c : cases) {
        const std::vector<CoinEligibilityFilter> attempts = SelectionAttempts(c.limits, c.unsafe);
        // Stops the test on a length mismatch, because the loop below indexes expected by the
        // position in attempts.
        ASSERT_EQ(attempts.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < attempts.size(); ++i) {
            const Filter& e = c.expected[i];
            EXPECT_EQ(attempts[i].m_conf_mine, e.mine) << c.what << " attempt " << i + 1;
            EXPECT_EQ(attempts[i].m_conf_theirs, e.theirs) << c.what << " attempt " << i + 1;
            EXPECT_EQ(attempts[i].m_max_ancestors, e.anc) << c.what << " attempt " << i + 1;
            EXPECT_EQ(attempts[i].m_max_descendants, e.desc) << c.what << " attempt " << i + 1;
            EXPECT_EQ(attempts[i].m_include_partial_groups, e.partial) << c.what << " attempt " << i + 1;
        }
    }
}

// Runs single coins through GroupOutputs with the real attempt list, so it checks how the filters
// are applied and not just their numbers.
TEST(CoinSelection, AttemptThatFirstAdmitsEachCoin)
{
    const SelectionAttemptLimits defaults{true, false, 25, 25};
    const SelectionAttemptLimits no_zero_conf{false, false, 25, 25};
    const SelectionAttemptLimits reject_long{true, true, 25, 25};
    struct Case {
        const char* what;
        SelectionCoin coin;
        SelectionAttemptLimits limits;
        bool unsafe;
        int first;
    };
    // The caps are inclusive: 24 ancestors pass attempt 6, whose cap is 24, while 25 have to wait
    // for the unlimited attempt. That one is number 8 here rather than 7, because including unsafe
    // coins inserts an attempt before it. Others' unconfirmed coins fit only the inserted attempt,
    // whose cap of 24 shuts out a chain of 25, and the unlimited attempt asks one confirmation of
    // them.
    const Case cases[] = {
        {"received, 6 confirmations", Coin(0, COIN, 6, false), defaults, false, 1},
        {"received, 5 confirmations", Coin(0, COIN, 5, false), defaults, false, 2},
        {"own, 1 confirmation", Coin(0, COIN, 1, true), defaults, false, 1},
        {"own unconfirmed change", Coin(0, COIN, 0, true, 1, 1), defaults, false, 3},
        {"own unconfirmed change, zero-conf change off", Coin(0, COIN, 0, true, 1, 1), no_zero_conf, false, 0},
        {"others' unconfirmed", Coin(0, COIN, 0, false, 1, 1), defaults, false, 0},
        {"others' unconfirmed, unsafe listed", Coin(0, COIN, 0, false, 1, 1), defaults, true, 7},
        {"others' unconfirmed, too long a chain", Coin(0, COIN, 0, false, 25, 1), defaults, true, 0},
        {"own, 3 ancestors", Coin(0, COIN, 0, true, 3, 1), defaults, false, 4},
        {"own, 5 descendants", Coin(0, COIN, 0, true, 1, 5), defaults, false, 5},
        {"own, 24 ancestors", Coin(0, COIN, 0, true, 24, 1), defaults, false, 6},
        {"own, 25 ancestors", Coin(0, COIN, 0, true, 25, 1), defaults, true, 8},
        {"own, 25 ancestors, long chains rejected", Coin(0, COIN, 0, true, 25, 1), reject_long, true, 0},
        // Its own transaction counts among its ancestors: limits of 0 (as 1) admit it in no attempt but 3.
        {"own unconfirmed, limits of 0", Coin(0, COIN, 0, true, 1, 0), SelectionAttemptLimits{true, true, 0, 0}, false, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(FirstAttempt(c.coin, c.limits, c.unsafe), c.first) << c.what;

    // An own coin with 100 confirmations passes the first attempt, so the cleared flag is the only
    // reason left to refuse it.
    SelectionCoin unspendable = Coin(0, COIN, 100, true);
    unspendable.spendable = false;
    EXPECT_EQ(FirstAttempt(unspendable, defaults, true), 0);
}

TEST(CoinSelection, GroupsByScriptInHundreds)
{
    const CScript a = CScript() << OP_1;
    const CScript b = CScript() << OP_2 << OP_DROP << OP_1;
    CoinSelectionParams params;
    // This flag turns on grouping by script; with it off, each coin forms a group of its own.
    params.m_avoid_partial_spends = true;
    // Both filters accept any depth and chain length, so the results can differ only through the
    // partial-group flag.
    const CoinEligibilityFilter whole(0, 0, ANY, ANY, false), partial(0, 0, ANY, ANY, true);

    struct Case {
        int coins_on_a;
        std::vector<size_t> whole_groups, with_partial;
    };
    // 250 coins split into 100, 100 and 50. Without partial groups the 50 is left out; with them
    // it comes first. 200 coins also lose one group without partial groups, although both are
    // full, because the script has another to offer. With 100 or 7 coins the script has a single
    // group, which is kept even when it is not full.
    for (const Case& c : {Case{250, {100, 100}, {50, 100, 100}}, Case{200, {100}, {100, 100}}, Case{100, {100}, {100}},
                          Case{7, {7}, {7}}}) {
        std::vector<SelectionCoin> coins;
        for (int i = 0; i < c.coins_on_a; ++i) coins.push_back(Coin(i, 1'000 + i, 6, false, 0, 0, -1, a));
        EXPECT_EQ(GroupSizes(GroupOutputs(coins, params, whole, false)), c.whole_groups) << c.coins_on_a;
        EXPECT_EQ(GroupSizes(GroupOutputs(coins, params, partial, false)), c.with_partial) << c.coins_on_a;
    }

    // Scripts in script order (shorter first), coins in listing order; a group
    // sums its coins' ancestors and keeps the largest descendant count.
    std::vector<SelectionCoin> mixed{Coin(1, 5'000, 3, true, 1, 4, -1, b), Coin(2, 6'000, 8, false, 0, 0, -1, a),
                                     Coin(3, 7'000, 2, true, 2, 1, -1, b)};
    const std::vector<OutputGroup> groups = GroupOutputs(mixed, params, partial, false);
    // Group 0 is script a with coin 2 alone; group 1 is script b with coins 1 and 3, worth 5,000 +
    // 7,000 = 12,000.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].m_value, 6'000);
    EXPECT_EQ(groups[1].m_value, 12'000);
    EXPECT_EQ(groups[1].m_outputs[0].m_txout.nValue, 5'000);
    // 1 + 2 ancestors make 3, while the descendants are the larger of 4 and 1.
    EXPECT_EQ(groups[1].m_ancestors, 3u);
    EXPECT_EQ(groups[1].m_descendants, 4u);
    // A group is as deep as its least confirmed coin, here the smaller of 3 and 2, so one young
    // coin can keep the whole group out of an attempt.
    EXPECT_EQ(groups[1].m_depth, 2);

    // Without partial-spend avoidance each coin is a group; positive only drops
    // coins not worth their fee; unspendable coins never take part.
    params.m_avoid_partial_spends = false;
    params.m_effective_fee_rate = CFeeRate(10'000);
    // At 10 units per byte, spending this 100-byte input costs 1,000, more than its value of 900.
    // The other coins have an unknown size and are charged nothing, so positive-only grouping
    // drops this one alone.
    mixed.push_back(Coin(4, 900, 6, true, 0, 0, 100, a));
    mixed[1].spendable = false;
    // Four coins less the unspendable one leave three groups; positive only takes away coin 4 and
    // leaves two.
    EXPECT_EQ(GroupSizes(GroupOutputs(mixed, params, partial, false)), (std::vector<size_t>{1, 1, 1}));
    EXPECT_EQ(GroupSizes(GroupOutputs(mixed, params, partial, true)), (std::vector<size_t>{1, 1}));
}

TEST(CoinSelection, DriverPicksPresetsAndAttempts)
{
    CoinSelectionParams params;
    params.m_effective_fee_rate = CFeeRate(10'000);
    params.m_change_fee = 310;
    params.m_cost_of_change = 600;
    const SelectionAttemptLimits defaults{true, false, 25, 25};
    int lookups = 0;
    std::map<COutPoint, CInputCoin> wallet_coins;
    // Stands in for the wallet's own coin lookup. It reads wallet_coins by reference, so coins
    // added later in the test become known to it, and it counts its calls so the test can tell
    // when it was not used.
    const PresetCoinLookup lookup = [&](const COutPoint& outpoint) -> std::optional<CInputCoin> {
        ++lookups;
        const auto it = wallet_coins.find(outpoint);
        if (it == wallet_coins.end()) return std::nullopt;
        return it->second;
    };

    const SelectionCoin received = Coin(10, 1 * COIN, 3, false, 0, 0, 68);
    const SelectionCoin change = Coin(11, 2 * COIN, 0, true, 1, 1, 68);
    SelectionCoin watch_only = Coin(12, 5 * COIN, 9, false, 0, 0, -1);
    watch_only.spendable = false;
    const std::vector<SelectionCoin> listed{received, change, watch_only};

    struct Outcome {
        bool ok;
        std::set<CInputCoin> coins;
        CAmount value{0};
    };
    // Each run starts from an empty Outcome, so coins and value come from that one call.
    auto run = [&](const std::vector<SelectionCoin>& coins, CAmount target, const CCoinControl& cc,
                   const SelectionAttemptLimits& limits, const CoinSelectionParams& p) {
        Outcome o;
        o.ok = SelectCoins(coins, target, o.coins, o.value, cc, p, lookup, limits);
        return o;
    };

    // 1.5 ZLN: the received coin alone falls short, own change joins from attempt 3.
    CCoinControl plain;
    // The received coin passes from attempt 2 but is worth only 100,000,000. Attempt 3 admits the
    // unconfirmed change of 200,000,000, which is enough with or without the other coin, so the
    // checks ask only that it is among the picks.
    Outcome o = run(listed, 150'000'000, plain, defaults, params);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.coins.count(change.coin), 1u);
    EXPECT_GE(o.value, 150'000'000);
    // With zero-conf change off only the first two attempts run, and neither admits the change.
    EXPECT_FALSE(run(listed, 150'000'000, plain, SelectionAttemptLimits{false, false, 25, 25}, params).ok);

    // The user's picks alone: every listed spendable coin, values only.
    CCoinControl fixed;
    // Other inputs are not allowed by this control, so the listing itself is taken as the set of
    // picks.
    fixed.SelectInput(received.coin.m_outpoint);
    o = run({received, watch_only}, 1 * COIN, fixed, defaults, params);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.coins, (std::set<CInputCoin>{received.coin}));
    EXPECT_EQ(o.value, 1 * COIN);
    // One unit above the coin's value fails while the exact value passes, so no input fee is
    // deducted on this path.
    EXPECT_FALSE(run({received}, 1 * COIN + 1, fixed, defaults, params).ok);
    // The runs up to here had no presets to resolve, since picks without other inputs are read
    // from the listing.
    EXPECT_EQ(lookups, 0);

    // Presets that cover the target: no attempt, the presets alone.
    wallet_coins.emplace(received.coin.m_outpoint, received.coin);
    wallet_coins.emplace(change.coin.m_outpoint, change.coin);
    // The same pick turns into a preset once other inputs are allowed: it is then resolved through
    // the lookup and must be part of the result.
    CCoinControl preset = fixed;
    preset.m_allow_other_inputs = true;
    o = run(listed, 50'000'000, preset, defaults, params);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.coins, (std::set<CInputCoin>{received.coin}));
    EXPECT_EQ(o.value, 1 * COIN);

    // A preset worth exactly the target covers it only when fees come from the recipients.
    o = run({received}, 1 * COIN, preset, defaults, params);
    EXPECT_FALSE(o.ok); // the preset is taken out of the listing, nothing else is left
    // A run that fails for lack of funds still reports the presets it gathered, so a caller must
    // go by the return value and not by the set being filled.
    EXPECT_EQ(o.coins, (std::set<CInputCoin>{received.coin}));
    EXPECT_EQ(o.value, 1 * COIN);
    // The 68-byte input costs 680, so the preset counts as only 99,999,320 towards a target of
    // 100,000,000. When the recipients pay the fee it counts at its full value and meets the
    // target.
    CoinSelectionParams subtract = params;
    subtract.m_subtract_fee_outputs = true;
    EXPECT_TRUE(run({received}, 1 * COIN, preset, defaults, subtract).ok);

    // Presets first, the rest from the listing; the preset is not counted twice.
    o = run(listed, 250'000'000, preset, defaults, params);
    ASSERT_TRUE(o.ok);
    // The preset brings 100,000,000 less its 680 fee, and the change coin of 200,000,000 covers
    // the remaining part of 250,000,000. Counting the preset again from the listing would distort
    // the 3 * COIN total.
    EXPECT_EQ(o.coins, (std::set<CInputCoin>{received.coin, change.coin}));
    EXPECT_EQ(o.value, 3 * COIN);

    // An unknown pick, or one the wallet cannot sign for, fails before any attempt.
    CCoinControl unknown = preset;
    unknown.SelectInput(watch_only.coin.m_outpoint);
    // A target of 1 rules out a shortage of funds as the cause of failure.
    o = run(listed, 1, unknown, defaults, params);
    EXPECT_FALSE(o.ok);
    // Unlike the shortfall above, a preset that cannot be resolved leaves the result empty, even
    // though the other pick is known.
    EXPECT_TRUE(o.coins.empty());
    EXPECT_EQ(o.value, 0);
    wallet_coins.emplace(watch_only.coin.m_outpoint, watch_only.coin); // input size -1
    // The lookup now finds the coin, but without a known input size its fee cannot be worked out,
    // so the selection still fails.
    EXPECT_FALSE(run(listed, 1, unknown, defaults, params).ok);

    // Knapsack's selection leaves change, so it covers the change fee as well:
    // coins of 0.3 ZLN cannot meet 0.5 ZLN without change.
    std::vector<SelectionCoin> thirds;
    // The possible sums are multiples of 30,000,000, so none lands on 50,000,000 or within the 600
    // cost of change above it. Two coins give 60,000,000, which also covers the 310 change fee.
    for (uint32_t i = 0; i < 4; ++i) thirds.push_back(Coin(20 + i, 30'000'000, 6, false));
    o = run(thirds, 50'000'000, plain, defaults, params);
    ASSERT_TRUE(o.ok);
    EXPECT_GE(o.value, 50'000'000 + params.m_change_fee);
}

TEST(CoinSelection, LongListingsAreShuffledBeforeGrouping)
{
    // 150 coins on one script: the attempts before partial groups see only the
    // first full group of 100, so which coins it holds shows the grouping order.
    const CScript script = CScript() << OP_1;
    std::vector<SelectionCoin> coins;
    std::set<CInputCoin> first_hundred;
    for (uint32_t i = 0; i < 150; ++i) {
        coins.push_back(Coin(i, 10'000 + i, 6, false, 0, 0, -1, script));
        // Remembers the first 100 coins in listing order, which is what the first group holds when
        // nothing is shuffled.
        if (i < 100) first_hundred.insert(coins.back().coin);
    }
    CoinSelectionParams params;
    params.m_avoid_partial_spends = true;
    const PresetCoinLookup no_presets = [](const COutPoint&) { return std::optional<CInputCoin>(); };

    // Only the coin control flag changes between calls. params keeps avoiding partial spends in
    // both cases, so the coins are grouped by script each time and a different result comes from
    // their order alone.
    auto select = [&](bool shuffle) {
        CCoinControl cc;
        cc.m_avoid_partial_spends = shuffle;
        std::set<CInputCoin> out;
        CAmount value = 0;
        // One coin would meet the target of 10,000, but a group is spent whole, so the result
        // holds all 100 coins of the full group.
        EXPECT_TRUE(SelectCoins(coins, 10'000, out, value, cc, params, no_presets, SelectionAttemptLimits{}));
        EXPECT_EQ(out.size(), 100u);
        return out;
    };
    EXPECT_EQ(select(false), first_hundred);
    bool differed = false;
    // A shuffle may by chance leave the same hundred coins in front, so up to five tries are
    // allowed and the loop ends at the first difference.
    for (int run = 0; run < 5 && !differed; ++run) differed = select(true) != first_hundred;
    EXPECT_TRUE(differed);
}
