/*
 * Pins the exact text of rendered help: usage line, argument and result tables, and example calls.
 * Expected tables are built with Col, whose width is the longest left cell plus a gap of four,
 * worked out by hand for each table. Most comparisons take the whole output, so a change in
 * spacing, commas or blank lines shows up. The last test also needs Python, which parses the
 * generated request lines as shell words and JSON.
 */
#include <rpc/util.h>

#include <test/lib/python_oracle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Type = RPCArg::Type;
using RType = RPCResult::Type;
using Opt = RPCArg::Optional;

/** left filled with spaces to width. */
std::string Col(const std::string& left, size_t width) { return left + std::string(width - left.size(), ' '); }

// The defaults add nothing to the text: an ANY_VALUE result and empty examples produce no
// sections. The description is printed as given, so it must bring its own line breaks.
RPCHelpMan Command(std::string name, std::string description, std::vector<RPCArg> args,
                   RPCResults results = RPCResult{RType::ANY_VALUE, "", ""}, std::string examples = "")
{
    return RPCHelpMan{std::move(name), std::move(description), std::move(args), std::move(results), RPCExamples{std::move(examples)}};
}

// Neighbouring optional arguments share one pair of parentheses, which closes before the next
// required one: a, b, c, d gives "a" ( b c ) "d". String and hex arguments are quoted, numbers and
// booleans are bare.
TEST(RpcHelpText, UsageLineGroups)
{
    const RPCArg a{"a", Type::STR, Opt::REQUIRED, ""};
    const RPCArg b{"b", Type::NUM, Opt::OPTIONAL_NULL, ""};
    const RPCArg c{"c", Type::BOOL, RPCArg::Default{true}, ""};
    const RPCArg d{"d", Type::STR_HEX, Opt::REQUIRED, ""};
    // The final true hides the argument. The usage line stops at the first hidden one, so the
    // visible b placed after it is not shown either.
    const RPCArg hidden{"h", Type::NUM, Opt::OPTIONAL_NULL, "", "", {}, true};
    const std::vector<std::pair<std::vector<RPCArg>, std::string>> cases{
        {{}, "cmd\n"},
        {{a, b, c, d}, "cmd \"a\" ( b c ) \"d\"\n"},
        {{a, b}, "cmd \"a\" ( b )\n"},
        {{b, a}, "cmd ( b ) \"a\"\n"},
        {{a, hidden, b}, "cmd \"a\"\n"},
        {{RPCArg{"r", Type::RANGE, Opt::REQUIRED, "", "one-line"}}, "cmd one-line\n"},
    };
    for (const auto& [args, usage] : cases) {
        const std::string text = Command("cmd", "", args).ToString();
        // Keeps the first line with its line break. If there were none, npos + 1 would wrap to 0
        // and the empty result would fail the comparison.
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), usage);
    }
    // No arguments: no header; a hidden first argument hides them all.
    EXPECT_EQ(Command("noargs", "Does nothing.\n", {}).ToString(), "noargs\nDoes nothing.\n");
    // The required argument after the hidden one gets no row, and the "Arguments:" heading is left
    // out as well.
    EXPECT_EQ(Command("hid", "Desc\n", {hidden, a}).ToString(), "hid\nDesc\n");
}

// Covers the sections in one text. The blank line after the usage line comes from the
// description's own leading line break, and the three spaces before "and more" are replaced by the
// column's padding.
TEST(RpcHelpText, NestedArgumentsResultsAndExamples)
{
    const RPCHelpMan help = Command(
        "demo", "\nDemo command.\n",
        {
            {"name", Type::STR, Opt::REQUIRED, "The name"},
            {"count", Type::NUM, RPCArg::Default{3}, "How many\n   and more"},
            {"opts", Type::OBJ, Opt::OPTIONAL_NULL, "Options",
             {
                 {"flag", Type::BOOL, RPCArg::Default{false}, "A flag"},
                 {"list", Type::ARR, Opt::OPTIONAL_SILENT, "Items", {{"item", Type::STR, Opt::OPTIONAL_SILENT, ""}}},
             }},
        },
        RPCResult{RType::OBJ, "", "", {{RType::NUM, "n", "A number"}, {RType::STR, "s", true, "A text"}}},
        HelpExampleCli("demo", "\"x\""));
    // Arguments and results are separate tables with their own widths. The longest argument cell,
    // the "flag" row, has 20 characters, so descriptions start at 24. In the result table the "s"
    // row has 13 characters, yet the column is 18: the width counts the comma that the last member
    // no longer shows, 14 + 4. Members marked OPTIONAL_SILENT show their type without the word
    // "optional".
    const std::string expected =
        "demo \"name\" ( count {\"flag\":bool,\"list\":[\"item\",...]} )\n"
        "\nDemo command.\n"
        "\nArguments:\n" +
        Col("1. name", 24) + "(string, required) The name\n" +
        Col("2. count", 24) + "(numeric, optional, default=3) How many\n" + std::string(24, ' ') + "and more\n" +
        Col("3. opts", 24) + "(json object, optional) Options\n"
        "     {\n" +
        Col("       \"flag\": bool,", 24) + "(boolean, optional, default=false) A flag\n" +
        Col("       \"list\": [", 24) + "(json array) Items\n" +
        Col("         \"item\",", 24) + "(string)\n"
        "         ...\n"
        "       ],\n"
        "     }\n"
        "\nResult:\n" +
        Col("{", 18) + "(json object)\n" +
        Col("  \"n\" : n,", 18) + "(numeric) A number\n" +
        Col("  \"s\" : \"str\"", 18) + "(string, optional) A text\n"
        "}\n"
        "\nExamples:\n"
        "> zelno-cli demo \"x\"\n";
    EXPECT_EQ(help.ToString(), expected);
}

