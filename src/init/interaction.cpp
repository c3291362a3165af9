// Options that change the defaults of others; an explicit setting always wins.
#include <init.h>

#include <logging.h>
#include <util/args.h>

namespace {
/** Soft-sets name to value and logs why when that took effect. */
void Imply(ArgsManager& args, const char* name, bool value, const char* reason)
{
    if (args.SoftSetBoolArg(name, value)) {
        LogPrintf("%s: parameter interaction: %s -> setting %s=%d\n", "InitParameterInteraction", reason, name, value);
    }
}
} // namespace

void InitParameterInteraction(ArgsManager& args)
{
    // Binding implies listening: first, so that -connect and -proxy do not turn it off.
    if (args.IsArgSet("-bind")) Imply(args, "-listen", true, "-bind set");
    if (args.IsArgSet("-whitebind")) Imply(args, "-listen", true, "-whitebind set");

    if (args.IsArgSet("-connect")) {
        // Only the named peers: no seeding, and nobody should find us.
        Imply(args, "-dnsseed", false, "-connect set");
        Imply(args, "-listen", false, "-connect set");
    }

    if (args.IsArgSet("-proxy")) {
        // Behind a proxy, listening and advertising would reveal the real address.
        Imply(args, "-listen", false, "-proxy set");
        Imply(args, "-upnp", false, "-proxy set");
        Imply(args, "-natpmp", false, "-proxy set");
        Imply(args, "-discover", false, "-proxy set");
    }

    if (!args.GetBoolArg("-listen", true)) {
        Imply(args, "-upnp", false, "-listen=0");
        Imply(args, "-natpmp", false, "-listen=0");
        Imply(args, "-discover", false, "-listen=0");
        Imply(args, "-listenonion", false, "-listen=0");
        Imply(args, "-i2pacceptincoming", false, "-listen=0");
    }

    if (args.IsArgSet("-externalip")) Imply(args, "-discover", false, "-externalip set");

    if (args.GetBoolArg("-blocksonly", false)) Imply(args, "-whitelistrelay", false, "-blocksonly=1");
    if (args.GetBoolArg("-whitelistforcerelay", false)) Imply(args, "-whitelistrelay", true, "-whitelistforcerelay=1");
}
