/*
 * Checks how the option manager parses words, merges its sources and answers typed queries, and
 * how the base chain parameters follow the selected chain. Most tests build a fresh ArgsManager,
 * register options, feed it configuration text, command-line words or direct writes to the
 * settings, and compare the getters' answers with a table. Registration comes first, because
 * parsing checks words against the registered names. The configuration section is picked last with
 * SelectConfigNetwork, and the same stored settings then give different answers per chain. Only
 * the final test works on process-wide state, gArgs and the selected base parameters, so it
 * removes the entries it made.
 */
#include <chainparamsbase.h>
#include <util/args.h>

#include <test/util/args_helpers.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure therefore
// ends only this helper: the caller carries on, with the failure recorded.
void ReadConfig(ArgsManager& args, const std::string& text)
{
    std::istringstream stream(text);
    std::string error;
    ASSERT_TRUE(args.ReadConfigStream(stream, "zelno.conf", error)) << error;
}

//! A manager with a few options of each kind.
void Register(ArgsManager& args)
{
    args.AddArg("-foo", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    args.AddArg("-str=<s>", "", ArgsManager::ALLOW_STRING, OptionsCategory::OPTIONS);
    args.AddArg("-netonly", "", ArgsManager::ALLOW_ANY | ArgsManager::NETWORK_ONLY, OptionsCategory::CONNECTION);
    args.AddArg("-includeconf=<file>", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    // The capital is deliberate. A typed word is lower-cased before the lookup, so even "-Upper"
    // spelled exactly like this finds no match and is refused.
    args.AddArg("-Upper", "", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    SetupChainParamsBaseOptions(args);
}

//! Registers the options, then reads config as a configuration file and words as
//! the command line.
void Load(ArgsManager& args, const std::string& config, const std::vector<std::string>& words)
{
    Register(args);
    // The reading order does not set the priority. The Precedence test writes the settings file
    // layer after the command line has been parsed, and the command line still wins.
    ReadConfig(args, config);
    std::string error;
    ASSERT_TRUE(test::ParseArgs(args, words, error)) << error;
}

} // namespace

TEST(ArgsManagerTest, CommandLineErrors)
{
    const struct {
        std::vector<std::string> words;
        // The exact message expected; an empty string means that the parse must succeed.
        std::string error;
    } cases[] = {
        {{"-foo=1", "-bar=2"}, "Invalid parameter -bar=2"},
        {{"-testnet.foo=1"}, "Invalid parameter -testnet.foo=1"},
        {{"-Upper"}, "Invalid parameter -Upper"}, // keys are lower-cased first
        {{"-nostr"}, "Negating of -str is meaningless and therefore forbidden"},
        {{"-nostr=0"}, "Negating of -str is meaningless and therefore forbidden"},
        {{"-includeconf=extra.conf"}, "-includeconf cannot be used from commandline; -includeconf=\"extra.conf\""},
        {{"-noincludeconf", "-includeconf=a", "-includeconf=b"}, "-includeconf cannot be used from commandline; -includeconf=\"a\""},
        {{"-foo"}, ""},
        {{"-noincludeconf"}, ""},
        {{"-includeconf=a", "-noincludeconf"}, ""},
        {{"-", "-bar"}, ""}, // a lone "-" ends the options
    };
    // Each row gets its own manager, since parsed values stay in it. The -includeconf rows depend
    // on order within one command line: a negation discards the values before it, so
    // "-includeconf=a -noincludeconf" leaves nothing to refuse, while "-noincludeconf
    // -includeconf=a -includeconf=b" leaves a and b, and the message names the first, a.
    for (const auto& c : cases) {
        ArgsManager args;
        Register(args);
        std::string error;
        EXPECT_EQ(test::ParseArgs(args, c.words, error), c.error.empty()) << c.words.front();
        EXPECT_EQ(error, c.error);
    }

    // Once a command is registered, only registered commands are accepted.
    ArgsManager args;
    Register(args);
    // Registering one command changes how the first word without a dash is treated: it must now be
    // a known command. The error quotes it as typed, 'Bogus', although matching ignores case, as
    // GETINFO shows below.
    args.AddCommand("getinfo", "");
    std::string error;
    EXPECT_FALSE(test::ParseArgs(args, {"-foo", "Bogus"}, error));
    EXPECT_EQ(error, "Invalid command 'Bogus'");
    ASSERT_TRUE(test::ParseArgs(args, {"GETINFO", "x", "-foo"}, error)) << error;
    const auto command = args.GetCommand();
    // Must be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(command);
    EXPECT_EQ(command->command, "getinfo");
    // Words after the command are handed over untouched and in order. Even the registered "-foo"
    // is an argument here, not an option.
    EXPECT_EQ(command->args, (std::vector<std::string>{"x", "-foo"}));
}

TEST(ArgsManagerTest, TypedGetters)
{
    // The defaults "d", 99 and false show up only when the option is not set at all. A bare "-foo"
    // is set to the empty string, which reads as "" and 0 but as true for a boolean. Other text is
    // judged by its leading number: "7abc" gives 7 and true, "yes" gives 0 and false. A negation
    // with a value reads that value the same way, so "-nofoo=abc" negates a false and ends up as
    // "1".
    const struct {
        std::vector<std::string> words;
        bool set, negated;
        std::string text; // GetArg with the default "d"
        int64_t number;   // GetArg with the default 99
        bool boolean;     // GetBoolArg with the default false
    } cases[] = {
        {{}, false, false, "d", 99, false},
        {{"-foo"}, true, false, "", 0, true},
        {{"-foo="}, true, false, "", 0, true},
        {{"-nofoo"}, true, true, "0", 0, false},
        {{"-nofoo=1"}, true, true, "0", 0, false},
        {{"-nofoo=0"}, true, false, "1", 1, true}, // double negative
        {{"-nofoo=abc"}, true, false, "1", 1, true},
        {{"-foo=yes"}, true, false, "yes", 0, false}, // numeric reading on purpose
        {{"-foo=true"}, true, false, "true", 0, false},
        {{"-foo=7abc"}, true, false, "7abc", 7, true},
        {{"-foo=-1"}, true, false, "-1", -1, true},
        {{"--foo=1"}, true, false, "1", 1, true},
        {{"/FOO=Bar"}, true, false, "Bar", 0, false},
        {{"-Foo=x"}, true, false, "x", 0, false},
        {{"-foo=1", "-foo=2"}, true, false, "2", 2, true},
        {{"-foo=1", "-nofoo"}, true, true, "0", 0, false},
        {{"-nofoo", "-foo=3"}, true, false, "3", 3, true},
        {{"-", "-foo=1"}, false, false, "d", 99, false},
        {{"run", "-foo=1"}, false, false, "d", 99, false}, // a command's arguments
    };
    for (const auto& c : cases) {
        ArgsManager args;
        Register(args);
        std::string error;
        ASSERT_TRUE(test::ParseArgs(args, c.words, error)) << error;
        // The first row has no words, and front() on an empty vector is undefined, hence the
        // substitute label.
        const std::string what = c.words.empty() ? "(none)" : c.words.front();
        EXPECT_EQ(args.IsArgSet("-foo"), c.set) << what;
        EXPECT_EQ(args.IsArgNegated("-foo"), c.negated) << what;
        // The type of the default selects the overload: a string here, an integer on the next
        // line. Both read the same stored value.
        EXPECT_EQ(args.GetArg("-foo", "d"), c.text) << what;
        EXPECT_EQ(args.GetArg("-foo", int64_t{99}), c.number) << what;
        EXPECT_EQ(args.GetBoolArg("-foo", false), c.boolean) << what;
    }

    ArgsManager args;
    Register(args);
    std::string error;
    // "-x" is not registered, yet the parse succeeds: option checking stops at "run", the first
    // word that is not an option.
    ASSERT_TRUE(test::ParseArgs(args, {"-foo=1", "-foo=2", "run", "-x"}, error));
    // GetArgs keeps every value in the order given, whereas GetArg picks the last one on a command
    // line, "2" here.
    EXPECT_EQ(args.GetArgs("-foo"), (std::vector<std::string>{"1", "2"}));
    const auto command = args.GetCommand();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->command, ""); // no registered commands: every word is an argument
    EXPECT_EQ(command->args, (std::vector<std::string>{"run", "-x"}));
}

TEST(ArgsManagerTest, SettingsFileValuesOfOtherTypes)
{
    ArgsManager args;
    Register(args);
    // Writes JSON values straight into the settings file layer, which can hold types that the
    // command line and configuration text, being strings, do not produce. Keys in these maps have
    // no leading dash, while the getters take the name with it.
    args.LockSettings([](util::Settings& s) {
        s.rw_settings["foo"] = UniValue(UniValue::VNUM, "12");
        s.rw_settings["str"] = UniValue(UniValue::VNUM, "1.5");
        UniValue list(UniValue::VARR);
        list.push_back("a");
        list.push_back(false);
        s.rw_settings["netonly"] = list;
    });
    // A JSON number answers only the integer getter. The string and boolean getters throw instead
    // of converting 12.
    EXPECT_EQ(args.GetArg("-foo", int64_t{0}), 12);
    EXPECT_THROW(args.GetArg("-foo", ""), std::runtime_error);
    EXPECT_THROW(args.GetBoolArg("-foo", false), std::runtime_error);
    // Being a number is not enough: 1.5 has no integer form, so the integer getter throws as well.
    EXPECT_THROW(args.GetArg("-str", int64_t{0}), std::runtime_error);
    // A list has no single value to return, so this throws, while GetArgs below accepts it and
    // turns the false element into "0".
    EXPECT_THROW(args.GetArg("-netonly", ""), std::runtime_error);
    // An array contributes its elements to the list.
    EXPECT_EQ(args.GetArgs("-netonly"), (std::vector<std::string>{"a", "0"}));
}

// Forced, command line, settings file, the chain's section, the default section.
TEST(ArgsManagerTest, Precedence)
{
    // Lines before the first header belong to the default section, and those after [test] belong
    // to that chain alone. Within a section the first value wins, so foo is "test-1" on test, the
    // opposite of the command line, where the last one wins.
    const std::string config =
        "foo=default\n"
        "netonly=default-only\n"
        "[test]\n"
        "foo=test-1\n"
        "foo=test-2\n";
    const struct {
        const char* what;
        std::string network;
        std::vector<std::string> words;
        // An empty optional leaves that layer untouched, which differs from setting it to an empty
        // string.
        std::optional<std::string> rw;
        std::optional<std::string> forced;
        std::string foo;
        // What GetArgs must return, from the highest layer to the lowest. In the last row "-nofoo"
        // still hides the "rw" beneath it, although the forced value above it is what GetArg
        // returns.
        std::vector<std::string> foo_list;
    } cases[] = {
        {"no chain selected: default section", "", {}, {}, {}, "default", {"default"}},
        {"main: the main section is empty", "main", {}, {}, {}, "default", {"default"}},
        {"test: first value of its section", "test", {}, {}, {}, "test-1", {"test-1", "test-2", "default"}},
        {"settings file over the sections", "test", {}, "rw", {}, "rw", {"rw", "test-1", "test-2", "default"}},
        {"command line over the settings file", "test", {"-foo=cl"}, "rw", {}, "cl", {"cl", "rw", "test-1", "test-2", "default"}},
        {"command-line negation", "test", {"-nofoo"}, "rw", {}, "0", {}},
        {"forced over everything", "test", {"-nofoo"}, "rw", "forced", "forced", {"forced", "test-1", "test-2", "default"}}, // configuration values come back below a non-negated layer
    };
    for (const auto& c : cases) {
        ArgsManager args;
        Load(args, config, c.words);
        if (c.rw) args.LockSettings([&](util::Settings& s) { s.rw_settings["foo"] = *c.rw; });
        if (c.forced) args.ForceSetArg("-foo", *c.forced);
        // Choosing the section after the text was read works because the manager keeps all
        // sections and looks up the chosen one when a getter is called. An empty name selects
        // none.
        args.SelectConfigNetwork(c.network);
        EXPECT_EQ(args.GetArg("-foo", "unset"), c.foo) << c.what;
        EXPECT_EQ(args.GetArgs("-foo"), c.foo_list) << c.what;
    }
}

TEST(ArgsManagerTest, NetworkOnlyOptions)
{
    // A network-only option in the default section counts on main but is ignored on other chains.
    // It is reported as unsuitable only if a chain is selected and nothing else supplies it:
    // "netonly=d" on test reads as "unset" and is reported, but adding "-netonly=c" or a value
    // under [test] ends the report. With no chain selected the value is ignored without a report.
    const struct {
        std::string config;
        std::string network;
        std::vector<std::string> words;
        std::string value;
        bool unsuitable;
    } cases[] = {
        {"netonly=d\n", "", {}, "unset", false},
        {"netonly=d\n", "main", {}, "d", false},
        {"netonly=d\n", "test", {}, "unset", true},
        {"netonly=d\n[test]\nnetonly=t\n", "test", {}, "t", false},
        {"netonly=d\n", "test", {"-netonly=c"}, "c", false},
        {"netonly=d\nnonetonly=1\n", "test", {}, "0", false}, // a negation still applies
        {"netonly=d\n", "regtest", {}, "unset", true},
    };
    for (const auto& c : cases) {
        ArgsManager args;
        Load(args, c.config, c.words);
        args.SelectConfigNetwork(c.network);
        EXPECT_EQ(args.GetArg("-netonly", "unset"), c.value) << c.config << " on " << c.network;
        EXPECT_EQ(args.GetUnsuitableSectionOnlyArgs(),
                  c.unsuitable ? std::set<std::string>{"-netonly"} : std::set<std::string>{})
            << c.config << " on " << c.network;
    }
}

TEST(ArgsManagerTest, SoftAndForcedSets)
{
    ArgsManager args;
    Register(args);
    EXPECT_TRUE(args.SoftSetArg("-foo", "soft"));
    // A soft set takes effect only on an option that has no value yet, and its result tells
    // whether it did. The earlier soft value already counts, so "again" is dropped.
    EXPECT_FALSE(args.SoftSetArg("-foo", "again"));
    EXPECT_EQ(args.GetArg("-foo", ""), "soft");
    // A forced set has no such condition and replaces the soft value.
    args.ForceSetArg("-foo", "forced");
    EXPECT_EQ(args.GetArg("-foo", ""), "forced");

    // A negation anywhere, or a configuration value alone, counts as set.
    ArgsManager negated;
    Register(negated);
    std::string error;
    ASSERT_TRUE(test::ParseArgs(negated, {"-nofoo"}, error));
    // The refusal must also leave the negation in place, so a default applied later cannot turn on
    // what the user turned off.
    EXPECT_FALSE(negated.SoftSetBoolArg("-foo", true));
    EXPECT_TRUE(negated.IsArgNegated("-foo"));

    ArgsManager configured;
    Register(configured);
    ReadConfig(configured, "foo=c\n");
    EXPECT_FALSE(configured.SoftSetBoolArg("-foo", true));
    EXPECT_EQ(configured.GetArg("-foo", ""), "c");
    // Refusal is per option: the same manager that kept foo accepts a value for str. A boolean is
    // stored in text form, so false reads back as "0".
    EXPECT_TRUE(configured.SoftSetBoolArg("-str", false));
    EXPECT_EQ(configured.GetArg("-str", ""), "0");
}

TEST(ArgsManagerTest, ChainName)
{
    const std::string invalid = "Invalid combination of -regtest, -signet, -testnet and -chain. Can use at most one.";
    // Choices from the command line and the configuration are counted together, so "-testnet" does
    // not override "regtest=1" but conflicts with it. Naming the same chain twice, by
    // "-chain=regtest" and "-regtest", conflicts too. A false value such as "-regtest=0" selects
    // nothing and leaves main.
    const struct {
        std::vector<std::string> words;
        std::string config;
        std::string chain; // or the error text
    } cases[] = {
        {{}, "", "main"},
        {{"-regtest"}, "", "regtest"},
        {{"-regtest=0"}, "", "main"},
        {{"-testnet"}, "", "test"},
        {{"-signet"}, "", "signet"},
        {{"-chain=signet"}, "", "signet"},
        {{"-chain=nonsense"}, "", "nonsense"}, // checked when the parameters are made
        {{"-regtest", "-testnet"}, "", invalid},
        {{"-chain=regtest", "-regtest"}, "", invalid},
        {{}, "testnet=1\n", "test"},
        {{}, "testnet=1\ntestnet=0\n", "main"}, // the last value in a section wins here
        {{"-noregtest"}, "regtest=1\n", "regtest"}, // negations never decide
        {{}, "[test]\ntestnet=1\n", "main"},        // only the default section counts
        {{"-testnet"}, "regtest=1\n", invalid},
    };
    for (const auto& c : cases) {
        ArgsManager args;
        // No section is selected before GetChainName is called, since its answer is what decides
        // the section.
        Load(args, c.config, c.words);
        std::string chain;
        try {
            chain = args.GetChainName();
        } catch (const std::runtime_error& e) {
            // The message goes into the same variable as a name would, so one column of the table
            // covers both outcomes.
            chain = e.what();
        }
        EXPECT_EQ(chain, c.chain) << (c.words.empty() ? c.config : c.words.front());
    }
}

TEST(ArgsManagerTest, HelpLayout)
{
    ArgsManager args;
    SetupHelpOptions(args);
    // Registered out of order on purpose: the expected text lists -alpha before -zeta within its
    // category, and the categories come in their own order, whatever the order of these calls.
    args.AddArg("-zeta=<z>", "Zeta.", ArgsManager::ALLOW_ANY, OptionsCategory::OPTIONS);
    args.AddArg("-alpha", "Alpha.", ArgsManager::ALLOW_ANY | ArgsManager::DEBUG_ONLY, OptionsCategory::OPTIONS);
    args.AddArg("-walletdbg", "Wallet debug.", ArgsManager::ALLOW_ANY, OptionsCategory::WALLET_DEBUG_TEST);
    args.AddArg("-help-debug", "Print help message with debugging options and exit", ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    // The hidden category appears in neither expected text, so -help-debug does not reveal it,
    // unlike options flagged DEBUG_ONLY.
    args.AddArg("-secret", "Never shown.", ArgsManager::ALLOW_ANY, OptionsCategory::HIDDEN);
    args.AddArg("-chain=<chain>", "Use the chain <chain> (default: main). Allowed values: main, test, signet, regtest", ArgsManager::ALLOW_ANY, OptionsCategory::CHAIN_SELECTION);
    args.AddArg("-regtest", "Enter regression test mode, which uses a special chain in which blocks can be solved instantly. This is intended for regression testing tools and app development. Equivalent to -chain=regtest.", ArgsManager::ALLOW_ANY | ArgsManager::DEBUG_ONLY, OptionsCategory::CHAIN_SELECTION);

    // The whole text is compared, so spacing, blank lines and the wrapping of long descriptions
    // with a seven-space indent are all fixed by this test.
    EXPECT_EQ(args.GetHelpMessage(),
              "Options:\n\n"
              "  -?\n       Print this help message and exit\n\n"
              "  -zeta=<z>\n       Zeta.\n\n"
              "  -walletdbg\n       Wallet debug.\n\n" // no heading of its own without -help-debug
              "Debugging/Testing options:\n\n"
              "  -help-debug\n       Print help message with debugging options and exit\n\n"
              "Chain selection options:\n\n"
              "  -chain=<chain>\n"
              "       Use the chain <chain> (default: main). Allowed values: main, test,\n"
              "       signet, regtest\n\n");

    std::string error;
    // Only this setting changes between the two texts. It brings in -alpha and -regtest, which are
    // flagged DEBUG_ONLY, and the wallet debugging heading.
    ASSERT_TRUE(test::ParseArgs(args, {"-help-debug"}, error));
    EXPECT_TRUE(HelpRequested(args));
    EXPECT_EQ(args.GetHelpMessage(),
              "Options:\n\n"
              "  -?\n       Print this help message and exit\n\n"
              "  -alpha\n       Alpha.\n\n"
              "  -zeta=<z>\n       Zeta.\n\n"
              "Wallet debugging/testing options:\n\n"
              "  -walletdbg\n       Wallet debug.\n\n"
              "Debugging/Testing options:\n\n"
              "  -help-debug\n       Print help message with debugging options and exit\n\n"
              "Chain selection options:\n\n"
              "  -chain=<chain>\n"
              "       Use the chain <chain> (default: main). Allowed values: main, test,\n"
              "       signet, regtest\n\n"
              "  -regtest\n"
              "       Enter regression test mode, which uses a special chain in which blocks\n"
              "       can be solved instantly. This is intended for regression testing\n"
              "       tools and app development. Equivalent to -chain=regtest.\n\n");

    // -nohelp is a request too; -h and -help are never listed.
    ArgsManager nohelp;
    SetupHelpOptions(nohelp);
    ASSERT_TRUE(test::ParseArgs(nohelp, {"-nohelp"}, error));
    EXPECT_TRUE(HelpRequested(nohelp));
    EXPECT_EQ(nohelp.GetHelpMessage(), "Options:\n\n  -?\n       Print this help message and exit\n\n");
}

TEST(ArgsManagerTest, ChainOptionsInHelp)
{
    ArgsManager args;
    SetupChainParamsBaseOptions(args);
    const std::string plain = args.GetHelpMessage();
    EXPECT_EQ(plain.find("-easypow"), std::string::npos);
    EXPECT_EQ(plain.find("-testactivationheight"), std::string::npos);
    EXPECT_NE(plain.find("  -testnet\n       Use the test chain. Equivalent to -chain=test.\n\n"), std::string::npos);

    args.ForceSetArg("-help-debug", "1");
    const std::string debug = args.GetHelpMessage();
    const size_t heading = debug.find("Debugging/Testing options:\n\n");
    // The position is the lower bound for the checks below, so the test stops if the heading is
    // absent.
    ASSERT_NE(heading, std::string::npos);
    EXPECT_GT(debug.find("  -easypow\n"), heading);
    EXPECT_GT(debug.find("  -testactivationheight=name@height.\n"), heading);
    // Together with the line above, this places the entry between the two headings, that is, in
    // the debugging section.
    EXPECT_LT(debug.find("  -testactivationheight=name@height.\n"), debug.find("Chain selection options:"));
    EXPECT_EQ(args.GetArgFlags("-signetchallenge"), ArgsManager::ALLOW_STRING);
}

TEST(ArgsManagerTest, LogArgsMasksSensitiveValues)
{
    ArgsManager args;
    args.AddArg("-rpcpassword=<pw>", "", ArgsManager::ALLOW_ANY | ArgsManager::SENSITIVE, OptionsCategory::RPC);
    args.AddArg("-rpcport=<port>", "", ArgsManager::ALLOW_ANY | ArgsManager::NETWORK_ONLY, OptionsCategory::RPC);
    args.AddArg("-wallet=<path>", "", ArgsManager::ALLOW_ANY | ArgsManager::NETWORK_ONLY, OptionsCategory::WALLET);
    // The unregistered key "unknown" would otherwise be an error; ignore_invalid_keys lets the
    // read go on, and the key does not appear in the expected log.
    std::istringstream config("rpcpassword=hunter2\nunknown=1\n[test]\nrpcport=8000\n");
    std::string error;
    ASSERT_TRUE(args.ReadConfigStream(config, "zelno.conf", error, /*ignore_invalid_keys=*/true)) << error;
    args.LockSettings([](util::Settings& s) {
        // The sensitive option is given a value in each of the three sources, so masking is
        // checked on every path that logs a value.
        s.rw_settings["rpcpassword"] = "from-settings";
        UniValue wallets(UniValue::VARR);
        wallets.push_back("w1");
        s.rw_settings["wallet"] = wallets;
    });
    ASSERT_TRUE(test::ParseArgs(args, {"-rpcpassword=cl-secret", "-rpcport=1", "-nowallet"}, error)) << error;

    test::LogInstanceCapture capture;
    // Remembers how much was already captured, so that only what LogArgs writes is compared.
    const size_t before = capture.Written().size();
    args.LogArgs();
    // Sources come in the order configuration, settings file, command line. Values are written as
    // JSON: strings in quotes, a list in brackets, and "-nowallet" as the false it is stored as.
    // The [test] entry is logged although no chain was selected.
    EXPECT_EQ(capture.Written().substr(before),
              "Config file arg: rpcpassword=****\n"
              "Config file arg: [test] rpcport=\"8000\"\n"
              "Setting file arg: rpcpassword = ****\n"
              "Setting file arg: wallet = [\"w1\"]\n"
              "Command-line arg: rpcpassword=****\n"
              "Command-line arg: rpcport=\"1\"\n"
              "Command-line arg: wallet=false\n");
}

TEST(ChainParamsBaseTest, SelectionAndUnknownNames)
{
    const struct {
        std::string chain, dir;
        uint16_t rpc, onion;
    } nets[] = {
        {"main", "", 19332, 19432},
        {"test", "testnet4", 14023, 14123},
        {"signet", "signet", 19443, 19445},
        {"regtest", "regtest", 18443, 18543},
    };
    for (const auto& n : nets) {
        // Replaces the process-wide selection that BaseParams() reads, so each row must select
        // before it checks.
        SelectBaseParams(n.chain);
        EXPECT_EQ(BaseParams().GetDataDirName(), n.dir);
        EXPECT_EQ(BaseParams().GetRPCPort(), n.rpc);
        EXPECT_EQ(BaseParams().GetOnionServiceTargetPort(), n.onion);
    }
    // Selecting again switches the section the option manager reads.
    gArgs.LockSettings([](util::Settings& s) {
        // Written directly under two section names, with a different value in each, so the value
        // returned tells which section was read.
        s.ro_config["test"]["sel"] = {"t"};
        s.ro_config["regtest"]["sel"] = {"r"};
    });
    SelectBaseParams("regtest");
    EXPECT_EQ(gArgs.GetArg("-sel", ""), "r");
    SelectBaseParams("test");
    EXPECT_EQ(gArgs.GetArg("-sel", ""), "t");
    // gArgs outlives this test, so entries left here would be visible to later tests in the same
    // process.
    gArgs.LockSettings([](util::Settings& s) { s.ro_config.clear(); });
    // Names are matched exactly: case counts, and "testnet" is the option's name while the chain
    // is called "test".
    for (const std::string bad : {"Main", "testnet", ""}) {
        try {
            SelectBaseParams(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "CreateBaseChainParams: Unknown chain " + bad + ".");
        }
        // The last successful selection was "test", whose directory is "testnet4". A refused name
        // must throw before it replaces anything.
        EXPECT_EQ(BaseParams().GetDataDirName(), "testnet4"); // the selection stays
    }
}
