#ifndef ZELNO_TEST_QT_RECORDING_NODE_H
#define ZELNO_TEST_QT_RECORDING_NODE_H

// The node window's view of the node in tests: the real node, with every RPC call
// and every ban written down as it passes. A few made-up methods answer here
// without reaching the node: "f" and "g" echo their parameters as text ("g"
// without parameters answers the empty string), "slow" waits until released,
// "odd" throws a JSON value that is not an error object; "stop" can be made to fail. The peers' state
// figures can be made to go missing, as when the node's lock is busy.

#include <test/qt/forwarding_node.h>

#include <univalue.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qt_tests {

class RecordingNode : public ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;

    struct Call {
        std::string method;
        std::string params; //!< compact JSON
        std::string uri;
    };

    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back({command, params.write(), uri});
        }
        if (command == "f" || (command == "g" && !params.empty())) return UniValue(command + ":" + params.write());
        if (command == "g") return UniValue(std::string{});
        if (command == "odd") throw UniValue("odd");
        if (command == "stop" && fail_stop) {
            UniValue error(UniValue::VOBJ);
            error.pushKV("code", -28);
            error.pushKV("message", "Loading block index...");
            throw error;
        }
        if (command == "slow") {
            std::unique_lock lock(m_mutex);
            m_slow_running = true;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return m_released; });
            m_slow_running = false;
            return UniValue("done");
        }
        return ForwardingNode::executeRpc(command, params, uri);
    }

    bool ban(const CNetAddr& net_addr, int64_t ban_time_offset) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_bans.emplace_back(net_addr.ToString(), ban_time_offset);
        }
        return ForwardingNode::ban(net_addr, ban_time_offset);
    }

    /** While set, "stop" fails as it does while the node still starts. */
    std::atomic<bool> fail_stop{false};
    /** While set, every peer's state figures read as not found. */
    std::atomic<bool> hide_state_stats{false};
    bool getNodesStats(NodesStats& stats) override
    {
        const bool ok = ForwardingNode::getNodesStats(stats);
        if (hide_state_stats) {
            for (auto& row : stats) std::get<1>(row) = false;
        }
        return ok;
    }

    std::vector<Call> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    std::vector<std::pair<std::string, int64_t>> bans()
    {
        std::lock_guard lock(m_mutex);
        return m_bans;
    }
    bool slowRunning()
    {
        std::lock_guard lock(m_mutex);
        return m_slow_running;
    }
    /** Lets every "slow" call, running or to come, return. */
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Call> m_calls;
    std::vector<std::pair<std::string, int64_t>> m_bans;
    bool m_slow_running{false};
    bool m_released{false};
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_RECORDING_NODE_H
