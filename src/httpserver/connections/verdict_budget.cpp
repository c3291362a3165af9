/*
 * Queues waiters and hands their ids out one at a time under a token bucket. Add and Remove keep
 * the queue and a count per turn in step, and Next refills the tokens from the time elapsed, picks
 * a waiter and takes it out. The bucket runs no timer of its own: the caller asks Next again at
 * the time it gives back.
 */
#include <httpserver/connections/verdict_budget.h>

#include <algorithm>

namespace http {

std::string TurnOf(const std::string& source, const std::string& known_user)
{
    // The address has a fixed length for its family: no name shifts it.
    std::string turn = source;
    turn += '\0';
    turn += known_user;
    return turn;
}

// At least one lane keeps the refill rate in Next above zero, and it divides by that rate. The
// bucket starts full.
VerdictBudget::VerdictBudget(size_t lanes, size_t burst, Clock::time_point now)
    : m_lanes(std::max<size_t>(1, lanes)), m_burst(static_cast<double>(burst)), m_tokens(m_burst), m_tokens_at(now)
{
}

void VerdictBudget::Add(Waiter waiter)
{
    // Counted before the move, which may leave waiter.turn empty.
    ++m_per_turn[waiter.turn];
    m_waiting.push_back(std::move(waiter));
}

void VerdictBudget::Remove(uint64_t id)
{
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Waiter& w) { return w.id == id; });
    if (it == m_waiting.end()) return;
    // Erasing at zero keeps only turns with waiters in the map; it->turn must be read before the
    // waiter is erased.
    if (--m_per_turn[it->turn] == 0) m_per_turn.erase(it->turn);
    m_waiting.erase(it);
}

bool VerdictBudget::WrongWaiting() const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(), [](const Waiter& w) { return w.wrong && !w.outside; });
}

size_t VerdictBudget::Waiting(const std::string& turn) const
{
    const auto it = m_per_turn.find(turn);
    return it == m_per_turn.end() ? 0 : it->second;
}

bool VerdictBudget::AnyTurnWaiting(size_t n) const
{
    return std::any_of(m_per_turn.begin(), m_per_turn.end(), [&](const auto& entry) { return entry.second >= n; });
}

std::optional<uint64_t> VerdictBudget::Next(Clock::time_point now, std::optional<Clock::time_point>& again)
{
    using namespace std::chrono;
    again.reset();
    if (m_waiting.empty()) return std::nullopt;
    // A pause of each lane at a time.
    const double per_second =
        m_pause.count() > 0 ? 1000.0 * static_cast<double>(m_lanes) / static_cast<double>(m_pause.count()) : 1e9;
    // With 4 lanes and a pause of 250 ms, 16 tokens come back per second. Idle time counts too,
    // but never beyond the burst.
    m_tokens = std::min(m_burst, m_tokens + duration<double>(now - m_tokens_at).count() * per_second);
    m_tokens_at = now;
    auto next = m_waiting.end();
    auto next_served = Clock::time_point::min();
    auto soonest = Clock::time_point::max();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->ready > now) {
            soonest = std::min(soonest, it->ready);
            continue;
        }
        if (it->outside) {
            next = it;
            break;
        }
        const auto served = LastVerdictAt(it->turn);
        // The strict comparison leaves a tie with the earlier arrival.
        const bool better = next == m_waiting.end() || (it->fresh && !next->fresh) ||
                            (it->fresh == next->fresh && served < next_served);
        if (better) {
            next = it;
            next_served = served;
        }
    }
    if (next != m_waiting.end() && (next->outside || m_tokens >= 1)) {
        if (!next->outside) {
            m_tokens -= 1;
            NoteVerdict(next->turn, now);
        }
        // Copied first, since Remove erases the element next points to.
        const uint64_t id = next->id;
        Remove(id);
        return id;
    }
    // The next ready one waits for a token, the others for their pauses.
    if (next != m_waiting.end()) {
        // At 16 tokens per second and half a token left, that is 31.25 ms; a pause that ends
        // sooner still wins.
        soonest = std::min(soonest, now + duration_cast<Clock::duration>(duration<double>((1 - m_tokens) / per_second)));
    }
    again = soonest;
    return std::nullopt;
}

VerdictBudget::Clock::time_point VerdictBudget::LastVerdictAt(const std::string& turn) const
{
    const auto it = m_last_verdict.find(turn);
    // A turn with no record counts as served longest ago.
    return it == m_last_verdict.end() ? Clock::time_point::min() : it->second;
}

void VerdictBudget::NoteVerdict(const std::string& turn, Clock::time_point now)
{
    // Bounded by the turns of a few seconds of verdicts: one long gone has its
    // place back anyway.
    if (m_last_verdict.size() >= 2 * static_cast<size_t>(m_burst) + 16) {
        // With a burst of 100 this sweep starts at 216 entries; younger ones stay, so the map can
        // grow past that.
        std::erase_if(m_last_verdict, [&](const auto& entry) { return entry.second + std::chrono::seconds{10} < now; });
    }
    m_last_verdict[turn] = now;
}

} // namespace http
