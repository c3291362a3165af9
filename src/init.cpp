// The node's basic initialisation: process set-up, self-checks, the data-directory
// lock, and the licence text.
#include <init.h>

#include <clientversion.h>
#include <compat/signals.h>
#include <fs.h>
#include <init/common.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <node/context.h>
#include <node/node_storage_hooks.h>
#include <node/ui_interface.h>
#include <shutdown.h>
#include <util/args.h>
#include <util/fs_helpers.h>
#include <util/strprintf.h>
#include <util/system.h>
#include <util/translation.h>
#include <walletinitinterface.h>

#include <csignal>
#include <exception>
#include <new>

#include <sys/stat.h>

namespace {
constexpr const char* PACKAGE_NAME = "Zelno Core";
constexpr const char* PACKAGE_URL = "https://zelno.org";
constexpr const char* PACKAGE_SOURCE_URL = "https://github.com/zelno/zelno";

[[noreturn]] void new_handler_terminate()
{
    // Nothing may allocate here, or the line would never reach the operator;
    // should anything still, it ends the process instead of recursing.
    std::set_new_handler(std::terminate);
    LogInstance().WriteWithoutAllocating("Error: Out of memory. Terminating.\n");
    std::terminate();
}

bool LockDataDirectory(bool probe_only)
{
    const fs::path& datadir = gArgs.GetDataDir(true);
    if (!DirIsWritable(datadir)) {
        return InitError(strprintf(_("Cannot write to data directory '%s'; check permissions."), datadir.string()));
    }
    if (!LockDirectory(datadir, ".lock", probe_only)) {
        return InitError(strprintf(_("Cannot obtain a lock on data directory %s. %s is probably already running."), datadir.string(), PACKAGE_NAME));
    }
    return true;
}
} // namespace

bool AppInitBasicSetup(const ArgsManager& args)
{
    if (!InitShutdownState()) return InitError(Untranslated("Initializing wait-for-shutdown state failed."));
    if (!SetupNetworking()) return InitError(Untranslated("Initializing networking failed."));

    // Cookie, keys, wallets and logs are for the owner only, unless asked otherwise.
    if (!args.GetBoolArg("-sysperms", false)) ::umask(077);

    // A terminal closing or a log-rotation tool sends SIGHUP: reopen debug.log and
    // go on. Every other ending signal goes through the ordered shutdown, so the
    // chain state is flushed and the PID file removed.
    if (!compat::InstallSignalHandlers(StartShutdown, LogInstance().m_reopen_file)) {
        return InitError(Untranslated("Initializing wait-for-shutdown state failed."));
    }
    // A peer or HTTP client hanging up must not end the node.
    std::signal(SIGPIPE, SIG_IGN);

    std::set_new_handler(new_handler_terminate);
    return true;
}

bool AppInitSanityChecks()
{
    init::SetGlobals();
    if (!init::SanityChecks()) {
        return InitError(strprintf(_("Initialization sanity check failed. %s is shutting down."), PACKAGE_NAME));
    }
    return LockDataDirectory(true);
}

bool AppInitLockDataDirectory() { return LockDataDirectory(false); }

bool AppInitInterfaces(node::NodeContext& node)
{
    node.chain = interfaces::MakeChain(node);
    g_wallet_init_interface.Construct(node);
    return true;
}

bool AppInitMain(node::NodeContext& node, interfaces::BlockAndHeaderTipInfo* tip_info)
{
    // Before anything opens a block file or a database.
    node::SetStorageHooks(&node::NodeStorageHooks());
    return AppInitFoundation(node) && AppInitNodeObjects(node) && AppInitLoadChain(node) &&
           AppInitImport(node, tip_info) && AppInitNetwork(node);
}

void InitLogging(const ArgsManager& args)
{
    init::SetLoggingOptions(args);
    init::LogPackageVersion();
}

std::string LicenseInfo()
{
    const std::string url = strprintf("<%s>", PACKAGE_URL);
    const std::string source = strprintf("<%s>", PACKAGE_SOURCE_URL);
    return CopyrightHolders("Copyright (C) 2026 ") + "\n" + "\n" +
           strprintf(_("Please contribute if you find %s useful. Visit %s for further information about the software."), PACKAGE_NAME, url).translated + "\n" +
           strprintf(_("The source code is available from %s."), source).translated + "\n" + "\n" +
           _("This is experimental software.").translated + "\n" +
           strprintf(_("Distributed under the MIT software license, see the accompanying file %s or %s"), "COPYING", "<https://opensource.org/licenses/MIT>").translated + "\n";
}
