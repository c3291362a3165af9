// The "msghand" thread: every peer in turn to the message processor.

#include <net.h>

#include <random.h>

#include <algorithm>

namespace {
constexpr std::chrono::milliseconds MSGHAND_IDLE_WAIT{100};
} // namespace

void CConnman::ThreadMessageHandler()
{
    FastRandomContext rng;
    while (!m_interrupt_msgproc) {
        std::vector<CNode*> nodes_copy;
        {
            LOCK(cs_vNodes);
            nodes_copy = m_nodes;
            for (CNode* node : nodes_copy) node->AddRef();
        }
        bool more_work = false;
        // A new random order every pass, so no peer is always served first.
        Shuffle(nodes_copy.begin(), nodes_copy.end(), rng);
        for (CNode* node : nodes_copy) {
            if (node->m_disconnect) continue;
            // A peer whose send side is paused must not keep the handler busy.
            if (m_msgproc->ProcessMessages(node, m_interrupt_msgproc) && !node->m_pause_send) more_work = true;
            if (m_interrupt_msgproc) return;
            {
                LOCK(node->m_send_processing_mutex);
                m_msgproc->SendMessages(node);
            }
            if (m_interrupt_msgproc) return;
        }
        {
            LOCK(cs_vNodes);
            for (CNode* node : nodes_copy) node->Release();
        }
        std::unique_lock<std::mutex> lock(m_msgproc_mutex);
        if (!more_work) {
            m_msgproc_cond.wait_until(lock, std::chrono::steady_clock::now() + MSGHAND_IDLE_WAIT,
                                      [this] { return m_msgproc_wake; });
        }
        m_msgproc_wake = false;
    }
}

void CConnman::WakeMessageHandler()
{
    {
        std::lock_guard<std::mutex> lock(m_msgproc_mutex);
        m_msgproc_wake = true;
    }
    m_msgproc_cond.notify_one();
}
