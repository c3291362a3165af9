#ifndef ZELNO_UTIL_STRING_H
#define ZELNO_UTIL_STRING_H

#include <string>
#include <type_traits>
#include <vector>

/** The blanks: space, form feed, line feed, carriage return, tab, vertical tab. */
inline constexpr char BLANKS[] = " \f\n\r\t\v";

/** str without the leading and trailing bytes that occur in pattern. */
inline std::string TrimString(const std::string& str, const std::string& pattern = BLANKS)
{
    const size_t front = str.find_first_not_of(pattern);
    if (front == std::string::npos) return {};
    const size_t back = str.find_last_not_of(pattern);
    return str.substr(front, back - front + 1);
}

/** op(list[0]), then for each further item the separator and op(item); an empty list
 *  gives a default-constructed value. The result type is what op returns; it must
 *  support += of the separator and of op's results (strings, translated messages). */
template <typename T, typename S, typename UnaryOp>
auto Join(const std::vector<T>& list, const S& separator, UnaryOp op)
{
    std::remove_cvref_t<decltype(op(list.front()))> out{};
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += separator;
        out += op(list[i]);
    }
    return out;
}

template <typename T, typename S>
T Join(const std::vector<T>& list, const S& separator)
{
    return Join(list, separator, [](const T& item) -> const T& { return item; });
}

#endif // ZELNO_UTIL_STRING_H
