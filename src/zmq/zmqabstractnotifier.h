#ifndef ZELNO_ZMQ_ZMQABSTRACTNOTIFIER_H
#define ZELNO_ZMQ_ZMQABSTRACTNOTIFIER_H

// A ZMQ notifier publishes one topic on one address. The notification interface
// calls the Notify operations on the validation event thread; a false result means
// the notifier has failed and is to be shut down and dropped.

#include <cstdint>
#include <memory>
#include <string>

class CBlockIndex;
class CTransaction;

class CZMQAbstractNotifier
{
public:
    static constexpr int DEFAULT_ZMQ_SNDHWM{1000};

    CZMQAbstractNotifier() = default;
    /** Requires Shutdown first (or no Initialize). */
    virtual ~CZMQAbstractNotifier();

    template <typename T>
    static std::unique_ptr<CZMQAbstractNotifier> Create()
    {
        return std::make_unique<T>();
    }

    const std::string& GetType() const { return type; }
    void SetType(const std::string& t) { type = t; }
    const std::string& GetAddress() const { return address; }
    void SetAddress(const std::string& a) { address = a; }
    int GetOutboundMessageHighWaterMark() const { return outbound_message_high_water_mark; }
    /** A negative mark is ignored. */
    void SetOutboundMessageHighWaterMark(int sndhwm)
    {
        if (sndhwm >= 0) outbound_message_high_water_mark = sndhwm;
    }

    /** Opens or shares the socket of the address in the libzmq context pcontext. */
    virtual bool Initialize(void* pcontext) = 0;
    virtual void Shutdown() = 0;

    /** A new tip. */
    virtual bool NotifyBlock(const CBlockIndex* pindex);
    virtual bool NotifyBlockConnect(const CBlockIndex* pindex);
    virtual bool NotifyBlockDisconnect(const CBlockIndex* pindex);
    virtual bool NotifyTransactionAcceptance(const CTransaction& transaction, uint64_t mempool_sequence);
    virtual bool NotifyTransactionRemoval(const CTransaction& transaction, uint64_t mempool_sequence);
    /** Entered the mempool, or connected or disconnected with a block. */
    virtual bool NotifyTransaction(const CTransaction& transaction);

protected:
    void* psocket{nullptr};
    std::string type;
    std::string address;
    int outbound_message_high_water_mark{DEFAULT_ZMQ_SNDHWM};
};

#endif // ZELNO_ZMQ_ZMQABSTRACTNOTIFIER_H
