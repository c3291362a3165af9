/*
 * Checks the string helpers by fixed inputs and exact results: joining, trimming, percent-decoding
 * and the span-based parsing of nested expressions. The parsing functions take a span by reference
 * and move or narrow it as they consume text, so those tests check both the return value and what
 * the span holds afterwards. Two small helpers convert between strings and spans so that results
 * compare and print as text.
 */
#include <util/spanparsing.h>
#include <util/string.h>
#include <util/url.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

TEST(JoinTest, SeparatorsAndOperation)
{
    const std::vector<std::string> none, one{"a"}, three{"a", "", "c"};
    EXPECT_EQ(Join(none, ", "), "");
    EXPECT_EQ(Join(one, ", "), "a");
    EXPECT_EQ(Join(three, ", "), "a, , c");
    EXPECT_EQ(Join(three, std::string("|")), "a||c");
    EXPECT_EQ(Join(three, ","), "a,,c");
    const std::vector<std::pair<std::string, int>> modes{{"unset", 0}, {"economical", 1}, {"conservative", 2}};
    // The separator carries the inner quotes, so the result lacks the outermost pair, which a
    // caller has to add around it.
    EXPECT_EQ(Join(modes, "\", \"", [](const auto& m) { return m.first; }), "unset\", \"economical\", \"conservative");
    const std::vector<int> numbers{1, 2, 3};
    EXPECT_EQ(Join(numbers, "+", [](int i) { return std::to_string(i * 10); }), "10+20+30");
}

TEST(TrimStringTest, BlanksAtBothEnds)
{
    EXPECT_EQ(TrimString(" \f\n\r\t\vx y\t \n"), "x y");
    EXPECT_EQ(TrimString("   "), "");
    EXPECT_EQ(TrimString(""), "");
    EXPECT_EQ(TrimString("x"), "x");
    // The s suffix keeps the embedded NULs in the literal; the default trim set leaves them in
    // place.
    EXPECT_EQ(TrimString("\0x\0"s), "\0x\0"s);
    EXPECT_EQ(TrimString("--x-y--", "-"), "x-y");
}

TEST(UrlDecodeTest, PercentEscapes)
{
    EXPECT_EQ(urlDecode(""), "");
    EXPECT_EQ(urlDecode("a%20b+c"), "a b+c");
    // A decoded NUL ends the result, so the "b" after it is dropped.
    EXPECT_EQ(urlDecode("a%00b"), "a");
    EXPECT_EQ(urlDecode("%2Fwallet%2fw%C3%A9"), "/wallet/w\xc3\xa9");
    EXPECT_EQ(urlDecode("100%"), "100%");
    EXPECT_EQ(urlDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(urlDecode("plain"), "plain");
}

namespace {
std::string Str(Span<const char> sp) { return {sp.begin(), sp.end()}; }
// The span owns nothing: the string must outlive it, and a temporary lasts only to the end of the
// full expression.
Span<const char> Sp(const std::string& s) { return Span<const char>(s.data(), s.size()); }
} // namespace

TEST(SpanParsingTest, ConstAndFunc)
{
    const std::string text = "pk(abc)";
    Span<const char> sp = Sp(text);
    // A failed match must leave the span where it was, so that another name can be tried on it.
    EXPECT_FALSE(spanparsing::Const("pkh", sp));
    EXPECT_EQ(Str(sp), "pk(abc)");
    EXPECT_TRUE(spanparsing::Const("pk", sp));
    EXPECT_EQ(Str(sp), "(abc)");
    EXPECT_TRUE(spanparsing::Const("", sp));
    EXPECT_FALSE(spanparsing::Const("(abc)x", sp));

    struct Case { std::string name, text; bool ok; std::string inner; };
    const Case cases[] = {
        {"pk", "pk(abc)", true, "abc"},
        {"pk", "pk()", true, ""},
        {"pk", "pk(a)(b)", true, "a)(b"}, // only the outer shape is checked
        {"pk", "pk(", false, ""},
        {"pk", "pk)", false, ""},
        {"pk", "pkh(a)", false, ""},
        {"pk", "pk(a", false, ""},
        {"pk", "pk", false, ""},
        {"", "()", true, ""},
    };
    for (const auto& c : cases) {
        Span<const char> s = Sp(c.text);
        EXPECT_EQ(spanparsing::Func(c.name, s), c.ok) << c.text;
        EXPECT_EQ(Str(s), c.ok ? c.inner : c.text) << c.text;
    }
}

TEST(SpanParsingTest, ExprAndSplit)
{
    struct Case { std::string text, expr, rest; };
    const Case cases[] = {
        {"pk(a,b),x", "pk(a,b)", ",x"},
        {"a}", "a", "}"},
        {"a)b", "a", ")b"},
        {"multi(1,{a,b}),c", "multi(1,{a,b})", ",c"},
        {"f(a}),x", "f(a}", "),x"}, // the two bracket kinds share one depth
        {"(((", "(((", ""},
        {"", "", ""},
        {",x", "", ",x"},
    };
    for (const auto& c : cases) {
        Span<const char> sp = Sp(c.text);
        // Expr has to run before the remainder is read, since it advances sp. In "f(a}),x" the "("
        // raises the depth to 1, "}" returns it to 0, and the ")" then ends the expression.
        EXPECT_EQ(Str(spanparsing::Expr(sp)), c.expr) << c.text;
        EXPECT_EQ(Str(sp), c.rest) << c.text;
    }

    const std::string text = "a,,b";
    const auto pieces = spanparsing::Split(Sp(text), ',');
    // Stops the test here on a wrong count, before the indexing below.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(Str(pieces[0]), "a");
    EXPECT_EQ(Str(pieces[1]), "");
    EXPECT_EQ(Str(pieces[2]), "b");
    EXPECT_EQ(pieces[2].data(), text.data() + 3); // views into the same text
    // Pieces number one more than separators, so empty text still gives one empty piece.
    EXPECT_EQ(spanparsing::Split(Sp(""), ',').size(), 1u);
    EXPECT_EQ(spanparsing::Split(Sp(","), ',').size(), 2u);
    EXPECT_EQ(spanparsing::Split(Sp("abc"), ',').size(), 1u);
}
