// The coin selection solvers and their records: group fee accounting and
// eligibility, branch and bound against an exhaustive Python search with the same
// waste measure, its step limit, and the knapsack solver's decisions.
#include <wallet/coinselection.h>

#include <consensus/amount.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/util/log_capture.h>
#include <test/wallet/coin_fixture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace wallet;

namespace {

constexpr CAmount CENT{1'000'000};

using test::MakeCoin;

/** A group of one coin at the given rates (zelnits per kvB). */
OutputGroup OneCoinGroup(uint32_t id, CAmount value, int input_bytes = -1, CAmount rate = 0, CAmount long_term_rate = 0,
                         bool subtract_fee = false)
{
    CoinSelectionParams params;
    params.m_effective_fee_rate = CFeeRate(rate);
    params.m_long_term_fee_rate = CFeeRate(long_term_rate);
    params.m_subtract_fee_outputs = subtract_fee;
    OutputGroup group(params);
    group.Insert(MakeCoin(id, value, input_bytes), 6, false, 0, 0, false);
    return group;
}

std::vector<OutputGroup> Groups(const std::vector<CAmount>& amounts)
{
    std::vector<OutputGroup> groups;
    for (size_t i = 0; i < amounts.size(); ++i) groups.push_back(OneCoinGroup(i, amounts[i]));
    return groups;
}

/** The values of the chosen coins, sorted. */
std::multiset<CAmount> Values(const std::set<CInputCoin>& coins)
{
    std::multiset<CAmount> values;
    for (const auto& coin : coins) values.insert(coin.m_txout.nValue);
    return values;
}

} // namespace

