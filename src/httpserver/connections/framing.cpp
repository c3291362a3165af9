// A request as it arrives, ahead of the library: its header block judged as it
// completes, for its framing first (a fault is answered 400, or 501, and never
// read by the library, so that no byte of a body runs as another request), then
// for its credentials; its chunked body followed (ChunkScan), and the byte
// after an extension's size blanked for the library. A request without valid
// credentials that waits for "100 Continue" is never told to go on.
//
// What closes a connection here, in each phase:
//   HEADERS   a framing fault, a chunk the grammar refuses (400 or 501, then
//             CLOSING); without credentials over the limit, or allowed
//             nothing with no slot to take (503 on the next pass, room.cpp);
//             waiting for "100 Continue" without credentials (401, CLOSING);
//   ABSENT, OPEN   a chunk the grammar refuses (400, CLOSING);
//   CLOSING   nothing: what still comes is dropped.

#include <httpserver/connections.h>

#include <httpserver/connections/conn.h>
#include <logging.h>
#include <netbase.h>
#include <util/time.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>
#include <event2/util.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace http {

void ConnectionGuard::OnInput(evbuffer*, const evbuffer_cb_info* info, void* arg)
{
    if (info->n_added == 0) return;
    auto* c = static_cast<Conn*>(arg);
    c->guard->Input(*c, info->n_added);
}

void ConnectionGuard::Input(Conn& c, size_t added)
{
    if (c.detached) {
        // Before the library's read callback, which finds nothing then.
        Detach(c);
        return;
    }
    if (c.doomed) return;
    if (c.newcomer && ++c.newcomer_reads > NEWCOMER_READS) Settle(c);
    switch (c.phase) {
    case Conn::Phase::PENALIZED:
        bufferevent_disable(c.bev, EV_READ);
        return;
    case Conn::Phase::CLOSING: {
        // Dropped before the library reads it, which never completes the request.
        evbuffer* input = bufferevent_get_input(c.bev);
        evbuffer_drain(input, evbuffer_get_length(input));
        return;
    }
    case Conn::Phase::OPEN:
        ScanChunks(c, added);
        return;
    case Conn::Phase::INVALID_SMALL:
    case Conn::Phase::DISPATCHED:
    case Conn::Phase::PAUSED:
        return;
    case Conn::Phase::ABSENT:
        Hold(c, added);
        ScanChunks(c, added);
        break;
    case Conn::Phase::HEADERS: {
        Hold(c, added);
        c.request_bytes += added;
        // The new bytes sit at the end of the input; the library has not parsed them yet.
        const size_t take = std::min(added, MAX_HEAD_SHADOW - c.head.size());
        if (take > 0) {
            evbuffer* input = bufferevent_get_input(c.bev);
            evbuffer_ptr pos;
            evbuffer_ptr_set(input, &pos, evbuffer_get_length(input) - added, EVBUFFER_PTR_SET);
            // A whole header block in one piece, as a request usually comes, is
            // judged where it lies, without a copy.
            evbuffer_iovec extent;
            if (c.head.empty() && take == added && evbuffer_peek(input, static_cast<ev_ssize_t>(added), &pos, &extent, 1) == 1 &&
                extent.iov_len == added && Judge(c, {static_cast<const char*>(extent.iov_base), added})) {
                break;
            }
            const size_t old = c.head.size();
            c.head.resize(old + take);
            const ev_ssize_t got = evbuffer_copyout_from(input, &pos, c.head.data() + old, take);
            c.head.resize(old + static_cast<size_t>(std::max<ev_ssize_t>(got, 0)));
            Judge(c, c.head);
        }
        break;
    }
    }
    if ((c.phase == Conn::Phase::HEADERS || c.phase == Conn::Phase::ABSENT) && m_held_total > m_limits.preauth_buffer) {
        Doom(c);
    }
}

