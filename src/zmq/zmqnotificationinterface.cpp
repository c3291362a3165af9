#include <zmq/zmqnotificationinterface.h>

#include <logging.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <util/args.h>
#include <zmq/zmqabstractnotifier.h>
#include <zmq/zmqpublishnotifier.h>
#include <zmq/zmqutil.h>

#include <zmq.h>

#include <cassert>
#include <cstdint>
#include <functional>

std::unique_ptr<CZMQNotificationInterface> g_zmq_notification_interface;

CZMQNotificationInterface::CZMQNotificationInterface() = default;

CZMQNotificationInterface::~CZMQNotificationInterface()
{
    Shutdown();
}

std::vector<ZMQNotifierInfo> CZMQNotificationInterface::GetActiveNotifiers() const
{
    LOCK(m_notifiers_mutex);
    std::vector<ZMQNotifierInfo> result;
    for (const auto& n : notifiers) {
        result.push_back({n->GetType(), n->GetAddress(), n->GetOutboundMessageHighWaterMark()});
    }
    return result;
}

std::unique_ptr<CZMQNotificationInterface> CZMQNotificationInterface::Create()
{
    using Factory = std::function<std::unique_ptr<CZMQAbstractNotifier>()>;
    // In ascending order of the type, which is also the option's name after "-zmq".
    const std::pair<const char*, Factory> factories[] = {
        {"pubhashblock", CZMQAbstractNotifier::Create<CZMQPublishHashBlockNotifier>},
        {"pubhashtx", CZMQAbstractNotifier::Create<CZMQPublishHashTransactionNotifier>},
        {"pubrawblock", CZMQAbstractNotifier::Create<CZMQPublishRawBlockNotifier>},
        {"pubrawtx", CZMQAbstractNotifier::Create<CZMQPublishRawTransactionNotifier>},
        {"pubsequence", CZMQAbstractNotifier::Create<CZMQPublishSequenceNotifier>},
    };

    std::list<std::unique_ptr<CZMQAbstractNotifier>> found;
    for (const auto& [type, factory] : factories) {
        const std::string arg = std::string("-zmq") + type;
        for (const std::string& address : gArgs.GetArgs(arg)) {
            std::unique_ptr<CZMQAbstractNotifier> notifier = factory();
            notifier->SetType(type);
            notifier->SetAddress(address);
            // The low 32 bits; a negative mark keeps the default.
            notifier->SetOutboundMessageHighWaterMark(static_cast<int32_t>(static_cast<uint32_t>(
                gArgs.GetArg(arg + "hwm", CZMQAbstractNotifier::DEFAULT_ZMQ_SNDHWM))));
            found.push_back(std::move(notifier));
        }
    }
    if (found.empty()) return nullptr;

    std::unique_ptr<CZMQNotificationInterface> interface(new CZMQNotificationInterface());
    {
        LOCK(interface->m_notifiers_mutex);
        interface->notifiers = std::move(found);
    }
    if (!interface->Initialize()) return nullptr;
    return interface;
}

bool CZMQNotificationInterface::Initialize()
{
    int major = 0, minor = 0, patch = 0;
    zmq_version(&major, &minor, &patch);
    LogPrint(BCLog::ZMQ, "zmq: version %d.%d.%d\n", major, minor, patch);
    LogPrint(BCLog::ZMQ, "zmq: Initialize notification interface\n");
    assert(!pcontext);

    pcontext = zmq_ctx_new();
    if (!pcontext) {
        zmqError("Unable to initialize context");
        return false;
    }
    for (const auto& notifier : notifiers) {
        if (notifier->Initialize(pcontext)) {
            LogPrint(BCLog::ZMQ, "zmq: Notifier %s ready (address = %s)\n", notifier->GetType(),
                     notifier->GetAddress());
        } else {
            LogPrint(BCLog::ZMQ, "zmq: Notifier %s failed (address = %s)\n", notifier->GetType(),
                     notifier->GetAddress());
            return false;
        }
    }
    return true;
}

void CZMQNotificationInterface::Shutdown()
{
    LogPrint(BCLog::ZMQ, "zmq: Shutdown notification interface\n");
    if (!pcontext) return;
    for (const auto& notifier : notifiers) {
        LogPrint(BCLog::ZMQ, "zmq: Shutdown notifier %s at %s\n", notifier->GetType(), notifier->GetAddress());
        notifier->Shutdown();
    }
    zmq_ctx_term(pcontext);
    pcontext = nullptr;
}

template <typename Function>
void CZMQNotificationInterface::TryForEachAndRemoveFailed(const Function& func)
{
    for (auto it = notifiers.begin(); it != notifiers.end();) {
        CZMQAbstractNotifier* notifier = it->get();
        if (func(notifier)) {
            ++it;
            continue;
        }
        notifier->Shutdown();
        std::unique_ptr<CZMQAbstractNotifier> dropped;
        {
            LOCK(m_notifiers_mutex);
            dropped = std::move(*it);
            it = notifiers.erase(it);
        }
    }
}

void CZMQNotificationInterface::UpdatedBlockTip(const CBlockIndex* pindexNew, const CBlockIndex* pindexFork,
                                                bool fInitialDownload)
{
    if (fInitialDownload || pindexNew == pindexFork) return;
    TryForEachAndRemoveFailed([pindexNew](CZMQAbstractNotifier* notifier) { return notifier->NotifyBlock(pindexNew); });
}

void CZMQNotificationInterface::TransactionAddedToMempool(const CTransactionRef& ptx, uint64_t mempool_sequence)
{
    const CTransaction& tx = *ptx;
    TryForEachAndRemoveFailed([&tx, mempool_sequence](CZMQAbstractNotifier* notifier) {
        return notifier->NotifyTransaction(tx) && notifier->NotifyTransactionAcceptance(tx, mempool_sequence);
    });
}

void CZMQNotificationInterface::TransactionRemovedFromMempool(const CTransactionRef& ptx, MemPoolRemovalReason,
                                                              uint64_t mempool_sequence)
{
    const CTransaction& tx = *ptx;
    TryForEachAndRemoveFailed([&tx, mempool_sequence](CZMQAbstractNotifier* notifier) {
        return notifier->NotifyTransactionRemoval(tx, mempool_sequence);
    });
}

void CZMQNotificationInterface::NotifyTransactionsOf(const CBlock& block)
{
    for (const CTransactionRef& ptx : block.vTransactions) {
        const CTransaction& tx = *ptx;
        TryForEachAndRemoveFailed([&tx](CZMQAbstractNotifier* notifier) { return notifier->NotifyTransaction(tx); });
    }
}

void CZMQNotificationInterface::BlockConnected(const std::shared_ptr<const CBlock>& pblock,
                                               const CBlockIndex* pindexConnected)
{
    NotifyTransactionsOf(*pblock);
    TryForEachAndRemoveFailed([pindexConnected](CZMQAbstractNotifier* notifier) {
        return notifier->NotifyBlockConnect(pindexConnected);
    });
}

void CZMQNotificationInterface::BlockDisconnected(const std::shared_ptr<const CBlock>& pblock,
                                                  const CBlockIndex* pindexDisconnected)
{
    NotifyTransactionsOf(*pblock);
    TryForEachAndRemoveFailed([pindexDisconnected](CZMQAbstractNotifier* notifier) {
        return notifier->NotifyBlockDisconnect(pindexDisconnected);
    });
}
