#include <zmq/zmqpublishnotifier.h>

#include <chain.h>
#include <chainparams.h>
#include <crypto/common.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/cs_main.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <rpc/server.h>
#include <streams.h>
#include <sync.h>
#include <uint256.h>
#include <version.h>
#include <zmq/zmqutil.h>

#include <zmq.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char* MSG_HASHBLOCK = "hashblock";
constexpr const char* MSG_HASHTX = "hashtx";
constexpr const char* MSG_RAWBLOCK = "rawblock";
constexpr const char* MSG_RAWTX = "rawtx";
constexpr const char* MSG_SEQUENCE = "sequence";

std::multimap<std::string, CZMQAbstractPublishNotifier*> mapPublishNotifiers;

/** Sends the frames (data, size), then further (data, size) pairs up to a null data
 *  pointer, as one multipart message; 0 on success, -1 on failure. */
int zmq_send_multipart(void* sock, const void* data, size_t size, ...)
{
    va_list args;
    va_start(args, size);
    while (true) {
        zmq_msg_t msg;
        int rc = zmq_msg_init_size(&msg, size);
        if (rc != 0) {
            zmqError("Unable to initialize ZMQ msg");
            va_end(args);
            return -1;
        }
        if (size > 0) std::memcpy(zmq_msg_data(&msg), data, size);
        data = va_arg(args, const void*);
        rc = zmq_msg_send(&msg, sock, data ? ZMQ_SNDMORE : 0);
        if (rc == -1) {
            zmqError("Unable to send ZMQ msg");
            zmq_msg_close(&msg);
            va_end(args);
            return -1;
        }
        zmq_msg_close(&msg);
        if (!data) break;
        size = va_arg(args, size_t);
    }
    va_end(args);
    return 0;
}

/** The hash most significant byte first. */
void WriteReversed(const uint256& hash, unsigned char* out)
{
    std::reverse_copy(hash.begin(), hash.end(), out);
}

bool SendHash(CZMQAbstractPublishNotifier& notifier, const char* command, const uint256& hash)
{
    unsigned char data[32];
    WriteReversed(hash, data);
    return notifier.SendZmqMessage(command, data, sizeof(data));
}

bool SendSequenceMsg(CZMQAbstractPublishNotifier& notifier, const uint256& hash, char label,
                     const uint64_t* mempool_sequence = nullptr)
{
    unsigned char data[32 + 1 + 8];
    WriteReversed(hash, data);
    data[32] = static_cast<unsigned char>(label);
    size_t size = 33;
    if (mempool_sequence) {
        WriteLE64(data + 33, *mempool_sequence);
        size = sizeof(data);
    }
    return notifier.SendZmqMessage(MSG_SEQUENCE, data, size);
}

} // namespace

bool CZMQAbstractPublishNotifier::Initialize(void* pcontext)
{
    assert(!psocket);

    const auto found = mapPublishNotifiers.find(address);
    if (found != mapPublishNotifiers.end()) {
        LogPrint(BCLog::ZMQ, "zmq: Reusing socket for address %s\n", address);
        LogPrint(BCLog::ZMQ, "zmq: Outbound message high water mark for %s at %s is %d\n", type, address,
                 outbound_message_high_water_mark);
        psocket = mapPublishNotifiers.lower_bound(address)->second->psocket;
        mapPublishNotifiers.emplace(address, this);
        return true;
    }

    psocket = zmq_socket(pcontext, ZMQ_PUB);
    if (!psocket) {
        zmqError("Failed to create socket");
        return false;
    }
    LogPrint(BCLog::ZMQ, "zmq: Outbound message high water mark for %s at %s is %d\n", type, address,
             outbound_message_high_water_mark);

    const auto fail = [this](const char* text) {
        zmqError(text);
        zmq_close(psocket);
        // Closed and never used again; Shutdown only clears the handle.
        return false;
    };
    int rc = zmq_setsockopt(psocket, ZMQ_SNDHWM, &outbound_message_high_water_mark,
                            sizeof(outbound_message_high_water_mark));
    if (rc != 0) return fail("Failed to set outbound message high water mark");
    const int so_keepalive_option{1};
    rc = zmq_setsockopt(psocket, ZMQ_TCP_KEEPALIVE, &so_keepalive_option, sizeof(so_keepalive_option));
    if (rc != 0) return fail("Failed to set SO_KEEPALIVE");
    rc = zmq_bind(psocket, address.c_str());
    if (rc != 0) {
        const int err = errno;
        // Always logged: an operator must learn that configured notifications are off.
        LogPrintf("zmq: Unable to bind %s for %s: %s; ZMQ notifications are disabled\n", address, type,
                  zmq_strerror(err));
        errno = err;
        return fail("Failed to bind address");
    }

    mapPublishNotifiers.emplace(address, this);
    return true;
}

