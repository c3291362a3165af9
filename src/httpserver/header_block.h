#ifndef ZELNO_HTTPSERVER_HEADER_BLOCK_H
#define ZELNO_HTTPSERVER_HEADER_BLOCK_H

// A look at the start of a request as the client sent it, before the library
// parses it: whether its header block is complete yet, whether its framing
// keeps to HTTP/1.1's grammar, and what it says about credentials and the body.
// The server judges the credentials from this before it lets a large body in; a
// handler takes that verdict only for the very value the library parsed and
// checks any other itself, so a difference from the library's reading can only
// change how much the server buffers, never who gets in. A block whose framing
// the library would read otherwise than the grammar says (a field name with a
// blank before its colon, a length with a sign, a transfer coding other than a
// lone chunked, a body on a method the library reads none for) is refused before
// the library reads it, so that no byte of a body runs as another request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace http {

/** The answers to framing the server does not take: 400, or 501 for a transfer
 *  coding it does not know. */
inline constexpr std::string_view BAD_FIELD_LINE = "Header field is not a name, a colon and a value";
inline constexpr std::string_view LEADING_CONTINUATION = "Continuation line before any header field";
inline constexpr std::string_view BAD_CONTENT_LENGTH = "Content-Length is not a decimal number";
inline constexpr std::string_view BAD_TRANSFER_ENCODING = "Transfer-Encoding does not end in one chunked";
inline constexpr std::string_view UNKNOWN_TRANSFER_CODING = "Transfer coding not implemented";
inline constexpr std::string_view LENGTH_BESIDE_ENCODING = "Content-Length beside Transfer-Encoding";
inline constexpr std::string_view ENCODING_FROM_HTTP10 = "Transfer-Encoding on an HTTP/1.0 request";
inline constexpr std::string_view BODY_WITHOUT_METHOD = "A body on a request whose method takes none";

struct FramingFault {
    int status; //!< 400, or 501
    std::string_view text;
    bool operator==(const FramingFault&) const = default;
};

/** HTTP's blanks. */
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
/** A character of a token: a field name, a transfer coding, a chunk extension's name. */
inline bool IsTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view{"!#$%&'*+-.^_`|~"}.find(c) != std::string_view::npos;
}

/** Whether line (without its line end) is a header field line: a token, a
 *  colon and a value, with no carriage return or NUL in it. */
bool IsFieldLine(std::string_view line);

struct HeaderBlock {
    /** The empty line that ends the headers has arrived. */
    bool complete{false};
    /** Of a complete block: what its framing breaks, the first fault found. */
    std::optional<FramingFault> fault;
    /** The first "Authorization" header's value, without surrounding blanks. */
    std::optional<std::string> authorization;
    /** The body length the headers announce: 0 without a body, nothing when it is
     *  unknown (chunked, or a Content-Length too long to count). */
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
 *  case and the first of equal names counts, but every Transfer-Encoding and
 *  Content-Length is looked at. */
HeaderBlock ParseHeaderBlock(std::string_view bytes);

} // namespace http

#endif // ZELNO_HTTPSERVER_HEADER_BLOCK_H
