#include <rpc/check.h>
#include <rpc/cookie.h>
#include <rpc/server.h>

#include <chainparamsbase.h>
#include <logging.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/rpc/rpc_test_util.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

/** A timer back-end on a hand-moved clock. */
class FakeTimers : public RPCTimerInterface
{
public:
    struct Job {
        std::function<void()> func;
        int64_t due;
        bool cancelled{false};
        bool fired{false};
    };

    const char* Name() override { return "Fake"; }
    RPCTimerBase* NewTimer(std::function<void()>& func, int64_t millis) override
    {
        auto job = std::make_shared<Job>(Job{func, m_now + millis});
        m_jobs.push_back(job);
        return new Timer(job);
    }
    /** Moves the clock and runs every job that came due and was not cancelled. */
    void Advance(int64_t millis)
    {
        m_now += millis;
        for (const auto& job : m_jobs) {
            if (!job->cancelled && !job->fired && job->due <= m_now) {
                job->fired = true;
                job->func();
            }
        }
    }

private:
    struct Timer : RPCTimerBase {
        explicit Timer(std::shared_ptr<Job> job) : m_job(std::move(job)) {}
        ~Timer() override
        {
            if (!m_job->fired) m_job->cancelled = true;
        }
        std::shared_ptr<Job> m_job;
    };
    int64_t m_now{0};
    std::vector<std::shared_ptr<Job>> m_jobs;
};

/** Installs a back-end for a scope. */
class ScopedTimers
{
public:
    ScopedTimers() { RPCSetTimerInterface(&timers); }
    ~ScopedTimers() { RPCUnsetTimerInterface(&timers); }
    FakeTimers timers;
};

TEST(RpcDeferredJobs, ReplaceCancelAndBackEnds)
{
    EXPECT_EQ(find_value(test::ThrownError([] { RPCRunLater("t_none", [] {}, 1); }), "code").get_int(), RPC_INTERNAL_ERROR);
    EXPECT_EQ(find_value(test::ThrownError([] { RPCRunLater("t_none", [] {}, 1); }), "message").get_str(),
              "No timer handler registered for RPC");

    test::LogInstanceCapture capture;
    std::vector<std::string> ran;
    {
        test::RpcLogging rpc_logging;
        ScopedTimers scoped;
        RPCRunLater("t_same", [&] { ran.push_back("first"); }, 5);
        RPCRunLater("t_same", [&] { ran.push_back("second"); }, 5);
        RPCRunLater("t_other", [&] { ran.push_back("other"); }, 2);
        RPCRunLater("t_now", [&] { ran.push_back("now"); }, 0);
        scoped.timers.Advance(0);
        EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
        scoped.timers.Advance(4999);
        EXPECT_EQ(ran, (std::vector<std::string>{"now", "other"}));
        scoped.timers.Advance(1);
        EXPECT_EQ(ran, (std::vector<std::string>{"now", "other", "second"}));

        // A second back-end installed only if none is; unset only by its owner.
        FakeTimers gui;
        RPCSetTimerInterfaceIfUnset(&gui);
        RPCUnsetTimerInterface(&gui);
        RPCRunLater("t_where", [&] { ran.push_back("where"); }, 0);
        scoped.timers.Advance(0);
        EXPECT_EQ(ran.back(), "where");
    }
    EXPECT_NE(capture.Written().find("queue run of timer t_same in 5 seconds (using Fake)\n"), std::string::npos);
    EXPECT_THROW(RPCRunLater("t_gone", [] {}, 0), UniValue);
}

