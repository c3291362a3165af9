#include <httpserver/header_block.h>

#include <algorithm>
#include <vector>

namespace http {
namespace {

// HTTP's blanks and letters are ASCII: classified here without the C library's
// per-character calls, which every request's header block would pay.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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

/** Of 1*DIGIT: the number, unless too long to count; false otherwise. */
bool ParseLength(std::string_view s, std::optional<uint64_t>& n)
{
    if (s.empty() || !std::all_of(s.begin(), s.end(), IsDigit)) return false;
    n.reset();
    if (s.size() > 18) return true;
    uint64_t value = 0;
    for (const char c : s) value = value * 10 + static_cast<uint64_t>(c - '0');
    n = value;
    return true;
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
    std::optional<uint64_t> major;
    std::optional<uint64_t> minor;
    return ParseLength(version.substr(0, dot), major) && ParseLength(version.substr(dot + 1), minor) && major &&
           minor && (*major > 1 || (*major == 1 && *minor >= 1));
}

/** The framing's verdict on the transfer codings listed (in order, over every
 *  Transfer-Encoding header): one chunked, last, and nothing before it. */
std::optional<FramingFault> JudgeCodings(const std::vector<std::string_view>& codings)
{
    const auto chunked = [](std::string_view coding) { return EqualsLowercase(coding, "chunked"); };
    if (codings.empty() || !chunked(codings.back()) || std::count_if(codings.begin(), codings.end(), chunked) > 1) {
        return FramingFault{400, BAD_TRANSFER_ENCODING};
    }
    if (codings.size() > 1) return FramingFault{501, UNKNOWN_TRANSFER_CODING};
    return std::nullopt;
}

} // namespace

bool IsFieldLine(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    if (!std::all_of(line.begin(), line.begin() + colon, IsTokenChar)) return false;
    return std::none_of(line.begin() + colon, line.end(), [](char c) { return c == '\r' || c == '\0'; });
}

HeaderBlock ParseHeaderBlock(std::string_view bytes)
{
    const size_t size = bytes.size();
    HeaderBlock block;
    bool http11 = false;
    bool may_have_body = false;
    std::optional<std::string> expect;
    std::optional<FramingFault> fault;
    const auto found = [&](FramingFault f) {
        if (!fault) fault = f;
    };
    // Every value of the framing's headers, in order, continuations joined.
    std::vector<std::string> lengths;
    std::vector<std::string> encodings;
    std::string* last = nullptr; // the header a continuation extends, when it is one of these
    bool first_line = true;
    bool any_field = false;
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
        // A front end that reads a blank before the colon as part of the name, or
        // a carriage return as a line end, would frame the body otherwise than
        // the library does.
        if (std::any_of(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\0'; })) {
            found({400, BAD_FIELD_LINE});
            continue;
        }
        if (IsBlank(line.front())) {
            // A continuation joins the header before it, as the library joins it.
            if (!any_field) found({400, LEADING_CONTINUATION});
            if (last) *last = std::string{Trim(*last + ' ' + std::string{Trim(line)})};
            continue;
        }
        last = nullptr;
        if (!IsFieldLine(line)) {
            found({400, BAD_FIELD_LINE});
            continue;
        }
        any_field = true;
        const size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = Trim(line.substr(colon + 1));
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
            if (EqualsLowercase(name, "content-length")) last = &lengths.emplace_back(value);
            break;
        case 17:
            if (EqualsLowercase(name, "transfer-encoding")) last = &encodings.emplace_back(value);
            break;
        }
        if (slot && !*slot) {
            *slot = std::string{value};
            last = &**slot;
        }
    }
    block.complete = true;
    block.length = size - bytes.size();
    block.expect_continue = http11 && expect && EqualsLowercase(*expect, "100-continue");
    // The first length counts, as the library takes it; lengths that differ
    // are the request callback's to refuse.
    for (auto it = lengths.rbegin(); it != lengths.rend(); ++it) {
        if (!ParseLength(*it, block.body_length)) found({400, BAD_CONTENT_LENGTH});
    }
    // Each a list: empty elements are allowed and count for nothing, but a
    // header that lists nothing names no coding either.
    std::vector<std::string_view> codings;
    for (const std::string& encoding : encodings) {
        const size_t before = codings.size();
        for (std::string_view rest = encoding; !rest.empty();) {
            const size_t comma = rest.find(',');
            const std::string_view coding = Trim(rest.substr(0, comma));
            if (!coding.empty()) codings.push_back(coding);
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
        if (codings.size() == before) codings.push_back(encoding);
    }
    if (!codings.empty()) {
        if (!http11) found({400, ENCODING_FROM_HTTP10});
        if (!lengths.empty()) found({400, LENGTH_BESIDE_ENCODING});
        if (const std::optional<FramingFault> f = JudgeCodings(codings)) found(*f);
        block.body_length = std::nullopt;
        block.chunked = may_have_body;
    }
    // The library reads no body for other methods: the body would run as the
    // next request.
    if (!may_have_body && (!codings.empty() || (block.body_length && *block.body_length > 0) ||
                           (!lengths.empty() && !block.body_length))) {
        found({400, BODY_WITHOUT_METHOD});
    }
    block.fault = fault;
    return block;
}

} // namespace http