bool ConnectionGuard::Judge(Conn& c, std::string_view head)
{
    const HeaderBlock block = ParseHeaderBlock(head);
    if (!block.complete) return false;
    c.head.clear();
    c.head.shrink_to_fit();
    // Before the credentials, so that the refusal tells nothing of them.
    if (block.fault) {
        RefuseFraming(c, *block.fault);
        return true;
    }
    const bool small_body = block.body_length && *block.body_length <= MAX_PREAUTH_BODY_SIZE;
    bool remembered = false;
    const HTTPCredentials credentials = JudgeCredentials(block.authorization, c.verdict, c.accepted, &remembered);
    const bool unguessable = c.verdict && c.verdict->unguessable;
    // The cookie's verdict tells a guesser nothing: a right one goes on.
    const bool proven_cookie = unguessable && c.verdict->valid;
    if (c.spare && credentials != HTTPCredentials::ABSENT && !proven_cookie &&
        m_budget.Waiting(TurnOf(c)) >= m_crowded_turn && (Live() > m_sockets || ClientsQueued())) {
        // Over the sockets, a newcomer of a turn with this many verdicts waiting
        // is answered 503 at once, right or wrong, and never read by the library:
        // the system's queue drains, and other turns get in.
        Detach(c);
        c.answer_soon = Conn::Soon::REPLY;
        c.soon_reply = ClosingReply(HTTP_SERVICE_UNAVAILABLE, "Service Unavailable", "", TOO_MANY_CONNECTIONS);
        Doom(c);
        return true;
    }
    // The body bytes that came with the header block are the input's last.
    const auto scan_chunks = [&](uint64_t max_body) {
        if (!block.chunked) return;
        c.chunks.emplace(max_body);
        ScanChunks(c, static_cast<size_t>(c.request_bytes - std::min<uint64_t>(c.request_bytes, block.length)));
    };
    switch (credentials) {
    case HTTPCredentials::VALID:
    case HTTPCredentials::VALID_ALLOWED_NOTHING: {
        const bool allowed_nothing = credentials == HTTPCredentials::VALID_ALLOWED_NOTHING;
        // Nothing it could call is worth a large body.
        const size_t max_body = allowed_nothing ? MAX_PREAUTH_BODY_SIZE : MAX_BODY_SIZE;
        if (!remembered && !unguessable && Suspicious()) {
            // Until its turn it stands as a wrong password does: nothing done
            // for it or to it tells right from wrong sooner.
            c.hold_verdict = true;
            c.judged_at = std::chrono::steady_clock::now();
            c.standing = Standing::STRANGER;
            Release(c);
            c.phase = Conn::Phase::OPEN;
            evhttp_connection_set_max_body_size(c.evcon, static_cast<ev_ssize_t>(max_body));
            scan_chunks(max_body);
            return true;
        }
        c.standing = allowed_nothing ? Standing::ALLOWED_NOTHING : Standing::USER;
        if (c.spare && !TakeSlotOfAnother(c, allowed_nothing) && allowed_nothing) {
            // Nothing it could call is kept waiting for its body.
            EvictSoon(c);
            return true;
        }
        Release(c);
        c.phase = Conn::Phase::OPEN;
        c.authenticated = true;
        evhttp_connection_set_max_body_size(c.evcon, static_cast<ev_ssize_t>(max_body));
        scan_chunks(max_body);
        return true;
    }
    case HTTPCredentials::ABSENT:
        c.standing = Standing::STRANGER;
        if (c.spare) {
            // Over the limit without credentials: answered now, not after its body.
            EvictSoon(c);
            return true;
        }
        // Answered without a pause whatever its size: a large body is refused at once.
        c.phase = Conn::Phase::ABSENT;
        if (block.expect_continue) {
            // Its 401 rather than "100 Continue" and an upload in vain.
            Detach(c);
            c.answer_soon = Conn::Soon::UNAUTHORIZED;
            Doom(c);
            return true;
        }
        scan_chunks(MAX_PREAUTH_BODY_SIZE);
        return true;
    case HTTPCredentials::INVALID:
        c.standing = Standing::STRANGER;
        // From now on a right password's answer waits too.
        if (!unguessable) m_suspect_until = std::chrono::steady_clock::now() + SUSPICION;
        if (c.spare && RegularRoom()) {
            // A quick 503 here, where valid credentials might have been let in,
            // would tell a guesser at no cost that the password is wrong: the
            // request is answered as on any other slot, after the pause.
            c.spare = false;
            --m_spare_used;
        }
        Release(c);
        // Waiting for "100 Continue", it is answered after the pause, unread.
        if (block.expect_continue) Detach(c);
        if (c.spare) {
            // No slot for it: after the pause its 503, not before, and its body
            // is not waited for.
            evhttp_connection_set_max_body_size(c.evcon, static_cast<ev_ssize_t>(MAX_BODY_SIZE));
            Penalize(c);
            return true;
        }
        if (small_body && !c.detached) {
            // The complete request pays the wrong password's price (HoldForPenalty).
            c.phase = Conn::Phase::INVALID_SMALL;
            return true;
        }
        // Refusing the body at once would tell a guesser at no cost that the
        // password is wrong: the body stays unread while the pause lasts.
        evhttp_connection_set_max_body_size(c.evcon, static_cast<ev_ssize_t>(MAX_BODY_SIZE));
        Penalize(c);
        return true;
    }
    return true;
}

