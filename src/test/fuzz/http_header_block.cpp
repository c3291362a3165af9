#include <httpserver/header_block.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <string_view>

// The header-block reader on arbitrary bytes: it never fails, and bytes added
// after a complete block change nothing of what it read.

FUZZ_TARGET(http_header_block)
{
    const std::string_view bytes{reinterpret_cast<const char*>(buffer.data()), buffer.size()};
    const http::HeaderBlock block = http::ParseHeaderBlock(bytes);
    if (!block.complete) return;
    const std::string longer = std::string{bytes} + "\r\nAuthorization: later\r\n\r\n";
    const http::HeaderBlock again = http::ParseHeaderBlock(longer);
    assert(again.complete);
    assert(again.authorization == block.authorization);
    assert(again.body_length == block.body_length);
    assert(again.fault == block.fault);
}
