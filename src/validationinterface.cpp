#include <validationinterface.h>

#include <chain.h>
#include <consensus/validation.h>
#include <logging.h>
#include <primitives/block.h>
#include <scheduler.h>
#include <sync.h>
#include <uint256.h>
#include <util/strprintf.h>

#include <cassert>
#include <future>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

/** The listeners and the event queue of a dispatcher bound to a scheduler. */
class MainSignalsInstance
{
public:
    explicit MainSignalsInstance(CScheduler* scheduler) : m_queue(scheduler) {}

    /** The serial queue on the scheduler that delivers queued events. */
    SingleThreadedSchedulerClient m_queue;

    void Register(std::shared_ptr<CValidationInterface> listener)
    {
        std::shared_ptr<CValidationInterface> replaced; // let go after the lock
        LOCK(m_mutex);
        auto [pos, added] = m_map.emplace(listener.get(), m_list.end());
        if (added) pos->second = m_list.emplace(m_list.end());
        replaced = std::exchange(pos->second->listener, std::move(listener));
    }

    void Unregister(CValidationInterface* listener)
    {
        std::vector<std::shared_ptr<CValidationInterface>> released;
        LOCK(m_mutex);
        const auto pos = m_map.find(listener);
        if (pos == m_map.end()) return;
        Release(pos->second, released);
        m_map.erase(pos);
    }

    void Clear()
    {
        std::vector<std::shared_ptr<CValidationInterface>> released;
        LOCK(m_mutex);
        for (const auto& [address, entry] : m_map) Release(entry, released);
        m_map.clear();
    }

    /** Calls f on every listener in list order, without the lock held during a
     *  call, so that f may register and unregister listeners. */
    template <typename F>
    void Iterate(F&& f)
    {
        std::vector<std::shared_ptr<CValidationInterface>> released;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (auto it = m_list.begin(); it != m_list.end();) {
            ++it->in_use;
            lock.unlock();
            try {
                f(*it->listener);
            } catch (...) {
                lock.lock();
                Release(it, released);
                throw;
            }
            lock.lock();
            // The next entry is read only now: the list may have changed during the call.
            const auto next = std::next(it);
            Release(it, released);
            it = next;
        }
    }

private:
    struct Entry {
        std::shared_ptr<CValidationInterface> listener;
        /** 1 while registered, plus 1 for every call in progress. */
        int in_use{1};
    };
    using EntryIter = std::list<Entry>::iterator;

    /** Drops one use of the entry; when none is left, removes it and moves its
     *  handle to `released`, so that a listener's destructor never runs under
     *  the lock. Needs m_mutex. */
    void Release(EntryIter entry, std::vector<std::shared_ptr<CValidationInterface>>& released)
    {
        if (--entry->in_use > 0) return;
        released.push_back(std::move(entry->listener));
        m_list.erase(entry);
    }

    /** Guards the list and the map, never held while a handler runs. */
    Mutex m_mutex;
    /** In registration order. */
    std::list<Entry> m_list;
    /** The registered listeners' entries (entries kept only by a call in
     *  progress are not here). */
    std::unordered_map<CValidationInterface*, EntryIter> m_map;
};

static CMainSignals g_signals;

CMainSignals& GetMainSignals() { return g_signals; }

CMainSignals::CMainSignals() = default;
CMainSignals::~CMainSignals() = default;

void CMainSignals::RegisterBackgroundSignalScheduler(CScheduler& scheduler)
{
    assert(!m_internals);
    m_internals = std::make_unique<MainSignalsInstance>(&scheduler);
}

void CMainSignals::UnregisterBackgroundSignalScheduler() { m_internals.reset(); }

void CMainSignals::FlushBackgroundCallbacks()
{
    if (m_internals) m_internals->m_queue.EmptyQueue();
}

size_t CMainSignals::CallbacksPending()
{
    return m_internals ? m_internals->m_queue.CallbacksPending() : 0;
}

void RegisterSharedValidationInterface(std::shared_ptr<CValidationInterface> listener)
{
    assert(g_signals.m_internals);
    g_signals.m_internals->Register(std::move(listener));
}

void RegisterValidationInterface(CValidationInterface* listener)
{
    // The caller owns it: a handle that deletes nothing.
    RegisterSharedValidationInterface(std::shared_ptr<CValidationInterface>(listener, [](CValidationInterface*) {}));
}

void UnregisterSharedValidationInterface(std::shared_ptr<CValidationInterface> listener)
{
    UnregisterValidationInterface(listener.get());
}

void UnregisterValidationInterface(CValidationInterface* listener)
{
    if (g_signals.m_internals) g_signals.m_internals->Unregister(listener);
}

void UnregisterAllValidationInterfaces()
{
    if (g_signals.m_internals) g_signals.m_internals->Clear();
}

