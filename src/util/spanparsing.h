#ifndef ZELNO_UTIL_SPANPARSING_H
#define ZELNO_UTIL_SPANPARSING_H

#include <span.h>

#include <string>
#include <vector>

// A small recursive-descent toolkit over views of text, for reading expressions such
// as "pk(a,b)". Every result is a view into the caller's text, valid while it is.
namespace spanparsing {

/** When sp begins with str, drops str from the front of sp and returns true;
 *  otherwise returns false and leaves sp unchanged. */
bool Const(const std::string& str, Span<const char>& sp);

/** When sp is exactly str "(" ... ")", sets sp to the text between the parentheses
 *  and returns true; otherwise returns false and leaves sp unchanged. */
bool Func(const std::string& str, Span<const char>& sp);

/** Takes the leading expression off sp: the text up to the first ",", ")" or "}"
 *  outside brackets ("(" and "{" share one nesting depth and are not matched against
 *  each other). Returns it and leaves sp starting at that byte, or empty. */
Span<const char> Expr(Span<const char>& sp);

/** The pieces of sp between occurrences of sep: n separators give n + 1 pieces,
 *  empty pieces included (an empty view gives one empty piece). */
std::vector<Span<const char>> Split(const Span<const char>& sp, char sep);

} // namespace spanparsing

#endif // ZELNO_UTIL_SPANPARSING_H
