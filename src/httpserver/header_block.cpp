#include <httpserver/header_block.h>

#include <algorithm>

namespace http {
namespace {

// HTTP's blanks and letters are ASCII: classified here without the C library's
// per-character calls, which every request's header block would pay.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

/** Whether text is lower, which is in lower case, without regard to case. */
bool EqualsLowercase(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char x, char y) { return ToLower(x) == y; });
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

/** Whether the request line names HTTP 1.1 or later, as the library reads it. */
bool AtLeastHttp11(std::string_view request_line)
{
    const size_t blank = request_line.find_last_of(' ');
    std::string_view version = Trim(request_line.substr(blank == std::string_view::npos ? 0 : blank + 1));
    if (!version.starts_with("HTTP/")) return false;
    version.remove_prefix(5);
    const size_t dot = version.find('.');
    if (dot == std::string_view::npos) return false;
    const std::optional<uint64_t> major = ParseLength(version.substr(0, dot));
    const std::optional<uint64_t> minor = ParseLength(version.substr(dot + 1));
    return major && minor && (*major > 1 || (*major == 1 && *minor >= 1));
}

} // namespace

HeaderBlock ParseHeaderBlock(std::string_view bytes)
{
    const size_t size = bytes.size();
    HeaderBlock block;
    bool http11 = false;
    bool may_have_body = false;
    std::optional<std::string> expect;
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
            http11 = AtLeastHttp11(line);
            const std::string_view method = line.substr(0, line.find(' '));
            may_have_body = method == "POST" || method == "PUT" || method == "PATCH";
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
        // Told apart by their lengths first: most headers are none of them.
        std::optional<std::string>* slot = nullptr;
        switch (name.size()) {
        case 6:
            if (EqualsLowercase(name, "expect")) slot = &expect;
            break;
        case 13:
            if (EqualsLowercase(name, "authorization")) slot = &block.authorization;
            break;
        case 14:
            if (EqualsLowercase(name, "content-length")) slot = &content_length;
            break;
        case 17:
            if (EqualsLowercase(name, "transfer-encoding")) slot = &transfer_encoding;
            break;
        }
        if (slot && !*slot) {
            *slot = std::string{Trim(line.substr(colon + 1))};
            last = slot;
        }
    }
    block.complete = true;
    block.length = size - bytes.size();
    block.chunked = may_have_body && transfer_encoding && EqualsLowercase(*transfer_encoding, "chunked");
    block.expect_continue = http11 && expect && EqualsLowercase(*expect, "100-continue");
    if (transfer_encoding && transfer_encoding->size() >= 7 && EqualsLowercase(transfer_encoding->substr(0, 7), "chunked")) {
        block.body_length = std::nullopt;
    } else if (content_length) {
        block.body_length = ParseLength(*content_length);
    }
    return block;
}

} // namespace http
