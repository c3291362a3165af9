/*
 * Exercises the command table behind tableRPC from the caller's side: a test registers its own
 * commands through a test::ScopedCommands object, sends requests and compares the JSON or the
 * error that comes back. Call is the way in for successful requests, and CallError wraps it to
 * turn the thrown error object into a value. The handlers are small lambdas whose captured
 * counters and flags show which record ran, how often, and with which flag. The table is shared by
 * the tests, so the test commands carry a t_ prefix that keeps them apart from other names.
 * EndWarmup comes before the first request in the tests that execute commands.
 */
#include <rpc/check.h>
#include <rpc/server.h>

#include <test/lib/latch.h>
#include <test/lib/scoped_arg.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

/** A record whose result is the positional parameters it was given. */
CRPCCommand Echo(const std::string& name, std::vector<std::string> arg_names, std::atomic<int>* runs = nullptr)
{
    // Returning true tells the table that the request is answered, so no further record under the
    // name is tried. The third parameter, which says whether this is the last record, does not
    // matter here and stays unnamed.
    return CRPCCommand{"test", name,
                       [runs](const JSONRPCRequest& req, UniValue& result, bool) {
                           // Counting happens inside the handler, so an unchanged count proves
                           // that a request was refused while its arguments were still being
                           // mapped. The pointer is kept, not the counter, so the counter has to
                           // outlive the record's last call.
                           if (runs) ++*runs;
                           result = req.params;
                           return true;
                       },
                       std::move(arg_names), 0, RPCCost::Any()};
}

// Only the method and parameters are filled in; the rest of the request keeps its defaults. A
// failing command leaves through an exception, so a test that expects an error goes through
// CallError instead.
UniValue Call(const std::string& method, const std::string& params)
{
    JSONRPCRequest req;
    req.method = method;
    req.params = test::Json(params);
    return tableRPC.execute(req);
}

UniValue CallError(const std::string& method, const std::string& params)
{
    return test::ThrownError([&] { Call(method, params); });
}

// The body has one way out for each kind of outcome the tests need: a count that is echoed, a type
// error from get_int, an ordinary exception, and a result that contradicts the declaration.
RPCHelpMan CounterHelp()
{
    return RPCHelpMan{"t_counter", "\nCounts.\n",
                      {{"count", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "How many"},
                       {"label|name", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL, "A label"}},
                      RPCResult{RPCResult::Type::NUM, "", "The count"}, RPCExamples{""},
                      [](const RPCHelpMan&, const JSONRPCRequest& req) -> UniValue {
                          const int count = req.params[0].get_int();
                          if (count < 0) throw std::runtime_error("negative");
                          // The declared result is a number, so this string is caught by the check
                          // of the result against the declaration, not by the handler. That is how
                          // [13] ends in an "Internal bug detected" message.
                          if (count == 13) return UniValue("not a number");
                          return count;
                      }};
}

