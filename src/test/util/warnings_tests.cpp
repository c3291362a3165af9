/*
 * Checks how two process-wide settings, a bilingual misc text and a large-work flag, combine in
 * GetWarnings. Called with false, it returns one text, and the flag's text takes the place of
 * misc; called with true, it joins the two with "<hr />", misc first. The fixture resets both
 * settings around a test because they would otherwise carry over into the next one. The last test
 * runs two setters and a reader at once.
 */
#include <warnings.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

const std::string LARGE_WORK =
    "Warning: We do not appear to fully agree with our peers! You may need to upgrade, or other nodes may need to upgrade.";

// The warnings are process-wide: every test starts and ends with none.
class WarningsTest : public ::testing::Test
{
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        SetMiscWarning(bilingual_str{});
        SetfLargeWorkInvalidChainFound(false);
    }
};

} // namespace

TEST_F(WarningsTest, ShortAndVerboseForms)
{
    EXPECT_EQ(GetWarnings(false), (bilingual_str{}));
    EXPECT_EQ(GetWarnings(true), (bilingual_str{}));

    const bilingual_str misc{"Disk space is low!", "Wenig Platz!"};
    SetMiscWarning(misc);
    EXPECT_EQ(GetWarnings(false), misc);
    EXPECT_EQ(GetWarnings(true), misc);

    SetfLargeWorkInvalidChainFound(true);
    EXPECT_EQ(GetWarnings(false), Untranslated(LARGE_WORK));
    EXPECT_EQ(GetWarnings(true), (bilingual_str{misc.original + "<hr />" + LARGE_WORK, misc.translated + "<hr />" + LARGE_WORK}));

    // Clearing the flag removes its text from both forms.
    SetfLargeWorkInvalidChainFound(false);
    EXPECT_EQ(GetWarnings(false), misc);
    EXPECT_EQ(GetWarnings(true), misc);

    // The last setting wins; only the large-work flag is left after clearing misc.
    SetMiscWarning(Untranslated("second"));
    EXPECT_EQ(GetWarnings(false), Untranslated("second"));
    SetMiscWarning(Untranslated(""));
    // With misc cleared, the verbose form is the flag's text alone, without a leading "<hr />".
    SetfLargeWorkInvalidChainFound(true);
    EXPECT_EQ(GetWarnings(true), Untranslated(LARGE_WORK));
}

TEST_F(WarningsTest, EmptyOriginalCountsAsNoWarning)
{
    // Whether a warning is set is judged by original alone: translated is filled here, yet both
    // forms come back empty.
    SetMiscWarning(bilingual_str{"", "nur übersetzt"});
    EXPECT_EQ(GetWarnings(false), (bilingual_str{}));
    EXPECT_EQ(GetWarnings(true), (bilingual_str{}));
}

TEST_F(WarningsTest, ConcurrentSettersAndReadersSeeWholeTexts)
{
    const bilingual_str a{"aaaa", "AAAA"};
    const bilingual_str b{"bbbbbbbb", "BBBBBBBB"};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { for (int i = 0; i < 2000; ++i) SetMiscWarning(i % 2 ? a : b); });
    threads.emplace_back([&] { for (int i = 0; i < 2000; ++i) SetfLargeWorkInvalidChainFound(i % 2); });
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            // One returned copy is compared, so all four tests look at the same state. While the
            // flag is on, its text hides a or b in this short form.
            const bilingual_str w = GetWarnings(false);
            EXPECT_TRUE(w.empty() || w == a || w == b || w == Untranslated(LARGE_WORK)) << w.original;
        }
    });
    for (auto& t : threads) t.join();
}
