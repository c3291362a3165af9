/*
 * Exercises the objects that describe a remote command: what their constructors refuse, how they
 * count arguments, how they dispatch a request and which values a declared result accepts.
 * WithArgs wraps an argument list in a throwaway command, so a table row states only what matters
 * to it. ExpectCheckFailure runs a closure, catches the internal-check exception and takes its
 * message apart. Rows that must fail are held as closures because building the object is often
 * what throws.
 */
#include <rpc/check.h>
#include <rpc/util.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Type = RPCArg::Type;
using RType = RPCResult::Type;
using Opt = RPCArg::Optional;

// Accepts whatever a handler returns, so tests about arguments are not disturbed by the result
// check in HandleRequest.
const RPCResult ANY{RType::ANY_VALUE, "", ""};

/** Runs f and checks the internal-check message: file, a line, function, condition. */
void ExpectCheckFailure(const std::function<void()>& f, const std::string& file, const std::string& function,
                        const std::string& condition)
{
    try {
        f();
        // Reached only when f returns normally. An exception of another type is not caught here
        // and ends the calling test, so later rows of its table do not run.
        ADD_FAILURE() << "no check failed: " << condition;
    } catch (const NonFatalCheckError& e) {
        const std::string msg = e.what();
        // For the file "rpc/util" the message must start with "rpc/util:", then digits, then "
        // (RPCArg)". The prefix is asserted first because the offsets below are counted from its
        // end.
        const std::string head = file + ":";
        ASSERT_EQ(msg.substr(0, head.size()), head) << msg;
        const size_t after_line = msg.find(' ', head.size());
        ASSERT_NE(after_line, std::string::npos) << msg;
        const std::string line = msg.substr(head.size(), after_line - head.size());
        // Needed beside the digit test: find_first_not_of returns npos for an empty string too, so
        // a missing line number would pass that test. The number itself is not compared, which
        // lets the checked sources gain or lose lines.
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << msg;
        // Compares everything from the space to the end of the message, so the function, the
        // condition, the report address and the final newline must agree exactly.
        EXPECT_EQ(msg.substr(after_line), " (" + function + ")\nInternal bug detected: '" + condition +
                                              "'\nYou may report this issue here: " + BugReportAddress() + "\n");
    }
}

