#ifndef ZELNO_HTTPSERVER_CONNECTIONS_VERDICT_BUDGET_H
#define ZELNO_HTTPSERVER_CONNECTIONS_VERDICT_BUDGET_H

// The order and the pace of the verdicts on credentials not yet proven on their
// connection: one budget per server, lanes pauses at once on top of a burst of
// burst verdicts, however many ask and however soon they hang up. A waiter is
// ready once its pause is over; of the ready ones the budget gives the next
// verdict to a first request of its connection ahead of later ones, within each
// to the turn (an address and a user name, TurnOf) whose last verdict came
// longest ago, then in the order they came. A waiter outside the budget (a
// wrong cookie: its 256 random bits make its verdict worthless to a guesser)
// goes as soon as it is ready, taking nothing from the budget. Nothing here
// depends on a verdict: only on turns, arrival and pauses. No locking: the
// event thread's alone.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace http {

/** The turn a verdict takes: the client's address (SourceOf) and the user name
 *  the credentials give, when the server knows it; every name it does not know
 *  shares one turn at the address, so that made-up names buy no turns. */
std::string TurnOf(const std::string& source, const std::string& known_user);

class VerdictBudget
{
public:
    using Clock = std::chrono::steady_clock;

    VerdictBudget(size_t lanes, size_t burst, Clock::time_point now);

    struct Waiter {
        uint64_t id;
        Clock::time_point ready; //!< its pause over
        bool fresh;              //!< the first failure on its connection, or no failure
        bool wrong;
        std::string turn;        //!< TurnOf
        bool outside{false};     //!< takes nothing from the budget, nor its order
    };
    void Add(Waiter waiter);
    /** Takes id out, if it waits. */
    void Remove(uint64_t id);
    bool Empty() const { return m_waiting.empty(); }
    /** Whether a wrong password (not one outside the budget) waits. */
    bool WrongWaiting() const;
    /** The waiters of turn. */
    size_t Waiting(const std::string& turn) const;
    /** Whether some turn has at least n waiters. */
    bool AnyTurnWaiting(size_t n) const;

    /** The latest pause a wrong password cost, which sets the pace. */
    void SetPause(std::chrono::milliseconds pause) { m_pause = pause; }
    std::chrono::milliseconds Pause() const { return m_pause; }

    /** The waiter whose verdict is due at now, taken out; else nothing, and
     *  again is when to ask next (unset when none waits). */
    std::optional<uint64_t> Next(Clock::time_point now, std::optional<Clock::time_point>& again);

private:
    Clock::time_point LastVerdictAt(const std::string& turn) const;
    void NoteVerdict(const std::string& turn, Clock::time_point now);

    const size_t m_lanes;
    const double m_burst;
    std::chrono::milliseconds m_pause{250};
    double m_tokens;
    Clock::time_point m_tokens_at;
    std::vector<Waiter> m_waiting; //!< in the order they came
    std::unordered_map<std::string, size_t> m_per_turn;
    std::unordered_map<std::string, Clock::time_point> m_last_verdict; //!< by turn
};

} // namespace http

#endif // ZELNO_HTTPSERVER_CONNECTIONS_VERDICT_BUDGET_H
