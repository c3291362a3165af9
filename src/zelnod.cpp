// zelnod: the node without a window. Start-up and shutdown as the GUI runs
// them, with the console as the user interface.
#include <chainparams.h>
#include <chainparamsbase.h>
#include <clientversion.h>
#include <init.h>
#include <interfaces/node.h>
#include <logging.h>
#include <node/context.h>
#include <node/ui_interface.h>
#include <noui.h>
#include <shutdown.h>
#include <util/args.h>
#include <util/strprintf.h>
#include <util/system.h>
#include <util/translation.h>

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr const char* PACKAGE_NAME = "Zelno Core";

/** -help and -version; true when one was asked for (the program then ends). */
bool ShowHelpOrVersion(const ArgsManager& args)
{
    if (!HelpRequested(args) && !args.IsArgSet("-version")) return false;
    std::string text = strprintf("%s version %s\n", PACKAGE_NAME, FormatFullVersion());
    if (args.IsArgSet("-version")) {
        text += "\n" + LicenseInfo();
    } else {
        text += "\nUsage:  zelnod [options]                     Start " + std::string(PACKAGE_NAME) + "\n\n";
        text += args.GetHelpMessage();
    }
    std::fputs(text.c_str(), stdout);
    return true;
}

/** Options, files and chain; false after printing why on stderr. */
bool ReadSettings(int argc, char* argv[])
{
    SetupServerArgs(gArgs);
    std::string error;
    if (!gArgs.ParseParameters(argc, argv, error)) {
        std::fprintf(stderr, "Error parsing command line arguments: %s\n", error.c_str());
        return false;
    }
    if (ShowHelpOrVersion(gArgs)) std::exit(0);
    if (!CheckDataDirOption()) {
        std::fprintf(stderr, "Error: Specified data directory \"%s\" does not exist.\n",
                     gArgs.GetArg("-datadir", "").c_str());
        return false;
    }
    if (!gArgs.ReadConfigFiles(error, true)) {
        std::fprintf(stderr, "Error reading configuration file: %s\n", error.c_str());
        return false;
    }
    try {
        SelectParams(gArgs.GetChainName());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return false;
    }
    if (!gArgs.InitSettings(error)) {
        std::fprintf(stderr, "Error initializing settings: %s\n", error.c_str());
        return false;
    }
    return true;
}

/** The basic initialisation up to the data-directory lock; false after its report. */
bool BaseInitialize(interfaces::Node& node)
{
    node.initLogging();
    node.initParameterInteraction();
    // Always in the foreground; the option is accepted for scripts that pass it.
    if (gArgs.IsArgSet("-daemon")) LogPrintf("-daemon is ignored: zelnod runs in the foreground\n");
    return node.baseInitialize();
}

/** Set by the first error shown to the user: a stop asked for during start-up
 *  ends it early without one, and is no failure. */
std::atomic<bool> g_error_shown{false};

bool NoteError(const bilingual_str&, const std::string&, unsigned int style)
{
    if (style & CClientUIInterface::STYLE_ICON_ERROR) g_error_shown = true;
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    SetupEnvironment();
    noui_connect();
    const boost::signals2::scoped_connection note_errors = uiInterface.ThreadSafeMessageBox_connect(NoteError);
    if (!ReadSettings(argc, argv)) return EXIT_FAILURE;

    node::NodeContext context;
    context.args = &gArgs;
    const std::unique_ptr<interfaces::Node> node = interfaces::MakeNode(&context);
    bool based = false, ok = false;
    try {
        based = BaseInitialize(*node);
        interfaces::BlockAndHeaderTipInfo tip_info{};
        ok = based && node->appInitMain(&tip_info);
        if (ok) WaitForShutdown();
    } catch (const std::exception& e) {
        LogPrintf("Unexpected exception in start-up: %s\n", e.what());
        std::fprintf(stderr, "Error: %s\n", e.what());
        g_error_shown = true;
    }
    const bool stopped_while_starting = !ok && ShutdownRequested() && !g_error_shown;
    // Before the data directory is ours nothing was made, and the PID file there
    // may be another running node's.
    if (based) node->appShutdown();
    return ok || stopped_while_starting ? EXIT_SUCCESS : EXIT_FAILURE;
}
