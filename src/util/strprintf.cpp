#include <util/strprintf.h>

#include <cctype>
#include <cstring>

namespace util::detail {

namespace {
bool IsConversion(char c) { return std::strchr("diouxXeEfFgGaAcspn", c) != nullptr && c != '\0'; }

/** The conversion character for an argument of this kind given conversion c. */
char Fit(char c, ArgKind kind, bool& drop_precision)
{
    const bool integer_conv = std::strchr("diouxX", c) != nullptr;
    const bool float_conv = std::strchr("eEfFgGaA", c) != nullptr;
    switch (kind) {
    case ArgKind::SIGNED:
        if (c == 's' || c == 'u') return 'd';
        if (float_conv) {
            drop_precision = true;
            return 'd';
        }
        return c;
    case ArgKind::UNSIGNED:
        if (c == 's') return 'u';
        if (float_conv) {
            drop_precision = true;
            return 'u';
        }
        return c;
    case ArgKind::FLOATING:
        if (c == 's' || integer_conv) return 'g';
        return c;
    case ArgKind::CHAR:
        if (c == 's') return 'c';
        return c;
    case ArgKind::TEXT:
        if (integer_conv || float_conv || c == 'c') {
            drop_precision = true;
            return 's';
        }
        return c;
    case ArgKind::BOOL:
        if (float_conv) {
            drop_precision = true;
            return 'd';
        }
        return c;
    case ArgKind::OTHER:
        return c;
    }
    return c;
}
} // namespace

std::string FitConversions(std::string_view format, const ArgKind* kinds, size_t count)
{
    std::string out;
    out.reserve(format.size() + 8);
    size_t arg = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char ch = format[i];
        out += ch;
        if (ch != '%') continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Flags, width, precision and length modifiers, then the conversion.
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0'", format[j]) && format[j] != '\0') ++j;
        while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '*')) {
            if (format[j] == '*') ++arg;
            ++j;
        }
        size_t precision_start = std::string_view::npos, precision_end = std::string_view::npos;
        if (j < format.size() && format[j] == '.') {
            precision_start = j;
            ++j;
            while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '*')) {
                if (format[j] == '*') ++arg;
                ++j;
            }
            precision_end = j;
        }
        while (j < format.size() && std::strchr("hlLqjzt", format[j]) && format[j] != '\0') ++j;
        if (j >= format.size() || !IsConversion(format[j])) {
            // Not a conversion we understand: copy it as it stands.
            out.append(format.substr(i + 1, j - i));
            i = j;
            continue;
        }
        char conv = format[j];
        bool drop_precision = false;
        if (arg < count) conv = Fit(conv, kinds[arg], drop_precision);
        ++arg;
        if (drop_precision && precision_start != std::string_view::npos) {
            out.append(format.substr(i + 1, precision_start - (i + 1)));
            out.append(format.substr(precision_end, j - precision_end));
        } else {
            out.append(format.substr(i + 1, j - (i + 1)));
        }
        out += conv;
        i = j;
    }
    return out;
}

} // namespace util::detail
