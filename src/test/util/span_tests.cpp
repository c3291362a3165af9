/*
 * Checks that a Span is a view onto storage owned elsewhere, how its sub-views are counted, and
 * that leaving its range stops the process.
 */
#include <span.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

TEST(SpanTest, ViewsOverContainers)
{
    std::vector<unsigned char> v{1, 2, 3, 4, 5};
    Span<unsigned char> s(v);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s.data(), v.data());
    s[0] = 9; // a mutable view writes through
    EXPECT_EQ(v[0], 9);

    Span<const unsigned char> c = s; // mutable converts to const
    EXPECT_EQ(c.subspan(1).size(), 4u);
    EXPECT_EQ(c.subspan(1, 2)[1], 3);
    EXPECT_EQ(c.first(2).back(), 2);
    EXPECT_EQ(c.last(2).front(), 4);
    // Starting exactly at the end is allowed and gives an empty view.
    EXPECT_TRUE(c.subspan(5).empty());

    const std::string str = "ab";
    EXPECT_EQ(MakeUCharSpan(str)[1], 'b');
    unsigned char arr[3] = {7, 8, 9};
    EXPECT_EQ(Span(arr).size(), 3u);
    // The temporary vector lives until the end of this statement, so the view may be used only
    // within it.
    EXPECT_EQ(Span<const unsigned char>(std::vector<unsigned char>{1, 2}).size(), 2u);

    const std::array<uint32_t, 2> words{1, 2};
    EXPECT_EQ(AsBytes(Span(words)).size(), 8u);
    // Equality compares contents, not addresses; the 9 is the one written through the view
    // earlier.
    EXPECT_EQ(Span<const unsigned char>(v), Span<const unsigned char>(std::vector<unsigned char>{9, 2, 3, 4, 5}));
}

TEST(SpanDeathTest, OutOfRangeIsAnAssertion)
{
    std::vector<int> v{1, 2};
    Span<int> s(v);
    // The length itself, 2, would be a valid start; 3 is the first that is not.
    EXPECT_DEATH(s.subspan(3), "");
    EXPECT_DEATH((void)s[2], "");
}
