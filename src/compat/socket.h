#ifndef ZELNO_COMPAT_SOCKET_H
#define ZELNO_COMPAT_SOCKET_H

// The socket vocabulary of the networking code on POSIX systems: the handle type,
// the error codes it names in the Winsock manner, and which of them mean "try
// again later". Everything else about sockets is the plain BSD interface.

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

/** A socket handle: a file descriptor. */
using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

/** The calling thread's last socket error (errno). */
inline int WSAGetLastError() { return errno; }

// Winsock's names for the codes the networking code tests, as their POSIX values.
// A connect still under way answers a second connect with WSAEINVAL on Windows and
// EALREADY here; one that has finished answers with EISCONN on both.
constexpr int WSAEWOULDBLOCK = EWOULDBLOCK;
constexpr int WSAEAGAIN = EAGAIN;
constexpr int WSAEINPROGRESS = EINPROGRESS;
constexpr int WSAEINTR = EINTR;
constexpr int WSAEMSGSIZE = EMSGSIZE;
constexpr int WSAEINVAL = EALREADY;
constexpr int WSAEISCONN = EISCONN;
constexpr int WSAEADDRINUSE = EADDRINUSE;

/** Closes a handle; 0 on success, SOCKET_ERROR with errno set otherwise. */
inline int closesocket(SOCKET s) { return close(s); }

/** Whether a failed socket operation may succeed when retried after a wait: would
 *  block, try again, in progress or interrupted. Every other code is final. */
constexpr bool IsTransientSocketError(int err)
{
    return err == WSAEWOULDBLOCK || err == WSAEAGAIN || err == WSAEINPROGRESS || err == WSAEINTR;
}

/** As IsTransientSocketError, for a send, where a message too long for the moment
 *  is retried as well. */
constexpr bool IsTransientSendError(int err)
{
    return IsTransientSocketError(err) || err == WSAEMSGSIZE;
}

/** The system's text of a socket error code, "<text> (<code>)", or
 *  "Unknown error (<code>)" for a code the system has no name for. */
std::string NetworkErrorString(int err);

#endif // ZELNO_COMPAT_SOCKET_H
