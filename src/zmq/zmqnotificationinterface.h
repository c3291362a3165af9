#ifndef ZELNO_ZMQ_ZMQNOTIFICATIONINTERFACE_H
#define ZELNO_ZMQ_ZMQNOTIFICATIONINTERFACE_H

// The ZMQ publisher front: a validation listener owning one libzmq context and the
// notifiers of the -zmqpub* options, in option-table order. Each tip change, block
// connection or disconnection and mempool entry or removal becomes calls on the
// notifiers; a notifier whose call fails is shut down and dropped for the rest of
// the run while the others carry on. ZMQ never stops the node.
//
// The hooks run on the validation event thread; GetActiveNotifiers may run on any
// thread: one mutex guards the list against the hooks' removals.

#include <sync.h>
#include <validationinterface.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

class CZMQAbstractNotifier;

/** What getzmqnotifications shows of one live notifier. */
struct ZMQNotifierInfo {
    std::string type;
    std::string address;
    int outbound_message_high_water_mark{0};
};

class CZMQNotificationInterface final : public CValidationInterface
{
public:
    /** Shuts every notifier down and terminates the context. */
    virtual ~CZMQNotificationInterface();

    /** The publisher of the -zmqpub* options of gArgs, initialised; null when none
     *  is given or any notifier cannot start (then nothing stays open). */
    static std::unique_ptr<CZMQNotificationInterface> Create();

    /** Copies of the live notifiers' settings, in list order. */
    std::vector<ZMQNotifierInfo> GetActiveNotifiers() const;

protected:
    void UpdatedBlockTip(const CBlockIndex* pindexNew, const CBlockIndex* pindexFork, bool fInitialDownload) override;
    void TransactionAddedToMempool(const CTransactionRef& tx, uint64_t mempool_sequence) override;
    void TransactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason,
                                       uint64_t mempool_sequence) override;
    void BlockConnected(const std::shared_ptr<const CBlock>& pblock, const CBlockIndex* pindexConnected) override;
    void BlockDisconnected(const std::shared_ptr<const CBlock>& pblock, const CBlockIndex* pindexDisconnected) override;

private:
    CZMQNotificationInterface();

    bool Initialize();
    void Shutdown();

    /** Calls func on each notifier in order; one returning false is shut down and
     *  dropped. */
    template <typename Function>
    void TryForEachAndRemoveFailed(const Function& func);
    /** NotifyTransaction of each of block's transactions, in block order. */
    void NotifyTransactionsOf(const CBlock& block);

    void* pcontext{nullptr};
    /** Taken to unlink a notifier and to copy the list; the event thread, the only
     *  one that changes the list, reads it without. */
    mutable Mutex m_notifiers_mutex;
    std::list<std::unique_ptr<CZMQAbstractNotifier>> notifiers;
};

/** The node's publisher, subscribed to validation events; null without ZMQ.
 *  Destroying it shuts every publisher down. */
extern std::unique_ptr<CZMQNotificationInterface> g_zmq_notification_interface;

#endif // ZELNO_ZMQ_ZMQNOTIFICATIONINTERFACE_H
