#ifndef ZELNO_WALLET_WALLET_NOTIFY_QUEUE_H
#define ZELNO_WALLET_WALLET_NOTIFY_QUEUE_H

// The -walletnotify commands of one wallet, run through the shell one after
// another in the order they were queued. A worker thread exists only while
// commands wait: it is started by the push onto an idle queue and ends when the
// queue is empty. It owns the queue's state together with the wallet, so the
// wallet may go away while commands still run, and nothing ever waits for it.

#include <cstddef>
#include <memory>
#include <string>

namespace wallet {

class NotifyCommandQueue
{
public:
    NotifyCommandQueue();
    ~NotifyCommandQueue();

    /** Queues command. A worker that cannot be started is logged and what was
     *  queued is dropped; nothing is thrown. Any thread. */
    void Push(std::string command);
    /** Commands queued or running. */
    size_t Pending() const;

private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);
    std::shared_ptr<State> m_state;
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLET_NOTIFY_QUEUE_H
