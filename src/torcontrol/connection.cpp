// The control port's line protocol: connection, reply assembly, reply parsing.

#include <torcontrol.h>

#include <logging.h>
#include <util/strencodings.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/util.h>

#include <cstdlib>
#include <cstring>

// A reply of "250-A" and "250 OK" takes two calls: the first stores "A" and returns nothing, the
// second stores "OK" and returns code 250 with both lines. The part in between lives in m_message,
// so one assembler serves one stream of lines.
std::optional<TorControlReply> TorReplyAssembler::AddLine(const std::string& line)
{
    // The length check comes first because the code below reads characters 0 to 3 and takes
    // substr(4), which is an empty text for a line of exactly four characters.
    if (line.size() < 4) return std::nullopt;
    // Exactly three digits: no sign, no blanks ("-6 x" is no reply with code -6).
    if (!IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) {
        LogPrint(BCLog::TOR, "tor: Skipping a reply line without a three-digit status code\n");
        return std::nullopt;
    }
    // Every accepted line overwrites the code, so the last one decides. "650" gives 6 * 100 + 5 *
    // 10 + 0 = 650, which readcb treats as asynchronous.
    m_message.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    m_message.lines.push_back(line.substr(4));
    if (line[3] != ' ') return std::nullopt;
    TorControlReply done = std::move(m_message);
    // A moved-from vector has unspecified contents; this clear is what makes the next reply start
    // empty.
    m_message.Clear();
    return done;
}

TorControlConnection::TorControlConnection(struct event_base* base) : m_base(base) {}

TorControlConnection::~TorControlConnection()
{
    if (m_bufferevent) bufferevent_free(m_bufferevent);
}

void TorControlConnection::Drop()
{
    if (m_bufferevent) bufferevent_free(m_bufferevent);
    // The null pointer makes Command refuse, and lets readcb notice after a handler returns that
    // its bev is gone.
    m_bufferevent = nullptr;
    // A handler left behind would take the first reply of the next connection and shift every
    // later answer by one.
    m_reply_handlers.clear();
    m_message.Clear();
}

void TorControlConnection::readcb(struct bufferevent* bev, void* ctx)
{
    TorControlConnection* self = static_cast<TorControlConnection*>(ctx);
    struct evbuffer* input = bufferevent_get_input(bev);
    size_t n_read_out = 0;
    char* line;
    // One call may find several lines or just part of one. evbuffer_readln removes complete lines,
    // without their LF or CRLF, and leaves an unfinished tail in the buffer for the next call.
    while ((line = evbuffer_readln(input, &n_read_out, EVBUFFER_EOL_CRLF)) != nullptr) {
        const std::string s(line, n_read_out);
        free(line);
        std::optional<TorControlReply> reply = self->m_message.AddLine(s);
        if (!reply) continue;
        if (reply->code >= 600) {
            self->async_handler(*self, *reply);
        } else if (self->m_reply_handlers.empty()) {
            LogPrint(BCLog::TOR, "tor: Received unexpected sync reply %i\n", reply->code);
        } else {
            // Taken off the queue first: the handler may send, reconnect or
            // disconnect, which changes the queue.
            ReplyHandlerCB handler = std::move(self->m_reply_handlers.front());
            self->m_reply_handlers.pop_front();
            handler(*self, *reply);
            // A handler that dropped this connection freed bev with it.
            if (self->m_bufferevent != bev) return;
        }
    }
    // The loop has taken out the complete lines, so what remains is a single unfinished one.
    if (evbuffer_get_length(input) > MAX_LINE_LENGTH) {
        LogPrintf("tor: Disconnecting because MAX_LINE_LENGTH exceeded\n");
        self->Disconnect();
    }
}

void TorControlConnection::eventcb(struct bufferevent* bev, short what, void* ctx)
{
    TorControlConnection* self = static_cast<TorControlConnection*>(ctx);
    if (what & BEV_EVENT_CONNECTED) {
        LogPrint(BCLog::TOR, "tor: Successfully connected!\n");
        const ConnectionCB connected = self->m_connected; // it may reconnect
        connected(*self);
    } else if (what & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) {
        if (what & BEV_EVENT_ERROR) {
            LogPrint(BCLog::TOR, "tor: Error connecting to Tor control socket\n");
        } else {
            LogPrint(BCLog::TOR, "tor: End of stream\n");
        }
        // Dropping comes before the callback, so that the callback can call Connect at once
        // without its new connection being torn down here.
        self->Drop();
        // Connect assigns m_disconnected, so a call through the member itself could replace the
        // function while it runs.
        const ConnectionCB disconnected = self->m_disconnected;
        disconnected(*self);
    }
}

