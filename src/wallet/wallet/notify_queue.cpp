/*
 * Runs queued shell commands on a detached thread that Push starts when none is running. Push,
 * Pending and the worker share one State under its mutex, and the running flag changes only under
 * it, so two workers never drain the same queue.
 */
#include <wallet/wallet/notify_queue.h>

#include <logging.h>
#include <util/run_command.h>

#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace wallet {

struct NotifyCommandQueue::State {
    mutable std::mutex mutex;
    std::deque<std::string> commands; //!< the running one stays at the front
    bool running{false};
};

NotifyCommandQueue::NotifyCommandQueue() : m_state(std::make_shared<State>()) {}

NotifyCommandQueue::~NotifyCommandQueue() = default;

void NotifyCommandQueue::Push(std::string command)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->commands.push_back(std::move(command));
    if (m_state->running) return;
    try {
        // No start and exit lines: a worker per burst of changes would fill the log.
        std::thread([state = m_state] { Run(state); }).detach();
        // Still under the mutex, so the new worker cannot clear the flag before it is set here. A
        // failed start leaves it false, and the next Push tries again.
        m_state->running = true;
    } catch (const std::exception& e) {
        LogPrintf("walletnotify: cannot start a worker (%s); %u commands dropped\n", e.what(),
                  m_state->commands.size());
        m_state->commands.clear();
    }
}

size_t NotifyCommandQueue::Pending() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->commands.size();
}

void NotifyCommandQueue::Run(const std::shared_ptr<State>& state)
{
    while (true) {
        std::string command;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Checked and cleared under one lock: a Push either gets its command in before this
            // check or finds no worker and starts one.
            if (state->commands.empty()) {
                state->running = false;
                return;
            }
            command = state->commands.front();
        }
        // Run without the mutex, so Push and Pending do not wait for the command.
        runCommand(command);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->commands.pop_front();
    }
}

} // namespace wallet
