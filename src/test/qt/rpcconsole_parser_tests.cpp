/*
 * Checks RPCConsole::RPCParseCommandLine through tables of typed lines: first the copy with
 * sensitive arguments hidden, then the verdict on lines read with a null node, and last the calls
 * and results when lines run on a started node. The run on the node goes through a RecordingNode,
 * so a case can compare both what the parser returns and which calls it made, in order. Between
 * them, one test compares the wallet's request path with Python's URL quoting. Each case becomes
 * one outcome string, which also holds "false" or the text of an exception.
 */
#include <qt/rpcconsole.h>

#include <test/lib/python_oracle.h>
#include <test/qt/node_fixture.h>
#include <test/qt/recording_node.h>
#include <test/qt/rpcconsole_helpers.h>

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qt_tests {

class ConsoleParser : public NodeTest
{
};

namespace {

// The UTF-8 bytes E2 80 A6 are the single character U+2026, so this is one ellipsis sign in
// parentheses, not three dots.
const std::string ELLIPSIS = "(\xE2\x80\xA6)";

/** The filtered copy of a line read without executing; "throws: <what>" when it throws. */
std::string Filtered(const std::string& line)
{
    std::string result;
    // The start value shows whether the parser wrote to its target: it must still be there after a
    // throw, so "f(a,,b)" gives "throws: Invalid Syntax / untouched".
    std::string filtered = "untouched";
    try {
        // The return value is dropped on purpose of the cases with unclosed quotes: such a line
        // still has a filtered text to compare.
        RPCConsole::RPCParseCommandLine(nullptr, result, line, false, &filtered);
    } catch (const std::runtime_error& e) {
        return std::string("throws: ") + e.what() + " / " + filtered;
    }
    return filtered;
}

} // namespace

// The name decides what is hidden, in any letter case, but just where it stands as a command: in
// "help walletpassphrase" it is an argument and stays visible. The hidden range includes the
// command's own parentheses. "getinfo(walletpassphrase(secret,1))" therefore becomes the outer
// text up to the name, the ellipsis in its parentheses, and the closing parenthesis of getinfo.
TEST_F(ConsoleParser, FilteredCopyHidesSensitiveArguments)
{
    struct Case {
        std::string line;
        std::string filtered;
    };
    const std::vector<Case> cases = {
        {"walletpassphrase secret 60", "walletpassphrase" + ELLIPSIS},
        {"walletpassphrase(secret, 60)", "walletpassphrase" + ELLIPSIS},
        {"WALLETPASSPHRASE secret 60", "WALLETPASSPHRASE" + ELLIPSIS},
        {"getinfo(walletpassphrase(secret,1))", "getinfo(walletpassphrase" + ELLIPSIS + ")"},
        {"help walletpassphrase", "help walletpassphrase"},
        {"getblockcount() walletpassphrase secret 60", "getblockcount() walletpassphrase" + ELLIPSIS},
        // The range ends with the command's own level, whatever nests inside it.
        {"walletpassphrase(getnewaddress(secret), 60) getblockhash 0", "walletpassphrase" + ELLIPSIS + " getblockhash 0"},
        {"walletpassphrasechange old new", "walletpassphrasechange" + ELLIPSIS},
        {"encryptwallet secret", "encryptwallet" + ELLIPSIS},
        {"importprivkey key label", "importprivkey" + ELLIPSIS},
        {"importmulti '[{\"keys\":[\"k\"]}]'", "importmulti" + ELLIPSIS},
        {"sethdseed true seed", "sethdseed" + ELLIPSIS},
        {"signmessagewithprivkey key msg", "signmessagewithprivkey" + ELLIPSIS},
        {"signrawtransactionwithkey hex '[\"key\"]'", "signrawtransactionwithkey" + ELLIPSIS},
        // The passphrase of a new wallet and descriptors with private keys.
        {"createwallet w false false secret", "createwallet" + ELLIPSIS},
        {"createwallet(\"w\", false, false, \"secret\")", "createwallet" + ELLIPSIS},
        {"importdescriptors '[{\"desc\":\"wpkh(xprv)\"}]'", "importdescriptors" + ELLIPSIS},
        {"getblockhash 0", "getblockhash 0"},
        // A bare sensitive name still gets the ellipsis where its arguments would be.
        {"encryptwallet", "encryptwallet" + ELLIPSIS},
        // A level that never closes still hides what follows the name.
        {"walletpassphrase secret 60 \\", "walletpassphrase" + ELLIPSIS},
        {"walletpassphrase \"secret 60", "walletpassphrase" + ELLIPSIS},
        // Malformed lines throw and leave the target as it was.
        {"f(a,,b)", "throws: Invalid Syntax / untouched"},
        {"walletpassphrase(a,,b)", "throws: Invalid Syntax / untouched"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Filtered(c.line), c.filtered) << c.line;
    }
}

// Reading without executing has three outcomes: true, false for a line that is unfinished (an open
// quote or query bracket), and an exception for bad syntax. An open parenthesis alone is no fault,
// as "f(a\" shows. An empty argument is refused after a word, as in "f(a,)", but accepted at the
// start, as in "f(,a)".
TEST_F(ConsoleParser, WellFormednessWithoutExecuting)
{
    struct Case {
        std::string line;
        std::string outcome; // "true", "false" or the error text
    };
    const std::vector<Case> cases = {
        {"getblockhash 0", "true"},
        {"getblock(getblockhash(0),1)[tx][0]", "true"},
        {"f(a,,b)", "Invalid Syntax"},
        {"f(a,)", "Invalid Syntax"},
        {"f(,a)", "true"},
        {"getblockcount() getblockcount", "Invalid Syntax"},
        {"getblockhash \"0", "false"},
        {"getblockhash '0", "false"},
        {"getblockcount()[", "false"},
        {"f(a\\", "true"},
        // Queries are not evaluated without executing: a number's query passes.
        {"getblockcount()[0]", "true"},
        // Levels without words pass here and fail only when run.
        {"()", "true"},
    };
    for (const Case& c : cases) {
        std::string result = "before";
        std::string outcome;
        try {
            // All three outcomes are folded into one string so that a row can name any of them. An
            // exception that is not a std::runtime_error is not caught here and fails the test.
            outcome = RPCConsole::RPCParseCommandLine(nullptr, result, c.line, false) ? "true" : "false";
        } catch (const std::runtime_error& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.line;
    }
    // Without executing, an inner command hands on "null", which the base level shows.
    std::string result;
    ASSERT_TRUE(RPCConsole::RPCParseCommandLine(nullptr, result, "getblockhash(getblockcount())", false));
    EXPECT_EQ(result, "null");
}

// Python's urllib serves as the reference. Its safe set leaves out the slash, which quote would
// otherwise keep, so "a/b" must become "/wallet/a%2Fb" and cannot add a path level; "100%" becomes
// "/wallet/100%25".
TEST_F(ConsoleParser, WalletPathMatchesPythonQuote)
{
    const std::vector<QString> names = {
        "",
        "plain-name_1.2~3",
        "with space",
        "a/b",
        "100%",
        QString::fromUtf8("caf\xC3\xA9"),
        QString::fromUtf8("\xF0\x9F\x92\xB0 savings"),
        "?#&+=:@!$'()*,;[]",
    };
    std::vector<std::string> hex;
    // Names travel as the hex of their UTF-8 bytes, one per line, so that neither spaces nor the
    // encoding of standard input can change them. The empty name is an empty line and gives
    // "/wallet/".
    for (const QString& name : names) hex.push_back(name.toUtf8().toHex().toStdString());
    const std::vector<std::string> quoted = test::RunPython(
        "import sys, urllib.parse\n"
        "for line in sys.stdin:\n"
        "    print('/wallet/' + urllib.parse.quote(bytes.fromhex(line.strip()).decode('utf-8'), safe='-._~'))\n",
        hex);
    // The sizes must match before the loop, which reads quoted by the index of names.
    ASSERT_EQ(quoted.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(WalletRequestPath(names[i]), quoted[i]) << names[i].toStdString();
    }
}

// Here the lines really run. Inner commands run first and their results become arguments of the
// outer one. Commands run while the line is still being read, so an error later in the line does
// not undo earlier calls: "getblockcount() getblockcount" makes one call and then throws.
TEST_F(ConsoleParser, EdgeCasesOnTheNode)
{
    if (!StartNode()) return;
    RecordingNode node(m_node->node());
    const std::string hash = m_node->Rpc("getblockhash", {"0"}).get_str();
    // The hash carries its own quotes because it has to arrive as a string, while 0 and 1 go bare
    // as numbers.
    const UniValue block = m_node->Rpc("getblock", {"\"" + hash + "\"", "1"});
    // Values known only once the node runs are written as placeholders in the table. The block is
    // rendered with an indent of two, the form in which the console shows an object.
    const std::map<std::string, std::string> values = {
        {"{H}", hash},
        {"{BLOCK}", block.write(2)},
        {"{TX0}", block["tx"][0].get_str()},
    };
    const auto fill = [&](std::string text) {
        for (const auto& [key, value] : values) {
            // Each search starts again at the beginning, so a value must not contain its own key,
            // or the loop would not end. For "{H}" the value is the block hash, and 'getblock
            // ["{H}",1]' becomes the call with the real hash.
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        }
        return text;
    };

    struct Case {
        std::string line;
        std::vector<std::string> calls; // "method params" in order
        std::string outcome;            // the result text, "false", or "throws: <what>"
    };
    // The commands f and g are answered with their own name and parameters, which makes the split
    // into words visible. A blank before the parenthesis matters inside a call: "f(g (x))" passes
    // g and x as two words to f, whereas "f(g())" runs g. In "f(g(a" the result is g's and f is
    // not called. Double quotes unescape a quote or a backslash and keep the backslash before
    // other characters; single quotes keep every backslash.
    const std::vector<Case> cases = {
        {"getblockhash 0", {"getblockhash [0]"}, "{H}"},
        {"getblockhash,0", {"getblockhash [0]"}, "{H}"},
        {"getblockhash(0)", {"getblockhash [0]"}, "{H}"},
        {"getblock(getblockhash(0) 1)", {"getblockhash [0]", "getblock [\"{H}\",1]"}, "{BLOCK}"},
        {"getblock(getblockhash(0),1)[tx][0]", {"getblockhash [0]", "getblock [\"{H}\",1]"}, "{TX0}"},
        {"getblockcount()[0]", {"getblockcount []"}, "throws: Invalid result query"},
        {"getblock(getblockhash(0))[]", {"getblockhash [0]", "getblock [\"{H}\"]"}, "{BLOCK}"},
        {"getblock(getblockhash(0),1)[tx][1]", {"getblockhash [0]", "getblock [\"{H}\",1]"}, "null"},
        {"getblock(getblockhash(0),1)[tx][99999999999999999999999]", {"getblockhash [0]", "getblock [\"{H}\",1]"}, "null"},
        {"getblock(getblockhash(0),1)[nosuchkey]", {"getblockhash [0]", "getblock [\"{H}\",1]"}, "null"},
        {"getblock(getblockhash(0),1)[tx][x]", {"getblockhash [0]", "getblock [\"{H}\",1]"}, "throws: Invalid result query"},
        {"f(a,,b)", {}, "throws: Invalid Syntax"},
        {"f(a, ,b)", {"f [\"a\",\"b\"]"}, "f:[\"a\",\"b\"]"},
        {"f(a,)", {}, "throws: Invalid Syntax"},
        {"getblockcount() getblockcount", {"getblockcount []"}, "throws: Invalid Syntax"},
        {"getblockcount() getblockhash 0", {"getblockcount []", "getblockhash [0]"}, "{H}"},
        {"f (a)", {"f [\"a\"]"}, "f:[\"a\"]"},
        {"f(g (x))", {"f [\"g\",\"x\"]"}, "f:[\"g\",\"x\"]"},
        {"f(a", {"f [\"a\"]"}, "f:[\"a\"]"},
        {"f(g(a", {"g [\"a\"]"}, "g:[\"a\"]"},
        {"f(\"\")", {"f [\"\"]"}, "f:[\"\"]"},
        {"f(g())", {"g []", "f []"}, "f:[]"},
        {"f(\"q\\\"b\\\\s\\n\")", {"f [\"q\\\"b\\\\s\\\\n\"]"}, "f:[\"q\\\"b\\\\s\\\\n\"]"},
        {"f('a\\b')", {"f [\"a\\\\b\"]"}, "f:[\"a\\\\b\"]"},
        {"getblockhash \"0", {}, "false"},
        {"getblockcount()[", {"getblockcount []"}, "false"},
        {"getblockcount\\", {}, ""},
        {"()", {}, "throws: Empty command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Calls add up in the recording node, so they are cleared before each line.
        node.clearCalls();
        std::string result;
        std::string outcome;
        try {
            outcome = RPCConsole::RPCParseCommandLine(&node, result, c.line, true) ? result : "false";
        } catch (const std::runtime_error& e) {
            outcome = std::string("throws: ") + e.what();
        }
        EXPECT_EQ(outcome, fill(c.outcome));
        std::vector<std::string> seen;
        for (const RecordingNode::Call& call : node.calls()) {
            seen.push_back(call.method + " " + call.params);
            // No wallet is passed in these cases, so the address of each call must be empty.
            EXPECT_EQ(call.uri, "");
        }
        std::vector<std::string> expected;
        for (const std::string& call : c.calls) expected.push_back(fill(call));
        // Comparing whole vectors checks number and order too, also for lines that throw: a bad
        // result query shows up only after its command was called.
        EXPECT_EQ(seen, expected);
    }

    // A selected wallet is addressed by its path; the node's own errors pass through.
    ::ClientModel client_model(node, nullptr);
    const std::unique_ptr<const PlatformStyle> style{PlatformStyle::instantiate("other")};
    // The wallet is declared after the model and the style it is given, so it is destroyed before
    // them.
    NamedWallet wallet(QString::fromUtf8("my w\xC3\xA9"), client_model, *style);
    node.clearCalls();
    std::string result;
    ASSERT_TRUE(RPCConsole::RPCParseCommandLine(&node, result, "getblockcount", true, nullptr, &wallet));
    EXPECT_EQ(result, "0");
    ASSERT_EQ(node.calls().size(), 1u);
    // The space becomes %20 and the accented letter its two UTF-8 bytes, C3 and A9, each with a
    // percent sign.
    EXPECT_EQ(node.calls()[0].uri, "/wallet/my%20w%C3%A9");
    // The two kinds of error differ in type: an unknown method arrives as a UniValue, a word that
    // cannot be turned into the expected number as a std::runtime_error.
    EXPECT_THROW(RPCConsole::RPCParseCommandLine(&node, result, "nosuchcommand", true), UniValue);
    EXPECT_THROW(RPCConsole::RPCParseCommandLine(&node, result, "getblockhash x", true), std::runtime_error);
}

} // namespace qt_tests
