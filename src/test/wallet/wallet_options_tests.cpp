// The wallet's options as -help shows them (texts, groups, debug-only ones) and
// the rules that check them against each other and against node options.

#include <node/context.h>
#include <node/ui_interface.h>
#include <test/lib/log_capture.h>
#include <test/lib/paths.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/translation.h>
#include <walletinitinterface.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {
namespace {

// One expected entry of the help. The option and text fields go to HelpMessageOpt together, and
// the formatted result must occur unchanged in the real help, so a changed default or wording
// needs the same change here.
struct HelpRow {
    std::string option; // as registered, with its value placeholder
    std::string group;
    std::string text;
    // Tells whether plain help must leave the entry out. The group does not decide this: -maxtxfee
    // stands under "Debugging/Testing options:" and is still shown without -help-debug.
    bool debug_only;
};

// Defined before HELP_ROWS because namespace-scope objects in one source file are built in order
// of definition, and the rows copy this string while they are built.
const std::string WALLET = "Wallet options:";

// The rows are looked up one by one, so their order here is free and says nothing about the order
// in the help.
const std::vector<HelpRow> HELP_ROWS{
    {"-addresstype", WALLET,
     "What type of addresses to use (\"legacy\", \"p2sh-segwit\", or \"bech32\", default: \"bech32\")", false},
    {"-avoidpartialspends", WALLET,
     "Group outputs by address, selecting many (possibly all) or none, instead of selecting on a per-output basis. "
     "Privacy is improved as addresses are mostly swept with fewer transactions and outputs are aggregated in clean "
     "change addresses. It may result in higher fees due to less optimal coin selection caused by this added "
     "limitation and possibly a larger-than-necessary number of inputs being used. Always enabled for wallets with "
     "\"avoid_reuse\" enabled, otherwise default: 0.",
     false},
    {"-changetype", WALLET,
     "What type of change to use (\"legacy\", \"p2sh-segwit\", or \"bech32\"). Default is same as -addresstype, "
     "except when -addresstype=p2sh-segwit a native segwit output is used when sending to a native segwit address)",
     false},
    {"-disabledandelion", "Options:", "Disable dandelion support (anonymous transaction relay)", false},
    {"-disablewallet", WALLET, "Do not load the wallet and disable wallet RPC calls", false},
    {"-discardfee=<amt>", WALLET,
     "The fee rate (in ZLN/kvB) that indicates your tolerance for discarding change by adding it to the fee (default: "
     "0.0001). Note: An output is discarded if it is dust at this rate, but we will always discard up to the dust "
     "relay fee and a discard fee above that is limited by the fee estimate for the longest target",
     false},
    {"-fallbackfee=<amt>", WALLET,
     "A fee rate (in ZLN/kvB) that will be used when fee estimation has insufficient data. 0 to entirely disable the "
     "fallbackfee feature. (default: 0.001)",
     false},
    {"-keypool=<n>", WALLET,
     "Set key pool size to <n> (default: 1000). Warning: Smaller sizes may increase the risk of losing funds when "
     "restoring from an old backup, if none of the addresses in the original keypool have been used.",
     false},
    {"-maxapsfee=<n>", WALLET,
     "Spend up to this amount in additional (absolute) fees (in ZLN) if it allows the use of partial spend avoidance "
     "(default: 0.00)",
     false},
    {"-maxtxfee=<amt>", "Debugging/Testing options:",
     "Maximum total fees (in ZLN) to use in a single wallet transaction; setting this too low may abort large "
     "transactions (default: 100.00)",
     false},
    {"-mintxfee=<amt>", WALLET,
     "Fee rates (in ZLN/kvB) smaller than this are considered zero fee for transaction creation (default: 0.001)",
     false},
    {"-paytxfee=<amt>", WALLET, "Fee rate (in ZLN/kvB) to add to transactions you send (default: 0.00)", false},
    {"-rescan", WALLET, "Rescan the block chain for missing wallet transactions on startup", false},
    {"-signer=<cmd>", WALLET, "External signing tool, see doc/external-signer.md", false},
    {"-spendzeroconfchange", WALLET, "Spend unconfirmed change when sending transactions (default: 1)", false},
    {"-txconfirmtarget=<n>", WALLET,
     "If paytxfee is not set, include enough fee so transactions begin confirmation on average within n blocks "
     "(default: 6)",
     false},
    {"-wallet=<path>", WALLET,
     "Specify wallet path to load at startup. Can be used multiple times to load multiple wallets. Path is to a "
     "directory containing wallet data and log files. If the path is not absolute, it is interpreted relative to "
     "<walletdir>. This only loads existing wallets and does not create new ones. For backwards compatibility this "
     "also accepts names of existing top-level data files in <walletdir>.",
     false},
    {"-walletbroadcast", WALLET, "Make the wallet broadcast transactions (default: 1)", false},
    {"-walletdir=<dir>", WALLET,
     "Specify directory to hold wallets (default: <datadir>/wallets if it exists, otherwise <datadir>)", false},
    {"-walletnotify=<cmd>", WALLET,
     "Execute command when a wallet transaction changes. %s in cmd is replaced by TxID, %w is replaced by wallet "
     "name, %b is replaced by the hash of the block including the transaction (set to 'unconfirmed' if the "
     "transaction is not included) and %h is replaced by the block height (-1 if not included). %w is not currently "
     "implemented on windows. On systems where %w is supported, it should NOT be quoted because this would break "
     "shell escaping used to invoke the command.",
     false},
    {"-walletrbf", WALLET, "Send transactions with full-RBF opt-in enabled (RPC only, default: 0)", false},
    {"-unsafesqlitesync", "Wallet debugging/testing options:",
     "Set SQLite synchronous=OFF to disable waiting for the database to sync to disk. This is unsafe and can cause "
     "data loss and corruption. This option is only used by tests to improve their performance (default: false)",
     true},
    {"-walletrejectlongchains", "Wallet debugging/testing options:",
     "Wallet will not create transactions that violate mempool chain limits (default: 0)", true},
};

/** The help text of the group headed header, up to the next header (the next
 *  line that does not begin with a blank). */
std::string Group(const std::string& help, const std::string& header)
{
    // Look for the header as HelpMessageGroup formats it, not for the bare words; the scan below
    // then starts right behind the formatted header.
    const std::string start = HelpMessageGroup(header);
    const size_t begin = help.find(start);
    // An absent group gives an empty string. No entry can be found in that, so a missing header
    // fails the row that names it.
    if (begin == std::string::npos) return {};
    size_t pos = begin + start.size();
    while (pos < help.size()) {
        const size_t eol = help.find('\n', pos);
        // A last line without a newline ends the scan, and the group then runs to the end of the
        // text.
        if (eol == std::string::npos) return help.substr(begin);
        // An empty line has eol == pos and must not end the group, since its first character is
        // the newline and not a blank. With "  -a\n       text\n\nNext:\n" the scan passes the two
        // indented lines and the empty one, then stops with pos at the N of "Next:".
        if (eol > pos && help[pos] != ' ') break;
        pos = eol + 1;
    }
    // Here pos is either the start of the next header or help.size(), so the next header is not
    // part of the result.
    return help.substr(begin, pos - begin);
}

// Builds the help from a fresh ArgsManager, so neither gArgs nor an earlier call influences the
// text. The strings in extra are parsed as if they followed the program name.
std::string HelpWith(const std::vector<const char*>& extra)
{
    ArgsManager args;
    // ParseParameters refuses options that are not registered, so this one must be added before a
    // caller can pass it in extra.
    args.AddArg("-help-debug", "", ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    g_wallet_init_interface.AddWalletOptions(args);
    // The parser skips the first element as the program name; without it the first string of extra
    // would be lost.
    std::vector<const char*> argv{"zelnod"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string error;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a string.
    EXPECT_TRUE(args.ParseParameters(argv.size(), argv.data(), error)) << error;
    return args.GetHelpMessage();
}

TEST(WalletOptions, HelpListsTheOptionsWithTheirTextsInTheirGroups)
{
    EXPECT_TRUE(g_wallet_init_interface.HasWalletSupport());
    const std::string help = HelpWith({});
    const std::string debug_help = HelpWith({"-help-debug"});
    for (const HelpRow& row : HELP_ROWS) {
        const std::string entry = HelpMessageOpt(row.option, row.text);
        // Groups are looked up in the debug help because it also holds the debug-only ones, which
        // plain help lacks.
        EXPECT_NE(Group(debug_help, row.group).find(entry), std::string::npos) << row.option << " under " << row.group;
        // Checks both directions over the whole plain help. For -unsafesqlitesync the find fails,
        // giving false == !true, which passes; for -rescan it must succeed.
        EXPECT_EQ(help.find(entry) != std::string::npos, !row.debug_only) << row.option;
    }
    // The header has to go along with its entries, so plain help shows no empty group.
    EXPECT_EQ(help.find("Wallet debugging/testing options:"), std::string::npos);
    // These names must stay out of the help even with -help-debug. The bare name is searched, so a
    // mention inside another option's text would fail too.
    for (const char* hidden : {"-dblogsize", "-flushwallet", "-privdb", "-zapwallettxes"}) {
        EXPECT_EQ(debug_help.find(std::string(hidden)), std::string::npos) << hidden;
    }
}

// ParameterInteraction takes no arguments and works on the global gArgs, so this fixture saves
// those settings, lets a test change them and puts them back. It also listens on the message box
// signal to collect the errors reported there.
class WalletParameterInteraction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Copies the settings by value before a test touches them; Restore can use the copy any
        // number of times.
        gArgs.LockSettings([&](util::Settings& s) { m_saved = s; });
        m_error_connection = uiInterface.ThreadSafeMessageBox_connect(
            [this](const bilingual_str& message, const std::string&, unsigned int) {
                // The untranslated text is kept, so the comparisons do not depend on the language.
                m_errors.push_back(message.original);
                return false;
            });
    }
    void TearDown() override
    {
        // The slot captures this. Left connected, it would be called on a destroyed fixture by
        // later messages in the same process.
        m_error_connection.disconnect();
        Restore();
    }
    void Restore()
    {
        // Replaces the settings as a whole, so values that ParameterInteraction set by itself,
        // such as -walletbroadcast=0, go away together with those from CommandLine.
        gArgs.LockSettings([&](util::Settings& s) { s = m_saved; });
    }
    /** Sets options as the command line would ("-name=value", "-name"). */
    static void CommandLine(const std::vector<const char*>& options)
    {
        gArgs.LockSettings([&](util::Settings& s) {
            // Writes the settings directly, without the parser's checks for registered or negated
            // options. "-wallet=a" has its '=' at index 7, so the name is substr(1, 6), "wallet",
            // and the value "a". "-sysperms" gets an empty value, which counts as switched on when
            // read as a boolean.
            for (const std::string option : options) {
                const size_t eq = option.find('=');
                const std::string name = option.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
                const std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
                // Appending keeps repeated options: -wallet=a and -wallet=b both remain, in that
                // order.
                s.command_line_options[name].push_back(value);
            }
        });
    }

    TempDir m_dir;
    // Declared after m_dir because it needs the path when built, and is destroyed before the
    // directory is.
    LogCapture m_log{m_dir.path()};
    std::vector<std::string> m_errors;
    boost::signals2::connection m_error_connection;
    util::Settings m_saved;
};

TEST_F(WalletParameterInteraction, RulesAsOneTable)
{
    // One command line with everything it must lead to: return value, error, log lines and the two
    // settings that the rules may change.
    struct Case {
        std::vector<const char*> options;
        bool ok;
        std::string error;            // the initialisation error, if any
        std::vector<std::string> log; // lines that must be logged, once each
        std::vector<std::string> absent;
        std::string walletbroadcast; // the value afterwards ("" when unset)
        std::string dandelion;
    };
    const std::string ZAP = "-zapwallettxes has been removed. If you are attempting to remove a stuck transaction "
                            "from your wallet, please use abandontransaction instead.";
    const std::string SYSPERMS = "-sysperms is not allowed in combination with enabled wallet functionality";
    const std::string BLOCKSONLY = "ParameterInteraction: parameter interaction: -blocksonly=1 -> setting -walletbroadcast=0";
    const std::string NO_DANDELION = "ParameterInteraction: parameter interaction: -disabledandelion -> setting -dandelion=0";
    // A prefix: the case with two wallets appends "a" and "b" and expects one line for each.
    const std::string IGNORING = "ParameterInteraction: parameter interaction: -disablewallet -> ignoring -wallet=";
    // Some rules look at presence, others at the value: -zapwallettxes=0 still fails, while
    // -sysperms=0 passes. -disablewallet skips the wallet's own checks, yet the dandelion rule
    // still applies in the last row. A value the user gave is not overridden: -blocksonly=1 with
    // -walletbroadcast=1 leaves 1 and logs nothing.
    const std::vector<Case> cases{
        {{"-disablewallet=1", "-wallet=a", "-wallet=b"}, true, "", {IGNORING + "a", IGNORING + "b"}, {}, "", ""},
        {{"-disablewallet", "-zapwallettxes", "-sysperms", "-blocksonly"}, true, "", {}, {BLOCKSONLY}, "", ""},
        {{"-blocksonly=1"}, true, "", {BLOCKSONLY}, {}, "0", ""},
        {{"-blocksonly=1", "-walletbroadcast=1"}, true, "", {}, {BLOCKSONLY}, "1", ""},
        {{"-blocksonly=0"}, true, "", {}, {BLOCKSONLY}, "", ""},
        {{"-zapwallettxes=0"}, false, ZAP, {}, {}, "", ""},
        {{"-zapwallettxes"}, false, ZAP, {}, {}, "", ""},
        {{"-sysperms"}, false, SYSPERMS, {}, {}, "", ""},
        {{"-sysperms=0"}, true, "", {}, {}, "", ""},
        {{"-dblogsize=100", "-privdb=1"}, true, "", {}, {}, "", ""},
        {{"-disabledandelion"}, true, "", {NO_DANDELION}, {}, "", "0"},
        {{"-disabledandelion", "-dandelion=0"}, true, "", {}, {NO_DANDELION}, "", "0"},
        {{"-disabledandelion", "-dandelion=1"}, false, "Cannot set both -dandelion and -disabledandelion", {},
         {NO_DANDELION}, "", "1"},
        {{"-disabledandelion", "-disablewallet"}, true, "", {NO_DANDELION}, {}, "", "0"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* o : c.options) trace += std::string(o) + " ";
        SCOPED_TRACE(trace);
        // Reset at the start of the round, so no case sees the settings of the one before;
        // TearDown does it after the last case, also when the ASSERT below leaves the test early.
        Restore();
        m_errors.clear();
        // The captured log grows over all cases. Remembering its length lets the checks below read
        // just what this case added.
        const size_t before = m_log.Text().size();
        CommandLine(c.options);
        EXPECT_EQ(g_wallet_init_interface.ParameterInteraction(), c.ok);
        if (c.error.empty()) {
            EXPECT_TRUE(m_errors.empty());
        } else {
            // Must stop the test on failure, since the next line reads m_errors[0].
            ASSERT_EQ(m_errors.size(), 1U);
            EXPECT_EQ(m_errors[0], c.error);
        }
        const std::string log = m_log.Text().substr(before);
        for (const std::string& line : c.log) {
            // The newline makes the match run to the end of the line, so "-wallet=a" is not
            // satisfied by a longer name that begins with a.
            const size_t at = log.find(line + "\n");
            EXPECT_NE(at, std::string::npos) << line;
            // If the line was not found, at + 1 wraps round to 0 and this search fails as well, so
            // a missing line is not also reported as logged twice.
            EXPECT_EQ(log.find(line + "\n", at + 1), std::string::npos) << line << " logged twice";
        }
        for (const std::string& line : c.absent) EXPECT_EQ(log.find(line), std::string::npos) << line;
        // Reads the setting whatever its source: "0" after -blocksonly=1 alone comes from
        // ParameterInteraction, "1" in the next row from the command line.
        EXPECT_EQ(gArgs.GetArg("-walletbroadcast", ""), c.walletbroadcast);
        EXPECT_EQ(gArgs.GetArg("-dandelion", ""), c.dandelion);
    }
}

// The negated form must already fail in parsing, before any interaction rule runs. A local
// ArgsManager keeps gArgs untouched.
TEST(WalletOptions, NegatedDisabledandelionIsRefused)
{
    ArgsManager args;
    g_wallet_init_interface.AddWalletOptions(args);
    const char* argv[]{"zelnod", "-nodisabledandelion"};
    std::string error;
    EXPECT_FALSE(args.ParseParameters(2, argv, error));
    // The same object accepts the plain form, which shows that the refusal came from the negation
    // and not from an unregistered option.
    const char* plain[]{"zelnod", "-disabledandelion", "-signer=/bin/true"};
    EXPECT_TRUE(args.ParseParameters(3, plain, error)) << error;
}

} // namespace
} // namespace test
