#include <torcontrol.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>
#include <util/strencodings.h>

#include <cassert>
#include <cstdio>
#include <string>

namespace {

/** v quoted the way the control protocol allows, every byte that could be taken
 *  for syntax escaped. */
std::string Quote(const std::string& v)
{
    std::string out = "\"";
    for (const unsigned char c : v) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[5];
            std::snprintf(buf, sizeof(buf), "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace

// Whatever a daemon sends, the parse is either empty or a mapping that, written
// back with every value quoted, parses to itself.
FUZZ_TARGET(tor_reply_mapping)
{
    const std::string line(buffer.begin(), buffer.end());
    const auto [first, rest] = SplitTorReplyLine(line);
    if (line.find(' ') == std::string::npos) {
        assert(first == line && rest.empty());
    } else {
        assert(first + " " + rest == line);
    }

    const auto mapping = ParseTorReplyMapping(line);
    std::string written;
    for (const auto& [key, value] : mapping) {
        assert(key.find(' ') == std::string::npos && key.find('=') == std::string::npos);
        if (!written.empty()) written += ' ';
        written += key + "=" + Quote(value);
    }
    if (!written.empty()) assert(ParseTorReplyMapping(written) == mapping);
}

// Lines cut from any byte stream group into replies without losing a line: every
// line of four characters or more that starts with three digits lands in exactly
// one reply or in the one still open, and a reply ends exactly at such a line
// whose fourth character is a space.
FUZZ_TARGET(tor_control_lines)
{
    FuzzedDataProvider provider(buffer);
    TorReplyAssembler assembler;
    size_t kept = 0, delivered = 0;
    while (provider.remaining_bytes() > 0) {
        const std::string line = provider.ConsumeRandomLengthString(120);
        if (provider.ConsumeBool()) {
            assembler.Clear();
            kept = delivered = 0;
        }
        const auto reply = assembler.AddLine(line);
        const bool well_formed = line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]);
        if (well_formed) ++kept;
        assert(reply.has_value() == (well_formed && line[3] == ' '));
        if (reply) {
            assert(!reply->lines.empty() && reply->lines.back() == line.substr(4));
            assert(reply->code >= 0 && reply->code <= 999);
            delivered += reply->lines.size();
            assert(delivered == kept);
        }
    }
}
