/*
 * Checks how InitParameterInteraction derives unset options from those given on the command line.
 * Each case parses its words into a fresh ArgsManager, runs the rules under a log capture, and
 * compares both the logged effects and the resulting values. The rules then run a second time on
 * the same arguments to show that the result is stable.
 */
#include <init.h>

#include <util/args.h>

#include <test/util/args_helpers.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
/** The "parameter interaction" lines of a log, without the function-name prefix. */
std::vector<std::string> InteractionLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    const std::string prefix = "InitParameterInteraction: parameter interaction: ";
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test; other log lines are dropped.
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}
} // namespace

// The order of the rules shows in the cases. With -bind and -connect, -bind sets -listen=1 first,
// so -connect can add only -dnsseed=0. With -noconnect, -connect counts as set and turns -listen
// off, which in turn switches off five more options. An explicit -discover=1 survives -listen=0,
// leaving four logged lines instead of five. With -blocksonly, -whitelistrelay becomes 0 and
// -whitelistforcerelay no longer changes it.
TEST(OptionInteractionTest, SoftSetRulesFillOnlyUnsetOptionsAndLogEachEffect)
{
    const struct {
        std::vector<std::string> words;
        std::map<std::string, std::string> expect; // option -> value read as text ("" = unset)
        std::vector<std::string> lines;
    } cases[] = {
        {{}, {{"-listen", ""}, {"-dnsseed", ""}}, {}},
        {{"-bind=127.0.0.1", "-connect=127.0.0.2"},
         {{"-listen", "1"}, {"-dnsseed", "0"}, {"-upnp", ""}},
         {"-bind set -> setting -listen=1", "-connect set -> setting -dnsseed=0"}},
        {{"-whitebind=127.0.0.1"}, {{"-listen", "1"}}, {"-whitebind set -> setting -listen=1"}},
        {{"-noconnect"},
         {{"-dnsseed", "0"}, {"-listen", "0"}, {"-upnp", "0"}, {"-i2pacceptincoming", "0"}},
         {"-connect set -> setting -dnsseed=0", "-connect set -> setting -listen=0", "-listen=0 -> setting -upnp=0",
          "-listen=0 -> setting -natpmp=0", "-listen=0 -> setting -discover=0", "-listen=0 -> setting -listenonion=0",
          "-listen=0 -> setting -i2pacceptincoming=0"}},
        {{"-proxy=127.0.0.1:9050", "-listen=1"},
         {{"-listen", "1"}, {"-upnp", "0"}, {"-natpmp", "0"}, {"-discover", "0"}, {"-listenonion", ""}},
         {"-proxy set -> setting -upnp=0", "-proxy set -> setting -natpmp=0", "-proxy set -> setting -discover=0"}},
        {{"-listen=0", "-discover=1"},
         {{"-upnp", "0"}, {"-discover", "1"}, {"-listenonion", "0"}},
         {"-listen=0 -> setting -upnp=0", "-listen=0 -> setting -natpmp=0", "-listen=0 -> setting -listenonion=0",
          "-listen=0 -> setting -i2pacceptincoming=0"}},
        {{"-externalip=127.0.0.3"}, {{"-discover", "0"}}, {"-externalip set -> setting -discover=0"}},
        {{"-blocksonly", "-whitelistforcerelay"},
         {{"-whitelistrelay", "0"}},
         {"-blocksonly=1 -> setting -whitelistrelay=0"}},
        {{"-whitelistforcerelay"}, {{"-whitelistrelay", "1"}}, {"-whitelistforcerelay=1 -> setting -whitelistrelay=1"}},
        {{"-dandelion"}, {{"-listen", ""}}, {}},
    };
    for (const auto& c : cases) {
        std::string words;
        for (const std::string& w : c.words) words += w + " ";
        SCOPED_TRACE(words);
        // Soft-set values stay in the manager, so each case needs its own.
        ArgsManager args;
        SetupServerArgs(args);
        std::string error;
        ASSERT_TRUE(test::ParseArgs(args, c.words, error)) << error;

        test::LogInstanceCapture capture;
        InitParameterInteraction(args);
        // The whole list is compared, so a missing, extra or reordered effect fails; an empty list
        // means no rule fired.
        EXPECT_EQ(InteractionLines(capture.Written()), c.lines);
        for (const auto& [name, value] : c.expect) {
            // An unset option reads as "", so a case can also state that a rule left an option
            // alone.
            EXPECT_EQ(args.IsArgSet(name) ? args.GetArg(name, "") : "", value) << name;
        }

        // Everything it touches now has a setting: a second run changes and logs nothing.
        const size_t before = capture.Written().size();
        InitParameterInteraction(args);
        // The capture keeps growing, so an equal size means the second run logged nothing at all,
        // not merely no interaction line.
        EXPECT_EQ(capture.Written().size(), before);
        for (const auto& [name, value] : c.expect) {
            EXPECT_EQ(args.IsArgSet(name) ? args.GetArg(name, "") : "", value) << name;
        }
    }
}
