/*
 * Checks the server option table from three sides: the help text it prints, the flags it stores
 * and the way it logs parsed values. The tests fill their own ArgsManager through SetupServerArgs,
 * so nothing parsed in one test reaches another. For the help, HelpFor produces a text without
 * machine-dependent parts, ExpectGolden holds it against a stored file, and searches then confirm
 * which options show at which level.
 */
#include <init.h>

#include <util/args.h>
#include <util/strprintf.h>
#include <util/system.h>

#include <test/lib/paths.h>
#include <test/util/args_helpers.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

/** Collapses every run of blanks and line breaks into one blank. */
std::string Flatten(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n';
        // Skips a blank that would open the text or follow another blank; a trailing run still
        // leaves one. "  -par=<n>\n   Set" becomes "-par=<n> Set".
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

/** The help of a freshly registered table for the given words. The "-par" entry
 *  depends on the machine's core count (also in how it wraps): it is checked here
 *  and replaced by a marker line. */
std::string HelpFor(const std::vector<std::string>& words)
{
    ArgsManager args;
    SetupServerArgs(args);
    std::string error;
    EXPECT_TRUE(test::ParseArgs(args, words, error)) << error;
    std::string help = args.GetHelpMessage();
    const size_t begin = help.find("  -par=<n>\n");
    // Entries are parted by an empty line. If begin is npos this search yields npos as well, and
    // both must be tested before substr, which throws on such a position.
    const size_t end = help.find("\n\n", begin);
    if (begin == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no -par entry";
        return help;
    }
    EXPECT_EQ(Flatten(help.substr(begin, end - begin)),
              strprintf("-par=<n> Set the number of script verification threads (%d to 15, 0 = auto, <0 = leave that many "
                        "cores free, default: 0)",
                        -GetNumCores()));
    help.replace(begin, end - begin, "  -par=<n> (machine-dependent)");
    return help;
}

/** Compares with the golden file; ZELNO_UPDATE_GOLDEN=1 rewrites it instead. */
void ExpectGolden(const std::string& text, const std::string& name)
{
    const std::filesystem::path path = test::SourceDir() / "src/test/init/data" / name;
    // Only the presence of the variable counts, so the value 0 rewrites the file too, and nothing
    // is compared in that run.
    if (std::getenv("ZELNO_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return;
    }
    EXPECT_EQ(text, test::ReadFileToString(path)) << "help differs from " << path;
}

} // namespace

TEST(OptionTableTest, HelpMatchesTheGoldenTextsWithAndWithoutDebugOptions)
{
    const std::string help = HelpFor({});
    const std::string debug_help = HelpFor({"-help-debug"});
    ExpectGolden(help, "help.txt");
    ExpectGolden(debug_help, "help_debug.txt");

    // The two leading blanks tie a match to the start of an entry, so a mention in running text,
    // after a single blank, is not counted.
    for (const char* debug_only : {"-dbbatchsize", "-minimumchainwork=", "-peertimeout=", "-checkblocks=", "-acceptnonstdtxn",
                                   "-blockversion=", "-rpcworkqueue=", "-fastprune", "-capturemessages"}) {
        EXPECT_EQ(help.find(std::string("  ") + debug_only), std::string::npos) << debug_only;
        EXPECT_NE(debug_help.find(std::string("  ") + debug_only), std::string::npos) << debug_only;
    }
    // "-min" carries a line break because the bare name would also match -minimumchainwork and
    // other longer names.
    for (const char* hidden : {"-dbcrashratio", "-forcecompactdb", "-choosedatadir", "-lang", "-min\n", "-resetguisettings",
                               "-splash", "-uiplatform", "-sysperms", "-daemon", "-daemonwait"}) {
        EXPECT_EQ(debug_help.find(std::string("  ") + hidden), std::string::npos) << hidden;
    }
    EXPECT_EQ(help.find("Wallet debugging/testing options:"), std::string::npos);
}

TEST(OptionTableTest, FlagsFollowTheTable)
{
    ArgsManager args;
    SetupServerArgs(args);
    using F = ArgsManager::Flags;
    const struct {
        const char* name;
        unsigned int flags;
    } cases[] = {
        {"-dandelion", F::ALLOW_BOOL},
        {"-dnsseed", F::ALLOW_BOOL},
        {"-natpmp", F::ALLOW_BOOL},
        {"-help-debug", F::ALLOW_ANY},
        {"-uacomment", F::ALLOW_ANY},
        {"-capturemessages", F::ALLOW_BOOL | F::DEBUG_ONLY},
        {"-addnode", F::ALLOW_ANY | F::NETWORK_ONLY},
        {"-rpcbind", F::ALLOW_ANY | F::NETWORK_ONLY | F::SENSITIVE},
        {"-rpcpassword", F::ALLOW_ANY | F::SENSITIVE},
        {"-torpassword", F::ALLOW_ANY | F::SENSITIVE},
        {"-sysperms", F::ALLOW_ANY},
        {"-maxmempool", F::ALLOW_ANY},
    };
    for (const auto& c : cases) {
        // Compares the whole flag word, so an extra flag fails as much as a missing one.
        EXPECT_EQ(args.GetArgFlags(c.name), std::optional<unsigned int>{c.flags}) << c.name;
    }

    // Hidden options parse; a bool-only option may be negated, and so may ALLOW_ANY ones.
    std::string error;
    EXPECT_TRUE(test::ParseArgs(args, {"-daemon", "-sysperms", "-nodandelion", "-nolisten", "-splash"}, error)) << error;
    // The default passed is true, so false can only come from -nodandelion.
    EXPECT_FALSE(args.GetBoolArg("-dandelion", true));
}

TEST(OptionTableTest, SettingsLogMasksEverySensitiveOption)
{
    ArgsManager args;
    SetupServerArgs(args);
    std::string error;
    ASSERT_TRUE(test::ParseArgs(args, {"-rpcuser=alice", "-rpcpassword=hunter2", "-rpcauth=bob:salt$hash",
                                       "-rpcbind=127.0.0.1:1234", "-torpassword=onionpw", "-maxmempool=77"},
                                error))
        << error;
    test::LogInstanceCapture capture;
    args.LogArgs();
    const std::string log = capture.Written();
    for (const char* name : {"rpcuser", "rpcpassword", "rpcauth", "rpcbind", "torpassword"}) {
        EXPECT_NE(log.find(strprintf("Command-line arg: %s=****\n", name)), std::string::npos) << name << "\n" << log;
    }
    // Also looks for parts of values, such as salt from -rpcauth and the port 1234 from -rpcbind,
    // so partial masking fails too.
    for (const char* secret : {"alice", "hunter2", "salt", "1234", "onionpw"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    // An option without the SENSITIVE flag must still appear in clear, which rules out masking
    // everything.
    EXPECT_NE(log.find("Command-line arg: maxmempool=\"77\"\n"), std::string::npos) << log;
}
