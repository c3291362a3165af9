/*
 * Runs the start-up steps of init.h against real process limits, signals, file permissions and
 * directory locks. Steps that change the process beyond repair run in a child that hands its
 * result back as text, which the parent compares. Other changes are undone by ProcessStateGuard,
 * by the fixture or by an explicit unlock. The lock test starts this same binary again as a second
 * process, while the first still holds the lock.
 */
#include <compat/signals.h>
#include <init.h>
#include <init/common.h>
#include <noui.h>
#include <shutdown.h>
#include <util/fs_helpers.h>

#include <test/lib/child_process.h>
#include <test/init/init_fixture.h>
#include <test/init/param_checks.h>
#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/** The process set-up that AppInitBasicSetup changes, put back afterwards. */
class ProcessStateGuard
{
public:
    // umask can be read only by setting it, so 022 is installed for a moment and the constructor
    // body puts the old mask back.
    ProcessStateGuard() : m_umask(::umask(022)), m_new_handler(std::get_new_handler())
    {
        ::umask(m_umask);
        m_signals.assign(compat::TerminationSignals().begin(), compat::TerminationSignals().end());
        // These two are saved in addition to the termination signals; m_actions runs parallel to
        // m_signals, index by index.
        m_signals.insert(m_signals.end(), {SIGHUP, SIGPIPE});
        m_actions.resize(m_signals.size());
        // A null new action makes sigaction report the current handler without changing it.
        for (size_t i = 0; i < m_signals.size(); ++i) ::sigaction(m_signals[i], nullptr, &m_actions[i]);
    }
    ~ProcessStateGuard()
    {
        ::umask(m_umask);
        std::set_new_handler(m_new_handler);
        for (size_t i = 0; i < m_signals.size(); ++i) ::sigaction(m_signals[i], &m_actions[i], nullptr);
    }

private:
    mode_t m_umask;
    std::new_handler m_new_handler;
    std::vector<int> m_signals;
    std::vector<struct sigaction> m_actions;
};

} // namespace

// The budget is the limit less 150 own files and 9 reserved, capped at 125. With 155 that gives
// 155 - 159 = -4, which is reported as 0 connections and still succeeds. With 149 not even the 150
// own files fit, so the step fails.
TEST(DescriptorBudgetTest, ConnectionsGetWhatTheOpenFileLimitLeaves)
{
    const struct {
        rlim_t limit;
        std::string expect;
    } cases[] = {
        // plenty: the socket set's cap decides
        {4096, "ok fd=4096 max=125 "},
        // 200 - 150 own files - 9 reserved = 41
        {200, "ok fd=200 max=41 Reducing -maxconnections from 125 to 41, because of system limitations.|"},
        {155, "ok fd=155 max=0 Reducing -maxconnections from 125 to 0, because of system limitations.|"},
        {149, "error fd=149 Not enough file descriptors available.|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        test::TempDir datadir;
        // The limit is lowered in a child because an unprivileged process cannot raise its hard
        // limit again.
        const std::string got = test::InChild([&] {
            const rlimit limit{c.limit, c.limit};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
            ArgsManager args;
            const test::Outcome o = test::Check(args, datadir, {});
            std::string text = o.ok ? strprintf("ok fd=%d max=%d ", nFD, nMaxConnections) : strprintf("error fd=%d ", nFD);
            // Each message ends in "|", so the expected text also fixes how many boxes were shown:
            // none for 4096, one for the others.
            for (const auto& box : o.boxes) text += box.message.original + "|";
            return text;
        });
        EXPECT_EQ(got, c.expect);
    }
}

// The name is repeated in the --gtest_filter string that starts the second process, so the two
// must change together.
class DataDirLockTest : public test::InitStepsTest
{
};

TEST_F(DataDirLockTest, BasicInitialisationHoldsTheLockAndASecondProcessIsRefused)
{
    Parse({});
    SelectParams(gArgs.GetChainName());
    const fs::path datadir = gArgs.GetDataDir(true);
    {
        // Leaving this block restores mask and handlers before the second process starts; the
        // directory lock is not part of the guard and stays held.
        ProcessStateGuard guard;
        test::SavedSettings saved;
        ASSERT_TRUE(AppInitBasicSetup(gArgs));
        // umask returns the previous mask, so this reads what the set-up chose while setting the
        // same value.
        EXPECT_EQ(::umask(077), 077) << "files are for their owner only";
        ASSERT_TRUE(AppInitParameterInteraction(gArgs));
        ASSERT_TRUE(AppInitSanityChecks()); // probes: the lock is released again
        init::UnsetGlobals();
        EXPECT_TRUE(LockDirectory(datadir, ".lock", /*probe_only=*/true));
        ASSERT_TRUE(AppInitLockDataDirectory());
    }
    EXPECT_TRUE(m_boxes.boxes.empty());

    // A second process on the same directory stops at its sanity checks.
    int status = -1;
    // The link /proc/self/exe names the running binary. With exec the shell is replaced, so the
    // status is that of the test binary, and 2>&1 brings its error output into the text searched
    // below. The DISABLED_ prefix needs the extra flag to run at all.
    const std::string out = test::RunCommand(
        strprintf("ZELNO_LOCK_CHILD_DATADIR='%s' exec '%s' --gtest_also_run_disabled_tests "
                  "--gtest_filter=DataDirLockTest.DISABLED_SecondInstance 2>&1",
                  m_datadir.path().string(), std::filesystem::read_symlink("/proc/self/exe").string()),
        &status);
    // Zero means the child's own expectations held, among them that its sanity checks failed.
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(strprintf("Error: Cannot obtain a lock on data directory %s. Zelno Core is probably already running.\n", datadir.string())),
              std::string::npos)
        << out;
    // The lock belongs to the process and not to the fixture, so it is released here by hand.
    UnlockDirectory(datadir, ".lock");
}

