/*
 * Opens the sockets on which the node accepts incoming connections and closes them when the
 * connection manager is destroyed. BindListenPort creates, binds and listens in that order; each
 * failure it detects is logged, described in error and returned as false. A socket joins
 * m_listen_sockets only after listen succeeds, so the list holds no half-prepared entries from
 * here.
 */
#include <net.h>

#include <logging.h>
#include <netbase.h>
#include <util/sock.h>

#include <netinet/in.h>
#include <sys/socket.h>

CConnman::~CConnman()
{
    for (ListenSocket& ls : m_listen_sockets) CloseSocket(ls.socket);
}

bool CConnman::BindListenPort(const CService& address, bilingual_str& error, NetPermissionFlags permissions)
{
    sockaddr_storage storage{};
    // Passed in as the room available; bind later uses it as the length of the filled-in address.
    socklen_t len = sizeof(storage);
    if (!address.GetSockAddr(reinterpret_cast<sockaddr*>(&storage), &len)) {
        error = Untranslated(strprintf("Error: Bind address family for %s not supported", address.ToString()));
        LogPrintf("%s\n", error.original);
        return false;
    }
    std::unique_ptr<Sock> sock = CreateSock(address);
    if (!sock) {
        error = Untranslated(strprintf("Error: Couldn't open socket for incoming connections (socket returned error %s)",
                                       NetworkErrorString(WSAGetLastError())));
        LogPrintf("%s\n", error.original);
        return false;
    }
    // A port still in TIME_WAIT can be bound again.
    const int one = 1;
    setsockopt(sock->Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // Keeps the IPv6 socket off IPv4 traffic, so that an IPv4 socket can bind the same port beside
    // it.
    if (address.IsIPv6()) setsockopt(sock->Get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));

    if (bind(sock->Get(), reinterpret_cast<const sockaddr*>(&storage), len) == SOCKET_ERROR) {
        // Saved at once, since later calls may overwrite the last error.
        const int err = WSAGetLastError();
        if (err == WSAEADDRINUSE) {
            error = strprintf(_("Unable to bind to %s on this computer. %s is probably already running."), address.ToString(), "Zelno Core");
        } else {
            error = strprintf(_("Unable to bind to %s on this computer (bind returned error %s)"), address.ToString(), NetworkErrorString(err));
        }
        LogPrintf("%s\n", error.original);
        return false;
    }
    LogPrintf("Bound to %s\n", address.ToString());

    if (listen(sock->Get(), SOMAXCONN) == SOCKET_ERROR) {
        error = strprintf(_("Error: Listening for incoming connections failed (listen returned error %s)"),
                          NetworkErrorString(WSAGetLastError()));
        LogPrintf("%s\n", error.original);
        return false;
    }
    // Release() hands the raw socket to the list, and the destructor closes it from there.
    m_listen_sockets.push_back(ListenSocket{sock->Release(), permissions});
    return true;
}
