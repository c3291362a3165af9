#ifndef ZELNO_HTTPSERVER_CONNECTIONS_CONN_H
#define ZELNO_HTTPSERVER_CONNECTIONS_CONN_H

// What the parts of the connection guard share, for them alone: one
// connection's record and the helpers its parts answer and time it with.
//
// A connection's request goes through these phases (Conn::Phase); the parts
// that move it say what closes a connection in each:
//   HEADERS ---- header block judged (framing.cpp) ---> ABSENT | OPEN |
//                INVALID_SMALL | PENALIZED, or closed with 400/501 or 503
//   ABSENT, OPEN, INVALID_SMALL ---- request complete ---> DISPATCHED, or
//                PAUSED while its verdict or a slot is waited for (verdicts.cpp,
//                room.cpp)
//   PENALIZED ---- its turn (verdicts.cpp) ---> CLOSING, answered 401
//   PAUSED ---- its turn or a slot ---> handed on: DISPATCHED
//   DISPATCHED ---- reply sent (connections.cpp) ---> HEADERS of the next request
//   any ---- answered by the guard and shut (room.cpp) ---> CLOSING ---- the
//                client's end or its time ---> closed
// Everything runs on the event thread.

#include <httpserver/connections.h>

#include <httpserver/header_block.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct evbuffer_cb_entry;
struct timeval;

namespace http {


// A header block is at most the library's limit for the request line plus its
// limit for the headers; past that the library refuses the request itself.
inline constexpr size_t MAX_HEAD_SHADOW = 2 * MAX_HEADERS_SIZE + 1024;
inline constexpr auto ACCEPT_BACKOFF = std::chrono::milliseconds{500};
inline constexpr auto EVICTION_GRACE = std::chrono::milliseconds{500};
// Connections accepted over the sockets before they are set up.
inline constexpr size_t OVERFLOW_BATCH = 2;
// How long a user who may call, over the limit with none to close, waits for a
// connection whose answer is on its way to end rather than being answered 503.
inline constexpr auto ROOM_WAIT = std::chrono::seconds{1};
// A request comes in a read or two; past this many a newcomer that still sends
// its first one (a large body, or a trickle) waits its turn as the others do.
inline constexpr int NEWCOMER_READS = 4;
// The library's default, the middle priority.
inline constexpr int SETTLED_PRIORITY = http::EVENT_PRIORITIES / 2;

/** What a connection's latest credentials are worth when room must be made. */
enum class Standing {
    STRANGER,        //!< none yet, none, or wrong ones
    ALLOWED_NOTHING, //!< a user who may call no method
    USER,            //!< a user who may call
};

struct ConnectionGuard::Conn {
    enum class Phase {
        HEADERS,       //!< the header block of a request is arriving
        ABSENT,        //!< no credentials: a small body, counted against the cap
        OPEN,          //!< valid credentials: the body may be large
        INVALID_SMALL, //!< wrong credentials, small body: complete, it waits out the pause
        PENALIZED,     //!< wrong credentials, large body: not read until the penalty is paid
        PAUSED,        //!< complete, with wrong credentials: held until the penalty is paid
        CLOSING,       //!< answered and shut for writing: what still comes is dropped until it ends
        DISPATCHED,    //!< complete, with its handler or being answered
    };

    ConnectionGuard* guard;
    uint64_t id;
    evhttp_connection* evcon;
    bufferevent* bev;
    evbuffer_cb_entry* input_cb{nullptr};
    event* deadline{nullptr};
    event* watch{nullptr}; //!< for its client's end while it waits for its verdict
    bool waiting{false};   //!< in the verdicts' queue
    bool failed{false};    //!< a wrong password came over it
    bool failed_earlier{false}; //!< over a request before the current one, whose answer its client had
    bool hold_verdict{false}; //!< its valid credentials wait their turn, as a wrong password does
    std::chrono::steady_clock::time_point judged_at;
    bool room_checked{false}; //!< the current request looked for room over the limit
    std::chrono::steady_clock::time_point room_until;
    evhttp_request* paused_request{nullptr}; //!< held for its pause until handed on, or freed in Closed
    bool paid{false};                        //!< the current request waited out its pause
    Phase phase{Phase::HEADERS};
    std::chrono::steady_clock::time_point request_start;
    /** The handshake, when nothing had come over it by its set-up (QuietSince). */
    std::optional<std::chrono::steady_clock::time_point> quiet_since;
    std::string head;  //!< the current request's first bytes until its header block is complete
    size_t held{0};    //!< bytes counted against the cap
    bool authenticated{false}; //!< valid credentials came over it once
    Standing standing{Standing::STRANGER};
    bool doomed{false};
    bool evict_soon{false}; //!< doomed to the answer over the limit, not to the cap
    bool spare{false}; //!< came in over a spare slot: its request is answered 503
    bool detached{false};    //!< the library reads nothing of it: the guard answers
    /** What a connection the library no longer reads is doomed to answer: a
     *  401, or soon_reply. */
    enum class Soon { NOTHING, UNAUTHORIZED, REPLY };
    Soon answer_soon{Soon::NOTHING};
    std::string soon_reply;
    uint64_t request_bytes{0};       //!< of the current request, seen so far
    std::optional<ChunkScan> chunks; //!< of the current request's chunked body
    bool newcomer{false}; //!< its first request goes ahead of the other connections
    int newcomer_reads{0};
    std::optional<HTTPCredentialVerdict> verdict; //!< on the current request's credentials
    std::optional<AcceptedCredentials> accepted;  //!< what the latest valid ones were
};

struct ConnectionGuard::Listener {
    evconnlistener* listener;
    event* backoff;
};

/** The server's guard, for the library callbacks whose argument is taken. */
extern ConnectionGuard* g_guard;
/** " (N more not logged)", or nothing for none. */
std::string Suppressed(uint64_t n);
/** The client's address and port as text, for the log. */
std::string PeerOf(evhttp_connection* evcon);
/** Where fd's client is, as a key: an IPv4 address, or the first 64 bits of an
 *  IPv6 one (a network hands out as many as it likes below them). */
std::string SourceOf(int fd);
timeval ToTimeval(std::chrono::milliseconds d);
/** When the system finished the handshake of fd, a connection accepted a
 *  moment ago, if nothing has come over it yet; nullopt if something has, or
 *  the system does not tell. */
std::optional<std::chrono::steady_clock::time_point> QuietSince(int fd, std::chrono::steady_clock::time_point now);
/** The bytes the library writes for a reply with this status, body and optional
 *  challenge to an HTTP/1.1 request when the server adds "Connection: close":
 *  for an answer the guard gives where no request of the library's can carry it. */
std::string ClosingReply(int status, const char* reason, const std::string& challenge, std::string_view body);
/** Drops what the client sent so far and takes the library's read callback off
 *  bev, keeping its write and event callbacks: the library then reads nothing
 *  more of it, as while it writes a reply, and the client's end of file, an
 *  error or a timeout still reach it. */
void TakeReadingAway(bufferevent* bev);

} // namespace http

#endif // ZELNO_HTTPSERVER_CONNECTIONS_CONN_H
