/*
 * Runs the Tor controller against a scripted control port in a Python child process, and checks
 * what it sends, what it logs and which local addresses it publishes or withdraws. A stub plays
 * one named scenario and reports its port, service id and events on its standard output, while the
 * controller works on the event base owned by the fixture. Tests run that event base until a log
 * line or stub event appears, and only then compare results. Where something must not be sent,
 * they let the loop run for a short fixed time before looking. The thread start and stop functions
 * are tested without the fixture or a stub.
 */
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

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

/** The scripted control port of tor_stub.py, running one scenario. */
struct TorStub {
    // Must be declared before process, whose initialiser passes this path to the script. The
    // reverse order of destruction also keeps the directory until the child object is gone.
    test::TempDir dir;
    test::ChildProcess process;
    std::string address;
    std::string service_id;
    // Grows with each poll and is never cleared, so an event stays findable after it has been seen
    // once.
    std::vector<std::string> events;

    TorStub(const std::string& scenario, const std::string& password = "")
        : process({test::Python3(), (test::SourceDir() / "src/test/net/tor_stub.py").string(), scenario,
                   dir.path().string(), password})
    {
        const auto port = process.ReadLine();
        EXPECT_TRUE(port && port->rfind("port ", 0) == 0) << "stub did not start";
        if (port && port->size() > 5) address = "127.0.0.1:" + port->substr(5);
        // "service " has 8 characters, so the fallback yields an empty id and substr stays within
        // range even when no line came.
        service_id = process.ReadLine().value_or("service ").substr(8);
    }
    /** Collects what the stub has printed so far. */
    void Poll()
    {
        while (auto line = process.ReadLine(5ms)) events.push_back(*line);
    }
    // Matches a whole output line, not a part of one. It polls first, so it can serve directly as
    // the condition of a RunUntil call.
    bool Saw(const std::string& event)
    {
        Poll();
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    /** The received command starting with prefix, "" when none came. */
    std::string Received(const std::string& prefix)
    {
        Poll();
        for (const auto& e : events) {
            // The earliest match wins, even if the command was sent again after a reconnect.
            // Dropping the 5 characters of "recv " leaves the command as the controller sent it.
            if (e.rfind("recv " + prefix, 0) == 0) return e.substr(5);
        }
        return "";
    }
};

/** A controller on the test's event base, over a regtest data directory, the
 *  "tor" category on and the log captured. "-onion" is set so that the process's
 *  proxy table stays as it is. */
class TorControllerTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;
    // Reads m_dir during construction, so it has to stay below it.
    test::ScopedArg m_datadir{"-datadir", m_dir.path().string()};
    test::ScopedArg m_onion{"-onion", "127.0.0.1:1"};
    // Held in an optional so that table tests can replace the capture and begin each case with an
    // empty log.
    std::optional<test::LogInstanceCapture> m_log{std::in_place};
    test::TestEventBase m_base;

    void SetUp() override
    {
        SelectParams("regtest");
        // Drops any data directory path remembered from an earlier test, so that the next lookup
        // follows this fixture's -datadir and the regtest chain.
        gArgs.ClearPathCache();
        LogInstance().EnableCategory(BCLog::TOR);
    }
    void TearDown() override
    {
        LogInstance().DisableCategory(BCLog::TOR);
        gArgs.ClearPathCache();
    }
    std::string Log() const { return m_log->Written(); }
    bool Logged(const std::string& line) const { return Log().find(line) != std::string::npos; }
    // Searches the whole capture, so a line left by an earlier exchange in the same test satisfies
    // the wait as well. Pick a message that only the awaited step can write, or renew the capture
    // first.
    bool RunUntilLogged(const std::string& line, std::chrono::milliseconds timeout = 10s)
    {
        return m_base.RunUntil([&] { return Logged(line); }, timeout);
    }
    std::unique_ptr<TorController> Controller(const TorStub& stub)
    {
        // Port 18445 is the local target of the onion service. It differs from the regtest default
        // 18444, so the two halves of the Port argument in ADD_ONION cannot be swapped unnoticed.
        return std::make_unique<TorController>(m_base.get(), stub.address, LookupNumeric("127.0.0.1", 18445));
    }
    fs::path KeyFile() const { return fs::path((m_dir.path() / "regtest" / "onion_v3_private_key").string()); }
    CService Onion(const std::string& id) const { return LookupNumeric(id + ".onion", Params().GetDefaultPort()); }
};