// The handler returns null, which ANY accepts. A caller that passes a stricter result can
// therefore make the result check fail without writing a handler of its own.
RPCHelpMan WithArgs(std::vector<RPCArg> args, RPCResults results = ANY)
{
    return RPCHelpMan{"cmd", "", std::move(args), std::move(results), RPCExamples{""},
                      [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue { return NullUniValue; }};
}

TEST(RpcHelpModel, ConstructionChecks)
{
    struct Case {
        // Run later by ExpectCheckFailure, so the exception is thrown inside its try block and not
        // while the table is being filled.
        std::function<void()> build;
        std::string file;
        std::string function;
        std::string condition;
    };
    // Conditions are matched as source text, so rewriting a check into an equivalent expression,
    // or moving it to another function, breaks its row here.
    const std::vector<Case> cases{
        {[] { RPCArg("a", Type::OBJ, Opt::REQUIRED, ""); }, "rpc/util", "RPCArg",
         "type != Type::ARR && type != Type::OBJ && type != Type::OBJ_USER_KEYS"},
        {[] { RPCArg("a", Type::STR, Opt::REQUIRED, "", std::vector<RPCArg>{}); }, "rpc/util", "RPCArg",
         "type == Type::ARR || type == Type::OBJ || type == Type::OBJ_USER_KEYS"},
        {[] { RPCResult("", RType::STR, "", ""); }, "rpc/util", "RPCResult", "!m_cond.empty()"},
        {[] { RPCResult(RType::OBJ, "", ""); }, "rpc/util", "RPCResult", "inner_needed != inner.empty()"},
        {[] { RPCResult("c", RType::ARR_FIXED_SIZE, "", true, ""); }, "rpc/util", "RPCResult", "inner_needed != inner.empty()"},
        {[] { RPCResult(RType::STR, "", "", {RPCResult{RType::NUM, "", ""}}); }, "rpc/util", "RPCResult",
         "inner_needed != inner.empty()"},
        {[] { WithArgs({{"verbosity|verbose", Type::NUM, Opt::REQUIRED, ""}, {"verbose", Type::BOOL, Opt::REQUIRED, ""}}); },
         "rpc/util", "RPCHelpMan", "named_args.insert(name).second"},
        {[] { WithArgs({{"a|a", Type::NUM, Opt::REQUIRED, ""}}); }, "rpc/util", "RPCHelpMan", "named_args.insert(name).second"},
        {[] { WithArgs({{"n", Type::NUM, RPCArg::Default{"1"}, ""}}); }, "rpc/util", "RPCHelpMan",
         "type == RPCArg::Type::STR || type == RPCArg::Type::STR_HEX || type == RPCArg::Type::AMOUNT"},
        {[] { WithArgs({{"s", Type::STR, RPCArg::Default{1}, ""}}); }, "rpc/util", "RPCHelpMan",
         "type == RPCArg::Type::NUM || type == RPCArg::Type::AMOUNT || type == RPCArg::Type::RANGE"},
        {[] { WithArgs({{"b", Type::NUM, RPCArg::Default{true}, ""}}); }, "rpc/util", "RPCHelpMan", "type == RPCArg::Type::BOOL"},
        {[] { WithArgs({{"o", Type::ARR, RPCArg::Default{UniValue(UniValue::VOBJ)}, "", {{"e", Type::STR, Opt::REQUIRED, ""}}}}); },
         "rpc/util", "RPCHelpMan", "type == RPCArg::Type::OBJ"},
        {[] { WithArgs({{"a", Type::OBJ_USER_KEYS, RPCArg::Default{UniValue(UniValue::VARR)}, "", {{"e", Type::STR, Opt::REQUIRED, ""}}}}); },
         "rpc/util", "RPCHelpMan", "type == RPCArg::Type::ARR"},
        {[] { RPCArg("a|b", Type::STR, Opt::REQUIRED, "").GetName(); }, "rpc/util", "GetName",
         "std::string::npos == m_names.find(\"|\")"},
        {[] { RPCResult(static_cast<RType>(13), "", "").MatchesType(NullUniValue); }, "rpc/util", "MatchesType", "false"},
        {[] {
             // The empty array makes zero arguments, which a command without arguments accepts.
             // The request thus gets as far as the handler, whose null does not match the declared
             // object.
             JSONRPCRequest req;
             req.params = UniValue(UniValue::VARR);
             WithArgs({}, RPCResult{RType::OBJ, "", "", {{RType::NUM, "n", ""}}}).HandleRequest(req);
         },
         "rpc/util", "HandleRequest",
         "std::any_of(m_results.m_results.begin(), m_results.m_results.end(), [&ret](const RPCResult& res) { return res.MatchesType(ret); })"},
        // Rendering.
        {[] { RPCArg("o", Type::OBJ, Opt::REQUIRED, "", std::vector<RPCArg>{}).ToStringObj(false); }, "rpc/help_text", "ToStringObj", "false"},
        {[] { RPCArg("o", Type::OBJ_USER_KEYS, Opt::REQUIRED, "", std::vector<RPCArg>{}).ToStringObj(true); }, "rpc/help_text", "ToStringObj", "false"},
        {[] { RPCArg("x", static_cast<Type>(9), Opt::REQUIRED, "").ToString(true); }, "rpc/help_text", "ToString", "false"},
        {[] {
             // Only the direct call fails. A whole help text with an ANY_VALUE result is still
             // rendered, without a result section, as the expected texts in help_text_tests.cpp
             // show.
             Sections s;
             ANY.ToSections(s);
         },
         "rpc/help_text", "ToSections", "false"},
        {[] {
             Sections s;
             // Pushing the row is accepted; the line break in the left cell is refused only when
             // the table is rendered.
             s.PushSection({"a\nb", "x"});
             s.ToString();
         },
         "rpc/help_text", "ToString", "s.m_left.find('\\n') == std::string::npos"},
        {[] { WithArgs({{"o", Type::OBJ, Opt::REQUIRED, "", {{"a|b", Type::NUM, Opt::REQUIRED, ""}}}}).ToString(); },
         "rpc/util", "GetName", "std::string::npos == m_names.find(\"|\")"},
    };
    for (const Case& c : cases) ExpectCheckFailure(c.build, c.file, c.function, c.condition);

    // Inner arguments are not examined; a null default suits every type.
    EXPECT_NO_THROW(WithArgs({{"o", Type::OBJ, Opt::REQUIRED, "", {{"x", Type::NUM, RPCArg::Default{"s"}, ""}, {"x", Type::NUM, Opt::REQUIRED, ""}}},
                              {"s", Type::STR, RPCArg::Default{NullUniValue}, ""},
                              {"n", Type::AMOUNT, RPCArg::Default{"0.1"}, ""},
                              {"r", Type::RANGE, RPCArg::Default{5}, ""},
                              {"a", Type::ARR, RPCArg::Default{NullUniValue}, "", {{"e", Type::STR, Opt::REQUIRED, ""}}}}));
    // A type-words list of one text fails when the right column is made.
    EXPECT_THROW(RPCArg("a", Type::STR, Opt::REQUIRED, "", "", {"only"}).ToDescriptionString(), std::out_of_range);
}

// The minimum is the position of the last required argument, not the number of required ones: with
// a required, b optional and c required it is 3, since c cannot be reached without filling b's
// place. Hidden arguments still count towards the maximum, so a required one followed by a hidden
// one allows 1 or 2.
TEST(RpcHelpModel, ArgumentCounting)
{
    struct Case {
        std::vector<RPCArg> args;
        size_t min;
        size_t max;
    };
    const std::vector<Case> cases{
        {{}, 0, 0},
        {{{"a", Type::STR, Opt::REQUIRED, ""}, {"b", Type::NUM, Opt::OPTIONAL_NULL, ""}, {"c", Type::STR, Opt::REQUIRED, ""}}, 3, 3},
        {{{"a", Type::STR, RPCArg::DefaultHint{"x"}, ""}, {"b", Type::NUM, RPCArg::Default{1}, ""}, {"c", Type::BOOL, Opt::OPTIONAL_SILENT, ""}}, 0, 3},
        {{{"a", Type::STR, Opt::REQUIRED, ""}, {"hidden", Type::NUM, Opt::OPTIONAL_NULL, "", "", {}, true}}, 1, 2},
        {{{"hidden", Type::NUM, Opt::OPTIONAL_NULL, "", "", {}, true}, {"b", Type::NUM, Opt::REQUIRED, ""}}, 2, 2},
    };
    for (const Case& c : cases) {
        const RPCHelpMan help = WithArgs(c.args);
        // Runs one past the maximum so that the upper bound is crossed as well. For the empty list
        // this tries 0, which is valid, and 1, which is not.
        for (size_t n = 0; n <= c.max + 1; ++n) EXPECT_EQ(help.IsValidNumArgs(n), c.min <= n && n <= c.max) << n;
    }
}

TEST(RpcHelpModel, ArgumentMapAndNames)
{
    // Built without a handler, which is enough for the queries below since they never run the
    // command.
    const RPCHelpMan help{"cmd", "", {
        {"verbosity|verbose", Type::NUM, Opt::OPTIONAL_NULL, ""},
        {"hex", Type::STR_HEX, Opt::OPTIONAL_NULL, ""},
        {"amount", Type::AMOUNT, Opt::OPTIONAL_NULL, ""},
        {"label", Type::STR, Opt::OPTIONAL_NULL, "", "", {}, true},
    }, ANY, RPCExamples{""}};
    // An alias gets a row of its own with the same position, so "verbosity|verbose" gives two rows
    // numbered 0 and "hex" is still 1. The last member is true for the STR and STR_HEX arguments
    // and false for NUM and AMOUNT. The hidden label is listed too.
    EXPECT_EQ(help.GetArgMap().write(),
              R"([["cmd",0,"verbosity",false],["cmd",0,"verbose",false],["cmd",1,"hex",true],["cmd",2,"amount",false],["cmd",3,"label",true]])");
    // Here aliases stay joined in one entry, unlike in the map above.
    EXPECT_EQ(help.GetArgNames(), (std::vector<std::string>{"verbosity|verbose", "hex", "amount", "label"}));
    // GetFirstName cuts at the bar, where GetName fails its check on such a name.
    EXPECT_EQ(RPCArg("verbosity|verbose", Type::NUM, Opt::REQUIRED, "").GetFirstName(), "verbosity");
    EXPECT_EQ(RPCArg("plain", Type::NUM, Opt::REQUIRED, "").GetFirstName(), "plain");
}

// One request object is reused throughout, so the mode and parameters left by a step carry over to
// the next and must be reset where they matter.
TEST(RpcHelpModel, HandleRequestModes)
{
    int runs = 0;
    const auto make = [&](RPCResults results, UniValue answer) {
        // The counter is captured by reference so that the commands share it, while the answer is
        // copied because make's parameter is gone by the time the handler runs.
        return RPCHelpMan{"cmd", "Desc\n", {{"a", Type::NUM, Opt::OPTIONAL_NULL, ""}}, std::move(results), RPCExamples{""},
                          [&runs, answer](const RPCHelpMan&, const JSONRPCRequest&) { ++runs; return answer; }};
    };
    JSONRPCRequest req;
    req.params = UniValue(UniValue::VARR);
    const RPCHelpMan num = make(RPCResult{RType::NUM, "", ""}, UniValue(4));
    EXPECT_EQ(num.HandleRequest(req).get_int(), 4);

    req.mode = JSONRPCRequest::LIST_ARG_NAMES;
    EXPECT_EQ(num.HandleRequest(req).write(), R"([["cmd",0,"a",false]])");
    req.mode = JSONRPCRequest::RENDER_HELP;
    try {
        num.HandleRequest(req);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // Help text is delivered as the message of an exception, not as a return value. Comparing
        // with a std::string compares contents, not pointers.
        EXPECT_EQ(e.what(), num.ToString());
    }
    // Without this reset the next call would throw the help text, also a std::runtime_error, and
    // the argument count would go untested.
    req.mode = JSONRPCRequest::RUN_COMMAND;
    req.params.push_back(1);
    req.params.push_back(2); // one too many
    EXPECT_THROW(num.HandleRequest(req), std::runtime_error);
    // Only the first request reached the handler. Listing names, rendering help and the refused
    // call with two arguments left the counter alone.
    EXPECT_EQ(runs, 1);

    // Drops the two surplus parameters, which would otherwise make the calls below fail on their
    // count.
    req.params = UniValue(UniValue::VARR);
    EXPECT_TRUE(make(ANY, UniValue(UniValue::VOBJ)).HandleRequest(req).isObject());
    // ELLIPSIS matches no value, so the check fails after the handler has already returned its 1.
    EXPECT_THROW(make(RPCResult{RType::ELLIPSIS, "", ""}, UniValue(1)).HandleRequest(req), NonFatalCheckError);
    // One matching alternative is enough: 2 is not a string but fits the second result. The
    // condition texts play no part in the choice.
    EXPECT_TRUE(make(RPCResults{RPCResult{"a", RType::STR, "", ""}, RPCResult{"b", RType::NUM, "", ""}}, UniValue(2))
                    .HandleRequest(req)
                    .isNum());
    // An empty std::function throws when called. The empty parameter list passes the count first,
    // so the exception comes from the missing handler.
    const RPCHelpMan no_handler{"cmd", "", {}, ANY, RPCExamples{""}};
    EXPECT_THROW(no_handler.HandleRequest(req), std::bad_function_call);
}

// Tries each listed result type against six JSON values, of which exactly one must match.
TEST(RpcHelpModel, MatchesTypeTable)
{
    const std::vector<std::pair<RType, std::string>> matches{
        {RType::OBJ, "{}"}, {RType::OBJ_ANY_KEYS, "{}"}, {RType::ARR, "[]"}, {RType::ARR_FIXED_SIZE, "[]"},
        {RType::STR, "\"\""}, {RType::STR_HEX, "\"\""}, {RType::NUM, "1"}, {RType::AMOUNT, "1"},
        {RType::TIMESTAMP, "1"}, {RType::BOOL, "true"}, {RType::NULL_VALUE, "null"},
    };
    const std::vector<std::string> values{"{}", "[]", "\"\"", "1", "true", "null"};
    for (const auto& [type, good] : matches) {
        const bool container = type == RType::OBJ || type == RType::OBJ_ANY_KEYS || type == RType::ARR || type == RType::ARR_FIXED_SIZE;
        // Container types must be given an inner result or their constructor fails. The empty "{}"
        // and "[]" still match although one inner element is declared, ARR_FIXED_SIZE included.
        const RPCResult r = container ? RPCResult{type, "", "", {ANY}} : RPCResult{type, "", ""};
        for (const std::string& text : values) {
            UniValue v;
            // Parsing the text as the only element of an array treats scalars and containers
            // alike; v[0] is then the value under test.
            ASSERT_TRUE(v.read("[" + text + "]"));
            EXPECT_EQ(r.MatchesType(v[0]), text == good) << text;
            EXPECT_TRUE(ANY.MatchesType(v[0]));
            EXPECT_FALSE(RPCResult(RType::ELLIPSIS, "", "").MatchesType(v[0]));
        }
    }
}

} // namespace
