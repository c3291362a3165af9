#include <httpserver/connections/verdict_budget.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The order and pace of the verdicts on credentials not yet proven: a turn per
// address and user name, made-up names pooled, the cookie outside the budget,
// and the same order whichever verdict a waiter will get.

namespace {

using http::TurnOf;
using http::VerdictBudget;
using namespace std::chrono_literals;

const std::string ADDRESS_1{"\x7f\x00\x00\x01", 4};
const std::string ADDRESS_2{"\x7f\x00\x00\x02", 4};

/** The ids the budget gives from start on, asked every millisecond for span. */
std::vector<uint64_t> Verdicts(VerdictBudget& budget, VerdictBudget::Clock::time_point start, std::chrono::milliseconds span)
{
    std::vector<uint64_t> ids;
    for (auto now = start; now <= start + span; now += 1ms) {
        std::optional<VerdictBudget::Clock::time_point> again;
        while (const std::optional<uint64_t> id = budget.Next(now, again)) ids.push_back(*id);
    }
    return ids;
}

TEST(HttpVerdictBudget, TurnsByAddressAndKnownNameAtTheBudgetsPace)
{
    const auto start = VerdictBudget::Clock::time_point{} + 1h;
    struct Row {
        const char* what;
        /** Waiters after 40 guessers (ids 1-40) of the user u at ADDRESS_1, all ready at once. */
        std::vector<VerdictBudget::Waiter> others;
        /** The position among the verdicts each of them gets at most. */
        size_t within;
    } rows[] = {
        {"another name at the guessers' address", {{100, start, true, false, TurnOf(ADDRESS_1, "white")}}, 2},
        {"the guessers' name at another address", {{100, start, true, false, TurnOf(ADDRESS_2, "u")}}, 2},
        {"a made-up name at the guessers' address", {{100, start, true, true, TurnOf(ADDRESS_1, "")}}, 2},
        // Made-up names buy no turns: forty of them share one, and four turns
        // go round.
        {"two callers beside a pool of made-up names",
         {{100, start, true, false, TurnOf(ADDRESS_1, "white")}, {101, start, true, false, TurnOf(ADDRESS_2, "u")}},
         4},
        // A wrong cookie waits for its pause alone, taking no token.
        {"the cookie, outside the budget", {{100, start + 250ms, true, true, TurnOf(ADDRESS_1, "__cookie__"), true}}, 41},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Four lanes of 250 ms: 16 a second, on a burst of 8.
        VerdictBudget budget{4, 8, start};
        for (uint64_t id = 1; id <= 40; ++id) budget.Add({id, start, true, true, TurnOf(ADDRESS_1, "u")});
        for (uint64_t id = 200; id < 240; ++id) {
            if (std::string{row.what}.starts_with("two")) budget.Add({id, start, true, true, TurnOf(ADDRESS_1, "")});
        }
        for (const auto& w : row.others) budget.Add(w);
        const std::vector<uint64_t> ids = Verdicts(budget, start, 1000ms);
        for (const auto& w : row.others) {
            const auto at = std::find(ids.begin(), ids.end(), w.id);
            ASSERT_NE(at, ids.end());
            EXPECT_LT(static_cast<size_t>(at - ids.begin()), row.within);
        }
        // Guessing stays at the budget's pace: the burst and 16 a second.
        const size_t outside = row.others.back().outside ? 1 : 0;
        EXPECT_LE(ids.size(), 8 + 16 + 1 + outside);
        EXPECT_GE(ids.size(), 8 + 16 - 1 + outside);
    }
}

TEST(HttpVerdictBudget, TheOrderDependsOnNoVerdict)
{
    // Of one address and name, a right password and wrong ones go in the order
    // they came, and first requests of their connections ahead of later ones:
    // the same ids come out whichever the right one is.
    const auto start = VerdictBudget::Clock::time_point{} + 1h;
    std::vector<std::vector<uint64_t>> orders;
    for (uint64_t right = 1; right <= 6; ++right) {
        VerdictBudget budget{1, 1, start};
        for (uint64_t id = 1; id <= 6; ++id) {
            budget.Add({id, start + std::chrono::milliseconds{id}, /*fresh=*/id % 2 == 1, /*wrong=*/id != right,
                        TurnOf(ADDRESS_1, "u")});
        }
        EXPECT_EQ(budget.Waiting(TurnOf(ADDRESS_1, "u")), 6U);
        EXPECT_TRUE(budget.AnyTurnWaiting(6));
        EXPECT_FALSE(budget.AnyTurnWaiting(7));
        orders.push_back(Verdicts(budget, start, 3000ms));
        EXPECT_TRUE(budget.Empty());
    }
    for (const auto& order : orders) EXPECT_EQ(order, orders.front());
    EXPECT_EQ(orders.front().size(), 6U);
}

} // namespace
