#ifndef ZELNO_UTIL_STRPRINTF_H
#define ZELNO_UTIL_STRPRINTF_H

#include <fmt/printf.h>

#include <array>
#include <string>
#include <string_view>
#include <type_traits>

namespace util::detail {

/** What kind of value an argument is, for fitting its conversion to it. */
enum class ArgKind : unsigned char { OTHER, BOOL, CHAR, SIGNED, UNSIGNED, FLOATING, TEXT };

template <typename T>
constexpr ArgKind KindOf()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return ArgKind::BOOL;
    } else if constexpr (std::is_same_v<U, char>) {
        return ArgKind::CHAR;
    } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
        return std::is_signed_v<U> ? ArgKind::SIGNED : ArgKind::UNSIGNED;
    } else if constexpr (std::is_floating_point_v<U>) {
        return ArgKind::FLOATING;
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        return ArgKind::TEXT;
    } else {
        return ArgKind::OTHER;
    }
}

/** The format with each conversion fitted to its argument's type: the argument's type
 *  decides how a value prints, the conversion only how it is laid out. So "%s" prints
 *  any value, a number given to "%.2f" prints as a plain integer, and text given to
 *  "%d" prints as text. Conversions without an argument are left for fmt to refuse. */
std::string FitConversions(std::string_view format, const ArgKind* kinds, size_t count);

} // namespace util::detail

/** printf-style formatting with type-safe arguments (see FitConversions). A format
 *  string with too few arguments throws fmt::format_error; the logger catches it,
 *  other callers treat it as a bug. */
template <typename... Args>
std::string strprintf(const std::string& format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return fmt::sprintf(format);
    } else {
        using util::detail::ArgKind;
        static constexpr std::array<ArgKind, sizeof...(Args)> kinds{util::detail::KindOf<Args>()...};
        const std::string fitted = util::detail::FitConversions(format, kinds.data(), kinds.size());
        // Enumerations print as their numbers.
        auto plain = [](const auto& a) -> decltype(auto) {
            using U = std::remove_cvref_t<decltype(a)>;
            if constexpr (std::is_enum_v<U>) {
                return static_cast<std::underlying_type_t<U>>(a);
            } else {
                return (a);
            }
        };
        return fmt::sprintf(fitted, plain(args)...);
    }
}

#endif // ZELNO_UTIL_STRPRINTF_H
