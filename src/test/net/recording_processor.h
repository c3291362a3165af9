#ifndef ZELNO_TEST_NET_RECORDING_PROCESSOR_H
#define ZELNO_TEST_NET_RECORDING_PROCESSOR_H

// A message processor for connection-manager tests: it takes one message per call
// and records the peers it was given and the message types it saw.

#include <net.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace test {

/** Takes one message per call, as the real processor does, and records what it saw. */
class RecordingProcessor final : public NetEventsInterface
{
public:
    void InitializeNode(CNode*) override { Note([&] { ++initialized; }); }
    void FinalizeNode(const CNode&) override { Note([&] { ++finalized; }); }
    bool ProcessMessages(CNode* node, std::atomic<bool>&) override
    {
        std::string type;
        bool more;
        {
            LOCK(node->m_process_mutex);
            if (node->m_process_queue.empty()) return false;
            const CNetMessage& msg = node->m_process_queue.front();
            type = msg.m_type;
            node->m_process_queue_size -= msg.m_wire_size;
            node->m_process_queue.pop_front();
            node->m_pause_recv = node->m_process_queue_size > FLOOD_SIZE;
            more = !node->m_process_queue.empty();
        }
        Note([&] { types.push_back(type); });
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

    static constexpr size_t FLOOD_SIZE{5'000'000};
    std::mutex m_mutex;
    int initialized{0};
    int finalized{0};
    std::vector<std::string> types;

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
    std::condition_variable m_cond;
};

} // namespace test

#endif // ZELNO_TEST_NET_RECORDING_PROCESSOR_H
