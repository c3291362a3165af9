#ifndef ZELNO_VALIDATIONINTERFACE_H
#define ZELNO_VALIDATIONINTERFACE_H

#include <kernel/mempool_removal_reason.h>
#include <primitives/transaction.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class BlockValidationState;
class CBlock;
class CBlockIndex;
struct CBlockLocator;
class CScheduler;

/** A listener to what validation did. Every handler does nothing by default, so a
 *  listener overrides only the events it needs. Handlers of queued events run on
 *  the scheduler's thread, one at a time, in the order the events were raised;
 *  BlockChecked and NewPoWValidBlock run at once on the raising thread, which
 *  holds cs_main, and so must not wait for the queue. No dispatcher lock is held
 *  while a handler runs: a handler may register and unregister listeners,
 *  itself included.
 *
 *  The eight handlers are the first eight slots of the table of virtual
 *  functions, in this order; a listener that needs a virtual destructor or
 *  further virtual functions declares them after these. The base class is never
 *  deleted through: its destructor is not virtual, and protected. */
class CValidationInterface
{
public:
    /** The active tip changed to `new_tip`. `fork` is the last block the old and
     *  new chains share, null when there is none. Queued. */
    virtual void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork, bool initial_download) {}
    /** A transaction entered the memory pool, with the pool's sequence number. Queued. */
    virtual void TransactionAddedToMempool(const CTransactionRef& tx, uint64_t mempool_sequence) {}
    /** A transaction left the memory pool for any reason but inclusion in a
     *  block. Queued. */
    virtual void TransactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason, uint64_t mempool_sequence) {}
    /** A block was connected to the active chain. Queued. */
    virtual void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) {}
    /** A block was disconnected from the active chain. Queued. */
    virtual void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) {}
    /** The chain state was flushed to disk, its tip described by `locator`. Queued. */
    virtual void ChainStateFlushed(const CBlockLocator& locator) {}
    /** A block was fully checked, with the outcome in `state`. At once, under cs_main. */
    virtual void BlockChecked(const CBlock& block, const BlockValidationState& state) {}
    /** A new block passed its proof of work and was stored. At once, under cs_main. */
    virtual void NewPoWValidBlock(const CBlockIndex* index, const std::shared_ptr<const CBlock>& block) {}

protected:
    ~CValidationInterface() = default;
};

class MainSignalsInstance;

/** The process's dispatcher of validation events (see GetMainSignals). Until a
 *  scheduler is registered, and after it is unregistered, there is no listener:
 *  events are dropped, the unregistration functions do nothing and
 *  CallbacksPending is 0; registering a listener or queueing a function then is
 *  a programming error (assertion).
 *
 *  Each event's function raises the event of the same name on every registered
 *  listener, in registration order; the queued ones return without waiting.
 *  Arguments of queued events are kept (blocks and transactions by shared
 *  handle) until delivery. Block-index entries must live as long as the block
 *  index, which they do. With the "validation" log category, every event is
 *  logged when raised and again when delivered. */
class CMainSignals
{
public:
    CMainSignals();
    ~CMainSignals();
    CMainSignals(const CMainSignals&) = delete;
    CMainSignals& operator=(const CMainSignals&) = delete;

    /** Binds the event queue to the scheduler; the dispatcher must have none
     *  (assertion). The scheduler must outlive the binding. */
    void RegisterBackgroundSignalScheduler(CScheduler& scheduler);
    /** Unbinds it: queued callbacks are dropped without running and every
     *  listener is let go. The scheduler's thread must have stopped, since its
     *  pending tasks refer to the queue. */
    void UnregisterBackgroundSignalScheduler();
    /** Runs every queued callback on the calling thread until none is left; only
     *  while no thread serves the scheduler (assertion). */
    void FlushBackgroundCallbacks();
    /** Queued callbacks not yet started. */
    size_t CallbacksPending();

    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork, bool initial_download);
    void TransactionAddedToMempool(const CTransactionRef& tx, uint64_t mempool_sequence);
    void TransactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason, uint64_t mempool_sequence);
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index);
    void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index);
    void ChainStateFlushed(const CBlockLocator& locator);
    void BlockChecked(const CBlock& block, const BlockValidationState& state);
    void NewPoWValidBlock(const CBlockIndex* index, const std::shared_ptr<const CBlock>& block);

private:
    friend void RegisterSharedValidationInterface(std::shared_ptr<CValidationInterface> listener);
    friend void UnregisterValidationInterface(CValidationInterface* listener);
    friend void UnregisterAllValidationInterfaces();
    friend void CallFunctionInValidationInterfaceQueue(std::function<void()> func);
    friend void SyncWithValidationInterfaceQueue();

    std::unique_ptr<MainSignalsInstance> m_internals;
};

/** The process's one dispatcher. */
CMainSignals& GetMainSignals();

/** Adds a listener after those registered before it; the dispatcher shares
 *  ownership until the listener is unregistered and no handler of it runs any
 *  more. A listener registered again keeps its place and is called once per
 *  event. A listener registered from inside a handler hears the event being
 *  delivered when it joins before the delivery has reached the end of the list. */
void RegisterSharedValidationInterface(std::shared_ptr<CValidationInterface> listener);
/** The same for a listener the caller owns; it must stay alive until it is
 *  unregistered and its running handlers have returned. */
void RegisterValidationInterface(CValidationInterface* listener);
/** Removes a listener: no delivery that starts afterwards reaches it, while a
 *  handler call in progress (on any thread) completes. An unknown listener is
 *  ignored. */
void UnregisterSharedValidationInterface(std::shared_ptr<CValidationInterface> listener);
void UnregisterValidationInterface(CValidationInterface* listener);
/** Removes every listener. */
void UnregisterAllValidationInterfaces();

/** Queues func behind every event and function queued before it, to run on the
 *  scheduler's thread. */
void CallFunctionInValidationInterfaceQueue(std::function<void()> func);
/** Returns once every callback queued before the call has run (at once without a
 *  scheduler). Never call it with cs_main held or from the scheduler's thread:
 *  queued handlers take cs_main, and the wait would wait on itself. It does not
 *  return while nothing serves the queue. */
void SyncWithValidationInterfaceQueue();

#endif // ZELNO_VALIDATIONINTERFACE_H
