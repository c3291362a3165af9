#include <util/sock.h>

#include <logging.h>
#include <util/strprintf.h>
#include <util/time.h>

#include <poll.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

std::chrono::milliseconds Now() { return GetTime<std::chrono::milliseconds>(); }

/** The next wait of a composite operation: the time left, at most MAX_WAIT_FOR_IO. */
std::chrono::milliseconds NextWait(std::chrono::milliseconds deadline, std::chrono::milliseconds now)
{
    return std::min<std::chrono::milliseconds>(deadline - now, MAX_WAIT_FOR_IO);
}

} // namespace

Sock::Sock() : m_socket(INVALID_SOCKET) {}

Sock::Sock(SOCKET s) : m_socket(s) {}

Sock::Sock(Sock&& other) : m_socket(other.m_socket)
{
    other.m_socket = INVALID_SOCKET;
}

Sock& Sock::operator=(Sock&& other)
{
    Reset();
    m_socket = other.m_socket;
    other.m_socket = INVALID_SOCKET;
    return *this;
}

Sock::~Sock() { CloseSocket(m_socket); }

SOCKET Sock::Get() const { return m_socket; }

SOCKET Sock::Release()
{
    const SOCKET s = m_socket;
    m_socket = INVALID_SOCKET;
    return s;
}

void Sock::Reset() { CloseSocket(m_socket); }

ssize_t Sock::Send(const void* data, size_t len, int flags) const
{
    return send(m_socket, data, len, flags | MSG_NOSIGNAL);
}

ssize_t Sock::Recv(void* buf, size_t len, int flags) const
{
    return recv(m_socket, buf, len, flags);
}

int Sock::Connect(const sockaddr* addr, socklen_t addr_len) const
{
    return connect(m_socket, addr, addr_len);
}

int Sock::GetSockOpt(int level, int opt_name, void* opt_val, socklen_t* opt_len) const
{
    return getsockopt(m_socket, level, opt_name, opt_val, opt_len);
}

bool Sock::Wait(std::chrono::milliseconds timeout, Event requested, Event* occurred) const
{
    // poll rather than select: select cannot watch descriptors from FD_SETSIZE up.
    if (m_socket < 0) {
        errno = EBADF;
        return false;
    }
    pollfd fd{};
    fd.fd = m_socket;
    if (requested & RECV) fd.events |= POLLIN;
    if (requested & SEND) fd.events |= POLLOUT;
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
    if (poll(&fd, 1, static_cast<int>(ms)) == SOCKET_ERROR) return false;
    if (fd.revents & POLLNVAL) {
        errno = EBADF;
        return false;
    }
    if (occurred != nullptr) {
        // select reports an error or hang-up as readiness, so the next call sees it.
        const bool failed = fd.revents & (POLLERR | POLLHUP);
        *occurred = 0;
        if ((requested & RECV) && (failed || (fd.revents & POLLIN))) *occurred |= RECV;
        if ((requested & SEND) && (failed || (fd.revents & POLLOUT))) *occurred |= SEND;
    }
    return true;
}

void Sock::SendComplete(const std::string& data, std::chrono::milliseconds timeout, CThreadInterrupt& interrupt) const
{
    const auto deadline = Now() + timeout;
    size_t sent{0};
    for (;;) {
        const ssize_t ret = Send(data.data() + sent, data.size() - sent, 0);
        if (ret > 0) {
            sent += static_cast<size_t>(ret);
            if (sent == data.size()) return;
        } else {
            const int err = WSAGetLastError();
            if (!IsTransientSocketError(err)) throw std::runtime_error(strprintf("send(): %s", NetworkErrorString(err)));
        }
        const auto now = Now();
        if (now >= deadline) {
            throw std::runtime_error(strprintf("Send timeout (sent only %u of %u bytes before that)", sent, data.size()));
        }
        if (interrupt) {
            throw std::runtime_error(strprintf("Send interrupted (sent only %u of %u bytes before that)", sent, data.size()));
        }
        (void)Wait(NextWait(deadline, now), SEND);
    }
}

std::string Sock::RecvUntilTerminator(uint8_t terminator, std::chrono::milliseconds timeout, CThreadInterrupt& interrupt, size_t limit) const
{
    const auto deadline = Now() + timeout;
    std::string data;
    for (;;) {
        if (data.size() >= limit) {
            throw std::runtime_error(strprintf("Received too many bytes without a terminator (%u)", data.size()));
        }
        // Peek first and then read exactly up to the terminator, so that what comes
        // after it stays in the socket for the next reader.
        char buf[512];
        const ssize_t peek_ret = Recv(buf, std::min(sizeof(buf), limit - data.size()), MSG_PEEK);
        if (peek_ret == 0) throw std::runtime_error("Connection unexpectedly closed by peer");
        if (peek_ret < 0) {
            const int err = WSAGetLastError();
            if (!IsTransientSocketError(err)) throw std::runtime_error(strprintf("recv(): %s", NetworkErrorString(err)));
        } else {
            const size_t peeked = static_cast<size_t>(peek_ret);
            char* end = buf + peeked;
            char* term = std::find(buf, end, static_cast<char>(terminator));
            const bool found = term != end;
            const size_t to_read = found ? static_cast<size_t>(term - buf) + 1 : peeked;
            const ssize_t read_ret = Recv(buf, to_read, 0);
            if (read_ret < 0 || static_cast<size_t>(read_ret) != to_read) {
                throw std::runtime_error(strprintf("recv() returned %u bytes on attempt to read %u bytes but previous peek claimed %u bytes are available",
                                                   read_ret, to_read, peeked));
            }
            data.append(buf, found ? to_read - 1 : to_read);
            if (found) return data;
        }
        const auto now = Now();
        if (now >= deadline) {
            throw std::runtime_error(strprintf("Receive timeout (received %u bytes without terminator before that)", data.size()));
        }
        if (interrupt) {
            throw std::runtime_error(strprintf("Receive interrupted (received %u bytes without terminator before that)", data.size()));
        }
        (void)Wait(NextWait(deadline, now), RECV);
    }
}

bool Sock::IsConnected(std::string& errmsg) const
{
    if (m_socket == INVALID_SOCKET) {
        errmsg = "not connected";
        return false;
    }
    char c;
    switch (Recv(&c, sizeof(c), MSG_PEEK)) {
    case -1: {
        const int err = WSAGetLastError();
        if (IsTransientSocketError(err)) return true;
        errmsg = NetworkErrorString(err);
        return false;
    }
    case 0:
        errmsg = "closed";
        return false;
    default:
        return true;
    }
}

bool CloseSocket(SOCKET& s)
{
    if (s == INVALID_SOCKET) return false;
    const bool ok = closesocket(s) != SOCKET_ERROR;
    if (!ok) LogPrintf("Socket close failed: %d. Error: %s\n", s, NetworkErrorString(WSAGetLastError()));
    s = INVALID_SOCKET;
    return ok;
}