void ConnectionGuard::ScanChunks(Conn& c, size_t n)
{
    if (!c.chunks || c.chunks->Done()) return;
    evbuffer* input = bufferevent_get_input(c.bev);
    const size_t length = evbuffer_get_length(input);
    n = std::min(n, length);
    if (n == 0) return;
    evbuffer_ptr pos;
    evbuffer_ptr_set(input, &pos, length - n, EVBUFFER_PTR_SET);
    // The scan's count of the body where these bytes start, at length - n.
    const uint64_t fed_before = c.chunks->Fed();
    const uint64_t first = length - n;
    const int count = evbuffer_peek(input, static_cast<ev_ssize_t>(n), &pos, nullptr, 0);
    std::vector<evbuffer_iovec> extents(static_cast<size_t>(std::max(count, 0)));
    evbuffer_peek(input, static_cast<ev_ssize_t>(n), &pos, extents.data(), count);
    for (const evbuffer_iovec& extent : extents) {
        const size_t take = std::min(extent.iov_len, n);
        c.chunks->Feed({static_cast<const char*>(extent.iov_base), take});
        n -= take;
    }
    // Before the library reads the line, which is still whole in the input: the
    // library takes no line before its end came.
    bool blanked = true;
    for (const uint64_t at : c.chunks->TakeBlanks()) {
        evbuffer_iovec byte{};
        if (at + first < fed_before ||
            evbuffer_ptr_set(input, &pos, static_cast<size_t>(at + first - fed_before), EVBUFFER_PTR_SET) != 0 ||
            evbuffer_peek(input, 1, &pos, &byte, 1) < 1 || byte.iov_len < 1) {
            blanked = false;
            continue;
        }
        *static_cast<char*>(byte.iov_base) = ' ';
    }
    if (!c.chunks->Bad() && blanked) return;
    // Before the library reads the line, which it would read otherwise.
    RefuseFraming(c, FramingFault{HTTP_BAD_REQUEST, c.chunks->Bad() ? c.chunks->Fault() : BAD_CHUNK_EXTENSION});
}

void ConnectionGuard::RefuseFraming(Conn& c, const FramingFault& fault)
{
    LogPrint(BCLog::HTTP, "HTTP request from %s rejected: %s\n", PeerOf(c.evcon), fault.text);
    c.chunks.reset();
    Detach(c);
    c.answer_soon = Conn::Soon::REPLY;
    c.soon_reply = ClosingReply(fault.status, fault.status == HTTP_BAD_REQUEST ? "Bad Request" : "Not Implemented", "",
                                fault.text);
    Doom(c);
}

void ConnectionGuard::Detach(Conn& c)
{
    c.detached = true;
    // The library sets its callbacks again when it starts the request after a
    // pipelined one; the next input takes them away again.
    TakeReadingAway(c.bev);
    bufferevent_disable(c.bev, EV_READ);
}

void ConnectionGuard::AnswerAndClose(Conn& c, const std::string& reply)
{
    if (!SendNow(c, reply) || !Linger(c, c.request_start + m_limits.request_timeout)) Close(c, nullptr);
}

} // namespace http