TEST(RpcTable, NamedArgumentTable)
{
    test::EndWarmup();
    std::atomic<int> runs{0};
    test::ScopedCommands commands;
    commands.Add(Echo("t_abc", {"a", "b", "c"}, &runs));
    commands.Add(Echo("t_verbosity", {"verbosity|verbose"}, &runs));
    commands.Add(Echo("t_none", {}, &runs));
    struct Case {
        std::string method;
        std::string params;
        std::string result; // empty: fails with -8
        std::string unknown;
    };
    // Named arguments are placed by the position of their name, and gaps are filled with null only
    // up to the last one given. So {"c":3} on a, b, c becomes [null,null,3], while {"a":1} becomes
    // [1] without trailing nulls. A repeated name keeps the later value. An array is passed on as
    // it is, even when it is longer than the name list.
    for (const Case& c : std::vector<Case>{
             {"t_abc", R"({"c":3})", "[null,null,3]", ""},
             {"t_abc", R"({"a":1})", "[1]", ""},
             {"t_abc", R"({})", "[]", ""},
             {"t_abc", R"({"b":"x","a":1})", "[1,\"x\"]", ""},
             {"t_abc", R"({"a":1,"a":2})", "[2]", ""},
             {"t_abc", R"([1,2,3,4,5])", "[1,2,3,4,5]", ""},
             {"t_verbosity", R"({"verbose":true})", "[true]", ""},
             {"t_verbosity", R"({"verbosity":1})", "[1]", ""},
             {"t_verbosity", R"({"verbosity":1,"verbose":true})", "", "verbose"},
             {"t_abc", R"({"a":1,"d":4})", "", "d"},
             {"t_none", R"({"x":1})", "", "x"},
         }) {
        // The three commands share one counter, so the value is taken afresh for each case and
        // compared only with itself.
        const int runs_before = runs;
        if (c.result.empty()) {
            // When both aliases of one argument are given, the first one found takes the slot and
            // the other is left over. That is why verbosity with verbose is reported as an unknown
            // name, just like d or x.
            const UniValue error = CallError(c.method, c.params);
            EXPECT_EQ(find_value(error, "code").get_int(), RPC_INVALID_PARAMETER) << c.params;
            EXPECT_EQ(find_value(error, "message").get_str(), "Unknown named parameter " + c.unknown) << c.params;
            EXPECT_EQ(runs, runs_before) << "no part of the command runs";
        } else {
            EXPECT_EQ(Call(c.method, c.params).write(), c.result) << c.params;
        }
    }
}

TEST(RpcTable, RecordsUnderOneName)
{
    test::EndWarmup();
    test::ScopedCommands commands;
    // Both handlers append here, so the vector shows the order in which the records were tried as
    // well as the flag each one received.
    std::vector<bool> last_flags;
    bool first_answers = false;
    // The handlers capture the locals by reference, so flipping first_answers or second_answers
    // changes the next call without registering anything again. The returned reference is kept
    // because its address identifies the record on removal.
    const CRPCCommand& first = commands.Add(CRPCCommand{"test", "t_two",
        [&](const JSONRPCRequest&, UniValue& result, bool last) {
            last_flags.push_back(last);
            if (first_answers) result = "first";
            return first_answers;
        }, {}, 1, RPCCost::Any()});
    bool second_answers = true;
    const CRPCCommand& second = commands.Add(CRPCCommand{"test", "t_two",
        [&](const JSONRPCRequest&, UniValue& result, bool last) {
            last_flags.push_back(last);
            result = "second";
            return second_answers;
        }, {}, 2, RPCCost::Any()});

    EXPECT_EQ(Call("t_two", "[]").get_str(), "second");
    // The first record declined with false and was told that another one follows; the second was
    // told that it is the last.
    EXPECT_EQ(last_flags, (std::vector<bool>{false, true}));
    first_answers = true;
    EXPECT_EQ(Call("t_two", "[]").get_str(), "first");
    first_answers = second_answers = false;
    // When every record under the name declines, the caller gets the same code as for a method
    // that does not exist.
    EXPECT_EQ(find_value(CallError("t_two", "[]"), "code").get_int(), RPC_METHOD_NOT_FOUND);
    EXPECT_EQ(find_value(CallError("t_no_such_command", "[]"), "message").get_str(), "Method not found");

    // Removal needs both the name and the address of the record. A second removal of the same
    // record finds nothing and returns false, as does a name that was not registered.
    EXPECT_TRUE(tableRPC.removeCommand("t_two", &first));
    EXPECT_FALSE(tableRPC.removeCommand("t_two", &first));
    EXPECT_FALSE(tableRPC.removeCommand("t_never_registered", &first));
    EXPECT_TRUE(tableRPC.removeCommand("t_two", &second));
    const std::vector<std::string> names = tableRPC.listCommands();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "t_two"), names.end()) << "an emptied name stays";
    // The name is still listed but has no records left, so calling it or asking for its help
    // behaves as for an unknown command.
    EXPECT_EQ(find_value(CallError("t_two", "[]"), "code").get_int(), RPC_METHOD_NOT_FOUND);
    EXPECT_EQ(tableRPC.help("t_two", JSONRPCRequest{}), "help: unknown command: t_two");
}

