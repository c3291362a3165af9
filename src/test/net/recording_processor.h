#ifndef ZELNO_TEST_NET_RECORDING_PROCESSOR_H
#define ZELNO_TEST_NET_RECORDING_PROCESSOR_H

// A message processor for connection-manager tests: it takes one message per call
// and records the peers it was given and the messages it saw; closed, it takes
// none, so received messages pile up in the peer's process queue.

#include <net.h>
#include <netbase.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test {

/** Takes one message per call, as the real processor does, and records what it saw. */
class RecordingProcessor final : public NetEventsInterface
{
public:
    static constexpr size_t FLOOD_SIZE{5'000'000};
    /** flood_size: the receive limit of the connection manager it serves. */
    explicit RecordingProcessor(size_t flood_size = FLOOD_SIZE) : m_flood_size{flood_size} {}

    void InitializeNode(CNode* node) override { Note([&] { m_node = node; ++initialized; }); }
    void FinalizeNode(const CNode&) override { Note([&] { m_node = nullptr; ++finalized; }); }
    bool ProcessMessages(CNode* node, std::atomic<bool>&) override
    {
        if (!m_open) return false;
        std::pair<std::string, size_t> seen;
        bool more;
        {
            LOCK(node->m_process_mutex);
            if (node->m_process_queue.empty()) return false;
            const CNetMessage& msg = node->m_process_queue.front();
            seen = {msg.m_type, msg.m_payload_size};
            node->m_process_queue_size -= msg.m_wire_size;
            node->m_process_queue.pop_front();
            node->m_pause_recv = node->m_process_queue_size > m_flood_size;
            more = !node->m_process_queue.empty();
        }
        Note([&] {
            types.push_back(seen.first);
            messages.push_back(seen);
        });
        return more;
    }
    bool SendMessages(CNode*) override { return true; }

    /** Waits up to 10 s for pred, under the lock. */
    template <typename Pred>
    bool WaitFor(Pred pred)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds{10}, pred);
    }

    /** While false, no message is taken. */
    std::atomic<bool> m_open{true};
    std::mutex m_mutex;
    CNode* m_node{nullptr}; // the last peer connected, while it is connected
    int initialized{0};
    int finalized{0};
    std::vector<std::string> types;
    std::vector<std::pair<std::string, size_t>> messages; // type and payload size

private:
    template <typename F>
    void Note(F f)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            f();
        }
        m_cond.notify_all();
    }
    const size_t m_flood_size;
    std::condition_variable m_cond;
};

/** Options of a connection manager that listens on 127.0.0.1 (a free port), makes
 *  no outbound connections of its own and hands messages to proc. */
inline CConnman::Options LoopbackListenerOptions(NetEventsInterface& proc, unsigned int flood_size)
{
    CConnman::Options options;
    options.max_connections = 125;
    options.max_outbound_full_relay = 8;
    options.max_outbound_block_relay = 2;
    options.max_feeler = 1;
    options.max_addnode = 8;
    options.msgproc = &proc;
    options.send_buffer_max_size = 1'000'000;
    options.receive_flood_size = flood_size;
    options.binds = {LookupNumeric("127.0.0.1:0")};
    options.use_addrman_outgoing = false;
    return options;
}

} // namespace test

#endif // ZELNO_TEST_NET_RECORDING_PROCESSOR_H