TEST(CoinSelection, GroupInsertCountsFeesAndDropsUneconomicCoins)
{
    CoinSelectionParams params;
    params.m_effective_fee_rate = CFeeRate(10'000);   // 10 zelnits per vbyte
    params.m_long_term_fee_rate = CFeeRate(1'000);
    OutputGroup empty(params);
    EXPECT_EQ(empty.m_depth, 999);
    EXPECT_TRUE(empty.m_from_me);
    EXPECT_EQ(empty.GetSelectionAmount(), 0);

    // 100 bytes at 10/vB costs 1,000: a coin of 1,000 is worth nothing to spend.
    OutputGroup positive(params);
    positive.Insert(MakeCoin(0, 1'000, 100), 3, true, 0, 0, true);
    EXPECT_TRUE(positive.m_outputs.empty());
    positive.Insert(MakeCoin(1, 1'001, 100), 3, true, 0, 0, true);
    ASSERT_EQ(positive.m_outputs.size(), 1u);
    EXPECT_EQ(positive.m_effective_value, 1);

    OutputGroup all(params);
    all.Insert(MakeCoin(0, 50'000, 100), 5, true, 2, 3, false);
    all.Insert(MakeCoin(1, 400, 100), 2, false, 4, 1, false);   // fee above its value joins anyway
    all.Insert(MakeCoin(2, 7'000, -1), 9, true, 0, 8, false);   // unknown size: free to spend
    ASSERT_EQ(all.m_outputs.size(), 3u);
    EXPECT_EQ(all.m_outputs[0].m_fee, 1'000);
    EXPECT_EQ(all.m_outputs[0].m_long_term_fee, 100);
    EXPECT_EQ(all.m_outputs[1].m_effective_value, -600);
    EXPECT_EQ(all.m_outputs[2].m_fee, 0);
    EXPECT_EQ(all.m_outputs[2].m_long_term_fee, 0);
    EXPECT_EQ(all.m_outputs[2].m_effective_value, 7'000);
    EXPECT_EQ(all.m_value, 57'400);
    EXPECT_EQ(all.m_effective_value, 57'400 - 2'000);
    EXPECT_EQ(all.m_fee, 2'000);
    EXPECT_EQ(all.m_long_term_fee, 200);
    EXPECT_EQ(all.m_depth, 2);
    EXPECT_FALSE(all.m_from_me);
    EXPECT_EQ(all.m_ancestors, 6u);
    EXPECT_EQ(all.m_descendants, 8u);
    EXPECT_EQ(all.GetSelectionAmount(), 55'400);
    all.m_subtract_fee_outputs = true;
    EXPECT_EQ(all.GetSelectionAmount(), 57'400);
}

TEST(CoinSelection, EligibilityFilterTable)
{
    constexpr uint64_t ANY = std::numeric_limits<uint64_t>::max();
    struct Case {
        int depth;
        bool from_me;
        uint64_t ancestors, descendants;
        CoinEligibilityFilter filter;
        bool eligible;
    };
    const Case cases[] = {
        {6, false, 0, 0, {1, 6, 0}, true},
        {5, false, 0, 0, {1, 6, 0}, false},     // received coins need 6 in the first attempt
        {1, true, 0, 0, {1, 6, 0}, true},       // own coins need 1
        {0, true, 0, 0, {1, 1, 0}, false},
        {0, true, 1, 1, {0, 1, 2}, true},       // unconfirmed own change
        {0, false, 1, 1, {0, 1, 2}, false},     // others' unconfirmed coins
        {0, false, 1, 1, {0, 0, 24, 24, true}, true},
        {0, true, 3, 1, {0, 1, 2, 2}, false},   // ancestors over the limit
        {0, true, 1, 3, {0, 1, 2, 2}, false},   // descendants over the limit
        {0, true, 2, 2, {0, 1, 2, 2}, true},
        {0, true, ANY, ANY, {0, 1, ANY, ANY, true}, true},
        {0, true, 5, 0, {0, 1, 4, 9}, false},
        {0, true, 0, 9, {0, 1, 4}, false},      // three values: the third limits descendants too
    };
    for (const Case& c : cases) {
        OutputGroup group;
        group.Insert(MakeCoin(0, 1'000), c.depth, c.from_me, c.ancestors, c.descendants, false);
        EXPECT_EQ(group.EligibleForSpending(c.filter), c.eligible)
            << "depth " << c.depth << " from me " << c.from_me << " anc " << c.ancestors << " desc " << c.descendants;
    }
}

TEST(CoinSelection, BranchAndBoundAgreesWithExhaustiveSearch)
{
    std::mt19937_64 rng(20261216);
    auto draw = [&](uint64_t lo, uint64_t hi) { return static_cast<int64_t>(lo + rng() % (hi - lo + 1)); };
    const int sizes[] = {68, 91, 148, -1, 1358};
    const CAmount small_values[] = {10'000, 20'000, 30'000, 50'000};

    struct Pool {
        std::vector<OutputGroup> groups;
        CAmount target;
        CAmount cost_of_change;
    };
    std::vector<Pool> pools;
    std::vector<std::string> requests;
    for (int p = 0; p < 2000; ++p) {
        Pool pool;
        const CAmount rate = 1'000 * draw(1, 60);
        const CAmount long_term = 1'000 * draw(1, 60);
        const bool subtract = draw(0, 7) == 0;
        const bool few_values = draw(0, 3) == 0; // equal amounts exercise the duplicate skip and ties
        const int n = draw(1, 16);
        for (int i = 0; i < n; ++i) {
            const CAmount value = few_values ? small_values[draw(0, 3)] : draw(1'000, 2'000'000);
            CoinSelectionParams params;
            params.m_effective_fee_rate = CFeeRate(rate);
            params.m_long_term_fee_rate = CFeeRate(long_term);
            params.m_subtract_fee_outputs = subtract;
            OutputGroup group(params);
            group.Insert(MakeCoin(i, value, sizes[draw(0, 4)]), 6, false, 0, 0, true);
            if (!group.m_outputs.empty()) pool.groups.push_back(group);
        }
        if (pool.groups.empty()) continue;
        pool.cost_of_change = draw(0, 30'000);
        CAmount subset = 0;
        for (const auto& g : pool.groups) {
            if (draw(0, 1)) subset += g.GetSelectionAmount();
        }
        pool.target = draw(0, 9) == 0 ? draw(1, 20'000'000) : std::max<CAmount>(1, subset - draw(0, pool.cost_of_change));
        std::string line = std::to_string(pool.target) + " " + std::to_string(pool.cost_of_change);
        for (const auto& g : pool.groups) {
            line += " " + std::to_string(g.GetSelectionAmount()) + "," + std::to_string(g.m_fee - g.m_long_term_fee);
        }
        requests.push_back(line);
        pools.push_back(std::move(pool));
    }

    const std::vector<std::string> answers = test::RunPython(
        test::ReadFileToString(test::SourceDir() / "src" / "test" / "wallet" / "bnb_oracle.py"), requests);
    ASSERT_EQ(answers.size(), pools.size());

    int solvable = 0, optimal = 0;
    for (size_t p = 0; p < pools.size(); ++p) {
        Pool& pool = pools[p];
        std::map<COutPoint, const OutputGroup*> by_coin;
        const std::vector<OutputGroup> original = pool.groups;
        for (const auto& g : original) by_coin[g.m_outputs[0].m_outpoint] = &g;

        std::set<CInputCoin> chosen;
        CAmount value = -1;
        BnBSearchStats stats;
        const bool found = SelectCoinsBnB(pool.groups, pool.target, pool.cost_of_change, chosen, value, &stats);
        SCOPED_TRACE("pool " + std::to_string(p) + ": " + requests[p]);
        if (answers[p] == "none") {
            EXPECT_FALSE(found);
            EXPECT_TRUE(chosen.empty());
            EXPECT_EQ(value, -1);
            continue;
        }
        ++solvable;
        if (!found) {
            EXPECT_FALSE(stats.completed) << "a complete search missed a solution";
            continue;
        }
        CAmount amount = 0, fee_diff = 0, real = 0;
        for (const auto& coin : chosen) {
            const OutputGroup* g = by_coin.at(coin.m_outpoint);
            amount += g->GetSelectionAmount();
            fee_diff += g->m_fee - g->m_long_term_fee;
            real += g->m_value;
        }
        EXPECT_EQ(value, real);
        EXPECT_GE(amount, pool.target);
        EXPECT_LE(amount, pool.target + pool.cost_of_change);
        const CAmount waste = fee_diff + amount - pool.target;
        const CAmount best = std::stoll(answers[p]);
        EXPECT_GE(waste, best);
        if (stats.completed && waste != best) {
            // The search stops at the first selection of no waste at all.
            EXPECT_EQ(waste, 0);
            EXPECT_LT(best, 0);
        }
        if (waste == best) ++optimal;
    }
    EXPECT_GT(solvable, 1000);   // the pools mostly have a changeless answer
    EXPECT_GT(optimal, solvable * 9 / 10);
}

TEST(CoinSelection, BranchAndBoundWindowAndWaste)
{
    std::set<CInputCoin> chosen;
    CAmount value = 0;
    BnBSearchStats stats;

    // One group equal to the target: waste is its fee now minus its fee later.
    std::vector<OutputGroup> one{OneCoinGroup(0, 10'100, 100, 1'000, 0)};
    ASSERT_TRUE(SelectCoinsBnB(one, 10'000, 0, chosen, value, &stats));
    EXPECT_EQ(value, 10'100);
    EXPECT_EQ(chosen.size(), 1u);
    // No waste at all stops the search on the spot: one step forward, one to record.
    std::vector<OutputGroup> free_group{OneCoinGroup(0, 10'000), OneCoinGroup(1, 3'000), OneCoinGroup(2, 7'000)};
    ASSERT_TRUE(SelectCoinsBnB(free_group, 10'000, 0, chosen, value, &stats));
    EXPECT_EQ(stats.tries, 2u);
    EXPECT_TRUE(stats.completed);
    EXPECT_EQ(Values(chosen), (std::multiset<CAmount>{10'000}));

    // The window reaches cost of change inclusive, never beyond.
    struct Case {
        CAmount target, cost_of_change;
        bool found;
    };
    for (const Case& c : {Case{9'000, 1'000, true}, Case{9'001, 999, true}, Case{8'999, 1'000, false}, Case{9'000, 999, false}}) {
        std::vector<OutputGroup> groups = Groups({10'000, 30'000});
        value = -5;
        EXPECT_EQ(SelectCoinsBnB(groups, c.target, c.cost_of_change, chosen, value), c.found) << c.target << " " << c.cost_of_change;
        if (!c.found) {
            EXPECT_EQ(value, -5);
            EXPECT_TRUE(chosen.empty());
        }
    }
    // Not enough in all groups together.
    std::vector<OutputGroup> short_pool = Groups({1'000, 2'000});
    EXPECT_FALSE(SelectCoinsBnB(short_pool, 3'001, 100'000, chosen, value));

    // Equal amounts, 20,000 either as one coin or two: fees above the long-term
    // rate favour fewer inputs, fees below it favour more.
    auto pool = [](CAmount rate, CAmount long_term) {
        return std::vector<OutputGroup>{OneCoinGroup(0, 20'000 + rate / 10, 100, rate, long_term),
                                        OneCoinGroup(1, 10'000 + rate / 10, 100, rate, long_term),
                                        OneCoinGroup(2, 10'000 + rate / 10, 100, rate, long_term)};
    };
    std::vector<OutputGroup> high = pool(5'000, 1'000);
    ASSERT_TRUE(SelectCoinsBnB(high, 20'000, 0, chosen, value));
    EXPECT_EQ(chosen.size(), 1u);
    std::vector<OutputGroup> low = pool(1'000, 5'000);
    ASSERT_TRUE(SelectCoinsBnB(low, 20'000, 0, chosen, value));
    EXPECT_EQ(chosen.size(), 2u);

    // A selection that meets the target is never extended, even by a coin that
    // would save more later than it adds in excess now.
    std::vector<OutputGroup> dust{OneCoinGroup(0, 20'100, 100, 1'000, 0), OneCoinGroup(1, 1'100, 100, 1'000, 50'000)};
    ASSERT_TRUE(SelectCoinsBnB(dust, 20'000, 5'000, chosen, value));
    EXPECT_EQ(Values(chosen), (std::multiset<CAmount>{20'100}));
}

TEST(CoinSelection, BranchAndBoundStopsAfterTotalTries)
{
    // Thirty even amounts and an odd target: nothing fits, and the sums near the
    // target are far too many to visit within the limit.
    std::vector<OutputGroup> even;
    CAmount total = 0;
    for (uint32_t i = 0; i < 30; ++i) {
        even.push_back(OneCoinGroup(i, 2 * (100'000 + 37 * i)));
        total += 2 * (100'000 + 37 * i);
    }
    const CAmount target = total / 2 + 1 - (total / 2) % 2;
    std::set<CInputCoin> chosen;
    CAmount value = -1;
    BnBSearchStats stats;
    std::vector<OutputGroup> groups = even;
    EXPECT_FALSE(SelectCoinsBnB(groups, target, 0, chosen, value, &stats));
    EXPECT_EQ(stats.tries, TOTAL_TRIES);
    EXPECT_FALSE(stats.completed);
    EXPECT_EQ(value, -1);

    // Add one odd group that meets the target on the first path but costs more now
    // than later: the search keeps looking, runs out of steps, and uses what it found.
    groups = even;
    groups.push_back(OneCoinGroup(100, target + 200, 100, 2'000, 1'000));
    ASSERT_TRUE(SelectCoinsBnB(groups, target, 0, chosen, value, &stats));
    EXPECT_EQ(stats.tries, TOTAL_TRIES);
    EXPECT_FALSE(stats.completed);
    EXPECT_EQ(Values(chosen), (std::multiset<CAmount>{target + 200}));
    EXPECT_EQ(value, target + 200);
}

TEST(CoinSelection, KnapsackDecisionTable)
{
    struct Case {
        const char* what;
        std::vector<CAmount> amounts;
        CAmount target;
        bool found;
        std::multiset<CAmount> expected;
    };
    const Case cases[] = {
        {"exact match alone", {1 * COIN, 2 * COIN, 5 * COIN, 10 * COIN, 3 * COIN}, 5 * COIN, true, {5 * COIN}},
        {"all when they sum exactly", {10 * CENT, 20 * CENT, 30 * CENT}, 60 * CENT, true, {10 * CENT, 20 * CENT, 30 * CENT}},
        {"too little below: lowest larger", {10 * CENT, 20 * CENT, 2 * COIN, 1 * COIN}, 50 * CENT, true, {1 * COIN}},
        {"too little and nothing larger", {10 * CENT, 20 * CENT}, 50 * CENT, false, {}},
        {"target + MIN_CHANGE is larger", {51 * CENT, 5 * CENT}, 50 * CENT, true, {51 * CENT}},
        {"small change avoided", {20 * CENT, 30 * CENT + CENT / 2, 1 * COIN}, 50 * CENT, true, {1 * COIN}},
        {"small change when nothing larger", {20 * CENT, 30 * CENT + CENT / 2}, 50 * CENT, true, {20 * CENT, 30 * CENT + CENT / 2}},
        {"lowest larger not above best", {30 * CENT, 30 * CENT, 30 * CENT, 55 * CENT}, 50 * CENT, true, {55 * CENT}},
        {"best subset below lowest larger", {30 * CENT, 30 * CENT, 30 * CENT, 70 * CENT}, 50 * CENT, true, {30 * CENT, 30 * CENT}},
        {"subset with change of at least MIN_CHANGE", {40 * CENT, 12 * CENT, 10 * CENT + CENT / 2}, 50 * CENT, true, {40 * CENT, 12 * CENT}},
    };
    for (const Case& c : cases) {
        // The solver is randomised: the decisions must hold on every run.
        for (int run = 0; run < 25; ++run) {
            std::vector<OutputGroup> groups = Groups(c.amounts);
            std::set<CInputCoin> chosen{MakeCoin(999, 1)};
            CAmount value = 77;
            const bool found = KnapsackSolver(c.target, groups, chosen, value);
            ASSERT_EQ(found, c.found) << c.what;
            EXPECT_EQ(Values(chosen), c.expected) << c.what;
            CAmount sum = 0;
            for (CAmount a : c.expected) sum += a;
            EXPECT_EQ(value, sum) << c.what;
        }
    }
}

TEST(CoinSelection, KnapsackAimsAtTargetPlusMinChange)
{
    // Many small coins: the chosen total meets the target and, when it is not exact,
    // leaves at least MIN_CHANGE.
    std::mt19937_64 rng(7);
    for (int run = 0; run < 50; ++run) {
        std::vector<CAmount> amounts;
        CAmount total = 0;
        for (int i = 0; i < 40; ++i) {
            amounts.push_back(static_cast<CAmount>(1 + rng() % 5) * CENT / 2);
            total += amounts.back();
        }
        const CAmount target = 3 * CENT + static_cast<CAmount>(rng() % (total / 2));
        std::vector<OutputGroup> groups = Groups(amounts);
        std::set<CInputCoin> chosen;
        CAmount value = 0;
        ASSERT_TRUE(KnapsackSolver(target, groups, chosen, value));
        EXPECT_GE(value, target);
        if (value != target) {
            EXPECT_GE(value, target + MIN_CHANGE);
        }
    }
}

TEST(CoinSelection, KnapsackLogsItsSubsetOnlyUnderItsCategory)
{
    auto run = [] {
        std::vector<OutputGroup> groups = Groups({30 * CENT, 30 * CENT, 70 * CENT, 30 * CENT});
        std::set<CInputCoin> chosen;
        CAmount value = 0;
        EXPECT_TRUE(KnapsackSolver(50 * CENT, groups, chosen, value));
        EXPECT_EQ(value, 60 * CENT);
    };
    {
        test::LogInstanceCapture log;
        run();
        EXPECT_EQ(log.Written(), "");
    }
    test::LogInstanceCapture log;
    LogInstance().EnableCategory(BCLog::SELECTCOINS);
    run();
    LogInstance().DisableCategory(BCLog::SELECTCOINS);
    EXPECT_EQ(log.Written(), "SelectCoins() best subset: 0.30 0.30 total 0.60\n");
}
