/*
 * Tests text kept as an original and a translated half, and the global hook that _() uses to fill
 * the second. With the hook unset both halves are equal; with the fixture's hook installed the
 * translated half is marked T[...], so mixed-up halves show in the comparison. Concatenation,
 * formatting and joining are expected to treat the halves separately.
 */
#include <util/string.h>
#include <util/translation.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A stand-in catalogue: every text gets a recognisable "translation".
std::string Shout(const char* source) { return std::string("T[") + source + "]"; }

class TranslationHook : public ::testing::Test
{
protected:
    void SetUp() override { G_TRANSLATION_FUN = &Shout; }
    // The hook is a process-wide pointer: left set, it would break the test that requires it to be
    // null if that ran later in the same process.
    void TearDown() override { G_TRANSLATION_FUN = nullptr; }
};

} // namespace

TEST(BilingualStrTest, UntranslatedAndEmptiness)
{
    const bilingual_str u = Untranslated("plain");
    EXPECT_EQ(u.original, "plain");
    EXPECT_EQ(u.translated, "plain");
    // Emptiness is judged by the original text only.
    EXPECT_TRUE((bilingual_str{"", "x"}).empty());
    EXPECT_FALSE((bilingual_str{"x", ""}).empty());
    bilingual_str c{"a", "b"};
    c.clear();
    EXPECT_EQ(c, (bilingual_str{"", ""}));
}

TEST(BilingualStrTest, WithoutHookBothFormsAreTheEnglishText)
{
    ASSERT_EQ(G_TRANSLATION_FUN, nullptr);
    EXPECT_EQ(_("Loading"), Untranslated("Loading"));
}

TEST_F(TranslationHook, UnderscoreTranslatesOnlyTheTranslatedForm)
{
    EXPECT_EQ(_("Loading"), (bilingual_str{"Loading", "T[Loading]"}));
}

TEST_F(TranslationHook, ConcatenationFormattingAndJoinWorkPairwise)
{
    const bilingual_str a{"a", "A"};
    const bilingual_str b{"b", "B"};
    EXPECT_EQ(a + b, (bilingual_str{"ab", "AB"}));
    bilingual_str acc = a;
    acc += Untranslated("-");
    EXPECT_EQ(acc, (bilingual_str{"a-", "A-"}));

    // Plain arguments fill both forms; a bilingual argument lends each form its half.
    EXPECT_EQ(strprintf(_("%s has %d"), std::string("w"), 3), (bilingual_str{"w has 3", "T[w has 3]"}));
    EXPECT_EQ(strprintf(Untranslated("x=%s y=%s"), a, "lit"), (bilingual_str{"x=a y=lit", "x=A y=lit"}));

    // Only the last element goes through the hook; a and b carry their own halves.
    const std::vector<bilingual_str> list{a, b, _("c")};
    EXPECT_EQ(Join(list, Untranslated(", ")), (bilingual_str{"a, b, c", "A, B, T[c]"}));
    EXPECT_EQ(Join(std::vector<bilingual_str>{}, Untranslated(", ")), (bilingual_str{"", ""}));
}

TEST(BilingualStrTest, MismatchedFormatThrowsLikeStrprintf)
{
    // Two placeholders but one argument: the second %d has nothing to format.
    EXPECT_THROW(strprintf(Untranslated("%d %d"), 1), fmt::format_error);
}
