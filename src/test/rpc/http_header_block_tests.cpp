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
        std::optional<std::string> authorization;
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
             // Any ASCII white space ends a value; a name with other bytes is another name.
             {"POST / HTTP/1.1\r\nAUTHORIZATION: Basic abc \v\f\r\n\r\n", true, "Basic abc", 0},
             {"POST / HTTP/1.1\r\nAuthoriz\xc1tion: Basic abc\r\n\r\n", true, std::nullopt, 0},
             // A continuation line joins the header before it.
             {"POST / HTTP/1.1\r\nAuthorization: Basic\r\n  abc\r\n\r\n", true, "Basic abc", 0},
             {"POST / HTTP/1.1\r\nContent-Length: 33554432\r\n\r\n", true, std::nullopt, 33554432},
             {"POST / HTTP/1.1\r\ncontent-length: 12\r\nContent-Length: 99\r\n\r\nbody", true, std::nullopt, 12},
             {"POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", true, std::nullopt, unknown},
             {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", true, std::nullopt, unknown},
             {"POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\nContent-Length: 3\r\n\r\n", true, std::nullopt, unknown},
             {"POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 3\r\n\r\n", true, std::nullopt, 3},
             // The request line is no header, and a line without a colon is skipped.
             {"Authorization: x\r\nnonsense\r\n\r\n", true, std::nullopt, 0},
         }) {
        const HeaderBlock block = ParseHeaderBlock(c.bytes);
        EXPECT_EQ(block.complete, c.complete) << c.bytes;
        if (!c.complete) continue;
        EXPECT_EQ(block.authorization, c.authorization) << c.bytes;
        EXPECT_EQ(block.body_length, c.body_length) << c.bytes;
    }
}

TEST(HttpHeaderBlock, ChunkedBodiesTheWaitForContinueAndTheLength)
{
    struct Case {
        std::string bytes;
        bool chunked;
        bool expect_continue;
        size_t length;
    };
    for (const Case& c : std::vector<Case>{
             {"POST / HTTP/1.1\r\n\r\nbody", false, false, 19},
             {"POST / HTTP/1.1\nTransfer-Encoding:  CHUNKED \n\n1\r\nx", true, false, 46},
             // The library takes only "chunked" itself as chunked.
             {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", false, false, 53},
             // Nor a body of a method without one, which the library does not read.
             {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false, false, 46},
             {"POST / HTTP/1.1\r\nexpect: 100-Continue\r\n\r\n", false, true, 41},
             {"POST / HTTP/2.0\r\nExpect: 100-continue\r\n\r\n", false, true, 41},
             // Not from an HTTP/1.0 client, nor another expectation, nor a later header.
             {"POST / HTTP/1.0\r\nExpect: 100-continue\r\n\r\n", false, false, 41},
             {"POST / HTTP/1.1\r\nExpect: 200-ok\r\nExpect: 100-continue\r\n\r\n", false, false, 57},
             {"POST / HTTPS/1.1\r\nExpect: 100-continue\r\n\r\n", false, false, 42},
         }) {
        const HeaderBlock block = ParseHeaderBlock(c.bytes);
        ASSERT_TRUE(block.complete) << c.bytes;
        EXPECT_EQ(block.chunked, c.chunked) << c.bytes;
        EXPECT_EQ(block.expect_continue, c.expect_continue) << c.bytes;
        EXPECT_EQ(block.length, c.length) << c.bytes;
    }
}

} // namespace