TEST(RpcTable, DeclaredCommandsThroughTheTable)
{
    test::EndWarmup();
    test::ScopedCommands commands;
    // This form of record takes just a function that builds the declaration. The name and argument
    // names are read from what it returns, and its address serves as the unique id.
    const CRPCCommand& counter = commands.Add(CRPCCommand{"zztest", &CounterHelp, RPCCost::Any()});
    EXPECT_EQ(counter.name, "t_counter");
    EXPECT_EQ(counter.arg_names, (std::vector<std::string>{"count", "label|name"}));
    EXPECT_EQ(counter.unique_id, reinterpret_cast<intptr_t>(&CounterHelp));

    EXPECT_EQ(Call("t_counter", "[5]").get_int(), 5);
    // The alias name leads to position 1 although it comes first in the object, so count still
    // arrives as params[0].
    EXPECT_EQ(Call("t_counter", R"({"name":"x","count":7})").get_int(), 7);
    const std::string help_text = CounterHelp().ToString();
    struct Failure {
        std::string params;
        std::string message; // empty: an internal check
    };
    // Too few and too many arguments both answer with the full help text: [] lacks the required
    // count, and three values exceed the two declared. The other rows fail inside the handler or
    // in the check of its result, yet all share RPC_MISC_ERROR.
    for (const Failure& f : std::vector<Failure>{
             {"[]", help_text},
             {"[1,\"a\",3]", help_text},
             {"[-1]", "negative"},
             {"[\"five\"]", "JSON value is not an integer as expected"},
             {"[13]", ""},
         }) {
        const UniValue error = CallError("t_counter", f.params);
        EXPECT_EQ(find_value(error, "code").get_int(), RPC_MISC_ERROR) << f.params;
        const std::string message = find_value(error, "message").get_str();
        if (f.message.empty()) {
            EXPECT_NE(message.find("Internal bug detected"), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, f.message) << f.params;
        }
    }
    EXPECT_EQ(tableRPC.help("t_counter", JSONRPCRequest{}), help_text);

    // The argument map of every name, in name order; this command's rows among them.
    const std::string map = tableRPC.dumpArgMap(JSONRPCRequest{}).write();
    // The pair label|name becomes two rows with the same position 1, one for each alias.
    EXPECT_NE(map.find(R"(["t_counter",0,"count",false],["t_counter",1,"label",true],["t_counter",1,"name",true])"),
              std::string::npos) << map;
}

// The record stores a plain function pointer, which cannot capture anything, so the counter has to
// live outside the function.
std::atomic<int> g_counter_builds{0};
RPCHelpMan CountedCounterHelp()
{
    ++g_counter_builds;
    return CounterHelp();
}

