// The fourth phase of the node's main start-up: chain clients, pruning, the
// block import thread and the wait for the genesis block.
#include <init.h>

#include <chain.h>
#include <chainparams.h>
#include <index/startup.h>
#include <interfaces/chain.h>
#include <interfaces/node.h>
#include <logging.h>
#include <net_processing.h>
#include <node/blockstorage.h>
#include <node/chainstate_import.h>
#include <node/context.h>
#include <node/ui_interface.h>
#include <pow.h>
#include <shutdown.h>
#include <sync.h>
#include <util/args.h>
#include <util/fs_helpers.h>
#include <util/fs_helpers/disk_space.h>
#include <util/run_command.h>
#include <util/strprintf.h>
#include <util/thread.h>
#include <util/translation.h>
#include <validation.h>

#include <boost/signals2/connection.hpp>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::mutex g_genesis_wait_mutex;
std::condition_variable g_genesis_wait_cv;
bool fHaveGenesis = false; // guarded by g_genesis_wait_mutex

void BlockNotifyGenesisWait(const CBlockIndex* index)
{
    // A notification without a block does not show that the genesis block is there.
    if (!index) return;
    {
        // Setting the flag under the mutex closes the gap between the waiter's check and its
        // sleep, where a wake-up could be lost. The lock is released before notify_all, so the
        // woken thread can take it at once.
        std::lock_guard<std::mutex> lock(g_genesis_wait_mutex);
        fHaveGenesis = true;
    }
    g_genesis_wait_cv.notify_all();
}

} // namespace

std::string BlockNotifyCommand(const std::string& command, const uint256& block_hash)
{
    const std::string hash = block_hash.GetHex();
    std::string result;
    size_t from = 0;
    // Replaces each "%s". For "a %s b" the marker is found at 2, "a " and the hash are appended,
    // and from becomes 4, leaving " b" for the tail. The search runs over the command and not the
    // result, so inserted text is never scanned again.
    for (size_t at; (at = command.find("%s", from)) != std::string::npos; from = at + 2) {
        result += command.substr(from, at - from) + hash;
    }
    // A command without a marker comes back unchanged. If it ends in "%s", from equals its length,
    // for which substr returns an empty string.
    return result + command.substr(from);
}

