#ifndef ZELNO_INIT_H
#define ZELNO_INIT_H

#include <blockfilter.h>
#include <fs.h>
#include <net.h>
#include <protocol.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

class ArgsManager;
class uint256;
namespace interfaces {
struct BlockAndHeaderTipInfo;
}
namespace node {
struct NodeContext;
}

// The node's basic initialisation, before any node object exists, on the thread
// that starts the node, in this order (each step stops the sequence when false):
// AppInitBasicSetup, AppInitParameterInteraction, AppInitSanityChecks,
// AppInitLockDataDirectory. Before them the caller registers the options
// (SetupServerArgs), parses them, calls InitLogging and InitParameterInteraction.
// Every failure is reported through InitError before the step returns false.

/** Registers every node option into argsman (the node's own, help, logging, chain
 *  selection and wallet options, and the hidden ones). Once per option manager,
 *  before the command line is parsed. */
void SetupServerArgs(ArgsManager& argsman);

/** Soft-sets the options that other options imply (-bind implies -listen, -connect
 *  no DNS seeding, a proxy no listening, ...); an explicit setting always wins and
 *  each rule that takes effect writes one log line. Never fails; a second call
 *  changes nothing. */
void InitParameterInteraction(ArgsManager& args);

/** Applies the logging output options, then logs the version line. */
void InitLogging(const ArgsManager& args);

/** Prepares the process: the shutdown wait state, the termination signals
 *  (compat::TerminationSignals: SIGTERM, SIGINT, SIGQUIT, ...) request a shutdown,
 *  SIGHUP has debug.log reopened before its next line, SIGPIPE is ignored (a peer
 *  hanging up must not end the node), files are created readable by their owner
 *  only unless -sysperms, and a failed allocation ends the process after a log
 *  line. False after an InitError. */
bool AppInitBasicSetup(const ArgsManager& args);

/** Checks the option combinations and turns the options into the process-wide
 *  settings of validation, relay policy, block storage and start-up (below). False
 *  after an InitError at the first fatal problem; settings of earlier checks keep
 *  their new values. Warnings go through InitWarning. Needs the chain selected. */
bool AppInitParameterInteraction(const ArgsManager& args);

/** Sets up the cryptographic state, runs the self-checks, then probes the data
 *  directory: it must be writable and not locked by another process. */
bool AppInitSanityChecks();

/** Locks the network's data directory for the rest of the process. */
bool AppInitLockDataDirectory();

/** Gives node its chain interface (replacing any earlier one) and lets the wallet
 *  hooks add the wallet client. After the data-directory lock, before
 *  AppInitMain. Always true. */
bool AppInitInterfaces(node::NodeContext& node);

/** The node's main start-up over a context filled by AppInitInterfaces, whose
 *  args is set: the phases below, in order. False at the first failing step,
 *  after an InitError (or the callee's own report); a completed step is never
 *  undone, so whatever the context holds is left for the shutdown sequence.
 *  Progress texts go through uiInterface's InitMessage. tip_info, when given, is
 *  filled before true is returned. Once per process. */
bool AppInitMain(node::NodeContext& node, interfaces::BlockAndHeaderTipInfo* tip_info = nullptr);

// The phases of AppInitMain, each false after its report; callable one after
// the other (so a test can run the first ones alone).

/** The PID file, logging, signature caches, script-check workers, the scheduler
 *  thread carrying the validation events, every RPC table, and with -server the
 *  HTTP, RPC and (with -rest) REST servers. */
bool AppInitFoundation(node::NodeContext& node);
/** The chain clients' checks, the node objects (address manager, ban manager,
 *  connection manager, fee estimator unless -blocksonly, mempool, stem pool,
 *  chainstate manager, peer manager) and the network settings in force before
 *  any connection: user agent, reachable networks, proxies, -externalip, the AS
 *  map and the ZMQ publisher. Opens no socket. */
bool AppInitNodeObjects(node::NodeContext& node);

/** The third phase: the cache split, then the block index and chain state
 *  loaded in a loop that offers a rebuild (through uiInterface's question) when
 *  loading fails, and the newest blocks verified. */