void CZMQAbstractPublishNotifier::Shutdown()
{
    if (!psocket) return;

    const size_t count = mapPublishNotifiers.count(address);
    const auto range = mapPublishNotifiers.equal_range(address);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == this) {
            mapPublishNotifiers.erase(it);
            break;
        }
    }
    if (count == 1) {
        LogPrint(BCLog::ZMQ, "zmq: Close socket at address %s\n", address);
        const int linger = 0;
        zmq_setsockopt(psocket, ZMQ_LINGER, &linger, sizeof(linger));
        zmq_close(psocket);
    }
    psocket = nullptr;
}

bool CZMQAbstractPublishNotifier::SendZmqMessage(const char* command, const void* data, size_t size)
{
    assert(psocket);
    unsigned char msgseq[sizeof(uint32_t)];
    WriteLE32(msgseq, nMessageSequence);
    const int rc = zmq_send_multipart(psocket, command, std::strlen(command), data, size, msgseq,
                                      sizeof(msgseq), static_cast<const void*>(nullptr));
    if (rc == -1) return false;
    ++nMessageSequence;
    return true;
}

bool CZMQPublishHashBlockNotifier::NotifyBlock(const CBlockIndex* pindex)
{
    const uint256 hash = pindex->GetBlockHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish hashblock %s to %s\n", hash.GetHex(), address);
    return SendHash(*this, MSG_HASHBLOCK, hash);
}

bool CZMQPublishHashTransactionNotifier::NotifyTransaction(const CTransaction& transaction)
{
    const uint256 hash = transaction.GetHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish hashtx %s to %s\n", hash.GetHex(), address);
    return SendHash(*this, MSG_HASHTX, hash);
}

bool CZMQPublishRawBlockNotifier::NotifyBlock(const CBlockIndex* pindex)
{
    LogPrint(BCLog::ZMQ, "zmq: Publish rawblock %s to %s\n", pindex->GetBlockHash().GetHex(), address);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION | RPCSerializationFlags());
    {
        // Held for the read only, never while sending.
        LOCK(cs_main);
        CBlock block;
        if (!node::ReadBlockFromDisk(block, pindex, Params().GetConsensus())) {
            zmqError("Can't read block from disk");
            return false;
        }
        ss << block;
    }
    return SendZmqMessage(MSG_RAWBLOCK, ss.data(), ss.size());
}

bool CZMQPublishRawTransactionNotifier::NotifyTransaction(const CTransaction& transaction)
{
    LogPrint(BCLog::ZMQ, "zmq: Publish rawtx %s to %s\n", transaction.GetHash().GetHex(), address);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION | RPCSerializationFlags());
    ss << transaction;
    return SendZmqMessage(MSG_RAWTX, ss.data(), ss.size());
}

bool CZMQPublishSequenceNotifier::NotifyBlockConnect(const CBlockIndex* pindex)
{
    const uint256 hash = pindex->GetBlockHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish sequence block connect %s to %s\n", hash.GetHex(), address);
    return SendSequenceMsg(*this, hash, 'C');
}

bool CZMQPublishSequenceNotifier::NotifyBlockDisconnect(const CBlockIndex* pindex)
{
    const uint256 hash = pindex->GetBlockHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish sequence block disconnect %s to %s\n", hash.GetHex(), address);
    return SendSequenceMsg(*this, hash, 'D');
}

bool CZMQPublishSequenceNotifier::NotifyTransactionAcceptance(const CTransaction& transaction,
                                                               uint64_t mempool_sequence)
{
    const uint256 hash = transaction.GetHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish hashtx mempool acceptance %s to %s\n", hash.GetHex(), address);
    return SendSequenceMsg(*this, hash, 'A', &mempool_sequence);
}

bool CZMQPublishSequenceNotifier::NotifyTransactionRemoval(const CTransaction& transaction, uint64_t mempool_sequence)
{
    const uint256 hash = transaction.GetHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish hashtx mempool removal %s to %s\n", hash.GetHex(), address);
    return SendSequenceMsg(*this, hash, 'R', &mempool_sequence);
}
