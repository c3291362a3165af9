/*
 * Checks how uiInterface passes a message to its connected handlers and what answer comes back.
 * For message boxes and questions the last connected handler decides, and without a handler the
 * answer is false. InitError and InitWarning are tested on top of the message box signal. Handlers
 * are tied to recorders or scoped connections, so they leave with their scope and later calls no
 * longer reach them.
 */
#include <node/ui_interface.h>

#include <test/init/init_fixture.h>

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

TEST(UiInterfaceTest, MessageBoxAnswersWithTheLastHandler)
{
    const bilingual_str msg = Untranslated("m");
    EXPECT_FALSE(uiInterface.ThreadSafeMessageBox(msg, "", 0));

    // Both orders are needed to pin the rule down. With true then false the result is false, which
    // rules out "any handler agrees"; with false then true it is true, which rules out "all agree"
    // and "the first one decides".
    for (const bool first : {true, false}) {
        // Declaration order is connection order, so b is the last handler and its answer is the
        // one returned.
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

    // Answers true on purpose, so the false from InitError below cannot have come from the
    // handler.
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

// Repeats the two-order check for questions, then removes the last handler while the first stays
// connected.
TEST(UiInterfaceTest, QuestionCombinesLikeTheMessageBoxAndDisconnectedHandlersStayQuiet)
{
    const bilingual_str msg = Untranslated("q");
    EXPECT_FALSE(uiInterface.ThreadSafeQuestion(msg, "plain", "", 0));
    for (const bool first : {true, false}) {
        int calls = 0;
        boost::signals2::scoped_connection a = uiInterface.ThreadSafeQuestion_connect(
            [&](const bilingual_str&, const std::string& plain, const std::string&, unsigned int) {
                ++calls;
                EXPECT_EQ(plain, "plain");
                return first;
            });
        boost::signals2::scoped_connection b = uiInterface.ThreadSafeQuestion_connect(
            [&](const bilingual_str&, const std::string&, const std::string&, unsigned int) { ++calls; return !first; });
        EXPECT_EQ(uiInterface.ThreadSafeQuestion(msg, "plain", "", 0), !first);
        // With b gone, a is the last handler left, so the same question now gets the opposite
        // answer.
        b.disconnect();
        EXPECT_EQ(uiInterface.ThreadSafeQuestion(msg, "plain", "", 0), first);
        // Two calls for the first question, when both handlers were connected, and one for the
        // second.
        EXPECT_EQ(calls, 3);
    }
    EXPECT_FALSE(uiInterface.ThreadSafeQuestion(msg, "plain", "", 0));
}

// Each handler appends its own mark to one string, so a lost, repeated or reordered call changes
// the result. The expected text splits into "1a", "2a", "n8", "off" and "v50r".
TEST(UiInterfaceTest, VoidSignalsReachConnectedHandlersInOrder)
{
    // No handler: nothing happens.
    uiInterface.InitMessage("x");
    uiInterface.NotifyNumConnectionsChanged(1);
    uiInterface.NotifyNetworkActiveChanged(true);
    uiInterface.ShowProgress("t", 1, false);

    // Declared outside the block, so the string outlives the connections whose callbacks write to
    // it.
    std::string seen;
    {
        boost::signals2::scoped_connection c1 = uiInterface.InitMessage_connect([&](const std::string& m) { seen += "1" + m; });
        // Second handler on the same signal: the digits 1 and 2 show that handlers run in the
        // order in which they were connected.
        boost::signals2::scoped_connection c2 = uiInterface.InitMessage_connect([&](const std::string& m) { seen += "2" + m; });
        boost::signals2::scoped_connection c3 = uiInterface.NotifyNumConnectionsChanged_connect([&](int n) { seen += "n" + std::to_string(n); });
        boost::signals2::scoped_connection c4 = uiInterface.NotifyNetworkActiveChanged_connect([&](bool a) { seen += a ? "on" : "off"; });
        boost::signals2::scoped_connection c5 = uiInterface.ShowProgress_connect([&](const std::string& t, int p, bool r) {
            seen += t + std::to_string(p) + (r ? "r" : "-");
        });
        uiInterface.InitMessage("a");
        uiInterface.NotifyNumConnectionsChanged(8);
        uiInterface.NotifyNetworkActiveChanged(false);
        uiInterface.ShowProgress("v", 50, true);
    }
    uiInterface.InitMessage("late"); // disconnected: not called
    EXPECT_EQ(seen, "1a2an8offv50r");
}
