// The table of node options: names, help texts, flags and help groups.
#include <init.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <banman.h>
#include <checkqueue.h>
#include <consensus/amount.h>
#include <dandelion.h>
#include <httpserver.h>
#include <init/common.h>
#include <mapport.h>
#include <miner.h>
#include <net/permissions.h>
#include <netbase.h>
#include <node/mempool_persist.h>
#include <policy/policy.h>
#include <script/sigcache.h>
#include <timedata.h>
#include <torcontrol.h>
#include <txdb.h>
#include <util/args.h>
#include <util/moneystr.h>
#include <util/string.h>
#include <util/strprintf.h>
#include <util/system.h>
#include <util/translation.h>
#include <validation.h>
#include <walletinitinterface.h>

#include <memory>
#include <string>
#include <vector>

namespace {
// Defaults of subsystems whose own headers do not exist yet; the help prints them.
constexpr unsigned int DEFAULT_MAX_ORPHAN_TRANSACTIONS = 100;
// These constants feed the help texts below. Changing one here does not change how the node
// behaves; the code that reads the option has its own default, and the two must be kept equal by
// hand.
constexpr unsigned int DEFAULT_BLOCK_RECONSTRUCTION_EXTRA_TXN = 100;
// AppInitNodeObjects reads -blocksonly with a literal false, which has to match this value.
constexpr bool DEFAULT_BLOCKSONLY = false;
constexpr bool DEFAULT_TXINDEX = false;
constexpr bool DEFAULT_COINSTATSINDEX = false;
// A string and not a number, because the option takes either a switch such as 0 or 1 or the name
// of a filter type.
constexpr const char* DEFAULT_BLOCKFILTERINDEX = "0";
constexpr const char* BLOCK_FILTER_TYPE_NAMES = "basic";
constexpr CAmount DEFAULT_BLOCK_MIN_TX_FEE = 100'000;
// Counted in thousands of bytes, like the option itself: 5000 stands for 5,000,000 bytes.
// FillConnectionOptions repeats 5000 for receiving and 1000 for sending as literals, so a change
// is needed in both places.
constexpr unsigned int DEFAULT_MAXRECEIVEBUFFER = 5 * 1000;
constexpr unsigned int DEFAULT_MAXSENDBUFFER = 1 * 1000;
// Zero means no limit. FillConnectionOptions spells the same default as the string "0", since it
// parses the value with its unit suffix.
constexpr uint64_t DEFAULT_MAX_UPLOAD_TARGET = 0;
constexpr int DEFAULT_ZMQ_SNDHWM = 1000;
constexpr int DEFAULT_RPC_SERIALIZE_VERSION = 1;
} // namespace

