/*
 * Exercises the control commands (help, uptime, getrpcinfo and stop) by sending requests through
 * the global command table and checking the answers or thrown errors. The requests go through one
 * helper, which ends the warm-up phase first because the table refuses commands until then. The
 * tests share process-wide state, namely the mock clock and the shutdown flag, so a test that
 * changes one of them has to put it back.
 */
#include <rpc/server.h>

#include <logging.h>
#include <shutdown.h>
#include <util/system.h>
#include <util/time.h>

#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// Parameters are given as JSON text, an array for positional arguments or an object for named
// ones. Errors are thrown on to the caller, where ThrownError picks them up.
UniValue Call(const std::string& method, const std::string& params)
{
    test::EndWarmup();
    JSONRPCRequest request;
    request.method = method;
    request.params = test::Json(params);
    return tableRPC.execute(request);
}

TEST(RpcControl, HelpOverviewAndCommandHelp)
{
    const std::string overview = Call("help", "[]").get_str();
    EXPECT_NE(overview.find("== Control ==\ngetrpcinfo\nhelp ( \"command\" )\nstop\nuptime"), std::string::npos) << overview;
    const size_t control = overview.find("== Control ==");
    const size_t next_group = overview.find("\n\n", control);
    // The group ends at the next blank line, or at the end of the text when it is the last one.
    // Comparing the exact slice also catches an extra command in the group, which the search above
    // would miss.
    EXPECT_EQ(overview.substr(control, next_group == std::string::npos ? std::string::npos : next_group - control),
              "== Control ==\ngetrpcinfo\nhelp ( \"command\" )\nstop\nuptime")
        << "five lines";
    EXPECT_NE(overview.back(), '\n');

    const std::string stop_help = Call("help", R"(["stop"])").get_str();
    // Searching backwards from position 0 can match just at the start, so this is a prefix check.
    EXPECT_EQ(stop_help.rfind("stop\n\nRequest a graceful shutdown of Zelno Core.", 0), 0U) << stop_help;
    EXPECT_NE(stop_help.find("A string with the content 'Zelno Core stopping'"), std::string::npos) << stop_help;
    // The stop command does accept a waiting time, as used further down, but its help must not
    // mention the argument.
    EXPECT_EQ(stop_help.find("wait"), std::string::npos) << stop_help;

    // An unknown name is an ordinary text answer, not a thrown error.
    EXPECT_EQ(Call("help", R"(["no_such_command"])").get_str(), "help: unknown command: no_such_command");
    EXPECT_EQ(Call("help", R"({"command":"uptime"})").get_str(), Call("help", R"(["uptime"])").get_str());
    const std::string uptime_help = Call("help", R"(["uptime"])").get_str();
    EXPECT_NE(uptime_help.find("> zelno-cli uptime"), std::string::npos) << uptime_help;
    EXPECT_NE(uptime_help.find("\"method\": \"uptime\""), std::string::npos) << uptime_help;
    EXPECT_TRUE(Call("help", R"(["dump_all_command_conversions"])").isArray());

    // A non-string name and too many arguments fail with -1.
    for (const std::string params : {"[5]", R"(["a","b"])"}) {
        const UniValue error = test::ThrownError([&] { Call("help", params); });
        EXPECT_EQ(find_value(error, "code").get_int(), RPC_MISC_ERROR) << params;
    }
    // Too many arguments give the command's own help text as the error message.
    const UniValue extra = test::ThrownError([] { Call("uptime", "[1]"); });
    EXPECT_EQ(find_value(extra, "message").get_str(), Call("help", R"(["uptime"])").get_str());
}

TEST(RpcControl, UptimeFollowsTheMockClock)
{
    const int64_t start = GetStartupTime();
    SetMockTime(start + 1000);
    EXPECT_EQ(Call("uptime", "[]").get_int64(), 1000);
    SetMockTime(start + 1001);
    EXPECT_EQ(Call("uptime", "[]").get_int64(), 1001);
    // Zero returns to the real clock. Without it, later tests in the same process would keep
    // running on the mocked time.
    SetMockTime(0);
    EXPECT_GE(Call("uptime", "[]").get_int64(), 0);
}

TEST(RpcControl, GetRpcInfoListsItself)
{
    const UniValue info = Call("getrpcinfo", "[]");
    const UniValue& active = find_value(info, "active_commands");
    // The command sees itself because it is still running while it builds the list, and nothing
    // else runs at that moment. The duration is checked just against loose bounds, as it depends
    // on the machine.
    ASSERT_EQ(active.size(), 1U) << info.write();
    EXPECT_EQ(find_value(active[0], "method").get_str(), "getrpcinfo");
    EXPECT_GE(find_value(active[0], "duration").get_int64(), 0);
    EXPECT_LT(find_value(active[0], "duration").get_int64(), 60'000'000);
    EXPECT_EQ(find_value(info, "logpath").get_str(), LogInstance().m_file_path.string());
}

TEST(RpcControl, StopRequestsShutdownBeforeItAnswers)
{
    // Clears a request left from earlier, so the check below can just see the one this command
    // makes. Each later round clears the flag again for the same reason.
    AbortShutdown();
    EXPECT_EQ(Call("stop", "[]").get_str(), "Zelno Core stopping");
    EXPECT_TRUE(ShutdownRequested());
    AbortShutdown();

    // The steady clock is not touched by the mock time, so it measures the real wait. The limit is
    // a lower bound only, since a busy machine may take longer than 300 milliseconds.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Call("stop", "[300]").get_str(), "Zelno Core stopping");
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds{300});
    EXPECT_TRUE(ShutdownRequested());
    AbortShutdown();

    EXPECT_EQ(Call("stop", R"(["soon"])").get_str(), "Zelno Core stopping") << "a non-number does not wait";
    EXPECT_TRUE(ShutdownRequested());
    AbortShutdown();
}

} // namespace
