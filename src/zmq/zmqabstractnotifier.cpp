/*
 * Supplies the notifier base's defaults: each Notify operation reports success, so a subclass
 * overrides just the events it handles.
 */
#include <zmq/zmqabstractnotifier.h>

#include <cassert>

CZMQAbstractNotifier::~CZMQAbstractNotifier()
{
    // The derived part is already destroyed here, so psocket must have been reset to null earlier.
    assert(!psocket);
}

bool CZMQAbstractNotifier::NotifyBlock(const CBlockIndex*) { return true; }
bool CZMQAbstractNotifier::NotifyBlockConnect(const CBlockIndex*) { return true; }
bool CZMQAbstractNotifier::NotifyBlockDisconnect(const CBlockIndex*) { return true; }
bool CZMQAbstractNotifier::NotifyTransactionAcceptance(const CTransaction&, uint64_t) { return true; }
bool CZMQAbstractNotifier::NotifyTransactionRemoval(const CTransaction&, uint64_t) { return true; }
bool CZMQAbstractNotifier::NotifyTransaction(const CTransaction&) { return true; }