bool AppInitImport(node::NodeContext& node, interfaces::BlockAndHeaderTipInfo* tip_info)
{
    const ArgsManager& args = *node.args;
    const CChainParams& chainparams = Params();
    ChainstateManager& chainman = *node.chainman;

    // A reindex read from the block tree wipes the indexes too.
    const CacheSizes caches = CalculateCacheSizes(args);
    IndexStartOptions index_options;
    index_options.txindex = args.GetBoolArg("-txindex", false);
    index_options.txindex_cache_bytes = static_cast<size_t>(caches.tx_index);
    index_options.filter_types = g_enabled_filter_types;
    index_options.filter_index_cache_bytes = static_cast<size_t>(caches.filter_index);
    index_options.coinstatsindex = args.GetBoolArg("-coinstatsindex", false);
    index_options.reindex = node::fReindex;
    if (!StartIndexes(chainman.ActiveChainstate(), index_options)) return false;

    for (const auto& client : node.chain_clients) {
        // A client that fails to load ends the phase before the import thread is started.
        if (!client->load()) return false;
    }

    if (node::fPruneMode) {
        LogPrintf("Unsetting NODE_NETWORK on prune mode\n");
        // A pruned node does not keep every old block, so it must not advertise the full chain.
        // Only this one bit is cleared; the other service flags stay.
        nLocalServices = ServiceFlags(nLocalServices & ~NODE_NETWORK);
        // During a reindex the chain is being rebuilt from the block files, so they are not pruned
        // at this point.
        if (!node::fReindex) {
            LOCK(cs_main);
            for (CChainState* chainstate : chainman.GetAll()) {
                uiInterface.InitMessage(_("Pruning blockstore…").translated);
                chainstate->PruneAndFlush();
            }
        }
    }
    // The largest int as height stands for a network on which segwit never activates; any other
    // value adds the witness flag, even if that height is still ahead.
    if (chainparams.GetConsensus().nSegwitHeight != std::numeric_limits<int>::max()) {
        nLocalServices = ServiceFlags(nLocalServices | NODE_WITNESS);
    }

    // The blocks directory may lie on another file system than the data directory, so each is
    // checked by itself.
    for (const fs::path& dir : {args.GetDataDir(true), args.GetBlocksDirPath()}) {
        if (!CheckDiskSpace(dir)) return InitError(strprintf(_("Error: %s"), DiskSpaceTooLow(dir, 0)));
    }

    boost::signals2::connection genesis_wait;
    // No tip means that the genesis block has yet to be connected. The flag is cleared before the
    // slot is connected, and the slot is connected before the import thread starts, so a
    // notification can neither be wiped out nor missed.
    if (WITH_LOCK(cs_main, return chainman.ActiveChainstate().m_chain.Tip() == nullptr)) {
        // Not left over from an earlier start-up in this process.
        WITH_LOCK(g_genesis_wait_mutex, fHaveGenesis = false);
        genesis_wait = uiInterface.NotifyBlockTip_connect(
            [](SynchronizationState, const CBlockIndex* index) { BlockNotifyGenesisWait(index); });
    } else {
        // The cache of the chain's current seed is filled while the node starts,
        // before anything asks for RandomX work on the tip.
        PrefetchRandomXSeeds(WITH_LOCK(cs_main, return chainman.ActiveChainstate().m_chain.Tip()),
                             Params().GetConsensus());
        // With a tip already present the wait below ends at once, and genesis_wait stays empty,
        // which makes its disconnect harmless.
        std::lock_guard<std::mutex> lock(g_genesis_wait_mutex);
        fHaveGenesis = true;
    }

    const std::string block_notify = args.GetArg("-blocknotify", "");
    if (!block_notify.empty()) {
        // Stays connected for the rest of the process.
        uiInterface.NotifyBlockTip_connect([block_notify](SynchronizationState state, const CBlockIndex* index) {
            // Tips reached during a reindex or the initial download are skipped, so the command
            // does not run for every block of a long catch-up.
            if (state != SynchronizationState::POST_INIT || !index) return;
            // The command gets its own detached thread, so a slow one does not hold up the
            // notifying thread. Nothing waits for it, and commands for tips in quick succession
            // may overlap.
            std::thread(runCommand, BlockNotifyCommand(block_notify, index->GetBlockHash())).detach();
        });
    }

    std::vector<fs::path> import_files;
    for (const std::string& file : args.GetArgs("-loadblock")) import_files.emplace_back(file);
    // Set before the thread runs: the wallets started meanwhile must not take a
    // tip still short of the blocks on disk for the node's last word.
    node::fImporting = true;
    // The file list is copied because the local one is gone once this function returns. The
    // chainstate manager and the options are captured by reference, so both must outlive the
    // thread, which stays joinable in m_import_thread.
    chainman.m_import_thread = std::thread(&util::TraceThread, "loadblk", [&chainman, import_files, &args] {
        node::ImportChainstateManagerAdapter adapter(chainman);
        node::ThreadImport(adapter, import_files, args);
    });

    {
        std::unique_lock<std::mutex> lock(g_genesis_wait_mutex);
        // A shutdown request does not signal the variable: the timeout notices it.
        while (!fHaveGenesis && !ShutdownRequested()) {
            // Waiting releases the mutex, which lets BlockNotifyGenesisWait set the flag. After
            // any wake-up, spurious or timed out, the loop tests both conditions again, so a
            // shutdown is seen within about half a second.
            g_genesis_wait_cv.wait_for(lock, std::chrono::milliseconds(500));
        }
    }
    genesis_wait.disconnect();
    // The import thread may still be running on this exit; it remains in chainman to be joined.
    if (ShutdownRequested()) return false;

    int height;
    {
        LOCK(cs_main);
        LogPrintf("block tree size = %u\n", chainman.m_blockman.m_block_index.size());
        const CChain& chain = chainman.ActiveChainstate().m_chain;
        // Copied out under cs_main so that the log line and the peer manager below can use it
        // after the lock is released.
        height = chain.Height();
        if (tip_info) {
            tip_info->block_height = height;
            tip_info->block_time = chain.Tip() ? chain.Tip()->GetBlockTime() : chainparams.GenesisBlock().GetBlockTime();
            tip_info->verification_progress = GuessVerificationProgress(chainparams.TxData(), chain.Tip());
            // Without a best header the two header fields keep whatever the caller put there.
            if (pindexBestHeader) {
                tip_info->header_height = pindexBestHeader->nHeight;
                tip_info->header_time = pindexBestHeader->GetBlockTime();
            }
        }
    }
    LogPrintf("nBestHeight = %d\n", height);
    if (node.peerman) node.peerman->SetBestHeight(height);
    return true;
}
