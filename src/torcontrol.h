// The node's client of a Tor daemon's control port: the line protocol connection,
// and the controller that authenticates, publishes the node's onion service and
// advertises its address. Everything runs on the "torcontrol" thread's libevent
// loop; the Start/Interrupt/Stop functions are the only entry points from other
// threads.

#ifndef ZELNO_TORCONTROL_H
#define ZELNO_TORCONTROL_H

#include <fs.h>
#include <netaddress.h>

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct event;
struct event_base;
struct bufferevent;

/** "-torcontrol" default. */
extern const std::string DEFAULT_TOR_CONTROL;
/** Whether to publish an onion service by default ("-listenonion"). */
constexpr bool DEFAULT_LISTEN_ONION = true;

/** One complete reply of the control port. */
struct TorControlReply {
    /** Status code of the last line: 250 success, 600 and above asynchronous events. */
    int code{0};
    /** Each line's text after its four-character prefix, in order of arrival. */
    std::vector<std::string> lines;

    void Clear()
    {
        code = 0;
        lines.clear();
    }
};

/** Groups reply lines into replies. A line shorter than four characters, or
 *  whose first three characters are not three digits, is malformed and skipped;
 *  a line whose fourth character is a space completes the reply under way, any
 *  other fourth character ("-", "+") continues it. */
class TorReplyAssembler
{
public:
    /** The completed reply when line ends one. */
    std::optional<TorControlReply> AddLine(const std::string& line);
    /** Forgets a reply under way. */
    void Clear() { m_message.Clear(); }

private:
    TorControlReply m_message;
};

/** The client end of one TCP connection to the control port. Commands are queued
 *  with their reply handlers and answered strictly in order; replies with code 600
 *  or above go to async_handler instead. Not thread-safe: every call and callback
 *  runs on the thread that dispatches the event base. */
class TorControlConnection
{
public:
    using ConnectionCB = std::function<void(TorControlConnection&)>;
    using ReplyHandlerCB = std::function<void(TorControlConnection&, const TorControlReply&)>;

    /** An incomplete line longer than this ends the connection. */
    static constexpr size_t MAX_LINE_LENGTH = 100000;

    /** Opens nothing; base must outlive the connection. */
    explicit TorControlConnection(struct event_base* base);
    /** Closes the socket; pending handlers are dropped uncalled. */
    ~TorControlConnection();
    TorControlConnection(const TorControlConnection&) = delete;
    TorControlConnection& operator=(const TorControlConnection&) = delete;

    /** Starts connecting to "ip:port" ("[ipv6]:port"), dropping any earlier
     *  connection with its pending handlers and partial reply. True when the
     *  attempt is under way: its outcome then arrives through exactly one of the
     *  callbacks. False (logged) when no attempt was started. */
    bool Connect(const std::string& tor_control_center, const ConnectionCB& connected, const ConnectionCB& disconnected);

    /** Closes the connection without running a callback. */
    void Disconnect();

    /** Queues cmd plus "\r\n" and its handler; false, with nothing queued, when
     *  there is no connection. */
    bool Command(const std::string& cmd, const ReplyHandlerCB& reply_handler);

    /** Asynchronous event replies (code 600 and above). */
    boost::signals2::signal<void(TorControlConnection&, const TorControlReply&)> async_handler;

private:
    static void readcb(struct bufferevent* bev, void* ctx);
    static void eventcb(struct bufferevent* bev, short what, void* ctx);
    /** Frees the buffered event and forgets every pending handler and the reply
     *  under way, so a later connection starts clean. */
    void Drop();

    ConnectionCB m_connected;
    ConnectionCB m_disconnected;
    struct event_base* m_base;
    struct bufferevent* m_bufferevent{nullptr};
    TorReplyAssembler m_message;
    std::deque<ReplyHandlerCB> m_reply_handlers;
};

/** The text before the first space, and the text after it (empty without a space). */
std::pair<std::string, std::string> SplitTorReplyLine(const std::string& s);

/** The KEY=VALUE pairs at the start of s, quoted values unescaped, up to the first
 *  word without "="; an empty map when s is malformed. A later key wins. */
std::map<std::string, std::string> ParseTorReplyMapping(const std::string& s);

/** Runs the control protocol against one daemon: PROTOCOLINFO, authentication
 *  (NULL, HASHEDPASSWORD or SAFECOOKIE), then ADD_ONION for target, keeping the
 *  service key in "onion_v3_private_key" (owner-only) so the onion address stays
 *  the same. The onion address is advertised while the service stands and
 *  withdrawn on disconnection, after which it reconnects with a growing delay.
 *  Lives on the event base's thread; reads "-torpassword" and "-onion". */
class TorController
{
public:
    TorController(struct event_base* base, const std::string& tor_control_center, const CService& target);
    ~TorController();
    TorController(const TorController&) = delete;
    TorController& operator=(const TorController&) = delete;

    /** "onion_v3_private_key" in the network's data directory. */
    fs::path GetPrivateKeyFile();

    /** The delay before the next reconnection attempt, in seconds. */
    float ReconnectTimeout() const { return m_reconnect_timeout; }

private:
    void protocolinfo_cb(TorControlConnection& conn, const TorControlReply& reply);
    void authchallenge_cb(TorControlConnection& conn, const TorControlReply& reply);
    void auth_cb(TorControlConnection& conn, const TorControlReply& reply);
    void add_onion_cb(TorControlConnection& conn, const TorControlReply& reply);
    void connected_cb(TorControlConnection& conn);
    void disconnected_cb(TorControlConnection& conn);
    void Reconnect();
    static void reconnect_cb(int fd, short what, void* arg);

    struct event_base* m_base;
    const std::string m_tor_control_center;
    TorControlConnection m_conn;
    std::string m_private_key;
    std::string m_service_id;
    struct event* m_reconnect_ev{nullptr};
    float m_reconnect_timeout{1.0};
    CService m_service;
    const CService m_target;
    std::vector<uint8_t> m_cookie;
    std::vector<uint8_t> m_client_nonce;
};

/** Starts the "torcontrol" thread with a controller for target; logs and starts
 *  nothing when no event base can be made. Must not be running already. */
void StartTorControl(CService onion_service_target);
/** Asks the thread's loop to stop; returns at once. */
void InterruptTorControl();
/** Joins the thread and frees the event base; after InterruptTorControl. */
void StopTorControl();

/** 127.0.0.1 with the chain's onion service target port. */
CService DefaultOnionServiceTarget();

#endif // ZELNO_TORCONTROL_H
