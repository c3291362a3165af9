// Pushing a 1 MB message to a peer and draining it through a socket pair: the cost
// of framing, queueing and the send loop for block-sized replies.
#include <addrman.h>
#include <net.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <netbase.h>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

void PushMessageDrained(benchmark::State& state)
{
    SelectParams(CBaseChainParams::REGTEST);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    // Both ends must be non-blocking: the read loop below ends when read returns -1 on an empty
    // socket, and a send into a full socket has to return so that the same thread can drain it.
    for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    CAddrMan addrman;
    CConnman connman(0, 0, addrman);
    connman.m_send_buffer_max_size = 1'000'000;
    CNode node(0, NODE_NONE, fds[0], CAddress(LookupNumeric("127.0.0.1:1"), NODE_NONE), 0, 0, CAddress(), "",
               ConnectionType::INBOUND);
    const std::vector<unsigned char> payload(1'000'000, 0x42);
    std::vector<unsigned char> sink(1 << 20);
    for (auto _ : state) {
        CSerializedNetMsg msg;
        msg.m_type = "block";
        // PushMessage consumes the message, so every iteration pays for a fresh copy of the
        // payload.
        msg.m_payload = payload;
        connman.PushMessage(&node, std::move(msg));
        // Alternates draining and sending until the queue is empty. Reading comes before the
        // check, so bytes from the last send are drained before the loop ends.
        while (true) {
            while (read(fds[1], sink.data(), sink.size()) > 0) {}
            LOCK(node.m_send_mutex);
            if (node.m_send_queue.empty()) break;
            connman.SocketSendData(node);
        }
    }
    close(fds[1]);
}

} // namespace

BENCHMARK(PushMessageDrained)->Unit(benchmark::kMicrosecond);
