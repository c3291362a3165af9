#ifndef ZELNO_ZMQ_ZMQPUBLISHNOTIFIER_H
#define ZELNO_ZMQ_ZMQPUBLISHNOTIFIER_H

// The publishers. Each message is three frames: the topic, the body, and the
// notifier's own message counter (4 bytes little-endian, from 0, one more per
// message libzmq accepted). Notifiers of one address share the PUB socket the first
// of them bound, found through a process-wide multimap; the socket closes (linger 0)
// when its last notifier shuts down. Hashes go on the wire most significant byte
// first. Used on one thread at a time: start-up, the validation event thread, or
// shutdown.

#include <zmq/zmqabstractnotifier.h>

#include <cstddef>
#include <cstdint>

class CZMQAbstractPublishNotifier : public CZMQAbstractNotifier
{
public:
    bool Initialize(void* pcontext) override;
    void Shutdown() override;

    /** Sends command (the topic), the body and the counter; true when libzmq took
     *  all three frames (only then does the counter move on). */
    bool SendZmqMessage(const char* command, const void* data, size_t size);

private:
    uint32_t nMessageSequence{0};
};

/** "hashblock": the new tip's hash. */
class CZMQPublishHashBlockNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyBlock(const CBlockIndex* pindex) override;
};

/** "hashtx": the txid. */
class CZMQPublishHashTransactionNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyTransaction(const CTransaction& transaction) override;
};

/** "rawblock": the new tip's block as read back from the block files. */
class CZMQPublishRawBlockNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyBlock(const CBlockIndex* pindex) override;
};

/** "rawtx": the transaction, with witness unless -rpcserialversion=0. */
class CZMQPublishRawTransactionNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyTransaction(const CTransaction& transaction) override;
};

/** "sequence": block hash + 'C'/'D'; txid + 'A'/'R' + the mempool sequence (8
 *  bytes little-endian). */
class CZMQPublishSequenceNotifier : public CZMQAbstractPublishNotifier
{
public:
    bool NotifyBlockConnect(const CBlockIndex* pindex) override;
    bool NotifyBlockDisconnect(const CBlockIndex* pindex) override;
    bool NotifyTransactionAcceptance(const CTransaction& transaction, uint64_t mempool_sequence) override;
    bool NotifyTransactionRemoval(const CTransaction& transaction, uint64_t mempool_sequence) override;
};

#endif // ZELNO_ZMQ_ZMQPUBLISHNOTIFIER_H
