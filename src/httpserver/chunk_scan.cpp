#include <httpserver/chunk_scan.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace http {
namespace {
// A size line longer than this is left to the library, which would wait for it.
constexpr size_t MAX_SIZE_LINE = 4096;
} // namespace

void ChunkScan::Feed(std::string_view bytes)
{
    while (!bytes.empty() && !Done()) {
        if (m_state == State::DATA) {
            const uint64_t take = std::min<uint64_t>(m_left, bytes.size());
            bytes.remove_prefix(static_cast<size_t>(take));
            m_left -= take;
            if (m_left == 0) m_state = State::SIZE;
            continue;
        }
        const size_t eol = bytes.find('\n');
        if (eol == std::string_view::npos) {
            m_line.append(bytes);
            if (m_line.size() > MAX_SIZE_LINE) m_state = State::DONE;
            return;
        }
        m_line.append(bytes.substr(0, eol));
        bytes.remove_prefix(eol + 1);
        if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
        std::string line;
        line.swap(m_line);
        SizeLine(line);
    }
}

void ChunkScan::SizeLine(std::string_view line)
{
    // The line after a chunk's data, which the library skips as empty.
    if (line.empty()) return;
    // Read as the library reads it: strtoll in base 16, which may be followed
    // only by a blank or the line's end, and not negative.
    const std::string text{line};
    char* end = nullptr;
    errno = 0;
    const long long size = std::strtoll(text.c_str(), &end, 16);
    if ((*end != '\0' && *end != ' ') || size < 0) {
        m_state = State::BAD;
        return;
    }
    // The last chunk, whose trailer the library reads as headers; or a body it
    // refuses as too large itself.
    if (size == 0 || errno == ERANGE || static_cast<uint64_t>(size) > m_max_body - m_body) {
        m_state = State::DONE;
        return;
    }
    m_body += static_cast<uint64_t>(size);
    m_left = static_cast<uint64_t>(size);
    m_state = State::DATA;
}

} // namespace http
