// The Tor controller against Debian's real tor. tor runs only inside a network
// namespace of its own with nothing but loopback (unshare -rn), and with its
// networking disabled: the test re-runs itself there and starts and stops the
// daemon itself.

#include <torcontrol.h>

#include <chainparams.h>
#include <logging.h>
#include <net/local.h>
#include <netbase.h>
#include <util/args.h>
#include <util/fs_helpers.h>

#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/net/child_process.h>
#include <test/net/tor_test_util.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

// Only the presence of this variable matters: the outer run sets it to "1" in the child it starts,
// and the test body takes the inner branch when getenv finds it.
constexpr const char* INSIDE_ENV = "ZELNO_TEST_INSIDE_NETNS";
// The port can be fixed because the namespace has a loopback of its own. The daemon's ControlPort
// line and both controllers must name the same address, so all of them take it from here.
constexpr const char* CONTROL = "127.0.0.1:9051";

// Tries four fixed directories in order and ignores PATH. The first executable match wins, and
// nullopt means that none of them has the program.
std::optional<std::string> Which(const std::string& name)
{
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

/** Runs argv (a full path first) and returns its exit status, -1 when it did not
 *  end normally within the timeout (it is then killed). */
int RunProgram(const std::vector<std::string>& argv, std::chrono::seconds timeout, bool quiet, const char* env = nullptr)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // This runs after the fork, so only the child loses its output and the test's own streams
        // stay as they are.
        if (quiet) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
        }
        // Set in the child only, and execv hands the environment on. That is how the mark gets
        // through unshare to the re-run test binary without touching this process.
        if (env) setenv(env, "1", 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and 127 gives the caller a nonzero status.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop can look at the
    // deadline every 20 ms instead of blocking.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait ends soon, and it reaps the child
            // so that no zombie is left.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/** The hashed form of password that tor's configuration takes. */
std::string HashPassword(const std::string& tor, const std::string& password)
{
    test::ChildProcess p({tor, "--quiet", "--hash-password", password});
    // Other output is skipped until a line starts with "16:". When ReadLine yields nothing more,
    // the result is "", which the caller has to check before it writes a torrc.
    for (auto line = p.ReadLine(20s); line; line = p.ReadLine(20s)) {
        if (line->rfind("16:", 0) == 0) return *line;
    }
    return "";
}

/** One tor daemon on its own data directory, control port on loopback only. */
class TorDaemon
{
public:
    // Writes the configuration, starts tor and blocks until its log reports the control listener.
    // If the output ends or stalls first, Ready() stays false and the caller must give up. The 30
    // seconds apply to each line read, not to the whole start.
    TorDaemon(const std::string& tor, const std::filesystem::path& dir, const std::string& auth_line)
    {
        const std::string torrc = (dir / "torrc").string();
        {
            // The inner scope closes the stream, so the whole torrc is on disk before tor is
            // started on it.
            std::ofstream f(torrc);
            // Logging to stdout is required here, since the loop below learns from that output
            // that the control port is open.
            f << "DisableNetwork 1\nSocksPort 0\nControlPort " << CONTROL << "\n"
              << auth_line << "\nDataDirectory " << (dir / "data").string() << "\nLog notice stdout\n";
        }
        m_process = std::make_unique<test::ChildProcess>(std::vector<std::string>{tor, "-f", torrc});
        for (auto line = m_process->ReadLine(30s); line; line = m_process->ReadLine(30s)) {
            if (line->find("Opened Control listener connection (ready)") != std::string::npos) {
                m_ready = true;
                break;
            }
        }
    }
    bool Ready() const { return m_ready; }
    /** Kills the daemon and waits for it. */
    void Stop() { m_process.reset(); }

private:
    std::unique_ptr<test::ChildProcess> m_process;
    bool m_ready{false};
};

/** What runs inside the namespace. */
void PublishOnionServiceInside()
{
    const auto tor = Which("tor");
    const auto ip = Which("ip");
    ASSERT_TRUE(tor && ip);
    // Loopback starts out down in a new network namespace, and until it is up nothing can connect
    // to 127.0.0.1. The root mapping made by unshare -r permits the change.
    ASSERT_EQ(RunProgram({*ip, "link", "set", "lo", "up"}, 10s, false), 0);

    test::TempDir dir;
    // The node gets a subdirectory of its own, apart from the torrc and the data directory that
    // TorDaemon writes beside it. Its key file therefore outlasts each daemon.
    test::ScopedArg datadir{"-datadir", (dir.path() / "node").string()};
    fs::create_directories(fs::path((dir.path() / "node").string()));
    SelectParams("regtest");
    gArgs.ClearPathCache();
    // One capture spans all phases, so messages from earlier phases remain visible. Waits for a
    // repeated message have to count occurrences, as got_service does.
    test::LogInstanceCapture log;
    LogInstance().EnableCategory(BCLog::TOR);
    const auto logged = [&](const std::string& s) { return log.Written().find(s) != std::string::npos; };
    const CService target = LookupNumeric("127.0.0.1", 18543);
    const fs::path key_file = gArgs.GetDataDir() / "onion_v3_private_key";
    test::TestEventBase base;

    std::string service_id;
    // Succeeds once the log holds at least nth announcements and then leaves the nth id in
    // service_id, which is unchanged on failure. For nth 2 it finds the first marker, steps over
    // its 20 characters and searches on from there.
    const auto got_service = [&](size_t nth) {
        size_t pos = 0;
        std::string text = log.Written();
        for (size_t i = 0; i < nth; ++i) {
            pos = text.find("tor: Got service ID ", pos);
            if (pos == std::string::npos) return false;
            pos += 20;
        }
        // The id ends at the comma that follows it in the log line.
        service_id = text.substr(pos, text.find(',', pos) - pos);
        return true;
    };

    // Cookie authentication (tor offers COOKIE and SAFECOOKIE), a new key, then a
    // daemon restart under a running controller.
    {
        TorDaemon daemon(*tor, dir.path(), "CookieAuthentication 1");
        ASSERT_TRUE(daemon.Ready());
        auto ctrl = std::make_unique<TorController>(base.get(), CONTROL, target);
        ASSERT_TRUE(base.RunUntil([&] { return got_service(1); }, 30s)) << log.Written();
        EXPECT_TRUE(logged("tor: Using SAFECOOKIE authentication"));
        EXPECT_TRUE(logged("tor: Connected to Tor version "));
        const CService onion = LookupNumeric(service_id + ".onion", Params().GetDefaultPort());
        EXPECT_TRUE(onion.IsTor()) << service_id;
        // A version 3 onion name has 56 base32 characters before the ".onion" suffix.
        EXPECT_EQ(service_id.size(), 56u);
        EXPECT_TRUE(IsLocal(onion));
        struct stat st;
        ASSERT_EQ(stat(key_file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600);
        const std::string key = ReadBinaryFile(key_file).second;
        EXPECT_EQ(key.rfind("ED25519-V3:", 0), 0u);
        // "ED25519-V3:" is 11 characters long, so the search is for the secret part alone and
        // would find it even without its type prefix.
        EXPECT_FALSE(logged(key.substr(11)));
        // With "-onion" unset the onion network goes through tor's SOCKS port.
        proxyType proxy;
        ASSERT_TRUE(GetProxy(NET_ONION, proxy));
        EXPECT_EQ(proxy.m_address.ToStringIPPort(), "127.0.0.1:9050");
        EXPECT_TRUE(proxy.m_randomize_credentials);

        const std::string first = service_id;
        // The controller stays alive here, so it has to notice the lost connection itself and
        // withdraw the address. Stop() also waits for the process, which frees the port and data
        // directory for the next daemon.
        daemon.Stop();
        ASSERT_TRUE(base.RunUntil([&] { return logged("tor: Not connected to Tor control port "); }));
        EXPECT_FALSE(IsLocal(onion));
        TorDaemon again(*tor, dir.path(), "CookieAuthentication 1");
        ASSERT_TRUE(again.Ready());
        // The first announcement is still in the log, so only a second one proves that the
        // controller reconnected.
        ASSERT_TRUE(base.RunUntil([&] { return got_service(2); }, 30s)) << log.Written();
        EXPECT_EQ(service_id, first);
        EXPECT_TRUE(IsLocal(onion));
        // The daemon is still running at this point, so the address disappears because of the
        // controller's destruction and not because of a lost connection.
        ctrl.reset();
        EXPECT_FALSE(IsLocal(onion));
    }

    // Password authentication, on a fresh daemon: the cached key gives the same
    // service again.
    {
        const std::string first = service_id;
        // The quote and the backslash need escaping inside a quoted string of the control
        // protocol, and the spaces need the quoting itself.
        const std::string password = R"(zelno "test" \ pass)";
        test::ScopedArg torpassword{"-torpassword", password};
        const std::string hashed = HashPassword(*tor, password);
        ASSERT_FALSE(hashed.empty());
        // The new daemon shares no state with the first one. An unchanged service id can then only
        // come from the key file in the node's directory.
        const std::filesystem::path dir2 = dir.path() / "second";
        std::filesystem::create_directories(dir2);
        TorDaemon daemon(*tor, dir2, "HashedControlPassword " + hashed);
        ASSERT_TRUE(daemon.Ready());
        TorController ctrl(base.get(), CONTROL, target);
        ASSERT_TRUE(base.RunUntil([&] { return got_service(3); }, 30s)) << log.Written();
        EXPECT_TRUE(logged("tor: Using HASHEDPASSWORD authentication\n"));
        EXPECT_EQ(service_id, first);
        EXPECT_FALSE(logged(password));
    }
    LogInstance().DisableCategory(BCLog::TOR);
    gArgs.ClearPathCache();
}

TEST(TorDaemonTest, PublishesOnionServiceInNamespace)
{
    // This check comes first, so the re-run goes straight to the real test and never tries to
    // create another namespace.
    if (getenv(INSIDE_ENV)) {
        PublishOnionServiceInside();
        return;
    }
    const auto tor = Which("tor");
    if (!tor) GTEST_SKIP() << "tor is not installed (scripts/install-deps.sh installs it); the real-daemon test is skipped";
    const auto unshare = Which("unshare");
    // Running /bin/true is a cheap trial of whether namespaces can be created here, so a refusal
    // leads to a skip and not to a failure.
    if (!unshare || RunProgram({*unshare, "-rn", "/bin/true"}, 10s, true) != 0) {
        GTEST_SKIP() << "cannot create a network namespace here (unshare -rn failed); tor is never run outside one";
    }
    char self[4096];
    // readlink does not terminate the string, so one byte of the buffer is kept back for the
    // terminator written below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // The filter limits the inner process to this one test. Its exit status is nonzero when an
    // inner check fails, which is how failures in the namespace reach this process; its output is
    // left visible for the details.
    EXPECT_EQ(RunProgram({*unshare, "-rn", self, "--gtest_filter=TorDaemonTest.PublishesOnionServiceInNamespace"}, 180s, false,
                  INSIDE_ENV),
              0);
}

} // namespace
