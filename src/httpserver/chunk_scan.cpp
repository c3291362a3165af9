/*
 * Checks a chunked body as it arrives, in pieces cut anywhere. Feed counts chunk data without
 * keeping it and gathers other bytes in m_line up to a newline; Line then acts on the state: SIZE,
 * DATA, DATA_END and round again, or from a zero size to TRAILER and DONE. The first fault ends
 * the scan in BAD, and later bytes are ignored.
 */
#include <httpserver/chunk_scan.h>

#include <httpserver/header_block.h>

#include <algorithm>

namespace http {
namespace {
// A line longer than this is refused: no client sends one, and the scan keeps
// no more of it.
constexpr size_t MAX_LINE = 4096;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void SkipBlanks(std::string_view& s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
}

bool TakeToken(std::string_view& s)
{
    size_t n = 0;
    while (n < s.size() && IsTokenChar(s[n])) ++n;
    s.remove_prefix(n);
    return n > 0;
}

bool TakeQuoted(std::string_view& s)
{
    if (s.empty() || s.front() != '"') return false;
    for (size_t i = 1; i < s.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up pass the 0x20 test where char is signed.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            // The escaped byte is stepped over, so \" does not end the string; a backslash at the
            // very end is refused.
            ++i;
            if (i == s.size()) return false;
            const unsigned char q = static_cast<unsigned char>(s[i]);
            if (!(q == '\t' || q >= 0x20) || q == 0x7f) return false;
            continue;
        }
        if (!(c == '\t' || c >= 0x20) || c == 0x7f) return false;
    }
    return false;
}

/** Whether ext is a chunk's extensions: *( BWS ";" BWS name [ BWS "=" BWS value ] ). */
bool AreExtensions(std::string_view ext)
{
    while (!ext.empty()) {
        SkipBlanks(ext);
        if (ext.empty() || ext.front() != ';') return false;
        ext.remove_prefix(1);
        SkipBlanks(ext);
        if (!TakeToken(ext)) return false;
        // Looks for "=" on a copy: without one, the blanks stay in ext for the next round, which
        // needs a ";" after them. So ";a ;b" passes and ";a " does not.
        std::string_view rest = ext;
        SkipBlanks(rest);
        if (rest.empty() || rest.front() != '=') continue;
        rest.remove_prefix(1);
        SkipBlanks(rest);
        if (!TakeToken(rest) && !TakeQuoted(rest)) return false;
        ext = rest;
    }
    return true;
}
} // namespace

// Keeps a view, not a copy: fault must outlive the scan, as the BAD_ constants do.
void ChunkScan::Fail(std::string_view fault)
{
    m_state = State::BAD;
    m_fault = fault;
}

void ChunkScan::Feed(std::string_view bytes)
{
    while (!bytes.empty() && !Done()) {
        if (m_state == State::DATA) {
            const uint64_t take = std::min<uint64_t>(m_left, bytes.size());
            bytes.remove_prefix(static_cast<size_t>(take));
            m_fed += take;
            m_left -= take;
            if (m_left == 0) m_state = State::DATA_END;
            continue;
        }
        // Set only as a line begins, so a line spread over several calls keeps its first offset.
        if (m_line.empty()) m_line_start = m_fed;
        const size_t eol = bytes.find('\n');
        const std::string_view part = bytes.substr(0, eol);
        if (m_line.size() + part.size() > MAX_LINE) {
            Fail(m_state == State::TRAILER ? BAD_TRAILER_FIELD : m_state == State::SIZE ? BAD_CHUNK_EXTENSION : BAD_CHUNK_END);
            return;
        }
        m_line.append(part);
        if (eol == std::string_view::npos) {
            m_fed += bytes.size();
            return;
        }
        bytes.remove_prefix(eol + 1);
        m_fed += eol + 1;
        // Done on the joined line, so a "\r" and "\n" fed in separate calls still count as one
        // line end; a bare "\n" does too.
        if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
        std::string line;
        line.swap(m_line);
        Line(line);
    }
}

void ChunkScan::Line(std::string_view line)
{
    switch (m_state) {
    case State::DATA_END:
        // With a size of 3 and data "abcd", the "d" is left over here and refused.
        if (!line.empty()) return Fail(BAD_CHUNK_END);
        m_state = State::SIZE;
        return;
    case State::TRAILER:
        if (line.empty()) {
            m_state = State::DONE;
        } else if (!IsFieldLine(line)) {
            Fail(BAD_TRAILER_FIELD);
        }
        return;
    case State::SIZE:
        return SizeLine(line);
    default:
        return;
    }
}

void ChunkScan::SizeLine(std::string_view line)
{
    size_t digits = 0;
    while (digits < line.size() && IsHex(line[digits])) ++digits;
    if (digits == 0) return Fail(BAD_CHUNK_SIZE);
    const std::string_view ext = line.substr(digits);
    if (!ext.empty() && !IsBlank(ext.front()) && ext.front() != ';') return Fail(BAD_CHUNK_SIZE);
    if (!AreExtensions(ext)) return Fail(BAD_CHUNK_EXTENSION);
    // The library reads the size up to the first blank and ignores the rest.
    if (!ext.empty() && ext.front() != ' ') m_blanks.push_back(m_line_start + digits);
    // Leading zeros must not count towards the length limit below; one digit stays, so "000" still
    // reads as 0.
    std::string_view hex = line.substr(0, digits);
    while (hex.size() > 1 && hex.front() == '0') hex.remove_prefix(1);
    // "1A" gives 1, then 1 * 16 + 10 = 26. More than 16 digits would wrap, but the length test
    // refuses them whatever the sum.
    uint64_t size = 0;
    for (const char c : hex) {
        size = size * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // A body the library refuses as too large itself.
    if (hex.size() > 15 || size > m_max_body - m_body) {
        // Ends without a fault. With m_max_body 10 and m_body 6, a size of 4 goes on and 5 stops
        // here; m_body never passes the maximum, so the subtraction cannot wrap.
        m_state = State::DONE;
        return;
    }
    if (size == 0) {
        m_state = State::TRAILER;
        return;
    }
    m_body += size;
    m_left = size;
    m_state = State::DATA;
}

} // namespace http
