// The listening sockets.

#include <net.h>

#include <logging.h>
#include <net/local.h>
#include <netbase.h>
#include <node/ui_interface.h>
#include <util/sock.h>

#include <netinet/in.h>
#include <sys/socket.h>

// Returns true if at least one bind worked. The failures are gathered first because their severity
// depends on that final result.
bool CConnman::InitBinds(const Options& options)
{
    bool bound = false;
    std::vector<bilingual_str> failures;
    for (const CService& addr : options.binds) {
        // The |= operator does not short-circuit, so each address is tried even after one has
        // succeeded.
        bound |= Bind(addr, BF_EXPLICIT | BF_REPORT_ERROR, NetPermissionFlags::None, failures);
    }
    for (const NetWhitebindPermissions& wb : options.white_binds) {
        bound |= Bind(wb.m_service, BF_EXPLICIT | BF_REPORT_ERROR, wb.m_flags, failures);
    }
    for (const CService& addr : options.onion_binds) {
        // Without BF_REPORT_ERROR a failed onion bind brings up no message box, though
        // BindListenPort still logs it.
        bound |= Bind(addr, BF_EXPLICIT | BF_DONT_ADVERTISE, NetPermissionFlags::None, failures);
    }
    if (options.bind_on_any) {
        in6_addr any6 = IN6ADDR_ANY_INIT;
        in_addr any4;
        any4.s_addr = htonl(INADDR_ANY);
        bound |= Bind(CService(any6, GetListenPort()), BF_NONE, NetPermissionFlags::None, failures);
        // IPv6 was tried first. If it worked, a failure here stays out of the messages, since the
        // node is already listening; if not, this is the last chance and the error is reported.
        bound |= Bind(CService(any4, GetListenPort()), bound ? BF_NONE : BF_REPORT_ERROR, NetPermissionFlags::None,
                      failures);
    }
    // Told once the outcome is known: an error stops the start, a warning says the node goes on.
    if (m_client_interface) {
        for (const bilingual_str& failure : failures) {
            if (bound) {
                m_client_interface->ThreadSafeMessageBox(
                    failure + Untranslated(" ") + _("Zelno Core goes on without this address."), "",
                    CClientUIInterface::STYLE_WARNING);
            } else {
                m_client_interface->ThreadSafeMessageBox(failure, "", CClientUIInterface::STYLE_ERROR);
            }
        }
    }
    return bound;
}

// Adds to failures only when BF_REPORT_ERROR is set. A false result means that no socket was added
// for this address.
bool CConnman::Bind(const CService& address, unsigned int flags, NetPermissionFlags permissions,
                    std::vector<bilingual_str>& failures)
{
    // Only the bind-on-any calls lack BF_EXPLICIT; an address the user named is tried even on a
    // network marked unreachable.
    if (!(flags & BF_EXPLICIT) && !IsReachable(address)) return false;
    bilingual_str error;
    if (!BindListenPort(address, error, permissions)) {
        if (flags & BF_REPORT_ERROR) failures.push_back(error);
        return false;
    }
    // A noban bind is for trusted local peers, not an address to advertise.
    if (address.IsRoutable() && fDiscover && !(flags & BF_DONT_ADVERTISE) &&
        !NetPermissions::HasFlag(permissions, NetPermissionFlags::NoBan)) {
        AddLocal(address, LOCAL_BIND);
    }
    return true;
}

// On success m_listen_sockets gains one entry; on each failure error is filled and logged, and the
// list is unchanged.
bool CConnman::BindListenPort(const CService& address, bilingual_str& error, NetPermissionFlags permissions)
{
    // sockaddr_storage has room for either address family. GetSockAddr gets the capacity in len,
    // which is then passed on to bind.
    sockaddr_storage storage{};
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
    // Keeps the IPv6 socket from also claiming IPv4, so the two bind-on-any sockets can share one
    // port number.
    if (address.IsIPv6()) setsockopt(sock->Get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));

    if (bind(sock->Get(), reinterpret_cast<const sockaddr*>(&storage), len) == SOCKET_ERROR) {
        // Read at once, because later calls such as the formatting below may overwrite the error
        // code.
        const int err = WSAGetLastError();
        if (err == WSAEADDRINUSE) {
            // An address in use gets its own text, since a second running instance is the likely
            // cause.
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
    // Release passes the descriptor to the list, and StopNodes closes it. The permissions are
    // stored next to the socket they were given for.
    m_listen_sockets.push_back(ListenSocket{sock->Release(), permissions});
    return true;
}