TEST(RpcTable, ADeclarationIsBuiltOnceForEveryCallAndMode)
{
    test::EndWarmup();
    test::ScopedCommands commands;
    commands.Add(CRPCCommand{"zztest", &CountedCounterHelp, RPCCost::Any()});
    // Zeroed after Add, so a build needed for registration is not counted. The final count of 1
    // covers the racing calls, the failed call, the named call, the help and the argument map
    // together.
    g_counter_builds = 0;
    // The first calls race for the declaration.
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int i = 0; i < 4; ++i) {
        // Each thread sends its own number and expects it back, so results mixed up between
        // threads would lower the tally.
        threads.emplace_back([&right, i] {
            if (Call("t_counter", "[" + std::to_string(i) + "]").get_int() == i) ++right;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(right, 4);
    // The expected text comes from CounterHelp directly; going through CountedCounterHelp would
    // raise the count being tested.
    const std::string help_text = CounterHelp().ToString();
    EXPECT_EQ(find_value(CallError("t_counter", "[]"), "message").get_str(), help_text);
    EXPECT_EQ(Call("t_counter", R"({"count":7})").get_int(), 7);
    EXPECT_EQ(tableRPC.help("t_counter", JSONRPCRequest{}), help_text);
    EXPECT_NE(tableRPC.dumpArgMap(JSONRPCRequest{}).write().find(R"(["t_counter",1,"name",true])"), std::string::npos);
    EXPECT_EQ(g_counter_builds, 1);
}

TEST(RpcTable, HelpOverview)
{
    test::EndWarmup();
    test::ScopedCommands commands;
    // In help mode a handler delivers its text by throwing it, and the table turns the message
    // into the help. In other modes these handlers simply decline.
    const auto helper = [](const std::string& text) {
        return [text](const JSONRPCRequest& req, UniValue&, bool) -> bool {
            if (req.mode != JSONRPCRequest::RENDER_HELP) return false;
            throw std::runtime_error(text);
        };
    };
    // The b command is registered before a, so the order expected below shows sorting by name, not
    // by registration.
    commands.Add(CRPCCommand{"zzgroup", "t_help_b", helper("t_help_b usage\nmore"), {}, 101, RPCCost::Any()});
    commands.Add(CRPCCommand{"zzgroup", "t_help_a", helper("t_help_a usage\nmore"), {}, 102, RPCCost::Any()});
    commands.Add(CRPCCommand{"zzgroup", "t_help_copy", helper("copy"), {}, 102, RPCCost::Any()}); // same definition: shown once
    commands.Add(CRPCCommand{"hidden", "t_help_hidden", helper("t_help_hidden usage"), {}, 103, RPCCost::Any()});
    commands.Add(CRPCCommand{"zzzlast", "t_help_z", helper("t_help_z usage"), {}, 104, RPCCost::Any()});

    const std::string overview = tableRPC.help("", JSONRPCRequest{});
    // Only the first line of each text enters the overview, which is why "more" is missing. Groups
    // get a heading with a capital first letter and are separated by an empty line. Both groups
    // are matched in one string, so nothing may stand between them.
    EXPECT_NE(overview.find("== Zzgroup ==\nt_help_a usage\nt_help_b usage\n\n== Zzzlast ==\nt_help_z usage"), std::string::npos)
        << overview;
    EXPECT_EQ(overview.find("copy"), std::string::npos);
    EXPECT_EQ(overview.find("t_help_hidden"), std::string::npos);
    EXPECT_NE(overview.back(), '\n');
    // The hidden category only keeps a command out of the overview; asked for by name, its help is
    // rendered.
    EXPECT_EQ(tableRPC.help("t_help_hidden", JSONRPCRequest{}), "t_help_hidden usage");
    EXPECT_EQ(tableRPC.help("t_help_a", JSONRPCRequest{}), "t_help_a usage\nmore");
    EXPECT_EQ(tableRPC.help("nope", JSONRPCRequest{}), "help: unknown command: nope");
}

TEST(RpcTable, BatchWithFailingMembers)
{
    test::EndWarmup();
    test::ScopedCommands commands;
    commands.Add(Echo("t_batch", {"a"}));
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // void.
    commands.Add(CRPCCommand{"test", "t_batch_throws",
                             [](const JSONRPCRequest&, UniValue&, bool) -> bool { throw std::runtime_error("boom"); }, {}, 0, RPCCost::Any()});
    JSONRPCRequest base;
    base.auth_user = "u";
    base.id = "stale"; // not carried into the members' replies
    // The members stop at different stages: no method, not an object, a throwing handler, an
    // unknown method, parameters of the wrong type. One failure does not end the batch, and
    // replies keep the order of the members. The bare 7 has no id to read, so its reply carries
    // null.
    const std::string reply = JSONRPCExecBatch(base, test::Json(R"([
        {"method":"t_batch","params":[1],"id":0},
        {"params":[],"id":"second"},
        {"method":"t_batch","params":{"a":"named"},"id":2},
        7,
        {"method":"t_batch_throws","id":4},
        {"method":"t_missing","id":5},
        {"method":"t_batch","params":"x","id":6}])"));
    EXPECT_EQ(reply,
              "[{\"result\":[1],\"error\":null,\"id\":0},"
              "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Missing method\"},\"id\":\"second\"},"
              "{\"result\":[\"named\"],\"error\":null,\"id\":2},"
              "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Invalid Request object\"},\"id\":null},"
              "{\"result\":null,\"error\":{\"code\":-1,\"message\":\"boom\"},\"id\":4},"
              "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":5},"
              "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Params must be an array or object\"},\"id\":6}]\n");
    const std::string empty = JSONRPCExecBatch(base, test::Json("[]"));
    EXPECT_EQ(empty, "[]\n");
    test::ExpectPythonReadsCompact({reply, empty});
}

TEST(RpcTable, ActiveCommandsUnderConcurrentCalls)
{
    test::EndWarmup();
    constexpr int CALLS = 4;
    // Holds the handlers inside their calls, so that all four are active at the same moment when
    // the list is read.
    test::Latch release;
    std::atomic<int> inside{0};
    test::ScopedCommands commands;
    commands.Add(CRPCCommand{"test", "t_slow",
                             [&](const JSONRPCRequest&, UniValue& result, bool) {
                                 // The count rises before the wait; the other way round, the main
                                 // thread would spin for a number that cannot be reached until it
                                 // opens the latch.
                                 ++inside;
                                 release.Wait();
                                 result = 1;
                                 return true;
                             }, {}, 0, RPCCost::Any()});
    commands.Add(CRPCCommand{"test", "t_fails",
                             [](const JSONRPCRequest&, UniValue&, bool) -> bool { throw std::runtime_error("x"); }, {}, 0, RPCCost::Any()});
    // The prefix test keeps commands of other origin out of the count: rfind with position 0 can
    // match only at the start.
    const auto ours = [] {
        std::vector<RPCCommandExecutionInfo> mine;
        for (const auto& e : ActiveRPCCommands()) {
            if (e.method.rfind("t_", 0) == 0) mine.push_back(e);
        }
        return mine;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < CALLS; ++i) threads.emplace_back([] { Call("t_slow", "[]"); });
    while (inside < CALLS) std::this_thread::yield();
    const std::vector<RPCCommandExecutionInfo> running = ours();
    ASSERT_EQ(running.size(), size_t{CALLS});
    for (size_t i = 0; i < running.size(); ++i) {
        EXPECT_EQ(running[i].method, "t_slow");
        if (i > 0) { EXPECT_LE(running[i - 1].start, running[i].start) << "oldest first"; }
    }
    // Opened after the snapshot and before the joins. Joining first would wait forever on handlers
    // that are still blocked.
    release.Open();
    for (std::thread& t : threads) t.join();
    EXPECT_THROW(Call("t_fails", "[]"), UniValue);
    EXPECT_TRUE(ours().empty()) << "entries go also when the call threw";
}

TEST(RpcTable, OptionLookups)
{
    {
        test::ScopedArg arg("-deprecatedrpc", "addresses");
        EXPECT_TRUE(IsDeprecatedRPCEnabled("addresses"));
        // The comparison is case-sensitive.
        EXPECT_FALSE(IsDeprecatedRPCEnabled("Addresses"));
    }
    // The scoped argument ended with the block, so the option is no longer set.
    EXPECT_FALSE(IsDeprecatedRPCEnabled("addresses"));
    // Without the option the result is the same as with the value 1; only the 0 tested below sets
    // a flag.
    EXPECT_EQ(RPCSerializationFlags(), 0);
    {
        test::ScopedArg arg("-rpcserialversion", "0");
        EXPECT_EQ(RPCSerializationFlags(), 0x40000000);
    }
    test::ScopedArg arg("-rpcserialversion", "1");
    EXPECT_EQ(RPCSerializationFlags(), 0);
}

} // namespace
