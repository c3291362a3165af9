/*
 * Feeds raw request bytes to ParseHeaderBlock and checks the fields of the HeaderBlock it returns,
 * with no socket or server involved. Each test is a table of rows run through one loop, and the
 * bytes are streamed into every check so that a failure shows its row. The first two tables expect
 * no fault from complete input; the third pairs header lines with the FramingFault they must give,
 * or none.
 */
#include <httpserver/header_block.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using http::HeaderBlock;
using http::ParseHeaderBlock;

TEST(HttpHeaderBlock, CompletenessCredentialsAndBodyLength)
{
    struct Case {
        std::string bytes;
        bool complete;
        // The whole value, scheme included. "Basic\r\n  abc" must come out as "Basic abc": the
        // line break and both blanks give way to one space.
        std::optional<std::string> authorization;
        // Zero when no body is announced, empty when the headers give no usable size: chunked, or
        // a number past 64 bits such as 99999999999999999999, which is still no fault.
        std::optional<uint64_t> body_length;
    };
    const std::optional<uint64_t> unknown;
    for (const Case& c : std::vector<Case>{
             {"", false, std::nullopt, 0},
             {"POST / HTTP/1.1\r\n", false, std::nullopt, 0},
             {"POST / HTTP/1.1\r\nAuthorization: Basic abc\r\n", false, "Basic abc", 0},
             {"POST / HTTP/1.1\r\n\r\n", true, std::nullopt, 0},
             {"POST / HTTP/1.1\n\n", true, std::nullopt, 0},
             // Names without regard to case, values without surrounding blanks, the first one counts.
             {"POST / HTTP/1.1\r\naUtHoRiZaTiOn: \t Basic abc \r\nAuthorization: Basic other\r\n\r\n", true, "Basic abc", 0},
             // Any ASCII white space ends a value.
             {"POST / HTTP/1.1\r\nAUTHORIZATION: Basic abc \v\f\r\n\r\n", true, "Basic abc", 0},
             // A continuation line joins the header before it.
             {"POST / HTTP/1.1\r\nAuthorization: Basic\r\n  abc\r\n\r\n", true, "Basic abc", 0},
             {"POST / HTTP/1.1\r\nContent-Length:\r\n\t12\r\n\r\n", true, std::nullopt, 12},
             {"POST / HTTP/1.1\r\nContent-Length: 33554432\r\n\r\n", true, std::nullopt, 33554432},
             {"POST / HTTP/1.1\r\ncontent-length: 12\r\nContent-Length: 99\r\n\r\nbody", true, std::nullopt, 12},
             {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", true, std::nullopt, unknown},
             {"POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n", true, std::nullopt, unknown},
             // The request line is no header.
             {"Authorization: x\r\n\r\n", true, std::nullopt, 0},
         }) {
        const HeaderBlock block = ParseHeaderBlock(c.bytes);
        EXPECT_EQ(block.complete, c.complete) << c.bytes;
        // An incomplete block is held to its flag alone; the other columns of such a row are not
        // compared.
        if (!c.complete) continue;
        EXPECT_FALSE(block.fault) << c.bytes;
        EXPECT_EQ(block.authorization, c.authorization) << c.bytes;
        EXPECT_EQ(block.body_length, c.body_length) << c.bytes;
    }
}

TEST(HttpHeaderBlock, ChunkedBodiesTheWaitForContinueAndTheLength)
{
    struct Case {
        std::string bytes;
        bool chunked;
        // The first Expect line decides, so 200-ok before 100-continue gives false. The request
        // line counts too: HTTP/2.0 qualifies, HTTP/1.0 and HTTPS/1.1 do not.
        bool expect_continue;
        // Bytes up to and including the empty line. In the first row 15 bytes of request line and
        // two CRLFs make 19; the 4 of "body" stay out.
        size_t length;
    };
    for (const Case& c : std::vector<Case>{
             {"POST / HTTP/1.1\r\n\r\nbody", false, false, 19},
             {"POST / HTTP/1.1\nTransfer-Encoding:  CHUNKED \n\n1\r\nx", true, false, 46},
             {"POST / HTTP/1.1\r\nTransfer-Encoding: ,chunked,\r\n\r\n", true, false, 49},
             {"POST / HTTP/1.1\r\nexpect: 100-Continue\r\n\r\n", false, true, 41},
             {"POST / HTTP/2.0\r\nExpect: 100-continue\r\n\r\n", false, true, 41},
             // Not from an HTTP/1.0 client, nor another expectation, nor a later header.
             {"POST / HTTP/1.0\r\nExpect: 100-continue\r\n\r\n", false, false, 41},
             {"POST / HTTP/1.1\r\nExpect: 200-ok\r\nExpect: 100-continue\r\n\r\n", false, false, 57},
             {"POST / HTTPS/1.1\r\nExpect: 100-continue\r\n\r\n", false, false, 42},
         }) {
        const HeaderBlock block = ParseHeaderBlock(c.bytes);
        ASSERT_TRUE(block.complete) << c.bytes;
        EXPECT_FALSE(block.fault) << c.bytes;
        EXPECT_EQ(block.chunked, c.chunked) << c.bytes;
        EXPECT_EQ(block.expect_continue, c.expect_continue) << c.bytes;
        EXPECT_EQ(block.length, c.length) << c.bytes;
    }
}

TEST(HttpHeaderBlock, FramingTheLibraryWouldReadOtherwiseIsAFault)
{
    struct Case {
        // Each line brings its own ending, as the empty line is appended directly. The row with a
        // NUL passes its length, 9, because a plain literal would be cut at the NUL.
        std::string headers; //!< after "POST / HTTP/1.1\r\n", before the empty line
        std::optional<http::FramingFault> fault;
        // Rows that name another line test rules tied to version or method: chunked is refused
        // from HTTP/1.0, and GET may announce a length of 0 but not 5.
        std::string request_line{"POST / HTTP/1.1"};
    };
    // Covers a blank or tab before the colon, an empty name, a missing colon, a name holding a
    // slash or the byte 0xc1, and a lone CR or NUL in the value.
    const http::FramingFault field{400, http::BAD_FIELD_LINE};
    // A later Content-Length is checked even though the first supplies the value: 5 followed by 5x
    // is a fault. Folded lines are joined first, so 5 continued by 5 is no number.
    const http::FramingFault length{400, http::BAD_CONTENT_LENGTH};
    // Several Transfer-Encoding lines count as one list. This fault is for a list where chunked is
    // missing, repeated or not last.
    const http::FramingFault encoding{400, http::BAD_TRANSFER_ENCODING};
    // For a list that does end in a single chunked but has another coding before it, as in "gzip,
    // chunked", on one line or two.
    const http::FramingFault unknown{501, http::UNKNOWN_TRANSFER_CODING};
    for (const Case& c : std::vector<Case>{
             {"Content-Length: 5\r\n", std::nullopt},
             {"Content-Length:5\r\nContent-Length: 5 \r\n", std::nullopt},
             {"Content-Length : 5\r\n", field},
             {"Content-Length\t: 5\r\n", field},
             {" Content-Length: 5\r\n", http::FramingFault{400, http::LEADING_CONTINUATION}},
             // A continuation is part of the header before it, as the library reads it.
             {"X-A: 1\r\n\tContent-Length: 5\r\n", std::nullopt},
             {"Content-Length:\r\n 5\r\n", std::nullopt},
             {"Content-Length: 5\r\n 5\r\n", length},
             {"Transfer-Encoding: chunked\r\n , gzip\r\n", encoding},
             {"X-A: 1\rContent-Length: 5\r\n", field},
             {std::string{"X-A: 1\0\r\n", 9}, field},
             {": 5\r\n", field},
             {"Content-Length 5\r\n", field},
             {"Content/Length: 5\r\n", field},
             {"Authoriz\xc1tion: Basic abc\r\n", field},
             {"Content-Length: +5\r\n", length},
             {"Content-Length: -5\r\n", length},
             {"Content-Length: 0x5\r\n", length},
             {"Content-Length: 5, 5\r\n", length},
             {"Content-Length: \r\n", length},
             {"Content-Length: 5\r\nContent-Length: 5x\r\n", length},
             {"Transfer-Encoding: chunked\r\n", std::nullopt},
             {"Transfer-Encoding : chunked\r\n", field},
             {"Transfer-Encoding: gzip, chunked\r\n", unknown},
             {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", unknown},
             {"Transfer-Encoding: chunked, gzip\r\n", encoding},
             {"Transfer-Encoding: gzip\r\n", encoding},
             {"Transfer-Encoding: identity\r\n", encoding},
             {"Transfer-Encoding:\r\n", encoding},
             {"Transfer-Encoding: chunked, chunked\r\n", encoding},
             {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", encoding},
             {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", http::FramingFault{400, http::LENGTH_BESIDE_ENCODING}},
             {"Transfer-Encoding: chunked\r\n", http::FramingFault{400, http::ENCODING_FROM_HTTP10}, "POST / HTTP/1.0"},
             {"Content-Length: 0\r\n", std::nullopt, "GET / HTTP/1.1"},
             {"Content-Length: 5\r\n", http::FramingFault{400, http::BODY_WITHOUT_METHOD}, "GET / HTTP/1.1"},
             {"Transfer-Encoding: chunked\r\n", http::FramingFault{400, http::BODY_WITHOUT_METHOD}, "DELETE / HTTP/1.1"},
         }) {
        const std::string bytes = c.request_line + "\r\n" + c.headers + "\r\n";
        const HeaderBlock block = ParseHeaderBlock(bytes);
        // Completeness depends on the empty line alone, so a block with a fault must still be
        // complete.
        ASSERT_TRUE(block.complete) << bytes;
        EXPECT_EQ(block.fault, c.fault) << bytes;
        // A fault of a field line after the framing's headers is a fault all the same.
        EXPECT_TRUE(ParseHeaderBlock(c.request_line + "\r\n" + c.headers + "Content-Length : 1\r\n\r\n").fault) << bytes;
    }
}

} // namespace