TEST_F(TorControllerTest, NullAuthPublishesAndReusesKey)
{
    std::string first_key;
    {
        // Within each block the controller is declared after the stub and is therefore destroyed
        // before it.
        TorStub stub("null");
        auto ctrl = Controller(stub);
        // The checks that follow do not wait again, so the test waits here for the message about
        // the stored key, late in the exchange.
        ASSERT_TRUE(RunUntilLogged("tor: Cached service private key to ")) << Log();
        EXPECT_TRUE(stub.Saw("auth ok"));
        EXPECT_EQ(stub.Received("ADD_ONION"), "ADD_ONION NEW:ED25519-V3 Port=18444,127.0.0.1:18445");
        const std::string log = Log();
        const auto hashed = log.find("tor: Supported authentication method: HASHEDPASSWORD\n");
        const auto null = log.find("tor: Supported authentication method: NULL\n");
        const auto cookie = log.find("tor: Supported authentication method: SAFECOOKIE\n");
        // npos is the largest size_t, so a missing SAFECOOKIE line would pass the comparison and
        // needs its own check. A missing HASHEDPASSWORD or NULL line already fails one of the two
        // comparisons.
        EXPECT_TRUE(hashed < null && null < cookie && cookie != std::string::npos) << log;
        EXPECT_TRUE(Logged("tor: Connected to Tor version 0.4.9.11\n"));
        EXPECT_TRUE(Logged("tor: Using NULL authentication\n"));
        EXPECT_TRUE(Logged("tor: Got service ID " + stub.service_id + ", advertising service " +
                           Onion(stub.service_id).ToString() + "\n"));
        EXPECT_TRUE(Onion(stub.service_id).IsTor());
        EXPECT_TRUE(IsLocal(Onion(stub.service_id)));

        first_key = ReadBinaryFile(KeyFile()).second;
        EXPECT_EQ(first_key, "ED25519-V3:c3R1YmtleQ==");
        struct stat st;
        ASSERT_EQ(stat(KeyFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600);
        // Searched without the trailing padding, so the blob would be found in the log with or
        // without it.
        EXPECT_EQ(log.find("c3R1YmtleQ"), std::string::npos);

        // The daemon goes away: the address is withdrawn at once.
        stub.process.Kill();
        ASSERT_TRUE(RunUntilLogged("tor: Not connected to Tor control port " + stub.address + ", trying to reconnect\n"));
        EXPECT_FALSE(IsLocal(Onion(stub.service_id)));
        // The delay starts at 1.0 second and grows by half with each drop, so after one drop the
        // value kept for the following retry is 1.5.
        EXPECT_FLOAT_EQ(ctrl->ReconnectTimeout(), 1.5f);
    }
    {
        TorStub stub("null");
        auto ctrl = Controller(stub);
        // The data directory still holds the key from the first block. The log was not renewed
        // either, so the wait is for the message about reading the cached key.
        ASSERT_TRUE(RunUntilLogged("tor: Reading cached private key from " + KeyFile().string() + "\n"));
        // The log line about the key does not mean that the command has reached the stub, so the
        // loop keeps running until the stub reports it.
        ASSERT_TRUE(m_base.RunUntil([&] { return !stub.Received("ADD_ONION").empty(); }));
        EXPECT_EQ(stub.Received("ADD_ONION"), "ADD_ONION " + first_key + " Port=18444,127.0.0.1:18445");
        ASSERT_TRUE(m_base.RunUntil([&] { return IsLocal(Onion(stub.service_id)); }));
        EXPECT_EQ(ReadBinaryFile(KeyFile()).second, first_key); // the reply carried no new key
        ctrl.reset();
        EXPECT_FALSE(IsLocal(Onion(stub.service_id)));
    }
}

TEST_F(TorControllerTest, PasswordQuotingAndRefusals)
{
    struct Case {
        std::string scenario;
        std::string password;
        std::string sent; // the AUTHENTICATE line, "" when none may be sent
        std::string logged;
    };
    // In the first case the quote and the backslash each gain a backslash on the wire. The second
    // password would end its line and smuggle in a command of its own, so nothing at all may be
    // sent for it. The remaining cases have no usable combination of offered method and password.
    const std::vector<Case> cases{
        {"password", R"(pa"ss\word)", R"(AUTHENTICATE "pa\"ss\\word")", "tor: Using HASHEDPASSWORD authentication\n"},
        {"password", "line\r\nSIGNAL HALT", "",
         "tor: The password given with -torpassword holds a line break, which the control protocol cannot carry\n"},
        {"safecookie", "secret", "",
         "tor: Password provided with -torpassword, but HASHEDPASSWORD authentication is not available\n"},
        {"password", "", "",
         "tor: The only supported authentication mechanism left is password, but no password provided with -torpassword\n"},
        {"cookieonly", "", "", "tor: No supported authentication method\n"},
    };
    for (const auto& c : cases) {
        m_log.reset();
        // With a fresh capture, a message logged by an earlier case cannot satisfy the wait of
        // this one.
        m_log.emplace();
        test::ScopedArg password{"-torpassword", c.password};
        TorStub stub(c.scenario, c.password);
        auto ctrl = Controller(stub);
        ASSERT_TRUE(RunUntilLogged(c.logged)) << c.scenario << "\n" << Log();
        if (!c.sent.empty()) {
            ASSERT_TRUE(m_base.RunUntil([&] { return stub.Saw("auth ok"); })) << c.password;
            EXPECT_EQ(stub.Received("AUTHENTICATE"), c.sent);
            ASSERT_TRUE(RunUntilLogged("tor: Authentication successful\n"));
        } else {
            // The condition is never true, so the loop runs for the full 100 ms. That gives a
            // wrongly sent command time to arrive; checking at once would pass without proving
            // anything.
            m_base.RunUntil([] { return false; }, 100ms);
            EXPECT_EQ(stub.Received("AUTHENTICATE"), "") << c.password;
            EXPECT_EQ(stub.Received("SIGNAL"), "");
        }
        // Searching for an empty string succeeds at position 0, so the check makes sense only for
        // cases that have a password.
        if (!c.password.empty()) {
            EXPECT_EQ(Log().find(c.password), std::string::npos);
        }
    }
}

TEST_F(TorControllerTest, SafeCookie)
{
    struct Case {
        std::string scenario;
        std::string logged;
        bool authenticates;
    };
    // Only the first case may get as far as AUTHENTICATE. The others stop at a wrong server hash,
    // at a cookie of the wrong length and at a cookie path that is not a regular file.
    const std::vector<Case> cases{
        {"safecookie", "tor: Authentication successful\n", true},
        {"badhash", "does not match expected ServerHash ", false},
        {"cookie33", " is not exactly 32 bytes, as Tor's control protocol requires\n", false},
        // A FIFO under the cookie's name is refused without blocking the loop.
        {"fifo", " could not be opened (check permissions)\n", false},
    };
    for (const auto& c : cases) {
        m_log.reset();
        m_log.emplace();
        TorStub stub(c.scenario);
        auto ctrl = Controller(stub);
        ASSERT_TRUE(RunUntilLogged(c.logged)) << c.scenario << "\n" << Log();
        // Expected in the failing cases too, because the controller announces the method and path
        // before it has a usable cookie.
        EXPECT_TRUE(Logged("tor: Using SAFECOOKIE authentication, reading cookie authentication from " +
                           (stub.dir.path() / "control_auth_cookie").string() + "\n"));
        if (c.authenticates) {
            EXPECT_TRUE(stub.Saw("auth ok"));
            EXPECT_TRUE(Logged("tor: SAFECOOKIE authentication challenge successful\n"));
            ASSERT_TRUE(RunUntilLogged("tor: Got service ID " + stub.service_id));
        } else {
            m_base.RunUntil([] { return false; }, 100ms);
            EXPECT_EQ(stub.Received("AUTHENTICATE"), "") << c.scenario;
        }
        if (c.scenario == "badhash") {
            EXPECT_TRUE(Logged("tor: ServerHash " + std::string(64, '0') + " does not match"));
        }
    }
}

TEST_F(TorControllerTest, AddOnionFailures)
{
    {
        TorStub stub("noservice");
        auto ctrl = Controller(stub);
        ASSERT_TRUE(RunUntilLogged("tor: Error parsing ADD_ONION parameters:\n"));
        // The awaited line is only the heading; this short run leaves time for the reply's
        // parameters to be logged below it.
        m_base.RunUntil([] { return false; }, 50ms);
        EXPECT_TRUE(Logged("    PrivateKey=[redacted]\n")) << Log();
        EXPECT_EQ(Log().find("SECRETKEYBLOB"), std::string::npos);
        // A reply without a service id is treated as a failure as a whole, so the key that came
        // with it must not be stored.
        EXPECT_FALSE(fs::exists(KeyFile()));
    }
    {
        TorStub stub("refuse");
        auto ctrl = Controller(stub);
        ASSERT_TRUE(RunUntilLogged("tor: Add onion failed; error code 512\n"));
        // The preceding block left no key file in the shared directory, so this shows that the
        // refused request did not create one.
        EXPECT_FALSE(fs::exists(KeyFile()));
    }
}

TEST_F(TorControllerTest, ReconnectsAfterDrop)
{
    TorStub stub("dropfirst");
    auto ctrl = Controller(stub);
    ASSERT_TRUE(RunUntilLogged("tor: Not connected to Tor control port "));
    EXPECT_FLOAT_EQ(ctrl->ReconnectTimeout(), 1.5f);
    // The retry comes after one second and restarts the exchange from the top.
    ASSERT_TRUE(RunUntilLogged("tor: Got service ID " + stub.service_id));
    EXPECT_TRUE(stub.Saw("conn 2"));
    // A completed exchange sets the delay back to its starting value, so a later drop is again
    // retried after one second.
    EXPECT_FLOAT_EQ(ctrl->ReconnectTimeout(), 1.0f);
}

TEST_F(TorControllerTest, UnusableControlAddress)
{
    // Nothing runs the event loop here: both messages must be in the log as soon as the
    // constructor returns. The controller is then destroyed without ever having had a connection.
    TorController ctrl(m_base.get(), "nonsense", LookupNumeric("127.0.0.1", 18445));
    EXPECT_TRUE(Logged("tor: Error parsing socket address nonsense\n"));
    EXPECT_TRUE(Logged("tor: Initiating connection to Tor control port nonsense failed\n"));
}

TEST(TorControlThreadTest, StartInterruptStop)
{
    test::TempDir dir;
    test::ScopedArg datadir{"-datadir", dir.path().string()};
    // Nothing needs to answer at this address, as the test only checks that the thread can be
    // started and ended.
    test::ScopedArg control{"-torcontrol", "127.0.0.1:1"};
    SelectParams("regtest");
    gArgs.ClearPathCache();
    // Without a thread both are no-ops.
    InterruptTorControl();
    StopTorControl();
    StartTorControl(DefaultOnionServiceTarget());
    InterruptTorControl();
    StopTorControl();
    EXPECT_EQ(DefaultOnionServiceTarget().ToStringIPPort(), "127.0.0.1:18543");
    gArgs.ClearPathCache();
}

} // namespace
