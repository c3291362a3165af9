#ifndef ZELNO_INIT_H
#define ZELNO_INIT_H

#include <protocol.h>

#include <cstdint>
#include <string>

class ArgsManager;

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

/** Prepares the process: the shutdown wait state, SIGTERM and SIGINT request a
 *  shutdown, SIGPIPE is ignored (a peer hanging up must not end the node), files
 *  are created readable by their owner only unless -sysperms, and a failed
 *  allocation ends the process after a log line. False after an InitError. */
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

/** Descriptors held back from the connection budget for the node's own files
 *  (databases, block and undo files, log). */
static constexpr int MIN_CORE_FILEDESCRIPTORS = 150;
/** Descriptors held back for manually added connections and message capture. */
static constexpr int RESERVED_CONNECTION_FDS = 9;
/** The most descriptors the socket set can watch. */
static constexpr int MAX_SOCKET_SET_FDS = 1024;
static constexpr int DEFAULT_MAX_PEER_CONNECTIONS = 125;
static constexpr int MAX_ADDNODE_CONNECTIONS = 8;
static constexpr int64_t DEFAULT_PEER_CONNECT_TIMEOUT = 60;
/** The smallest automatic pruning target, in MiB. */
static constexpr uint64_t MIN_PRUNE_TARGET_MIB = 550;

#endif // ZELNO_INIT_H
