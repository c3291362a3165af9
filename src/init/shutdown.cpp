// Stopping the node: interrupt every server and worker, then stop, flush and
// destroy in a fixed order.
#include <init.h>

#include <addrman.h>
#include <banman.h>
#include <httprpc.h>
#include <httpserver.h>
#include <index/startup.h>
#include <init/common.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <mapport.h>
#include <net.h>
#include <net_processing.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/mempool_persist.h>
#include <policy/fees.h>
#include <rest.h>
#include <rpc/server.h>
#include <scheduler.h>
#include <sync.h>
#include <torcontrol.h>
#include <txdb.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/threadnames.h>
#include <validation.h>
#include <validationinterface.h>
#include <zmq/zmqnotificationinterface.h>

#include <mutex>

void Interrupt(node::NodeContext& node)
{
    InterruptHTTPServer();
    InterruptHTTPRPC();
    InterruptRPC();
    InterruptREST();
    InterruptTorControl();
    InterruptMapPort();
    if (node.connman) node.connman->Interrupt();
    InterruptIndexes();
}

void Shutdown(node::NodeContext& node)
{
    static std::mutex g_shutdown_mutex;
    std::unique_lock<std::mutex> lock(g_shutdown_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    LogPrintf("%s: In progress...\n", "Shutdown");
    assert(node.args);
    util::ThreadRename("shutoff");
    if (node.mempool) node.mempool->AddTransactionsUpdated(1);
    if (node.stempool) node.stempool->AddTransactionsUpdated(1);

    StopHTTPRPC();
    StopREST();
    StopRPC();
    StopHTTPServer();
    for (const auto& client : node.chain_clients) client->flush();
    StopMapPort();

    if (auto* listener = dynamic_cast<CValidationInterface*>(node.peerman.get())) UnregisterValidationInterface(listener);
    if (node.connman) {
        node.connman->StopThreads();
        node.connman->StopNodes();
    }
    StopTorControl();
    // The import thread first: best-chain activation waits for the validation
    // queue when many events are pending, and only the scheduler drains it.
    if (node.chainman && node.chainman->m_import_thread.joinable()) node.chainman->m_import_thread.join();
    if (node.scheduler) node.scheduler->stop();
    StopScriptCheckWorkerThreads();

    node.peerman.reset();
    node.connman.reset();
    node.banman.reset();
    node.addrman.reset();

    if (node.mempool && node.mempool->IsLoaded() && node.args->GetBoolArg("-persistmempool", true)) {
        DumpMempool(*node.mempool);
    }
    if (node.fee_estimator) node.fee_estimator->Flush();

    if (node.chainman) {
        LOCK(cs_main);
        for (CChainState* chainstate : node.chainman->GetAll()) {
            if (chainstate->CanFlushToDisk()) chainstate->ForceFlushStateToDisk();
        }
    }
    GetMainSignals().FlushBackgroundCallbacks();
    // After the drain: the indexes have seen the flush and commit their place.
    StopIndexes();

    if (node.chainman) {
        LOCK(cs_main);
        for (CChainState* chainstate : node.chainman->GetAll()) {
            if (!chainstate->CanFlushToDisk()) continue;
            chainstate->ForceFlushStateToDisk();
            chainstate->m_coins_views->m_cacheview.reset();
            chainstate->m_coins_views.reset();
        }
        pblocktree.reset();
    }
    for (const auto& client : node.chain_clients) client->stop();
    if (g_zmq_notification_interface) {
        UnregisterValidationInterface(g_zmq_notification_interface.get());
        g_zmq_notification_interface.reset();
    }
    node.chain_clients.clear();
    UnregisterAllValidationInterfaces();
    GetMainSignals().UnregisterBackgroundSignalScheduler();
    init::UnsetGlobals();

    node.mempool.reset();
    node.fee_estimator.reset();
    node.chainman.reset();
    node.scheduler.reset();

    try {
        if (!fs::remove(GetPidFile(*node.args))) {
            LogPrintf("%s: Unable to remove PID file: File does not exist\n", "Shutdown");
        }
    } catch (const fs::filesystem_error& e) {
        LogPrintf("%s: Unable to remove PID file: %s\n", "Shutdown", e.what());
    }
    node.args = nullptr;
    LogPrintf("%s: done\n", "Shutdown");
}
