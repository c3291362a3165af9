#include <net.h>

#include <compat/socket.h>
#include <logging.h>
#include <net/capture.h>
#include <random.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <sys/socket.h>

#include <cassert>

#include <cmath>

std::string strSubVersion;

std::chrono::microseconds PoissonNextSend(std::chrono::microseconds now, std::chrono::seconds average_interval)
{
    // -log(1 - u) for u uniform in [0, 1) drawn with 48 bits.
    const double unit_delay = -std::log1p(static_cast<double>(GetRand(uint64_t{1} << 48)) * -3.5527136788e-15);
    const long double delay_us =
        static_cast<long double>(unit_delay) * static_cast<long double>(average_interval.count()) * 1'000'000.0L + 0.5L;
    return now + std::chrono::microseconds{static_cast<int64_t>(delay_us)};
}

void CConnman::PushMessage(CNode* node, CSerializedNetMsg&& msg)
{
    const size_t payload_size = msg.m_payload.size();
    LogPrint(BCLog::NET, "sending %s (%d bytes) peer=%d\n", SanitizeString(msg.m_type), payload_size, node->GetId());
    if (gArgs.GetBoolArg("-capturemessages", false)) {
        CaptureMessage(node->m_addr, msg.m_type, msg.m_payload, /*is_incoming=*/false);
    }

    std::vector<unsigned char> header;
    node->m_serializer->prepareForTransport(msg, header);
    const size_t total_size = header.size() + payload_size;

    size_t bytes_sent = 0;
    {
        LOCK(node->m_send_mutex);
        const bool optimistic_send = node->m_send_queue.empty();
        node->mapSendBytesPerMsgCmd[msg.m_type] += total_size;
        node->nSendSize += total_size;
        if (node->nSendSize > m_send_buffer_max_size) node->m_pause_send = true;
        node->m_send_queue.push_back(std::move(header));
        if (payload_size) node->m_send_queue.push_back(std::move(msg.m_payload));
        if (optimistic_send) bytes_sent = SocketSendData(*node);
    }
    if (bytes_sent) RecordBytesSent(bytes_sent);
}

size_t CConnman::SocketSendData(CNode& node) const
{
    auto it = node.m_send_queue.begin();
    size_t sent_total = 0;
    while (it != node.m_send_queue.end()) {
        const auto& data = *it;
        assert(data.size() > node.nSendOffset);
        ssize_t n;
        int err = 0;
        {
            LOCK(node.m_socket_mutex);
            if (node.m_socket == INVALID_SOCKET) break;
            // MSG_NOSIGNAL: a peer that closed its end costs an error, not SIGPIPE.
            n = send(node.m_socket, reinterpret_cast<const char*>(data.data()) + node.nSendOffset,
                     data.size() - node.nSendOffset, MSG_NOSIGNAL);
            if (n < 0) err = WSAGetLastError();
        }
        if (n > 0) {
            node.m_last_send = GetTimeSeconds();
            node.m_send_bytes += static_cast<uint64_t>(n);
            node.nSendOffset += static_cast<size_t>(n);
            sent_total += static_cast<size_t>(n);
            if (node.nSendOffset != data.size()) break; // the socket is full
            node.nSendOffset = 0;
            node.nSendSize -= data.size();
            node.m_pause_send = node.nSendSize > m_send_buffer_max_size;
            ++it;
        } else {
            if (n < 0 && !IsTransientSendError(err)) {
                LogPrint(BCLog::NET, "socket send error for peer=%d: %s\n", node.GetId(), NetworkErrorString(err));
                node.CloseSocketDisconnect();
            }
            break;
        }
    }
    if (it == node.m_send_queue.end()) {
        assert(node.nSendOffset == 0);
        assert(node.nSendSize == 0);
    }
    node.m_send_queue.erase(node.m_send_queue.begin(), it);
    return sent_total;
}
