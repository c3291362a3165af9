#ifndef ZELNO_TEST_LIB_NODE_MANUAL_CONNMAN_H
#define ZELNO_TEST_LIB_NODE_MANUAL_CONNMAN_H

// A connection manager whose peers tests and benchmarks add by hand: peers over
// socket pairs that they drive themselves, and outbound connections to a port on
// 127.0.0.1 before the connection opener exists. Needs no test framework.

#include <net.h>
#include <netbase.h>
#include <random.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace test {

/** What the node stacks of tests and benchmarks offer their peers. */
constexpr ServiceFlags TEST_LOCAL_SERVICES{static_cast<ServiceFlags>(NODE_NETWORK | NODE_WITNESS)};

/** A connection manager whose peers a test can add and remove by hand. */
class TestConnman final : public CConnman
{
public:
    using CConnman::CConnman;

    /** A peer over a socket pair, on the node list but read by no thread unless
     *  the manager runs; *far receives the test's end (non-blocking). Null when
     *  no socket pair could be made. */
    CNode* AddPairedNode(NetEventsInterface& proc, ConnectionType type, const CAddress& addr, int* far,
                         NetPermissionFlags permissions = NetPermissionFlags::None)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return nullptr;
        *far = fds[1];
        return Add(proc, fds[0], type, addr, permissions);
    }

    /** An outbound connection of type to 127.0.0.1:port, served by the threads;
     *  null when the connection failed. */
    CNode* ConnectOutbound(NetEventsInterface& proc, uint16_t port, ConnectionType type)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0) return nullptr;
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
            close(fd);
            return nullptr;
        }
        SetSocketNoDelay(fd);
        SetSocketNonBlocking(fd, true);
        return Add(proc, fd, type, CAddress{LookupNumeric("127.0.0.1", port), NODE_NONE});
    }

    /** Takes a peer added by hand off the list and deletes it as the manager would. */
    void RemoveNode(NetEventsInterface& proc, CNode* node)
    {
        {
            LOCK(cs_vNodes);
            CloseDandelionConnections(node);
            m_nodes.erase(std::remove(m_nodes.begin(), m_nodes.end(), node), m_nodes.end());
        }
        proc.FinalizeNode(*node);
        delete node;
    }

    std::vector<CNode*> Nodes() const
    {
        LOCK(cs_vNodes);
        return m_nodes;
    }

    /** The listed peers, each with a reference taken under the lock, so that the
     *  socket thread does not delete one while it is held. */
    std::vector<std::shared_ptr<CNode>> NodeRefs() const
    {
        std::vector<std::shared_ptr<CNode>> out;
        LOCK(cs_vNodes);
        for (CNode* node : m_nodes) out.emplace_back(node->AddRef(), [](CNode* n) { n->Release(); });
        return out;
    }

    /** Lists a peer added by hand in the Dandelion tables, as an inbound source or
     *  an outbound peer (a destination while there are fewer than two). */
    void JoinDandelion(CNode* node)
    {
        LOCK(cs_vNodes);
        if (node->IsInboundConn()) {
            RegisterInboundDandelion(node);
        } else {
            RegisterOutboundDandelion(node);
        }
    }

    /** The services offered to peers added by hand from now on. */
    ServiceFlags paired_local_services{TEST_LOCAL_SERVICES};

private:
    CNode* Add(NetEventsInterface& proc, int fd, ConnectionType type, const CAddress& addr,
               NetPermissionFlags permissions = NetPermissionFlags::None)
    {
        const NodeId id = GetNewNodeId();
        CNode* node = new CNode(id, paired_local_services, fd, addr, CalculateKeyedNetGroup(addr),
                                /*local_nonce=*/GetRand(std::numeric_limits<uint64_t>::max()), CAddress{}, "", type);
        node->AddRef();
        node->m_permission_flags = permissions;
        proc.InitializeNode(node);
        LOCK(cs_vNodes);
        m_nodes.push_back(node);
        return node;
    }
};

} // namespace test

#endif // ZELNO_TEST_LIB_NODE_MANUAL_CONNMAN_H