// The second instance of the test above; it runs only when started by it.
TEST_F(DataDirLockTest, DISABLED_SecondInstance)
{
    const char* dir = std::getenv("ZELNO_LOCK_CHILD_DATADIR");
    if (!dir) GTEST_SKIP() << "started by BasicInitialisationHoldsTheLockAndASecondProcessIsRefused";
    std::string error;
    // Parse is not used here, as it would add this process's own fresh directory; the child must
    // work on the one its parent has locked.
    ASSERT_TRUE(test::ParseArgs(gArgs, {std::string("-datadir=") + dir}, error)) << error;
    gArgs.ClearPathCache();
    SelectBaseParams(gArgs.GetChainName());
    // Routes messages to the console, where the parent picks up the "Error:" line.
    noui_connect();
    ProcessStateGuard guard;
    ASSERT_TRUE(AppInitBasicSetup(gArgs));
    EXPECT_FALSE(AppInitSanityChecks());
    init::UnsetGlobals();
    noui_reconnect();
}

TEST_F(DataDirLockTest, ReadOnlyDirectoryIsRefusedBeforeAnyLock)
{
    const std::filesystem::path ro = m_datadir.path() / "ro";
    std::filesystem::create_directory(ro);
    Parse({"-datadir=" + ro.string()});
    const fs::path datadir = gArgs.GetDataDir(true);
    ::chmod(m_datadir.path().c_str(), 0755);
    ::chmod(ro.c_str(), 0555);
    // Giving up root cannot be reversed, so it happens in a child. Mode 0755 on the outer
    // directory lets the unprivileged user reach the inner one, whose mode 0555 then refuses
    // writing.
    const std::string got = test::InChild([&] {
        // Permissions do not bind root: drop to an unprivileged user first.
        if (::geteuid() == 0 && ::setuid(65534) != 0) return std::string("setuid failed");
        test::MessageBoxRecorder boxes;
        const bool ok = AppInitLockDataDirectory();
        std::string text = ok ? "locked " : "refused ";
        for (const auto& box : boxes.boxes) text += box.message.original;
        return text;
    });
    ::chmod(ro.c_str(), 0755);
    EXPECT_EQ(got, strprintf("refused Cannot write to data directory '%s'; check permissions.", datadir.string()));
    // Shows that the refusal came before a lock file was created.
    EXPECT_FALSE(std::filesystem::exists(ro / ".lock"));
}

TEST(LicenceTextTest, LinesInOrderAndTranslated)
{
    G_TRANSLATION_FUN = test::MarkTranslation;
    const std::string text = LicenseInfo();
    // Reset before the first assertion, since a failing ASSERT returns at once and would leave the
    // marker installed for later tests.
    G_TRANSLATION_FUN = nullptr;
    const std::vector<std::string> parts{"Copyright (C) 2026 ", "\n\nT:Please contribute if you find Zelno Core useful. Visit <",
                                         "> for further information about the software.\nT:The source code is available from <",
                                         ">.\n\nT:This is experimental software.\n",
                                         "T:Distributed under the MIT software license, see the accompanying file COPYING or <https://opensource.org/licenses/MIT>\n"};
    size_t at = 0;
    for (const std::string& part : parts) {
        // Searching from the end of the previous match enforces the order, while leaving room for
        // text between the parts, such as the addresses.
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\nin\n" << text;
        at = found + part.size();
    }
    // The last part must end the text, so nothing may follow it.
    EXPECT_EQ(at, text.size());
}
