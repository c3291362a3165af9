#include <httpserver/header_block.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace http {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<uint64_t> ParseLength(std::string_view s)
{
    if (s.empty() || s.size() > 18) return std::nullopt;
    uint64_t n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

} // namespace

HeaderBlock ParseHeaderBlock(std::string_view bytes)
{
    HeaderBlock block;
    // The headers of interest, as (name, value) with continuations joined.
    std::optional<std::string> content_length;
    std::optional<std::string> transfer_encoding;
    std::optional<std::string>* last = nullptr; // the header a continuation extends
    bool first_line = true;
    while (true) {
        const size_t eol = bytes.find('\n');
        if (eol == std::string_view::npos) return block; // incomplete
        std::string_view line = bytes.substr(0, eol);
        bytes.remove_prefix(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first_line) {
            first_line = false;
            continue;
        }
        if (line.empty()) break;
        if (IsBlank(line.front())) {
            if (last && *last) {
                **last += ' ';
                **last += Trim(line);
            }
            continue;
        }
        last = nullptr;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = Trim(line.substr(colon + 1));
        using Slot = std::pair<std::string_view, std::optional<std::string>*>;
        for (const auto& [wanted, slot] : {Slot{"authorization", &block.authorization},
                                           Slot{"content-length", &content_length},
                                           Slot{"transfer-encoding", &transfer_encoding}}) {
            if (!*slot && EqualsNoCase(name, wanted)) {
                *slot = std::string{value};
                last = slot;
            }
        }
    }
    block.complete = true;
    if (transfer_encoding && transfer_encoding->size() >= 7 && EqualsNoCase(transfer_encoding->substr(0, 7), "chunked")) {
        block.body_length = std::nullopt;
    } else if (content_length) {
        block.body_length = ParseLength(*content_length);
    }
    return block;
}

} // namespace http