bool TorControlConnection::Connect(const std::string& tor_control_center, const ConnectionCB& connected,
                                   const ConnectionCB& disconnected)
{
    // The old connection goes first, even if the new address then turns out not to parse.
    Drop();
    struct sockaddr_storage connect_to_addr;
    // Goes in as the size of the storage and comes out as the size of the parsed IPv4 or IPv6
    // address.
    int connect_to_addrlen = sizeof(connect_to_addr);
    if (evutil_parse_sockaddr_port(tor_control_center.c_str(), reinterpret_cast<struct sockaddr*>(&connect_to_addr),
                                   &connect_to_addrlen) < 0) {
        LogPrintf("tor: Error parsing socket address %s\n", tor_control_center);
        return false;
    }
    // With -1 the socket is created later, by bufferevent_socket_connect. BEV_OPT_CLOSE_ON_FREE
    // makes bufferevent_free close it, which Drop and the destructor rely on.
    m_bufferevent = bufferevent_socket_new(m_base, -1, BEV_OPT_CLOSE_ON_FREE);
    if (!m_bufferevent) return false;
    bufferevent_setcb(m_bufferevent, TorControlConnection::readcb, nullptr, TorControlConnection::eventcb, this);
    bufferevent_enable(m_bufferevent, EV_READ | EV_WRITE);
    // Stored before the attempt starts, because eventcb reads them to report its outcome.
    m_connected = connected;
    m_disconnected = disconnected;
    if (bufferevent_socket_connect(m_bufferevent, reinterpret_cast<struct sockaddr*>(&connect_to_addr),
                                   connect_to_addrlen) < 0) {
        LogPrintf("tor: Error connecting to address %s\n", tor_control_center);
        return false;
    }
    return true;
}

void TorControlConnection::Disconnect()
{
    Drop();
}

bool TorControlConnection::Command(const std::string& cmd, const ReplyHandlerCB& reply_handler)
{
    if (!m_bufferevent) return false;
    struct evbuffer* buf = bufferevent_get_output(m_bufferevent);
    if (!buf) return false;
    // These calls just fill the output buffer, which the event loop sends later. Pushing one
    // handler per command at the back lets readcb match each synchronous reply with the handler at
    // the front.
    evbuffer_add(buf, cmd.data(), cmd.size());
    evbuffer_add(buf, "\r\n", 2);
    m_reply_handlers.push_back(reply_handler);
    return true;
}

std::pair<std::string, std::string> SplitTorReplyLine(const std::string& s)
{
    const size_t space = s.find(' ');
    // "AUTH METHODS=NULL X" splits into "AUTH" and "METHODS=NULL X"; later spaces stay in the
    // second part.
    if (space == std::string::npos) return {s, ""};
    return {s.substr(0, space), s.substr(space + 1)};
}

namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

/** Undoes the control protocol's C-style escapes of a quoted value. */
std::string UnescapeQuoted(const std::string& s)
{
    std::string out;
    for (size_t j = 0; j < s.size(); ++j) {
        // A backslash at the very end has nothing to escape and is kept.
        if (s[j] != '\\' || j + 1 >= s.size()) {
            out.push_back(s[j]);
            continue;
        }
        const char next = s[j + 1];
        if (next == 'n') {
            out.push_back('\n');
            ++j;
        } else if (next == 't') {
            out.push_back('\t');
            ++j;
        } else if (next == 'r') {
            out.push_back('\r');
            ++j;
        } else if (IsOctal(next)) {
            size_t digits;
            // "\101" takes three digits: 1 * 64 + 0 * 8 + 1 = 65, the letter A. "\400" would not
            // fit a byte, so two digits are taken: "\40" is 32, a space, and the last "0" stays an
            // ordinary character.
            if (j + 2 >= s.size() || !IsOctal(s[j + 2])) {
                digits = 1;
            } else if (j + 3 < s.size() && IsOctal(s[j + 3]) && next <= '3') {
                digits = 3;
            } else {
                digits = 2;
            }
            unsigned value = 0;
            for (size_t k = 0; k < digits; ++k) value = value * 8 + unsigned(s[j + 1 + k] - '0');
            out.push_back(static_cast<char>(value & 0xff));
            // Leaves j on the last digit; the loop's own ++j moves past it.
            j += digits;
        } else {
            out.push_back(next);
            ++j;
        }
    }
    return out;
}

} // namespace

std::map<std::string, std::string> ParseTorReplyMapping(const std::string& s)
{
    std::map<std::string, std::string> mapping;
    size_t ptr = 0;
    while (ptr < s.size()) {
        std::string key;
        while (ptr < s.size() && s[ptr] != '=' && s[ptr] != ' ') key.push_back(s[ptr++]);
        // A key that runs to the end of s also discards the pairs already read: "A=1 B" gives an
        // empty map, while "A=1 B C" stops at the space after B and keeps A.
        if (ptr == s.size()) return {};
        if (s[ptr] == ' ') break; // free-form arguments follow
        ++ptr;                    // "="
        std::string value;
        if (ptr < s.size() && s[ptr] == '"') {
            ++ptr;
            // True just after a backslash that is not itself escaped. So \" does not end the
            // value, while in \\" the second backslash is escaped and the quote does end it. The
            // backslashes stay in value for UnescapeQuoted to resolve.
            bool escape_next = false;
            while (ptr < s.size() && (escape_next || s[ptr] != '"')) {
                escape_next = s[ptr] == '\\' && !escape_next;
                value.push_back(s[ptr++]);
            }
            if (ptr == s.size()) return {};
            ++ptr; // closing quote
            value = UnescapeQuoted(value);
        } else {
            while (ptr < s.size() && s[ptr] != ' ') value.push_back(s[ptr++]);
        }
        if (ptr < s.size() && s[ptr] == ' ') ++ptr;
        mapping[key] = value;
    }
    return mapping;
}
