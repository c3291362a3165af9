#ifndef ZELNO_HTTPSERVER_HEADER_BLOCK_H
#define ZELNO_HTTPSERVER_HEADER_BLOCK_H

// A look at the start of a request as the client sent it, before the library
// parses it: whether its header block is complete yet and what it says about
// credentials and the body. The server judges the credentials from this before
// it lets a large body in; a handler takes that verdict only for the very value
// the library parsed and checks any other itself, so a difference from the
// library's reading can only change how much the server buffers, never who gets
// in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace http {

struct HeaderBlock {
    /** The empty line that ends the headers has arrived. */
    bool complete{false};
    /** The first "Authorization" header's value, without surrounding blanks. */
    std::optional<std::string> authorization;
    /** The body length the headers announce: 0 without a body, nothing when it is
     *  unknown (chunked, or a Content-Length that is no number). */
    std::optional<uint64_t> body_length{0};
    /** The body comes in chunks: "Transfer-Encoding: chunked", as the library
     *  takes it, on a request whose method has a body (POST, PUT, PATCH). */
    bool chunked{false};
    /** The client waits for "100 Continue" before it sends the body: an HTTP/1.1
     *  request whose first "Expect" header says "100-continue". */
    bool expect_continue{false};
    /** The bytes of the request line and header block, the empty line included. */
    size_t length{0};
};

/** Reads the request line and header lines at the start of bytes. Lines end with
 *  a line feed, optionally after a carriage return; a line that starts with a
 *  blank continues the header before it; names are matched without regard to
 *  case and the first of equal names counts. */
HeaderBlock ParseHeaderBlock(std::string_view bytes);

} // namespace http

#endif // ZELNO_HTTPSERVER_HEADER_BLOCK_H