bool AppInitLoadChain(node::NodeContext& node);
/** The fourth phase: the chain clients load, pruning, the advertised services,
 *  disk space, block notifications, the "loadblk" import thread and the wait for
 *  the genesis block, and the tip summary. */
bool AppInitImport(node::NodeContext& node, interfaces::BlockAndHeaderTipInfo* tip_info);
/** The -blocknotify command for a new tip: every "%s" replaced by its hash. */
std::string BlockNotifyCommand(const std::string& command, const uint256& block_hash);
/** The last phase: local addresses, the connection manager's options and start,
 *  the end of RPC warm-up, "Done loading", the chain clients' jobs, the ban-list
 *  dump and -startupnotify. */
bool AppInitNetwork(node::NodeContext& node);
/** The connection manager's start options from args and the settings of the
 *  parameter checks; false after an InitError for a bad -bind, -whitebind,
 *  -whitelist or -i2psam. Sets I2P's reachability. */
bool FillConnectionOptions(const ArgsManager& args, node::NodeContext& node, CConnman::Options& options);

/** Tells every server and worker to stop waiting; does not block. */
void Interrupt(node::NodeContext& node);
/** Stops, flushes ("mempool.dat", fee estimates, chain state) and destroys what
 *  start-up made, in a fixed order, skipping what was never made; removes the PID
 *  file. A second call while one runs returns at once. */
void Shutdown(node::NodeContext& node);

/** The database cache budget of -dbcache, in bytes per user. */
struct CacheSizes {
    int64_t block_tree_db{0};
    int64_t tx_index{0};
    int64_t filter_index{0}; //!< per filter type
    int64_t coins_db{0};
    int64_t coins{0}; //!< the in-memory unspent-output cache
};
static constexpr int64_t DEFAULT_DB_CACHE_MIB = 450;
static constexpr int64_t MIN_DB_CACHE_MIB = 4;
static constexpr int64_t MAX_DB_CACHE_MIB = 16384;
/** Splits -dbcache (MiB, clamped to 4..16384) among the block tree, the indexes,
 *  the coins database and the coins cache. */
CacheSizes CalculateCacheSizes(int64_t dbcache_mib, bool txindex, size_t filter_types);
/** The split of args' -dbcache with its -txindex and the enabled filter types. */
CacheSizes CalculateCacheSizes(const ArgsManager& args);

/** Default of a bare -asmap, in the network's data directory. */
static constexpr const char* DEFAULT_ASMAP_FILENAME = "ip_asn.map";
/** Default of -pid, in the network's data directory. */
static constexpr const char* ZELNO_PID_FILENAME = "zelnod.pid";
/** The PID file's path: -pid made absolute against the network's data directory. */
fs::path GetPidFile(const ArgsManager& args);

/** The copyright and licence text shown after the version line. */
std::string LicenseInfo();

// Start-up settings written by AppInitParameterInteraction.

/** Connections the user asked for (-maxconnections). */
extern int nUserMaxConnections;
/** The connection limit after the descriptor budget. */
extern int nMaxConnections;
/** The open-file limit in force. */
extern int nFD;
/** Seconds a new connection may stay idle before it is dropped (-peertimeout). */
extern int64_t peer_connect_timeout;
/** The services this node offers. */
extern ServiceFlags nLocalServices;
/** The block filter types -blockfilterindex names (every known one for "1" or a
 *  bare option); the filter indexes start-up builds. */
extern std::set<BlockFilterType> g_enabled_filter_types;

/** Descriptors held back from the connection budget for the node's own files
 *  (databases, block and undo files, log). */
static constexpr int MIN_CORE_FILEDESCRIPTORS = 150;
/** Descriptors held back for manually added connections and message capture. */
static constexpr int RESERVED_CONNECTION_FDS = 9;
/** The most descriptors the socket set can watch. */
static constexpr int MAX_SOCKET_SET_FDS = 1024;
static constexpr int DEFAULT_MAX_PEER_CONNECTIONS = 125;
// MAX_ADDNODE_CONNECTIONS lives in net.h, where the addnode command reads it too.
static constexpr int64_t DEFAULT_PEER_CONNECT_TIMEOUT = 60;
/** The smallest automatic pruning target, in MiB. */
static constexpr uint64_t MIN_PRUNE_TARGET_MIB = 550;

#endif // ZELNO_INIT_H
