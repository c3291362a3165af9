#include <compat/signals.h>
#include <init.h>
#include <logging.h>
#include <node/abort.h>
#include <shutdown.h>
#include <util/args.h>
#include <util/translation.h>
#include <warnings.h>

#include <test/init/init_fixture.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {
/** Leaves the flag clear whatever the test did. */
struct ShutdownFlagTest : ::testing::Test {
    void SetUp() override { AbortShutdown(); }
    void TearDown() override { AbortShutdown(); }
};
} // namespace

TEST_F(ShutdownFlagTest, RaiseWaitAndAbortAcrossThreads)
{
    ASSERT_TRUE(InitShutdownState());
    EXPECT_FALSE(ShutdownRequested());
    AbortShutdown(); // clear flag: returns at once and leaves it clear
    EXPECT_FALSE(ShutdownRequested());

    // A waiter blocks until another thread raises the flag.
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        WaitForShutdown();
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    std::thread([] { StartShutdown(); }).join();
    waiter.join();
    EXPECT_TRUE(woke);

    StartShutdown(); // again: still set
    EXPECT_TRUE(ShutdownRequested());
    WaitForShutdown(); // already raised: no blocking

    AbortShutdown(); // set flag: returns at once and clears it
    EXPECT_FALSE(ShutdownRequested());

    // The drained pipe holds no stale wake-up: a new waiter blocks again.
    auto wait = std::async(std::launch::async, [] { WaitForShutdown(); });
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    StartShutdown();
    EXPECT_EQ(wait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(ShutdownFlagTest, TerminationSignalWakesAWaitingProcess)
{
    for (const int sig : compat::TerminationSignals()) {
        SCOPED_TRACE(sig);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ArgsManager args;
            if (!AppInitBasicSetup(args)) ::_exit(2);
            // SIGPIPE no longer ends the process: a write to a closed pipe fails instead.
            int dead[2];
            if (::pipe(dead) != 0) ::_exit(3);
            ::close(dead[0]);
            if (::write(dead[1], "x", 1) != -1) ::_exit(4);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(5);
            WaitForShutdown();
            // The hang-up sent first asked for a new log file and ended nothing.
            ::_exit(!ShutdownRequested() ? 6 : LogInstance().m_reopen_file ? 0 : 7);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "child did not get ready";
        ::close(ready[0]);
        // One thread: the hang-up is handled before the signal sent after it.
        ASSERT_EQ(::kill(child, SIGHUP), 0);
        ASSERT_EQ(::kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the signal ended the child instead of requesting shutdown";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST_F(ShutdownFlagTest, AbortNodeWarnsLogsShowsAndRequestsShutdown)
{
    G_TRANSLATION_FUN = test::MarkTranslation;
    for (const bool with_user_message : {false, true}) {
        SCOPED_TRACE(with_user_message);
        AbortShutdown();
        test::MessageBoxRecorder boxes;
        test::LogInstanceCapture capture;
        const bilingual_str user{"Disk full", "Platte voll"};
        EXPECT_FALSE(AbortNode("Disk space is too low!", with_user_message ? user : bilingual_str{}));
        EXPECT_TRUE(ShutdownRequested());
        EXPECT_NE(capture.Written().find("*** Disk space is too low!\n"), std::string::npos);
        EXPECT_NE(GetWarnings(true).original.find("Disk space is too low!"), std::string::npos);
        ASSERT_EQ(boxes.boxes.size(), 1U);
        EXPECT_EQ(boxes.boxes[0].style, 0x10000402U);
        EXPECT_EQ(boxes.boxes[0].caption, "");
        if (with_user_message) {
            EXPECT_EQ(boxes.boxes[0].message, user);
        } else {
            const std::string text = "A fatal internal error occurred, see debug.log for details";
            EXPECT_EQ(boxes.boxes[0].message.original, text);
            EXPECT_EQ(boxes.boxes[0].message.translated, test::MarkTranslation(text.c_str()));
        }
    }
    SetMiscWarning(bilingual_str{});
    G_TRANSLATION_FUN = nullptr;
}
