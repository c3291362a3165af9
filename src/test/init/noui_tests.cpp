/*
 * Checks the handlers that show node messages on a console without a user to answer them. Capture
 * runs one call and returns its answer together with what it wrote to standard error and to the
 * log, so the two outputs can be compared separately. The first two tests call the handlers
 * directly; the last one goes through uiInterface and switches between the console handlers and
 * the log-only ones.
 */
#include <node/ui_interface.h>
#include <noui.h>
#include <util/translation.h>

#include <test/lib/child_process.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <string>

namespace {
struct Shown {
    bool answer;
    std::string err, log;
};

/** Runs fn with standard error and the log captured. */
template <typename Fn>
Shown Capture(Fn fn)
{
    test::LogInstanceCapture capture;
    ::testing::internal::CaptureStderr();
    const bool answer = fn();
    // The braces evaluate from left to right, after fn has finished, so both texts are complete.
    // GetCapturedStderr also ends the capture, so it is called once for each CaptureStderr.
    return {answer, ::testing::internal::GetCapturedStderr(), capture.Written()};
}
} // namespace

// The 0x40000000 bit only keeps the line out of the log: 0x10000402 with it still prints "Error:
// ". Apart from that bit the style must match exactly, or the caption becomes the prefix, and an
// empty caption leaves a bare ": ".
TEST(ConsoleHandlersTest, MessageBoxPrefixFollowsTheWholeStyleWord)
{
    const bilingual_str msg{"disk full", "Platte voll"};
    const struct {
        unsigned int style;
        std::string caption;
        std::string line;
        bool logged;
    } cases[] = {
        {0x10000402, "Caption", "Error: disk full\n", true},
        {0x10000401, "Caption", "Warning: disk full\n", true},
        {0, "Caption", "Information: disk full\n", true},
        {0x10040402, "Caption", "Caption: disk full\n", true}, // error with an Abort button: not predefined
        {0x10040402, "", ": disk full\n", true},
        {0x10000402 | 0x40000000, "Caption", "Error: disk full\n", false},
        {0x40000000, "", "Information: disk full\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const Shown shown = Capture([&] { return noui_ThreadSafeMessageBox(msg, c.caption, c.style); });
        EXPECT_FALSE(shown.answer);
        EXPECT_EQ(shown.err, c.line);
        EXPECT_EQ(shown.log, c.logged ? c.line : "");
    }
}

// The style is not a predefined one and the caption is empty, hence the bare ": " prefix.
TEST(ConsoleHandlersTest, QuestionShowsOnlyTheNonInteractiveTextAndDeclines)
{
    const Shown shown = Capture([] {
        return noui_ThreadSafeQuestion(bilingual_str{"Rebuild now?", "Jetzt neu?"}, "Rebuilding needed", "", 0x10040402);
    });
    EXPECT_FALSE(shown.answer);
    EXPECT_EQ(shown.err, ": Rebuilding needed\n");
    EXPECT_EQ(shown.log.find("Rebuild now?"), std::string::npos);
}

// The handlers stay connected once connected, so this runs in a child process.
TEST(ConsoleHandlersTest, ConnectRedirectAndReconnect)
{
    const std::string got = test::InChild([] {
        const bilingual_str msg = Untranslated("hello");
        std::string trace;
        // Each step adds "[standard error|log]" to one string, so the single comparison in the
        // parent covers every step and its order.
        const auto record = [&](const Shown& shown) { trace += "[" + shown.err + "|" + shown.log + "]"; };
        noui_connect();
        record(Capture([&] {
            uiInterface.InitMessage("Loading");
            return uiInterface.ThreadSafeMessageBox(msg, "Cap", CClientUIInterface::STYLE_ERROR);
        }));
        noui_test_redirect();
        record(Capture([&] {
            uiInterface.ThreadSafeQuestion(msg, "plain", "Q", 0);
            return uiInterface.ThreadSafeMessageBox(msg, "Cap", CClientUIInterface::STYLE_ERROR);
        }));
        noui_reconnect();
        record(Capture([&] { return uiInterface.ThreadSafeMessageBox(msg, "Cap", CClientUIInterface::STYLE_WARNING); }));
        // If the second call added handlers instead of replacing them, the next message would show
        // up twice in the trace.
        noui_reconnect(); // reconnecting twice keeps one set
        record(Capture([&] { return uiInterface.ThreadSafeMessageBox(msg, "", 0); }));
        return trace;
    });
    EXPECT_EQ(got,
              "[Error: hello\n|init message: Loading\nError: hello\n]" // console handlers
              "[|Q: plain\nCap: hello\n]"                             // redirect: log only
              "[Warning: hello\n|Warning: hello\n]"                   // no redirect handler left
              "[Information: hello\n|Information: hello\n]");
}