TEST(RpcHelpText, ResultLayouts)
{
    // The third result accepts anything and prints no section, so four results give three
    // headings. An empty condition yields a plain "Result:".
    const RPCHelpMan help = Command(
        "r", "", {},
        RPCResults{
            RPCResult{"verbose=false", RType::ARR, "", "", {{RType::STR_HEX, "", "A hash"}, {RType::ELLIPSIS, "", "more"}}},
            RPCResult{"verbose=true", RType::OBJ_ANY_KEYS, "", "", {{RType::NULL_VALUE, "k", ""}, {RType::TIMESTAMP, "t", "When"}}},
            RPCResult{RType::ANY_VALUE, "", ""},
            RPCResult{RType::ARR_FIXED_SIZE, "", "", {{RType::BOOL, "", ""}, {RType::AMOUNT, "", ""}}},
        });
    // Each table is aligned by itself: 8 + 4, 12 + 4 and 13 + 4 characters. A comma stays where
    // "..." follows, whether that row was declared, as in the first array, or added for an object
    // with arbitrary keys. The fixed-size array drops its last comma. The null member is printed
    // without its key "k".
    const std::string expected =
        "r\n"
        "\nResult (verbose=false):\n" +
        Col("[", 12) + "(json array)\n" +
        Col("  \"hex\",", 12) + "(string) A hash\n" +
        Col("  ...", 12) + "more\n"
        "]\n"
        "\nResult (verbose=true):\n" +
        Col("{", 16) + "(json object)\n" +
        Col("  null,", 16) + "(json null)\n" +
        Col("  \"t\" : xxx,", 16) + "(numeric) When\n"
        "  ...\n"
        "}\n"
        "\nResult:\n" +
        Col("[", 17) + "(json array)\n" +
        Col("  true|false,", 17) + "(boolean)\n" +
        Col("  n", 17) + "(numeric)\n"
        "]\n";
    EXPECT_EQ(help.ToString(), expected);
}

TEST(RpcHelpText, DefaultsAndTypeWords)
{
    // A Default is written as JSON, so the string abc appears in quotes, while a DefaultHint is
    // free text and appears bare. With two type words the second replaces the type name in this
    // column; the first is the placeholder, which has no place here.
    const std::vector<std::pair<RPCArg, std::string>> cases{
        {{"s", Type::STR, RPCArg::Default{"abc"}, ""}, "(string, optional, default=\"abc\")"},
        {{"s", Type::STR, RPCArg::DefaultHint{"all commands"}, "The command"}, "(string, optional, default=all commands) The command"},
        {{"s", Type::STR, Opt::OPTIONAL_SILENT, ""}, "(string)"},
        {{"s", Type::STR_HEX, Opt::OPTIONAL_NULL, "d"}, "(string, optional) d"},
        {{"a", Type::AMOUNT, Opt::REQUIRED, ""}, "(numeric or string, required)"},
        {{"r", Type::RANGE, RPCArg::Default{2}, ""}, "(numeric or array, optional, default=2)"},
        {{"o", Type::OBJ_USER_KEYS, Opt::REQUIRED, "", {{"x", Type::NUM, Opt::REQUIRED, ""}}}, "(json object, required)"},
        {{"w", Type::NUM, Opt::REQUIRED, "", "", {"placeholder", "custom word"}}, "(custom word, required)"},
    };
    for (const auto& [arg, text] : cases) EXPECT_EQ(arg.ToDescriptionString(), text);

    // Object with caller's keys: a "..." row; type words replace the member placeholder.
    const RPCArg amounts{"amounts", Type::OBJ_USER_KEYS, Opt::REQUIRED, "",
                         {{"addr", Type::AMOUNT, Opt::REQUIRED, "Amount", "", {"n", "num"}}}};
    // The one-line form ignores the type words and keeps "amount"; the table below uses "n"
    // instead.
    EXPECT_EQ(amounts.ToString(true), "{\"addr\":amount,...}");
    Sections rows;
    rows.Push(amounts);
    // The member row has 17 characters, so its description starts at 21. Its comma stays because
    // the "..." row follows.
    EXPECT_EQ(rows.ToString(), "     {\n" + Col("       \"addr\": n,", 21) + "(num, required) Amount\n       ...\n     }\n");
    const RPCArg arr{"a", Type::ARR, Opt::REQUIRED, "", {{"x", Type::NUM, Opt::REQUIRED, ""}, {"y", Type::STR, Opt::REQUIRED, ""}}};
    EXPECT_EQ(arr.ToString(true), "[x,\"y\",...]");
    // Passing false puts a space after the colon, but the array itself is still written on one
    // line.
    EXPECT_EQ(arr.ToStringObj(false), "\"a\": [x,\"y\",...]");
}

