// The first phase of the node's main start-up: PID file, logging, script
// checking, the scheduler, the RPC tables and servers.
#include <init.h>

#include <checkqueue.h>
#include <httprpc.h>
#include <httpserver.h>
#include <init/common.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <node/context.h>
#include <node/ui_interface.h>
#include <random.h>
#include <rest.h>
#include <rpc/blockchain.h>
#include <rpc/register.h>
#include <rpc/server.h>
#include <scheduler.h>
#include <script/sigcache.h>
#include <sync.h>
#include <util/args.h>
#include <util/strprintf.h>
#include <util/system.h>
#include <util/thread.h>
#include <util/translation.h>
#include <validation.h>
#include <validationinterface.h>
#include <walletinitinterface.h>

#include <boost/signals2/connection.hpp>

#include <any>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace {

// Kept at file level because the two callbacks below are plain functions with no object to carry
// it between them.
boost::signals2::connection rpc_notify_block_change_connection;

void OnRPCStarted()
{
    // Dropping an earlier connection first keeps a repeated start from leaving two slots that both
    // fire on each tip. On the first start the connection is empty and this does nothing.
    rpc_notify_block_change_connection.disconnect();
    rpc_notify_block_change_connection = uiInterface.NotifyBlockTip_connect(
        [](SynchronizationState, const CBlockIndex* tip) { RPCNotifyBlockChange(tip); });
}

void OnRPCStopped()
{
    // The slot goes first, so that later tips no longer reach RPCNotifyBlockChange through it. The
    // notify_all below then wakes the threads blocked on the variable, which would otherwise wait
    // for a tip that is no longer announced to them.
    rpc_notify_block_change_connection.disconnect();
    RPCNotifyBlockChange(nullptr);
    g_best_block_cv.notify_all();
    LogPrint(BCLog::RPC, "RPC stopped.\n");
}

bool CreatePidFile(const ArgsManager& args)
{
    const fs::path path = GetPidFile(args);
    // Mode "w" truncates, so a number left by an earlier run is replaced and not appended to.
    std::FILE* file = fsbridge::fopen(path, "w");
    if (!file) {
        return InitError(strprintf(_("Unable to create the PID file '%s': %s"), path.string(), std::strerror(errno)));
    }
    std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
    std::fclose(file);
    return true;
}

void StartScriptChecking(const ArgsManager& args)
{
    const int workers = ScriptCheckWorkerCount(args.GetArg("-par", DEFAULT_SCRIPTCHECK_THREADS), GetNumCores());
    LogPrintf("Script verification uses %d additional threads\n", workers);
    // The count excludes the thread that validates. With 0 workers no thread is started and
    // g_parallel_script_checks is left as it was.
    if (workers >= 1) {
        g_parallel_script_checks = true;
        StartScriptCheckWorkerThreads(workers);
    }
}

void StartScheduler(node::NodeContext& node)
{
    // Assigning over an existing scheduler would destroy it while its thread might still be
    // running.
    assert(!node.scheduler);
    node.scheduler = std::make_unique<CScheduler>();
    CScheduler& scheduler = *node.scheduler;
    // The thread holds a reference to the scheduler, so node.scheduler must not be reset until
    // that thread has been stopped and joined.
    scheduler.m_thread = std::thread(&util::TraceThread, "scheduler", [&scheduler] { scheduler.serviceQueue(); });
    scheduler.scheduleEvery([] { RandAddPeriodic(); }, std::chrono::minutes{1});
    GetMainSignals().RegisterBackgroundSignalScheduler(scheduler);
}

void RegisterAllRPCCommands(node::NodeContext& node)
{
    // Registered with or without -server: a GUI console runs commands from the table.
    RegisterNodeRPCCommands(tableRPC);
    // The chain clients must already be in the node context by now; one added later would not have
    // its commands registered here.
    for (const auto& client : node.chain_clients) client->registerRpcs();
}

bool StartRPCServers(const ArgsManager& args, node::NodeContext& node)
{
    uiInterface.InitMessage_connect(SetRPCWarmupStatus);
    // Both callbacks are registered before StartRPC, so that the start itself is not missed.
    RPCServer::OnStarted(&OnRPCStarted);
    RPCServer::OnStopped(&OnRPCStopped);
    const bilingual_str failure = _("Unable to start HTTP server. See debug log for details.");
    if (!InitHTTPServer()) return InitError(failure);
    StartRPC();
    node.rpc_interruption_point = RpcInterruptionPoint;
    // The handlers receive a pointer to the node context, not a copy, so the context has to
    // outlive them.
    const std::any context{&node};
    // "/wallet/<name>" paths exist in a build with wallets, also under -disablewallet.
    SetHTTPRPCWalletSupport(g_wallet_init_interface.HasWalletSupport());
    if (!StartHTTPRPC(context)) return InitError(failure);
    if (args.GetBoolArg("-rest", false)) StartREST(context);
    // Started last: the RPC and REST handlers are in place before the server begins to work on
    // requests.
    StartHTTPServer();
    return true;
}

} // namespace

fs::path GetPidFile(const ArgsManager& args)
{
    // The path is worked out from the options on each call and not stored, so callers agree on it
    // only while -pid and the data directory stay unchanged.
    return AbsPathForConfigVal(args, fs::path(args.GetArg("-pid", ZELNO_PID_FILENAME)));
}

bool AppInitFoundation(node::NodeContext& node)
{
    assert(node.args);
    const ArgsManager& args = *node.args;

    // Both early exits lie before the first thread started here, so a failure leaves no worker or
    // scheduler behind.
    if (!CreatePidFile(args)) return false;
    if (!init::StartLogging(args)) return false;
    LogPrintf("Using at most %i automatic connections (%i file descriptors available)\n", nMaxConnections, nFD);

    if (args.IsArgSet("-datadir")) {
        const std::string datadir = args.GetArg("-datadir", "");
        // Started in /srv, -datadir=data means /srv/data, and another directory the next time.
        // This is only logged; start-up goes on.
        if (!std::filesystem::path(datadir).is_absolute()) {
            LogPrintf("Warning: relative datadir option '%s' specified, which will be interpreted relative to the "
                      "current working directory '%s'. This is fragile, because if zelno is started in the future "
                      "from a different location, it will be unable to locate the current data files. There could "
                      "also be data loss if zelno is started while in a temporary directory.\n",
                      datadir, std::filesystem::current_path().string());
        }
    }

    // Both caches are set up before the script-checking workers exist, since script checks consult
    // them.
    InitSignatureCache();
    InitScriptExecutionCache();
    StartScriptChecking(args);
    StartScheduler(node);
    RegisterAllRPCCommands(node);

    if (args.GetBoolArg("-server", false)) return StartRPCServers(args, node);
    return true;
}
