#include <util/spanparsing.h>

#include <algorithm>

namespace spanparsing {

namespace {
bool StartsWith(Span<const char> sp, const std::string& str)
{
    return sp.size() >= str.size() && std::equal(str.begin(), str.end(), sp.begin());
}
} // namespace

bool Const(const std::string& str, Span<const char>& sp)
{
    if (!StartsWith(sp, str)) return false;
    sp = sp.subspan(str.size());
    return true;
}

bool Func(const std::string& str, Span<const char>& sp)
{
    if (sp.size() < str.size() + 2 || !StartsWith(sp, str) || sp[str.size()] != '(' || sp.back() != ')') return false;
    sp = sp.subspan(str.size() + 1, sp.size() - str.size() - 2);
    return true;
}

Span<const char> Expr(Span<const char>& sp)
{
    int depth = 0;
    size_t i = 0;
    for (; i < sp.size(); ++i) {
        const char c = sp[i];
        if (c == '(' || c == '{') {
            ++depth;
        } else if (depth > 0 && (c == ')' || c == '}')) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ')' || c == '}')) {
            break;
        }
    }
    const Span<const char> expr = sp.first(i);
    sp = sp.subspan(i);
    return expr;
}

std::vector<Span<const char>> Split(const Span<const char>& sp, char sep)
{
    std::vector<Span<const char>> pieces;
    size_t start = 0;
    for (size_t i = 0; i < sp.size(); ++i) {
        if (sp[i] == sep) {
            pieces.push_back(sp.subspan(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(sp.subspan(start));
    return pieces;
}

} // namespace spanparsing
