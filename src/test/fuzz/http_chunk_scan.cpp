#include <httpserver/chunk_scan.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <string_view>
#include <vector>

// The chunked-body scan on arbitrary bytes: however the body is cut, it comes
// to the same verdict, the same fault and the same bytes to blank, each within
// what was fed.

FUZZ_TARGET(http_chunk_scan)
{
    const std::string_view bytes{reinterpret_cast<const char*>(buffer.data()), buffer.size()};
    http::ChunkScan whole{1 << 20};
    whole.Feed(bytes);
    http::ChunkScan cut{1 << 20};
    std::vector<uint64_t> cut_blanks;
    // Cut where the first byte says, and then a byte at a time.
    const size_t first = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % (bytes.size() + 1);
    cut.Feed(bytes.substr(0, first));
    for (const uint64_t at : cut.TakeBlanks()) cut_blanks.push_back(at);
    for (size_t i = first; i < bytes.size(); ++i) {
        cut.Feed(bytes.substr(i, 1));
        for (const uint64_t at : cut.TakeBlanks()) cut_blanks.push_back(at);
    }
    assert(whole.Bad() == cut.Bad());
    assert(whole.Done() == cut.Done());
    assert(whole.Fault() == cut.Fault());
    const std::vector<uint64_t> blanks = whole.TakeBlanks();
    assert(blanks == cut_blanks);
    for (const uint64_t at : blanks) assert(at < whole.Fed());
    assert(whole.Fed() <= bytes.size());
}
