#ifndef ZELNO_TEST_FUZZ_HTTP_REQUEST_H
#define ZELNO_TEST_FUZZ_HTTP_REQUEST_H

// A request as the HTTP server hands it to a handler, made without a connection
// or a running server: method, target, headers and body as the caller chooses.
// After the handler the reply event runs here, and its status, headers and body
// are read back.

#include <httpserver.h>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/event_compat.h>
#include <event2/http.h>
#include <event2/http_struct.h>
#include <event2/keyvalq_struct.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fuzz_http {

struct Reply {
    int status{0};
    std::map<std::string, std::string> headers;
    std::string body;

    std::string Header(const std::string& name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

/** HTTPRequest queues its reply as an event on the server's base, which is null
 *  without a server; libevent then uses the base event_init makes, and Serve runs
 *  the events there. Once per process. */
inline event_base* ReplyBase()
{
    static event_base* const base = event_init();
    return base;
}

/** Runs handler(HTTPRequest*) on a request and returns what it replied (the
 *  request's own 500 when the handler sent nothing). With piece, the body is
 *  added piece bytes at a time, as the library appends a chunked body's chunks. */
template <typename Handler>
Reply Serve(evhttp_cmd_type method, const std::string& target,
            const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body, Handler&& handler,
            size_t piece = 0)
{
    event_base* const base = ReplyBase();
    evhttp_request* const raw = evhttp_request_new(nullptr, nullptr);
    assert(raw);
    raw->kind = EVHTTP_REQUEST;
    raw->type = method;
    raw->uri = strdup(target.c_str());
    for (const auto& [name, value] : headers) {
        // libevent refuses line breaks in a header, as its parser would.
        (void)evhttp_add_header(evhttp_request_get_input_headers(raw), name.c_str(), value.c_str());
    }
    for (size_t at = 0; at < body.size(); at += piece ? piece : body.size()) {
        // Each piece a segment of its own: an addition never joins the last one.
        evbuffer* const segment = evbuffer_new();
        evbuffer_add(segment, body.data() + at, std::min(body.size() - at, piece ? piece : body.size()));
        evbuffer_add_buffer(evhttp_request_get_input_buffer(raw), segment);
        evbuffer_free(segment);
    }
    // Without a connection libevent frees a request as soon as its reply goes
    // out; keep it until the reply is read back.
    raw->flags |= EVHTTP_REQ_DEFER_FREE;
    {
        HTTPRequest req(raw);
        handler(&req);
    }
    event_base_loop(base, EVLOOP_NONBLOCK);

    Reply reply;
    reply.status = raw->response_code;
    evbuffer* const out = evhttp_request_get_output_buffer(raw);
    const size_t size = evbuffer_get_length(out);
    if (size) reply.body.assign(reinterpret_cast<const char*>(evbuffer_pullup(out, size)), size);
    const evkeyvalq* const out_headers = evhttp_request_get_output_headers(raw);
    for (const evkeyval* h = out_headers->tqh_first; h; h = h->next.tqe_next) reply.headers.emplace(h->key, h->value);
    raw->flags &= ~(EVHTTP_REQ_DEFER_FREE | EVHTTP_REQ_NEEDS_FREE);
    evhttp_request_free(raw);
    return reply;
}

} // namespace fuzz_http

#endif // ZELNO_TEST_FUZZ_HTTP_REQUEST_H
