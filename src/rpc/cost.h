#ifndef ZELNO_RPC_COST_H
#define ZELNO_RPC_COST_H

// What a command costs the server that schedules its calls, declared in the
// command's registration row. Three kinds:
//
//   SHORT  a read that holds its locks briefly, walks no whole history, coin set,
//          chain or mempool, and waits for nothing: it has a worker of its own,
//          and may run on the event thread;
//   ANY    work bounded by its arguments and the node's fixed limits, that
//          neither signs, writes, mines, scans, reads block files nor waits: it
//          runs among the long calls, and may run on the event thread;
//   LONG   everything else (it signs, writes, mines, scans, reads block files,
//          runs another program, or waits): it never runs on the event thread.
//
// A read whose work grows with some of its numeric arguments (a count, a number
// of entries to skip) declares them: while their sum stays within a bound the
// call costs its kind, past it (or when one of them is no whole number in the
// bound, so that nothing the call may do is left unbounded) it costs LONG.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class UniValue;

class RPCCost
{
public:
    enum class Kind : uint8_t { SHORT, ANY, LONG };

    static constexpr RPCCost Short() { return RPCCost{Kind::SHORT}; }
    static constexpr RPCCost Any() { return RPCCost{Kind::ANY}; }
    static constexpr RPCCost Long() { return RPCCost{Kind::LONG}; }
    /** kind while the named arguments' sum (their defaults where not given) is at
     *  most max_sum; LONG past it. */
    static constexpr RPCCost Counted(Kind kind, int64_t max_sum, std::string_view first,
                                     std::string_view second = {})
    {
        RPCCost cost{kind};
        cost.m_max_sum = max_sum;
        cost.m_counted[0] = first;
        cost.m_counted[1] = second;
        return cost;
    }

    Kind kind() const { return m_kind; }
    int64_t max_sum() const { return m_max_sum; }
    /** The counted arguments' names (empty ones are none). */
    const std::array<std::string_view, 2>& counted() const { return m_counted; }

private:
    constexpr explicit RPCCost(Kind kind) : m_kind{kind} {}

    Kind m_kind;
    int64_t m_max_sum{0};
    std::array<std::string_view, 2> m_counted{};
};

/** One counted argument of a registered command, found among its arguments. */
struct RPCCountedArg {
    size_t position;
    std::vector<std::string> names; //!< the argument's name and aliases
    int64_t fallback;               //!< its value when not given
};

/** The kind a call with these parameters (an array by position, an object by
 *  name, or null) costs, for a command declaring cost with these counted
 *  arguments. */
RPCCost::Kind CostOfParams(const RPCCost& cost, const std::vector<RPCCountedArg>& counted, const UniValue& params);

/** The more expensive of two kinds. */
inline RPCCost::Kind Costlier(RPCCost::Kind a, RPCCost::Kind b) { return a > b ? a : b; }

#endif // ZELNO_RPC_COST_H