void CallFunctionInValidationInterfaceQueue(std::function<void()> func)
{
    assert(g_signals.m_internals);
    g_signals.m_internals->m_queue.AddToProcessQueue(std::move(func));
}

void SyncWithValidationInterfaceQueue()
{
    if (!g_signals.m_internals) return;
    std::promise<void> done;
    CallFunctionInValidationInterfaceQueue([&done] { done.set_value(); });
    done.get_future().wait();
}

namespace {

std::string HashOrNull(const CBlockIndex* index)
{
    return index ? index->GetBlockHash().ToString() : "null";
}

/** A queued event: logged now and again when delivered on the scheduler's thread.
 *  `deliver` calls one listener's handler and `describe` gives the log text; both
 *  hold copies of the event's arguments. */
template <typename DeliverFn, typename DescribeFn>
void Enqueue(MainSignalsInstance* internals, DeliverFn deliver, DescribeFn describe)
{
    if (!internals) return;
    LogPrint(BCLog::VALIDATION, "Enqueuing %s", describe());
    internals->m_queue.AddToProcessQueue([internals, deliver = std::move(deliver), describe = std::move(describe)] {
        LogPrint(BCLog::VALIDATION, "%s", describe());
        internals->Iterate(deliver);
    });
}

/** An event delivered at once on the caller's thread. */
template <typename DeliverFn, typename DescribeFn>
void DeliverNow(MainSignalsInstance* internals, const DeliverFn& deliver, const DescribeFn& describe)
{
    if (!internals) return;
    LogPrint(BCLog::VALIDATION, "%s", describe());
    internals->Iterate(deliver);
}

} // namespace

void CMainSignals::UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork, bool initial_download)
{
    Enqueue(
        m_internals.get(),
        [=](CValidationInterface& l) { l.UpdatedBlockTip(new_tip, fork, initial_download); },
        [=] {
            return strprintf("%s: new block hash=%s fork block hash=%s (in IBD=%s)\n", "UpdatedBlockTip",
                             new_tip->GetBlockHash().ToString(), HashOrNull(fork), initial_download);
        });
}

void CMainSignals::TransactionAddedToMempool(const CTransactionRef& tx, uint64_t mempool_sequence)
{
    Enqueue(
        m_internals.get(),
        [=](CValidationInterface& l) { l.TransactionAddedToMempool(tx, mempool_sequence); },
        [=] {
            return strprintf("%s: txid=%s wtxid=%s\n", "TransactionAddedToMempool",
                             tx->GetHash().ToString(), tx->GetWitnessHash().ToString());
        });
}

void CMainSignals::TransactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason, uint64_t mempool_sequence)
{
    Enqueue(
        m_internals.get(),
        [=](CValidationInterface& l) { l.TransactionRemovedFromMempool(tx, reason, mempool_sequence); },
        [=] {
            return strprintf("%s: txid=%s wtxid=%s\n", "TransactionRemovedFromMempool",
                             tx->GetHash().ToString(), tx->GetWitnessHash().ToString());
        });
}

void CMainSignals::BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index)
{
    Enqueue(
        m_internals.get(),
        [=](CValidationInterface& l) { l.BlockConnected(block, index); },
        [=] {
            return strprintf("%s: block hash=%s block height=%d\n", "BlockConnected",
                             block->GetHash().ToString(), index->nHeight);
        });
}

void CMainSignals::BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index)
{
    Enqueue(
        m_internals.get(),
        [=](CValidationInterface& l) { l.BlockDisconnected(block, index); },
        [=] {
            return strprintf("%s: block hash=%s block height=%d\n", "BlockDisconnected",
                             block->GetHash().ToString(), index->nHeight);
        });
}

void CMainSignals::ChainStateFlushed(const CBlockLocator& locator)
{
    Enqueue(
        m_internals.get(),
        [=](CValidationInterface& l) { l.ChainStateFlushed(locator); },
        [null = locator.IsNull(), first = locator.IsNull() ? uint256() : locator.vHave.front()] {
            return strprintf("%s: block hash=%s\n", "ChainStateFlushed", null ? "null" : first.ToString());
        });
}

void CMainSignals::BlockChecked(const CBlock& block, const BlockValidationState& state)
{
    DeliverNow(
        m_internals.get(),
        [&](CValidationInterface& l) { l.BlockChecked(block, state); },
        [&] { return strprintf("%s: block hash=%s state=%s\n", "BlockChecked", block.GetHash().ToString(), state.ToString()); });
}

void CMainSignals::NewPoWValidBlock(const CBlockIndex* index, const std::shared_ptr<const CBlock>& block)
{
    DeliverNow(
        m_internals.get(),
        [&](CValidationInterface& l) { l.NewPoWValidBlock(index, block); },
        [&] { return strprintf("%s: block hash=%s\n", "NewPoWValidBlock", block->GetHash().ToString()); });
}