TEST(RpcCookie, WriteReadReplaceAndRemove)
{
    test::ScopedDataDir datadir;
    std::filesystem::create_directories(datadir.NetDir());
    const std::filesystem::path cookie_path = datadir.NetDir() / ".cookie";
    EXPECT_EQ(GetAuthCookieFile().string(), cookie_path.string());
    EXPECT_EQ(GetAuthCookieFile(true).string(), (datadir.NetDir() / ".cookie.tmp").string());
    EXPECT_FALSE(GetAuthCookie(nullptr));

    // A stale, world-readable cookie of an earlier run.
    {
        std::ofstream stale(cookie_path);
        stale << std::string(200, 'x') << "\nsecond line";
    }
    std::filesystem::permissions(cookie_path, std::filesystem::perms(0644));
    std::filesystem::permissions(datadir.NetDir(), std::filesystem::perms::owner_all);

    test::LogInstanceCapture capture;
    std::string first;
    ASSERT_TRUE(GenerateAuthCookie(&first));
    const std::string content = test::ReadFileToString(cookie_path);
    EXPECT_EQ(content, first);
    ASSERT_EQ(content.size(), 75U);
    EXPECT_EQ(content.substr(0, 11), "__cookie__:");
    EXPECT_EQ(content.find_first_not_of("0123456789abcdef", 11), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(cookie_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600);
    EXPECT_FALSE(std::filesystem::exists(datadir.NetDir() / ".cookie.tmp"));
    std::string read_back;
    EXPECT_TRUE(GetAuthCookie(&read_back));
    EXPECT_EQ(read_back, first);

    std::string second;
    ASSERT_TRUE(GenerateAuthCookie(&second));
    EXPECT_NE(first, second);
    EXPECT_TRUE(AuthCookieWrittenByUs());
    const std::string log = capture.Written();
    EXPECT_NE(log.find("Generated RPC authentication cookie " + cookie_path.string() + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(second.substr(11)), std::string::npos) << "the password is never logged";

    DeleteAuthCookie();
    EXPECT_FALSE(std::filesystem::exists(cookie_path));
    EXPECT_FALSE(AuthCookieWrittenByUs());
    DeleteAuthCookie(); // missing: no error, nothing logged
    EXPECT_EQ(capture.Written().find("Unable to remove"), std::string::npos);
}

TEST(RpcCookie, AbsolutePathAndWriteFailures)
{
    test::ScopedDataDir datadir;
    const std::filesystem::path absolute = datadir.Path() / "elsewhere" / "auth";
    std::filesystem::create_directories(absolute.parent_path());
    {
        test::ScopedArg arg("-rpccookiefile", absolute.string());
        EXPECT_EQ(GetAuthCookieFile(true).string(), absolute.string() + ".tmp");
        std::string cookie;
        ASSERT_TRUE(GenerateAuthCookie(&cookie));
        EXPECT_EQ(test::ReadFileToString(absolute), cookie);
        DeleteAuthCookie();
    }
    // No such directory: false, the caller's string untouched.
    test::ScopedArg arg("-rpccookiefile", (datadir.Path() / "missing" / "c").string());
    test::LogInstanceCapture capture;
    std::string untouched = "keep";
    EXPECT_FALSE(GenerateAuthCookie(&untouched));
    EXPECT_EQ(untouched, "keep");
    EXPECT_NE(capture.Written().find("Unable to open cookie authentication file"), std::string::npos);
}

// The lifecycle and warm-up are once per process; each scenario runs in a fresh
// child process, so the tests pass alone, together and in any order.
class RpcLifecycle : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

RPCHelpMan SumHelp()
{
    return RPCHelpMan{"t_sum", "",
                      {{"a", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, ""}, {"b", RPCArg::Type::NUM, RPCArg::Default{0}, ""}},
                      RPCResult{RPCResult::Type::NUM, "", ""}, RPCExamples{""},
                      [](const RPCHelpMan&, const JSONRPCRequest& req) -> UniValue {
                          return req.params[0].get_int() + (req.params[1].isNull() ? 0 : req.params[1].get_int());
                      }};
}

int WarmupScenario()
{
    JSONRPCRequest req;
    req.method = "t_unknown";
    req.params = UniValue(UniValue::VARR);
    const auto error_of = [&](const std::string& method) {
        req.method = method;
        return test::ThrownError([&] { tableRPC.execute(req); });
    };
    EXPECT_TRUE(RPCIsInWarmup(nullptr));
    EXPECT_EQ(error_of("t_unknown").write(), R"({"code":-28,"message":"RPC server started"})");
    SetRPCWarmupStatus("Loading block index…");
    EXPECT_EQ(error_of("help").write(), R"({"code":-28,"message":"Loading block index…"})");
    std::string status;
    EXPECT_TRUE(RPCIsInWarmup(&status));
    EXPECT_EQ(status, "Loading block index…");
    SetRPCWarmupFinished();
    EXPECT_FALSE(RPCIsInWarmup(nullptr));
    EXPECT_EQ(find_value(error_of("t_unknown"), "code").get_int(), RPC_METHOD_NOT_FOUND);

    // Once warm-up is over, a declared command serves named calls, batches and help.
    const CRPCCommand sum{"zzwarm", &SumHelp, RPCCost::Any()};
    tableRPC.appendCommand("t_sum", &sum);
    req.method = "t_sum";
    req.params = test::Json(R"({"b":2,"a":1})");
    EXPECT_EQ(tableRPC.execute(req).get_int(), 3);
    EXPECT_EQ(JSONRPCExecBatch(JSONRPCRequest{}, test::Json(R"([{"method":"t_sum","params":[4],"id":1},{"method":"t_sum","id":2}])")),
              "[{\"result\":4,\"error\":null,\"id\":1},{\"result\":null,\"error\":{\"code\":-1,\"message\":" +
                  UniValue(SumHelp().ToString()).write() + "},\"id\":2}]\n");
    EXPECT_EQ(tableRPC.help("t_sum", JSONRPCRequest{}), "t_sum a ( b )\n" + std::string("\nArguments:\n") +
                                                           "1. a    (numeric, required)\n2. b    (numeric, optional, default=0)\n"
                                                           "\nResult:\nn    (numeric)\n");
    EXPECT_TRUE(tableRPC.removeCommand("t_sum", &sum));
    return ::testing::Test::HasFailure() ? 1 : 0;
}

TEST_F(RpcLifecycle, WarmupRefusesEveryCallBeforeLookup)
{
    EXPECT_EXIT(std::exit(WarmupScenario()), ::testing::ExitedWithCode(0), "");
}

int StartInterruptStopScenario(bool generate_cookie)
{
    test::ScopedDataDir datadir;
    std::filesystem::create_directories(datadir.NetDir());
    const std::filesystem::path cookie = datadir.NetDir() / ".cookie";
    if (generate_cookie) {
        EXPECT_TRUE(GenerateAuthCookie(nullptr));
    } else {
        // Another instance's cookie on a shared path (we run with -rpcpassword).
        std::ofstream(cookie) << "__cookie__:other";
    }
    test::LogInstanceCapture capture;
    test::RpcLogging rpc_logging;
    int started = 0;
    int stopped = 0;
    RPCServer::OnStarted([&] { ++started; });
    RPCServer::OnStopped([&] { ++stopped; });
    ScopedTimers scoped;
    bool job_ran = false;
    RPCRunLater("t_pending", [&] { job_ran = true; }, 1);

    StartRPC();
    EXPECT_TRUE(IsRPCRunning());
    EXPECT_EQ(started, 1);
    EXPECT_NO_THROW(RpcInterruptionPoint());
    const CRPCCommand late{"test", "t_late", [](const JSONRPCRequest&, UniValue&, bool) { return true; }, {}, 0, RPCCost::Any()};
    try {
        tableRPC.appendCommand("t_late", &late);
        ADD_FAILURE() << "registered while running";
    } catch (const NonFatalCheckError& e) {
        const std::string msg = e.what();
        EXPECT_EQ(msg.rfind("rpc/server:", 0), 0U) << msg;
        EXPECT_NE(msg.find(" (appendCommand)\nInternal bug detected: '!IsRPCRunning()'\n"), std::string::npos) << msg;
    }
    const std::vector<std::string> names = tableRPC.listCommands();
    EXPECT_EQ(std::find(names.begin(), names.end(), "t_late"), names.end());

    InterruptRPC();
    InterruptRPC();
    EXPECT_FALSE(IsRPCRunning());
    EXPECT_EQ(test::ThrownError([] { RpcInterruptionPoint(); }).write(), R"({"code":-9,"message":"Shutting down"})");
    StopRPC();
    StopRPC();
    EXPECT_EQ(stopped, 1);
    scoped.timers.Advance(10000);
    EXPECT_FALSE(job_ran) << "StopRPC cancels pending jobs";
    EXPECT_EQ(std::filesystem::exists(cookie), !generate_cookie);

    const std::string log = capture.Written();
    for (const std::string line : {"Starting RPC\n", "Interrupting RPC\n", "Stopping RPC\n"}) {
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "once: " << line;
    }
    return ::testing::Test::HasFailure() ? 1 : 0;
}

TEST_F(RpcLifecycle, StartInterruptStopOnceEachRemovesOwnCookie)
{
    EXPECT_EXIT(std::exit(StartInterruptStopScenario(true)), ::testing::ExitedWithCode(0), "");
}

TEST_F(RpcLifecycle, MisuseAbortsTheProcess)
{
    EXPECT_DEATH(
        {
            SetRPCWarmupFinished();
            SetRPCWarmupFinished();
        },
        "");
    EXPECT_DEATH(
        {
            StartRPC();
            StopRPC();
        },
        "");
}

TEST_F(RpcLifecycle, StopKeepsAnotherInstancesCookie)
{
    EXPECT_EXIT(std::exit(StartInterruptStopScenario(false)), ::testing::ExitedWithCode(0), "");
}

} // namespace
