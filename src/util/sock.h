#ifndef ZELNO_UTIL_SOCK_H
#define ZELNO_UTIL_SOCK_H

#include <compat/socket.h>
#include <threadinterrupt.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

/** The longest a composite operation below waits in one go, so that an interrupt
 *  is seen within about this time. */
static constexpr auto MAX_WAIT_FOR_IO = std::chrono::seconds{1};

/** Owns one stream socket handle and does all input and output on it. Every
 *  operation is virtual, and the composite ones (SendComplete, RecvUntilTerminator,
 *  IsConnected) reach the socket only through the primitive ones, so a subclass
 *  that overrides the primitives (a test double) is used by them too.
 *
 *  The primitives return what the system call returns and leave its error in
 *  errno (WSAGetLastError); they never throw or log. Every send passes
 *  MSG_NOSIGNAL, so writing to a closed connection fails with EPIPE instead of
 *  raising SIGPIPE. An object is used by one thread at a time. */
class Sock
{
public:
    /** Wait event bits. */
    using Event = uint8_t;
    static constexpr Event RECV = 0b01;
    static constexpr Event SEND = 0b10;

    /** An empty object, holding INVALID_SOCKET. */
    Sock();
    /** Takes ownership of s. */
    explicit Sock(SOCKET s);
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;
    /** Takes other's handle; other is left empty. */
    Sock(Sock&& other);
    /** Closes the handle held so far (through Reset), then takes other's. */
    virtual Sock& operator=(Sock&& other);
    /** Closes the handle (CloseSocket). */
    virtual ~Sock();

    /** The handle; the object keeps owning it. */
    [[nodiscard]] virtual SOCKET Get() const;
    /** The handle, whose ownership passes to the caller; the object is left empty. */
    [[nodiscard]] virtual SOCKET Release();
    /** Closes the handle and leaves the object empty; nothing when already empty. */
    virtual void Reset();

    /** send(2) with flags | MSG_NOSIGNAL: the count sent, or -1. */
    [[nodiscard]] virtual ssize_t Send(const void* data, size_t len, int flags) const;
    /** recv(2): the count received, 0 when the peer closed the stream, or -1. */
    [[nodiscard]] virtual ssize_t Recv(void* buf, size_t len, int flags) const;
    /** connect(2): 0 or -1. */
    [[nodiscard]] virtual int Connect(const sockaddr* addr, socklen_t addr_len) const;
    /** getsockopt(2): 0 or -1. */
    [[nodiscard]] virtual int GetSockOpt(int level, int opt_name, void* opt_val, socklen_t* opt_len) const;

    /** Waits up to timeout for the requested events (RECV, SEND). False only when
     *  the wait itself failed (occurred then untouched); otherwise true, with
     *  *occurred (when given) set to the events that happened, 0 on a timeout. An
     *  error or hang-up on the socket counts as each requested event, so the next
     *  call reports it. Works for any descriptor number. */
    [[nodiscard]] virtual bool Wait(std::chrono::milliseconds timeout, Event requested, Event* occurred = nullptr) const;

    /** Sends all of data, waiting for the socket as needed; throws
     *  std::runtime_error on a lasting socket error, once timeout has passed, or
     *  when interrupt is raised. What was sent before the failure stays sent. */
    virtual void SendComplete(const std::string& data, std::chrono::milliseconds timeout, CThreadInterrupt& interrupt) const;

    /** Reads up to the first terminator byte and returns what came before it,
     *  without it. Never consumes a byte past the terminator: what follows stays in
     *  the socket. Throws std::runtime_error (the bytes read so far are lost) on a
     *  lasting socket error, the peer closing, once limit bytes have come without a
     *  terminator, once timeout has passed, or when interrupt is raised. The
     *  timeout is tested before the interrupt. */
    [[nodiscard]] virtual std::string RecvUntilTerminator(uint8_t terminator, std::chrono::milliseconds timeout, CThreadInterrupt& interrupt, size_t limit) const;

    /** Whether the connection is still usable, peeking without consuming; on false
     *  errmsg says why ("not connected", "closed", or the socket error). */
    [[nodiscard]] virtual bool IsConnected(std::string& errmsg) const;

protected:
    SOCKET m_socket;
};

/** Closes a handle and sets it to INVALID_SOCKET, also when the close failed (then
 *  logged), so it is never closed twice. False for INVALID_SOCKET (nothing done)
 *  and for a failed close. */
bool CloseSocket(SOCKET& s);

#endif // ZELNO_UTIL_SOCK_H