// A line break in the right text starts a new line padded to the column, and the spaces that
// followed the break are dropped. A trailing break therefore leaves a line of padding only.
TEST(RpcHelpText, TwoColumnContinuationLines)
{
    struct Case {
        std::string right;
        std::string expected; // after "L" padded to the width of 5
    };
    const std::string w(5, ' ');
    for (const Case& c : std::vector<Case>{
             {"one\n   two\nthree", "one\n" + w + "two\n" + w + "three\n"},
             {"a\n\nb", "a\n" + w + "\nb\n"},
             {"x\n", "x\n" + w + "\n"},
             {"x\n   ", "x\n" + w + "\n"},
         }) {
        // A fresh table for each case keeps the width at 5, the single character "L" plus four.
        Sections rows;
        rows.PushSection({"L", c.right});
        EXPECT_EQ(rows.ToString(), "L    " + c.expected) << c.right;
    }
    Sections bare;
    bare.PushSection({"a", ""});
    bare.PushSection({"bbbbbb", ""});
    // Rows with an empty right text get no padding, so the short "a" has no trailing spaces even
    // beside a longer cell.
    EXPECT_EQ(bare.ToString(), "a\nbbbbbb\n");
}

// Made while globals are still being constructed, as the command table's records
// are: the example's fixed parts must not be globals that may not exist yet.
const std::string g_early_example = HelpExampleRpc("m", "1");

TEST(RpcHelpText, ExamplesDuringStaticInitialisation)
{
    // Compares text made before main with text made now. They would differ if a fixed part had
    // still been empty during start-up.
    EXPECT_EQ(g_early_example, HelpExampleRpc("m", "1"));
}

TEST(RpcHelpText, ExampleLines)
{
    // The argument text is pasted in unchanged, so quoting it for the shell is up to the caller.
    EXPECT_EQ(HelpExampleCli("m", "1 2"), "> zelno-cli m 1 2\n");
    UniValue obj(UniValue::VOBJ);
    obj.pushKV("k", "v");
    // Values are quoted only where the shell needs it: "x y" because of its space and the object
    // because its JSON holds double quotes, while numbers, booleans and "plain" stay bare.
    EXPECT_EQ(HelpExampleCliNamed("m", {{"a", "x y"}, {"b", "it's"}, {"c", 5}, {"d", true}, {"e", "plain"}, {"f", obj}}),
              "> zelno-cli -named m a='x y' b='it'''s' c=5 d=true e=plain f='{\"k\":\"v\"}'\n");
    // The caller supplies the inside of the parameter array, and its spacing is kept: 1, "x"
    // becomes [1, "x"].
    const std::string rpc = HelpExampleRpc("m", "1, \"x\"");
    EXPECT_EQ(rpc, "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\": \"curltest\", \"method\": \"m\", "
                   "\"params\": [1, \"x\"]}' -H 'content-type: text/plain;' http://127.0.0.1:19332/\n");
    // A repeated name keeps its first position but takes the later value, so a is 2 and still
    // comes before b.
    const std::string named = HelpExampleRpcNamed("m", {{"a", 1}, {"b", "x"}, {"a", 2}});
    EXPECT_EQ(named, "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\": \"curltest\", \"method\": \"m\", "
                     "\"params\": {\"a\":2,\"b\":\"x\"}}' -H 'content-type: text/plain;' http://127.0.0.1:19332/\n");
    // The bodies are JSON a server reads: Python's shell splitter and json module agree.
    const std::vector<std::string> out = test::RunPython(
        "import json, shlex, sys\n"
        "for line in sys.stdin:\n"
        "    words = shlex.split(line[2:])\n"
        "    body = json.loads(words[words.index('--data-binary') + 1])\n"
        "    print(body['method'], json.dumps(body['params'], separators=(',', ':')), words[-1])\n",
        {rpc.substr(0, rpc.size() - 1), named.substr(0, named.size() - 1)});
    // Python prints the parameters without spaces, hence [1,"x"] here against [1, "x"] in the line
    // itself. The last word is the server's URL, which shows that the quoted header before it was
    // split off as one word.
    EXPECT_EQ(out, (std::vector<std::string>{"m [1,\"x\"] http://127.0.0.1:19332/", "m {\"a\":2,\"b\":\"x\"} http://127.0.0.1:19332/"}));
}

} // namespace