void SetupServerArgs(ArgsManager& argsman)
{
    using F = ArgsManager::Flags;
    // Short names for flag sets keep the table readable. Flags and help group are independent:
    // -dbbatchsize is DEBUG_ONLY but sits in the general group, while -uacomment sits in the
    // debugging group without that flag.
    constexpr unsigned ANY = F::ALLOW_ANY;
    SetupHelpOptions(argsman);
    argsman.AddArg("-help-debug", "Print help message with debugging options and exit", ANY, OptionsCategory::DEBUG_TEST);

    // Logging options are registered by shared code in init, so a change to them belongs there and
    // not in this table.
    init::AddLoggingArgs(argsman);

    // Parameters for all four chains are built because the help lists the defaults side by side,
    // whichever chain the node will run on. The base parameters supply the RPC and onion ports;
    // the full ones below supply the P2P port, consensus defaults and policy switches.
    const auto defaultBaseParams = CreateBaseChainParams(CBaseChainParams::MAIN);
    const auto testnetBaseParams = CreateBaseChainParams(CBaseChainParams::TESTNET);
    const auto signetBaseParams = CreateBaseChainParams(CBaseChainParams::SIGNET);
    const auto regtestBaseParams = CreateBaseChainParams(CBaseChainParams::REGTEST);
    // These objects serve as sources of default values for the help texts and are local to this
    // function. They do not select the active chain, so Params() elsewhere is unaffected.
    const auto defaultChainParams = CreateChainParams(argsman, CBaseChainParams::MAIN);
    const auto testnetChainParams = CreateChainParams(argsman, CBaseChainParams::TESTNET);
    const auto signetChainParams = CreateChainParams(argsman, CBaseChainParams::SIGNET);
    const auto regtestChainParams = CreateChainParams(argsman, CBaseChainParams::REGTEST);

    // Names gathered here are registered without any help text. More are appended further down,
    // and the list is handed over in one call at the end of the function.
    std::vector<std::string> hidden_args = {"-dbcrashratio", "-forcecompactdb",
        // GUI options, registered again by the GUI shell where the help shows them
        "-choosedatadir", "-lang=<lang>", "-min", "-resetguisettings", "-splash", "-uiplatform"};

    const auto cat = OptionsCategory::OPTIONS;
    argsman.AddArg("-version", "Print version and exit", ANY, cat);
    // The %s belongs to the text shown to the user, who writes it in the command. That works
    // because this literal does not pass through strprintf; wrapping it in a call would require
    // %%s. The same holds for -blocknotify.
    argsman.AddArg("-alertnotify=<cmd>", "Execute command when a relevant alert is received or we see a really long fork (%s in cmd is replaced by message)", ANY, cat);
    // The three hashes must be passed in the order in which the text names the chains: main,
    // testnet, signet. Regtest is left out of the text, although its parameters are at hand.
    argsman.AddArg("-assumevalid=<hex>", strprintf("If this block is in the chain assume that it and its ancestors are valid and potentially skip their script verification (0 to verify all, default: %s, testnet: %s, signet: %s)", defaultChainParams->GetConsensus().defaultAssumedValid.GetHex(), testnetChainParams->GetConsensus().defaultAssumedValid.GetHex(), signetChainParams->GetConsensus().defaultAssumedValid.GetHex()), ANY, cat);
    argsman.AddArg("-blocksdir=<dir>", "Specify directory to hold blocks subdirectory for *.dat files (default: <datadir>)", ANY, cat);
    // Placed among the general options in the code but shown in the debugging group, because the
    // category argument decides the group and not the position in this function.
    argsman.AddArg("-fastprune", "Use smaller block files and lower minimum prune height for testing purposes", ANY | F::DEBUG_ONLY, OptionsCategory::DEBUG_TEST);
    argsman.AddArg("-blocknotify=<cmd>", "Execute command when the best block changes (%s in cmd is replaced by block hash)", ANY, cat);
    argsman.AddArg("-blockreconstructionextratxn=<n>", strprintf("Extra transactions to keep in memory for compact block reconstructions (default: %u)", DEFAULT_BLOCK_RECONSTRUCTION_EXTRA_TXN), ANY, cat);
    // Setting this has effects beyond the text: InitParameterInteraction then soft-sets
    // -whitelistrelay to 0, and AppInitNodeObjects creates no fee estimator, since there would be
    // no incoming transactions to learn from.
    argsman.AddArg("-blocksonly", strprintf("Whether to reject transactions from network peers. Automatic broadcast and rebroadcast of any transactions from inbound peers is disabled, unless the peer has the 'forcerelay' permission. RPC transactions are not affected. (default: %u)", DEFAULT_BLOCKSONLY), ANY, cat);
    argsman.AddArg("-coinstatsindex", strprintf("Maintain coinstats index used by the gettxoutsetinfo RPC (default: %u)", DEFAULT_COINSTATSINDEX), ANY, cat);
    argsman.AddArg("-conf=<file>", strprintf("Specify path to read-only configuration file. Relative paths will be prefixed by datadir location. (default: %s)", ZELNO_CONF_FILENAME), ANY, cat);
    argsman.AddArg("-datadir=<dir>", "Specify data directory", ANY, cat);
    argsman.AddArg("-dbbatchsize", strprintf("Maximum database write batch size in bytes (default: %u)", nDefaultDbBatchSize), ANY | F::DEBUG_ONLY, cat);
    // The bounds and the default come from the database header, so the text follows if those
    // constants change. The values are in MiB, whereas -maxmempool below speaks of megabytes.
    argsman.AddArg("-dbcache=<n>", strprintf("Maximum database cache size <n> MiB (%d to %d, default: %d). In addition, unused mempool memory is shared for this cache (see -maxmempool).", MIN_DB_CACHE_MIB, MAX_DB_CACHE_MIB, DEFAULT_DB_CACHE_MIB), ANY, cat);
    argsman.AddArg("-includeconf=<file>", "Specify additional configuration file, relative to the -datadir path (only useable from configuration file, not command line)", ANY, cat);
    argsman.AddArg("-loadblock=<file>", "Imports blocks from external file on startup", ANY, cat);
    argsman.AddArg("-maxmempool=<n>", strprintf("Keep the transaction memory pool below <n> megabytes (default: %u)", DEFAULT_MAX_MEMPOOL_SIZE), ANY, cat);
    argsman.AddArg("-maxorphantx=<n>", strprintf("Keep at most <n> unconnectable transactions in memory (default: %u)", DEFAULT_MAX_ORPHAN_TRANSACTIONS), ANY, cat);
    argsman.AddArg("-mempoolexpiry=<n>", strprintf("Do not keep transactions in the mempool longer than <n> hours (default: %u)", DEFAULT_MEMPOOL_EXPIRY), ANY, cat);
    argsman.AddArg("-minimumchainwork=<hex>", strprintf("Minimum work assumed to exist on a valid chain in hex (default: %s, testnet: %s, signet: %s)", defaultChainParams->GetConsensus().defaultMinimumChainWork.GetHex(), testnetChainParams->GetConsensus().defaultMinimumChainWork.GetHex(), signetChainParams->GetConsensus().defaultMinimumChainWork.GetHex()), ANY | F::DEBUG_ONLY, cat);
    // The lower bound is computed from the cores of the machine printing the help, so this line
    // differs between hosts: with 8 cores it is based on -8. Negative values count cores to leave
    // free, and 0 asks for automatic choice.
    argsman.AddArg("-par=<n>", strprintf("Set the number of script verification threads (%u to %d, 0 = auto, <0 = leave that many cores free, default: %d)", -GetNumCores(), MAX_SCRIPTCHECK_THREADS, DEFAULT_SCRIPTCHECK_THREADS), ANY, cat);
    argsman.AddArg("-persistmempool", strprintf("Whether to save the mempool on shutdown and load on restart (default: %u)", DEFAULT_PERSIST_MEMPOOL), ANY, cat);
    argsman.AddArg("-pid=<file>", strprintf("Specify pid file. Relative paths will be prefixed by a net-specific datadir location. (default: %s)", ZELNO_PID_FILENAME), ANY, cat);
    // One number carries three meanings: 0 is off, 1 allows pruning by RPC only, and values from
    // the minimum target upward are a size in MiB. The text gives no meaning to the values between
    // 1 and that minimum, which is filled in from MIN_PRUNE_TARGET_MIB.
    argsman.AddArg("-prune=<n>", strprintf("Reduce storage requirements by enabling pruning (deleting) of old blocks. This allows the pruneblockchain RPC to be called to delete specific blocks, and enables automatic pruning of old blocks if a target size in MiB is provided. This mode is incompatible with -txindex, -coinstatsindex and -rescan. Warning: Reverting this setting requires re-downloading the entire blockchain. (default: 0 = disable pruning blocks, 1 = allow manual pruning via RPC, >=%u = automatically prune block files to stay under the specified target size in MiB)", MIN_PRUNE_TARGET_MIB), ANY, cat);
    argsman.AddArg("-reindex", "Rebuild chain state and block index from the blk*.dat files on disk", ANY, cat);
    argsman.AddArg("-reindex-chainstate", "Rebuild chain state from the currently indexed blocks. When in pruning mode or if blocks on disk might be corrupted, use full -reindex instead.", ANY, cat);
    // Two file names go into this text, and their order matters: first the configuration file that
    // users should edit instead, then the settings file that is this option's default.
    argsman.AddArg("-settings=<file>", strprintf("Specify path to dynamic settings data file. Can be disabled with -nosettings. File is written at runtime and not meant to be edited by users (use %s instead for custom settings). Relative paths will be prefixed by datadir location. (default: %s)", ZELNO_CONF_FILENAME, ZELNO_SETTINGS_FILENAME), ANY, cat);
    argsman.AddArg("-startupnotify=<cmd>", "Execute command on startup.", ANY, cat);
    // Accepted on the command line but absent from the help, because it joins the hidden list
    // rather than the table.
    hidden_args.emplace_back("-sysperms");
    argsman.AddArg("-txindex", strprintf("Maintain a full transaction index, used by the getrawtransaction rpc call (default: %u)", DEFAULT_TXINDEX), ANY, cat);
    // The second sentence is appended after formatting, so strprintf sees only the first literal
    // and its two arguments. The type names come from a constant above, which has to be extended
    // if another filter type is added.
    argsman.AddArg("-blockfilterindex=<type>", strprintf("Maintain an index of compact filters by block (default: %s, values: %s).", DEFAULT_BLOCKFILTERINDEX, BLOCK_FILTER_TYPE_NAMES) + " If <type> is not supplied or if <type> = 1, indexes for all known types are enabled.", ANY, cat);

    const auto con = OptionsCategory::CONNECTION;
    // The text promises a limit separate from -maxconnections. FillConnectionOptions keeps that
    // promise by giving max_addnode the same MAX_ADDNODE_CONNECTIONS and not subtracting it from
    // nMaxConnections.
    argsman.AddArg("-addnode=<ip>", strprintf("Add a node to connect to and attempt to keep the connection open (see the addnode RPC help for more info). This option can be specified multiple times to add multiple nodes; connections are limited to %u at a time and are counted separately from the -maxconnections limit.", MAX_ADDNODE_CONNECTIONS), ANY | F::NETWORK_ONLY, con);
    // Without this option LoadAsmap groups addresses by /16 prefix. The default named here is used
    // when the option is given without a value, not when it is absent.
    argsman.AddArg("-asmap=<file>", strprintf("Specify asn mapping used for bucketing of the peers (default: %s). Relative paths will be prefixed by the net-specific datadir location.", DEFAULT_ASMAP_FILENAME), ANY, con);
    argsman.AddArg("-bantime=<n>", strprintf("Default duration (in seconds) of manually configured bans (default: %u)", DEFAULT_MISBEHAVING_BANTIME), ANY, con);
    // The four onion ports come from the base parameters of each chain, the same source AddBinds
    // uses when no onion bind is given. Giving -bind also soft-sets -listen to 1, and does so
    // before -connect or -proxy could turn it off.
    argsman.AddArg("-bind=<addr>[:<port>][=onion]", strprintf("Bind to given address and always listen on it (default: 0.0.0.0). Use [host]:port notation for IPv6. Append =onion to tag any incoming connections to that address and port as incoming Tor connections (default: 127.0.0.1:%u=onion, testnet: 127.0.0.1:%u=onion, signet: 127.0.0.1:%u=onion, regtest: 127.0.0.1:%u=onion)", defaultBaseParams->GetOnionServiceTargetPort(), testnetBaseParams->GetOnionServiceTargetPort(), signetBaseParams->GetOnionServiceTargetPort(), regtestBaseParams->GetOnionServiceTargetPort()), ANY | F::NETWORK_ONLY, con);
    // Setting this soft-sets -dnsseed and -listen to 0 in InitParameterInteraction. SetOutgoing
    // then stops drawing peers from the address manager, even for -connect=0, which names no peer
    // at all.
    argsman.AddArg("-connect=<ip>", "Connect only to the specified node; -noconnect disables automatic connections (the rules for this peer are the same as for -addnode). This option can be specified multiple times to connect to multiple nodes.", ANY | F::NETWORK_ONLY, con);
    // The conditions in the text are the work of InitParameterInteraction, which soft-sets this to
    // 0 for -proxy, -listen=0 or -externalip. The code that reads the option simply defaults to 1.
    argsman.AddArg("-discover", "Discover own IP addresses (default: 1 when listening and no -externalip or -proxy)", ANY, con);
    // The switch reaches further than the text says: it is stored in fNameLookup, which also
    // decides whether host names are accepted for -proxy, -onion, -externalip and -i2psam. Values
    // of -bind are not affected, since AddBinds never resolves names.
    argsman.AddArg("-dns", strprintf("Allow DNS lookups for -addnode, -seednode and -connect (default: %u)", DEFAULT_NAME_LOOKUP), ANY, con);
    argsman.AddArg("-dnsseed", "Query for peer addresses via DNS lookup, if low on addresses (default: 1 unless -connect used)", F::ALLOW_BOOL, con);
    argsman.AddArg("-externalip=<ip>", "Specify your own public address", ANY, con);
    argsman.AddArg("-fixedseeds", "Allow fixed seeds if DNS seeds don't provide peers (default: 1)", F::ALLOW_BOOL, con);
    argsman.AddArg("-forcednsseed", "Always query for peer addresses via DNS lookup (default: 0)", ANY, con);
    // The default in the text is the outcome of parameter interaction. With -proxy alone listening
    // becomes 0; with -proxy and -bind it stays 1, because -bind is handled first and a later
    // soft-set does not replace a value already set.
    argsman.AddArg("-listen", "Accept connections from outside (default: 1 if no -proxy or -connect)", ANY, con);
    argsman.AddArg("-listenonion", "Automatically create Tor onion service (default: 1)", ANY, con);
    // This total also bounds the automatic outbound slots: FillConnectionOptions takes up to 8
    // full relay and then up to 2 block relay connections out of it, so very small values squeeze
    // out block relay first.
    argsman.AddArg("-maxconnections=<n>", strprintf("Maintain at most <n> connections to peers (default: %u). This limit does not apply to connections manually added via -addnode or the addnode RPC, which have a separate limit of %u.", DEFAULT_MAX_PEER_CONNECTIONS, MAX_ADDNODE_CONNECTIONS), ANY, con);
    argsman.AddArg("-maxreceivebuffer=<n>", strprintf("Maximum per-connection receive buffer, <n>*1000 bytes (default: %u)", DEFAULT_MAXRECEIVEBUFFER), ANY, con);
    argsman.AddArg("-maxsendbuffer=<n>", strprintf("Maximum per-connection send buffer, <n>*1000 bytes (default: %u)", DEFAULT_MAXSENDBUFFER), ANY, con);
    argsman.AddArg("-maxtimeadjustment", strprintf("Maximum allowed median peer time offset adjustment. Local perspective of time may be influenced by outbound peers forward or backward by this amount (default: %u seconds).", DEFAULT_MAX_TIME_ADJUSTMENT), ANY, con);
    // The value is kept as text until FillConnectionOptions parses it, because of the suffix. A
    // number without one counts in units of 1024 * 1024 bytes, the same as the uppercase M named
    // as default here.
    argsman.AddArg("-maxuploadtarget=<n>", strprintf("Tries to keep outbound traffic under the given target per 24h. Limit does not apply to peers with 'download' permission or blocks created within past week. 0 = no limit (default: %d). Optional suffix units [k|K|m|M|g|G|t|T] (default: M). Lowercase is 1000 base while uppercase is 1024 base", DEFAULT_MAX_UPLOAD_TARGET), ANY, con);
    // The fallback to -proxy comes from SetProxies, which first gives the general proxy to onion
    // and then lets this option replace it. Both -noonion and the value 0 make onion unreachable.
    argsman.AddArg("-onion=<ip:port>", "Use separate SOCKS5 proxy to reach peers via Tor onion services, set -noonion to disable (default: -proxy)", ANY, con);
    argsman.AddArg("-i2psam=<ip:port>", "I2P SAM proxy to reach I2P peers and accept I2P connections (default: none)", ANY, con);
    // Registered with ALLOW_BOOL because it is a plain switch. InitParameterInteraction soft-sets
    // it to 0 when -listen is 0, so the default of 1 holds only for a listening node.
    argsman.AddArg("-i2pacceptincoming", "If set and -i2psam is also set then incoming I2P connections are accepted via the SAM proxy. If this is not set but -i2psam is set then only outgoing connections will be made to the I2P network. Ignored if -i2psam is not set. Listening for incoming I2P connections is done through the SAM proxy, not by binding to a local address and port (default: 1)", F::ALLOW_BOOL, con);
    // The list of networks is produced by GetNetworkNames, so the text needs no edit when that
    // list changes. SetReachableNetworks refuses a name that ParseNetwork does not know. The
    // warning about onion reflects the order of steps in AppInitNodeObjects, where proxies are
    // applied after this option.
    argsman.AddArg("-onlynet=<net>", "Make outgoing connections only through network <net> (" + Join(GetNetworkNames(), ", ") + "). Incoming connections are not affected by this option. This option can be specified multiple times to allow multiple networks. Warning: if it is used with non-onion networks and the -onion or -proxy option is set, then outbound onion connections will still be made; use -noonion or -onion=0 to disable outbound onion connections in this case.", ANY, con);
    argsman.AddArg("-peerbloomfilters", "Support filtering of blocks and transaction with bloom filters (default: 0)", ANY, con);
    argsman.AddArg("-peerblockfilters", "Serve compact block filters to peers per ZLP 157 (default: 0)", ANY, con);
    argsman.AddArg("-permitbaremultisig", strprintf("Relay non-P2SH multisig (default: %u)", DEFAULT_PERMIT_BAREMULTISIG), ANY, con);
    // The text formats four ports, one for each chain, in the order main, testnet, signet,
    // regtest. The arguments must keep that order, as swapping two would still compile and print
    // wrong defaults.
    argsman.AddArg("-port=<port>", strprintf("Listen for connections on <port>. Nodes not using the default ports (default: %u, testnet: %u, signet: %u, regtest: %u) are unlikely to get incoming connections. Not relevant for I2P (see doc/i2p.md).", defaultChainParams->GetDefaultPort(), testnetChainParams->GetDefaultPort(), signetChainParams->GetDefaultPort(), regtestChainParams->GetDefaultPort()), ANY | F::NETWORK_ONLY, con);
    argsman.AddArg("-proxy=<ip:port>", "Connect through SOCKS5 proxy, set -noproxy to disable (default: disabled)", ANY, con);
    argsman.AddArg("-proxyrandomize", "Randomize credentials for every proxy connection. This enables Tor stream isolation (default: 1)", ANY, con);
    argsman.AddArg("-seednode=<ip>", "Connect to a node to retrieve peer addresses, and disconnect. This option can be specified multiple times to connect to multiple nodes.", ANY, con);
    argsman.AddArg("-networkactive", "Enable all P2P network activity (default: 1). Can be changed by the setnetworkactive RPC command", F::ALLOW_BOOL, con);
    argsman.AddArg("-timeout=<n>", strprintf("Specify socket connection timeout in milliseconds. If an initial attempt to connect is unsuccessful after this amount of time, drop it (minimum: 1, default: %d)", DEFAULT_CONNECT_TIMEOUT), ANY, con);
    argsman.AddArg("-peertimeout=<n>", strprintf("Specify a p2p connection timeout delay in seconds. After connecting to a peer, wait this amount of time before considering disconnection based on inactivity (minimum: 1, default: %d)", DEFAULT_PEER_CONNECT_TIMEOUT), ANY | F::DEBUG_ONLY, con);
    argsman.AddArg("-torcontrol=<ip>:<port>", strprintf("Tor control port to use if onion listening enabled (default: %s)", DEFAULT_TOR_CONTROL), ANY, con);
    // Carries the SENSITIVE flag because the value is a password. An option added later whose
    // value is a credential needs the same flag.
    argsman.AddArg("-torpassword=<pass>", "Tor control port password (default: empty)", ANY | F::SENSITIVE, con);
    // This default applies when nothing else speaks against port mapping: InitParameterInteraction
    // soft-sets both -upnp and -natpmp to 0 behind a proxy or when the node does not listen.
    argsman.AddArg("-upnp", strprintf("Use UPnP to map the listening port (default: %u)", DEFAULT_UPNP), ANY, con);
    argsman.AddArg("-natpmp", strprintf("Use NAT-PMP to map the listening port (default: %s)", DEFAULT_NATPMP ? "1" : "0"), F::ALLOW_BOOL, con);
    // The permission names are joined from NET_PERMISSIONS_DOC, so a new permission shows up here
    // once it is added to that list. The defaults in the following sentence are written out by
    // hand and have to be updated separately.
    argsman.AddArg("-whitebind=<[permissions@]addr>", "Bind to the given address and add permission flags to the peers connecting to it. Use [host]:port notation for IPv6. Allowed permissions: " + Join(NET_PERMISSIONS_DOC, ", ") + ". Specify multiple permissions separated by commas (default: download,noban,mempool,relay). Can be specified multiple times.", ANY, con);
    argsman.AddArg("-whitelist=<[permissions@]IP address or network>", "Add permission flags to the peers connecting from the given IP address (e.g. 1.2.3.4) or CIDR-notated network (e.g. 1.2.3.0/24). Uses the same permissions as -whitebind. Can be specified multiple times.", ANY, con);

    // The wallet registers its own options through this interface, so this table does not depend
    // on which ones exist.
    g_wallet_init_interface.AddWalletOptions(argsman);

    const auto zmq = OptionsCategory::ZMQ;
    // One pair of options is made for every topic. For hashblock this loop registers
    // -zmqpubhashblock=<address> and the next one -zmqpubhashblockhwm=<n>, so five topics give ten
    // options. A topic added to one list must be added to the other as well.
    for (const char* topic : {"hashblock", "hashtx", "rawblock", "rawtx", "sequence"}) {
        argsman.AddArg(strprintf("-zmqpub%s=<address>", topic), strprintf("Enable publish %s in <address>", topic), ANY, zmq);
    }
    for (const char* topic : {"hashblock", "hashtx", "rawblock", "rawtx", "sequence"}) {
        argsman.AddArg(strprintf("-zmqpub%shwm=<n>", topic), strprintf("Set publish %s outbound message high water mark (default: %d)", topic, DEFAULT_ZMQ_SNDHWM), ANY, zmq);
    }

    const auto dbg = OptionsCategory::DEBUG_TEST;
    // Combines both flags for options hidden from the normal help. It includes ALLOW_ANY, so a
    // pure switch such as -capturemessages spells out ALLOW_BOOL with DEBUG_ONLY instead of using
    // it.
    constexpr unsigned DBG = ANY | F::DEBUG_ONLY;
    argsman.AddArg("-checkblocks=<n>", strprintf("How many blocks to check at startup (default: %u, 0 = all)", DEFAULT_CHECKBLOCKS), DBG, dbg);
    std::string levels;
    // The separator goes in front of each entry except the first, which is recognised by the
    // string still being empty. Entries "a" and "b" give "a, b" with no trailing comma.
    for (const std::string& level : CHECKLEVEL_DOC) levels += (levels.empty() ? "" : ", ") + level;
    argsman.AddArg("-checklevel=<n>", strprintf("How thorough the block verification of -checkblocks is: %s (0-4, default: %u)", levels, DEFAULT_CHECKLEVEL), DBG, dbg);
    argsman.AddArg("-checkblockindex", strprintf("Do a consistency check for the block tree, chainstate, and other validation data structures occasionally. (default: %u, regtest: %u)", defaultChainParams->DefaultConsistencyChecks(), regtestChainParams->DefaultConsistencyChecks()), DBG, dbg);
    // The default is a yes or no from the chain parameters that reads as a ratio: 0 means no
    // checks and 1 means a check on every transaction. CreateNodeObjects derives the same 1 or 0
    // and limits given values to at most 1,000,000.
    argsman.AddArg("-checkmempool=<n>", strprintf("Run checks every <n> transactions (default: %u, regtest: %u)", defaultChainParams->DefaultConsistencyChecks(), regtestChainParams->DefaultConsistencyChecks()), DBG, dbg);
    // The height is that of the main chain's checkpoints, whichever chain the node runs on.
    argsman.AddArg("-checkpoints", strprintf("Enable rejection of any forks from the known historical chain until block %s (default: %u)", std::to_string(defaultChainParams->Checkpoints().GetHeight()), DEFAULT_CHECKPOINTS_ENABLED), DBG, dbg);
    argsman.AddArg("-deprecatedrpc=<method>", "Allows deprecated RPC method(s) to be used", DBG, dbg);
    argsman.AddArg("-stopafterblockimport", "Stop running after importing blocks from disk (default: 0)", DBG, dbg);
    argsman.AddArg("-stopatheight", strprintf("Stop running after reaching the given height in the main chain (default: %u)", DEFAULT_STOPATHEIGHT), DBG, dbg);
    argsman.AddArg("-limitancestorcount=<n>", strprintf("Do not accept transactions if number of in-mempool ancestors is <n> or more (default: %u)", DEFAULT_ANCESTOR_LIMIT), DBG, dbg);
    argsman.AddArg("-limitancestorsize=<n>", strprintf("Do not accept transactions whose size with all in-mempool ancestors exceeds <n> kilobytes (default: %u)", DEFAULT_ANCESTOR_SIZE_LIMIT), DBG, dbg);
    argsman.AddArg("-limitdescendantcount=<n>", strprintf("Do not accept transactions if any ancestor would have <n> or more in-mempool descendants (default: %u)", DEFAULT_DESCENDANT_LIMIT), DBG, dbg);
    argsman.AddArg("-limitdescendantsize=<n>", strprintf("Do not accept transactions if any ancestor would have more than <n> kilobytes of in-mempool descendants (default: %u).", DEFAULT_DESCENDANT_SIZE_LIMIT), DBG, dbg);
    argsman.AddArg("-addrmantest", "Allows to test address relay on localhost", DBG, dbg);
    argsman.AddArg("-capturemessages", "Capture all P2P messages to disk", F::ALLOW_BOOL | F::DEBUG_ONLY, dbg);
    // One operand has to be a std::string, because two string literals cannot be joined with +.
    argsman.AddArg("-mocktime=<n>", "Replace actual time with " + std::string("UNIX epoch time") + " (default: 0)", DBG, dbg);
    argsman.AddArg("-maxsigcachesize=<n>", strprintf("Limit sum of signature cache and script execution cache sizes to <n> MiB (default: %u)", DEFAULT_MAX_SIG_CACHE_SIZE), DBG, dbg);
    argsman.AddArg("-maxtipage=<n>", strprintf("Maximum tip age in seconds to consider node in initial block download (default: %u)", DEFAULT_MAX_TIP_AGE), DBG, dbg);
    // The currency unit becomes part of the format string here, not an argument, so it must not
    // contain a percent sign. The fee options below pass it as an argument and have no such limit.
    argsman.AddArg("-printpriority", strprintf("Log transaction fee rate in " + CURRENCY_UNIT + "/kvB when mining blocks (default: %u)", DEFAULT_PRINTPRIORITY), DBG, dbg);
    // SetUserAgent checks each value and then the total length, so several short comments can
    // still fail together.
    argsman.AddArg("-uacomment=<cmt>", "Append comment to the user agent string", ANY, dbg);

    // The options that choose the chain are registered by the code that owns the base parameters.
    SetupChainParamsBaseOptions(argsman);

    const auto relay = OptionsCategory::NODE_RELAY;
    // The printed default is that of testnet, negated: the parameters say whether standard
    // transactions are required, while the option says whether others are accepted.
    argsman.AddArg("-acceptnonstdtxn", strprintf("Relay and mine \"non-standard\" transactions (%sdefault: %u)", "testnet/regtest only; ", !testnetChainParams->RequireStandard()), DBG, relay);
    // Amounts are turned into text by FormatMoney, so the help shows them in the currency unit
    // rather than as the raw integers the constants hold.
    argsman.AddArg("-incrementalrelayfee=<amt>", strprintf("Fee rate (in %s/kvB) used to define cost of relay, used for mempool limiting and ZLP 125 replacement. (default: %s)", CURRENCY_UNIT, FormatMoney(DEFAULT_INCREMENTAL_RELAY_FEE)), DBG, relay);
    argsman.AddArg("-dustrelayfee=<amt>", strprintf("Fee rate (in %s/kvB) used to define dust, the value of an output such that it will cost more than its value in fees at this fee rate to spend it. (default: %s)", CURRENCY_UNIT, FormatMoney(DUST_RELAY_TX_FEE)), DBG, relay);
    argsman.AddArg("-bytespersigop", strprintf("Equivalent bytes per sigop in transactions for relay and mining (default: %u)", DEFAULT_BYTES_PER_SIGOP), ANY, relay);
    argsman.AddArg("-datacarrier", strprintf("Relay and mine data carrier transactions (default: %u)", DEFAULT_ACCEPT_DATACARRIER), ANY, relay);
    argsman.AddArg("-datacarriersize", strprintf("Maximum size of data in data carrier transactions we relay and mine (default: %u)", MAX_OP_RETURN_RELAY), ANY, relay);
    argsman.AddArg("-minrelaytxfee=<amt>", strprintf("Fees (in %s/kvB) smaller than this are considered zero fee for relaying, mining and transaction creation (default: %s)", CURRENCY_UNIT, FormatMoney(DEFAULT_MIN_RELAY_TX_FEE)), ANY, relay);
    argsman.AddArg("-whitelistforcerelay", "Add 'forcerelay' permission to whitelisted inbound peers with default permissions. This will relay transactions even if the transactions were already in the mempool. (default: 0)", ANY, relay);
    // The default of 1 gives way to 0 under -blocksonly, while -whitelistforcerelay soft-sets it
    // to 1, since forcing relay makes no sense for peers whose transactions are not accepted.
    argsman.AddArg("-whitelistrelay", "Add 'relay' permission to whitelisted inbound peers with default permissions. This will accept relayed transactions even when not relaying transactions (default: 1)", ANY, relay);

    const auto block = OptionsCategory::BLOCK_CREATION;
    argsman.AddArg("-blockmaxweight=<n>", strprintf("Set maximum ZLP141 block weight (default: %d)", DEFAULT_BLOCK_MAX_WEIGHT), ANY, block);
    // Uses the constant defined at the top of this file, 100'000 in the smallest unit, which
    // FormatMoney converts for display.
    argsman.AddArg("-blockmintxfee=<amt>", strprintf("Set lowest fee rate (in %s/kvB) for transactions to be included in block creation. (default: %s)", CURRENCY_UNIT, FormatMoney(DEFAULT_BLOCK_MIN_TX_FEE)), ANY, block);
    argsman.AddArg("-blockversion=<n>", "Override block version bits to test forking scenarios; mining algorithm bits are set by the selected PoW algorithm", DBG, block);

    const auto rpc = OptionsCategory::RPC;
    argsman.AddArg("-rest", "Accept public REST requests (default: 0)", ANY, rpc);
    argsman.AddArg("-rpcallowip=<ip>", "Allow JSON-RPC connections from specified source. Valid for <ip> are a single IP (e.g. 1.2.3.4), a network/netmask (e.g. 1.2.3.4/255.255.255.0) or a network/CIDR (e.g. 1.2.3.4/24). This option can be specified multiple times", ANY, rpc);
    // The value holds a user name with a salted hash, not a plain password, yet it is still
    // flagged SENSITIVE. The dollar sign separates salt from hash and may need quoting in a shell.
    argsman.AddArg("-rpcauth=<userpw>", "Username and HMAC-SHA-256 hashed password for JSON-RPC connections. The field <userpw> comes in the format: <USERNAME>:<SALT>$<HASH>. RPC clients connect using rpcuser=<USERNAME>/rpcpassword=<PASSWORD> arguments. This option can be specified multiple times", ANY | F::SENSITIVE, rpc);
    argsman.AddArg("-rpcbind=<addr>[:port]", "Bind to given address to listen for JSON-RPC connections. Do not expose the RPC server to untrusted networks such as the public internet! This option is ignored unless -rpcallowip is also passed. Port is optional and overrides -rpcport. Use [host]:port notation for IPv6. This option can be specified multiple times (default: 127.0.0.1 and ::1 i.e., localhost)", ANY | F::NETWORK_ONLY | F::SENSITIVE, rpc);
    argsman.AddArg("-rpccookiefile=<loc>", "Location of the auth cookie. Relative paths will be prefixed by a net-specific datadir location. (default: data dir)", ANY, rpc);
    argsman.AddArg("-rpcmaxconnections=<n>", strprintf("Serve up to <n> JSON-RPC and REST client connections at once; an eighth as many again (at least one) are kept open for a newcomer's credentials to be read when all are taken, which a caller with valid ones may make room with (default: %d)", DEFAULT_HTTP_MAX_CONNECTIONS), DBG, rpc);
    argsman.AddArg("-rpcpassword=<pw>", "Password for JSON-RPC connections", ANY | F::SENSITIVE, rpc);
    // RPC ports come from the base parameters, unlike the P2P ports of -port, which come from the
    // full chain parameters.
    argsman.AddArg("-rpcport=<port>", strprintf("Listen for JSON-RPC connections on <port> (default: %u, testnet: %u, signet: %u, regtest: %u)", defaultBaseParams->GetRPCPort(), testnetBaseParams->GetRPCPort(), signetBaseParams->GetRPCPort(), regtestBaseParams->GetRPCPort()), ANY | F::NETWORK_ONLY, rpc);
    argsman.AddArg("-rpcpreauthbuffer=<n>", strprintf("Hold at most <n> bytes, over all connections, of HTTP requests without credentials or whose headers are still arriving (default: %d)", DEFAULT_HTTP_PREAUTH_BUFFER), DBG, rpc);
    argsman.AddArg("-rpcserialversion", strprintf("Sets the serialization of raw transaction or block hex returned in non-verbose mode, non-segwit(0) or segwit(1) (default: %d)", DEFAULT_RPC_SERIALIZE_VERSION), ANY, rpc);
    argsman.AddArg("-rpcservertimeout=<n>", strprintf("Timeout during HTTP requests (default: %d)", DEFAULT_HTTP_SERVER_TIMEOUT), DBG, rpc);
    argsman.AddArg("-rpcthreads=<n>", strprintf("Set the number of threads to service RPC calls (default: %d)", DEFAULT_HTTP_THREADS), ANY, rpc);
    argsman.AddArg("-rpcuser=<user>", "Username for JSON-RPC connections", ANY | F::SENSITIVE, rpc);
    argsman.AddArg("-rpcwhitelist=<whitelist>", "Set a whitelist to filter incoming RPC calls for a specific user. The field <whitelist> comes in the format: <USERNAME>:<rpc 1>,<rpc 2>,...,<rpc n>. If multiple whitelists are set for a given user, they are set-intersected. See -rpcwhitelistdefault documentation for information on default whitelist behavior.", ANY, rpc);
    argsman.AddArg("-rpcwhitelistdefault", "Sets default behavior for rpc whitelisting. Unless rpcwhitelistdefault is set to 0, if any -rpcwhitelist is set, the rpc server acts as if all rpc users are subject to empty-unless-otherwise-specified whitelists. If rpcwhitelistdefault is set to 1 and no -rpcwhitelist is set, rpc server acts as if all rpc users are subject to empty whitelists.", F::ALLOW_BOOL, rpc);
    argsman.AddArg("-rpcworkqueue=<n>", strprintf("Set the depth of the work queue to service RPC calls (default: %d)", DEFAULT_HTTP_WORKQUEUE), DBG, rpc);
    argsman.AddArg("-server", "Accept command line and JSON-RPC commands", ANY, rpc);

    // Shown with the general options although it is registered last, and limited to a switch by
    // ALLOW_BOOL.
    argsman.AddArg("-dandelion", strprintf("Enable Dandelion Transaction Relay Protocol (default: %d)", DEFAULT_DANDELION), F::ALLOW_BOOL, OptionsCategory::OPTIONS);

    hidden_args.emplace_back("-daemon");
    hidden_args.emplace_back("-daemonwait");
    // Must stay after the last addition to hidden_args, since names appended later would not be
    // registered.
    argsman.AddHiddenArgs(hidden_args);
}
