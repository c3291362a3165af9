#include <node/ui_interface.h>

#include <test/init/init_fixture.h>

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

TEST(UiInterfaceTest, MessageBoxAnswersWithTheLastHandler)
{
    const bilingual_str msg = Untranslated("m");
    EXPECT_FALSE(uiInterface.ThreadSafeMessageBox(msg, "", 0));

    for (const bool first : {true, false}) {
        test::MessageBoxRecorder a(first), b(!first);
        EXPECT_EQ(uiInterface.ThreadSafeMessageBox(msg, "caption", 7), !first);
        ASSERT_EQ(a.boxes.size(), 1U);
        ASSERT_EQ(b.boxes.size(), 1U);
        EXPECT_EQ(b.boxes[0].caption, "caption");
        EXPECT_EQ(b.boxes[0].style, 7U);
    }
    // The recorders disconnected when they went away.
    EXPECT_FALSE(uiInterface.ThreadSafeMessageBox(msg, "", 0));
}

TEST(UiInterfaceTest, InitErrorAndWarningShowModalBoxes)
{
    EXPECT_FALSE(InitError(Untranslated("nobody listens")));

    test::MessageBoxRecorder boxes(/*answer=*/true);
    const bilingual_str error{"disk full", "Platte voll"};
    EXPECT_FALSE(InitError(error)); // false whatever the handler answers
    InitWarning(Untranslated("odd clock"));

    ASSERT_EQ(boxes.boxes.size(), 2U);
    EXPECT_EQ(boxes.boxes[0].message, error);
    EXPECT_EQ(boxes.boxes[0].caption, "");
    EXPECT_EQ(boxes.boxes[0].style, 0x10000402U); // error icon, OK button, modal
    EXPECT_EQ(boxes.boxes[1].message, Untranslated("odd clock"));
    EXPECT_EQ(boxes.boxes[1].caption, "");
    EXPECT_EQ(boxes.boxes[1].style, 0x10000401U); // warning icon, OK button, modal
}
