#ifndef ZELNO_NET_H
#define ZELNO_NET_H

// The connection manager. So far what the node's own transaction broadcast needs
// of it (the Dandelion embargo table and the hand-off of an item to the local
// Dandelion destination) and the send path of a peer. The Dandelion operations are
// virtual so that tests can stand in for the peer side.

#include <compat/socket.h>
#include <net_node.h>
#include <net_permissions.h>
#include <net_transport.h>
#include <protocol.h>
#include <sync.h>
#include <uint256.h>
#include <util/translation.h>

#include <chrono>
#include <map>
#include <vector>

/** now plus an exponentially distributed delay with mean average_interval,
 *  rounded to whole microseconds. */
std::chrono::microseconds PoissonNextSend(std::chrono::microseconds now, std::chrono::seconds average_interval);

class CConnman
{
public:
    CConnman() = default;
    virtual ~CConnman();
    CConnman(const CConnman&) = delete;
    CConnman& operator=(const CConnman&) = delete;

    /** Embargoes txid until time (microseconds since the epoch, mockable clock):
     *  true when a new entry was made; an existing entry stays as it is (false). */
    virtual bool insertDandelionEmbargo(const uint256& txid, const std::chrono::microseconds& time);
    /** Forgets txid's embargo: true when there was one. */
    virtual bool removeDandelionEmbargo(const uint256& txid);
    /** Queues inv for the node's local Dandelion destination, choosing one first
     *  when none is set; false, with nothing queued, when no destination exists.
     *  Without peers there never is one. */
    virtual bool localDandelionDestinationPushInventory(const CInv& inv);

    /** Frames msg for node, queues header and payload, and sends at once when the
     *  queue was empty. With "-capturemessages" the message is captured first. */
    void PushMessage(CNode* node, CSerializedNetMsg&& msg);
    /** Writes as much of node's send queue as the socket takes and returns the bytes
     *  written; the caller holds node.m_send_mutex. A permanent send error closes
     *  the peer's socket. */
    size_t SocketSendData(CNode& node) const;

    /** A listening socket and the permissions of every peer accepted on it. */
    struct ListenSocket {
        SOCKET socket;
        NetPermissionFlags permissions;
    };

    /** Opens, binds and listens on address, appending it to m_listen_sockets; on
     *  failure error says why (also logged) and nothing is kept open. */
    bool BindListenPort(const CService& address, bilingual_str& error, NetPermissionFlags permissions);

    /** Closed when the manager is destroyed. */
    std::vector<ListenSocket> m_listen_sockets;

    /** The send-queue size above which a peer's send side pauses. */
    unsigned int m_send_buffer_max_size{0};

    /** Guards the peer list and every Dandelion table; after cs_main. */
    RecursiveMutex cs_vNodes;

private:
    std::map<uint256, std::chrono::microseconds> mDandelionEmbargo;
};

#endif // ZELNO_NET_H
