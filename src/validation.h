#ifndef ZELNO_VALIDATION_H
#define ZELNO_VALIDATION_H

#include <arith_uint256.h>
#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/amount.h>
#include <consensus/validation.h>
#include <crypto/common.h>
#include <dandelion.h>
#include <node/cs_main.h>
#include <policy/feerate.h>
#include <policy/packages.h>
#include <primitives/transaction.h>
#include <script/script_error.h>
#include <script/sighash.h>
#include <sync.h>
#include <txdb.h>
#include <txmempool.h>
#include <uint256.h>
#include <versionbits.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class ArgsManager;
class BlockValidationState;
class CAutoFile;
class CBlock;
class CBlockHeader;
class CTxMemPool;
enum class SynchronizationState;
class ConnectTrace;
class DisconnectedBlockTransactions;
struct FlatFilePos;
class CTxUndo;
struct CCheckpointData;
struct LockPoints;
template <typename T>
class CCheckQueue;
namespace Consensus {
struct Params;
}
namespace node {
class SnapshotMetadata;
}

// The node's view of the block chain: the block index (every header it accepted),
// the chain states built on it (an active chain with its unspent-output set), and
// the rules that connect a block to a chain state's coins and take it off again,
// with the script checks that may run on worker threads.
//
// Locking: cs_main guards the block index and every field of its nodes, the
// containers of BlockManager, each chain state's m_chain and candidate set, the
// chain-state slots of ChainstateManager and the globals marked below. It is
// recursive and comes first: after it the mempool's lock, then the stem pool's.
// A chain state's m_chain_update_mutex is taken before cs_main.

// ---------------------------------------------------------------------------
// Process-wide validation state
// ---------------------------------------------------------------------------

/** Default of -maxtipage: a tip older than this (seconds) keeps the node in initial
 *  block download. */
static constexpr int64_t DEFAULT_MAX_TIP_AGE = 24 * 60 * 60;
/** Default of -checkpoints. */
static constexpr bool DEFAULT_CHECKPOINTS_ENABLED = true;
/** Version bits 0 to 28 can signal unknown rules (the top three are fixed). */
static constexpr int VERSIONBITS_NUM_BITS = 29;

/** The entry with the most work among all known headers; null before any is
 *  known (cs_main). */
extern CBlockIndex* pindexBestHeader;
/** The best header last announced to the user interface (cs_main); forgotten
 *  with the block index, so a later entry at a reused address is still told. */
extern CBlockIndex* pindexHeaderOld;
/** The most-work entry known to be invalid, null when none (cs_main); kept by
 *  invalidation. */
extern CBlockIndex* pindexBestInvalid;
/** Work the tip must reach before initial block download can end (cs_main). */
extern arith_uint256 nMinimumChainWork;
/** Block below which scripts on the best header chain need not be verified;
 *  zero for none (cs_main). */
extern uint256 hashAssumeValid;
/** -maxtipage in seconds. */
extern int64_t nMaxTipAge;
/** The alert command has run for a warning of best-chain activation; it runs
 *  once per process (cs_main). */
extern bool fWarned;
/** Run the block-index consistency check (-checkblockindex). */
extern bool fCheckBlockIndex;
/** Enforce checkpoints (-checkpoints). */
extern bool fCheckpointsEnabled;
/** Apply the standardness rules to relayed transactions. */
extern bool fRequireStandard;
/** The lowest fee rate transaction acceptance relays (-minrelaytxfee). */
extern CFeeRate minRelayTxFee;
/** Script checks of connected blocks go to the worker threads of
 *  scriptcheckqueue; set by start-up once at least one worker runs. */
extern bool g_parallel_script_checks;
// g_ibd_complete (dandelion.h) is set together with a chain state's
// m_finished_ibd (under cs_main); the Dandelion routing thread reads it without a
// lock.

/** The hash of the latest tip, guarded by g_best_block_mutex; every change is
 *  announced on g_best_block_cv. */
extern Mutex g_best_block_mutex;
extern std::condition_variable g_best_block_cv;
extern uint256 g_best_block;

/** One threshold-state cache per version bit, for the warning about unknown rules
 *  being signalled (cs_main). */
extern std::array<ThresholdStateCache, VERSIONBITS_NUM_BITS> warningcache;

/** Blocks that got past ConnectBlock's first checks since start (genesis
 *  included); divides the "bench" timing lines (cs_main). */
extern int64_t nBlocksTotal;

/** Microseconds of system time of the last write of the block files and block
 *  index, and of the last full flush of the coins; 0 until the first flush call,
 *  which sets both to its own time. Shared by every chain state (cs_main). */
extern int64_t nLastWrite;
extern int64_t nLastFlush;

/** Why FlushStateToDisk is called, and so what it writes. */
enum class FlushStateMode {
    NONE,      //!< only when pruning chose files to delete
    IF_NEEDED, //!< the coins too when their cache is critical
    PERIODIC,  //!< after an hour the index, after a day or with a large cache the coins
    ALWAYS,    //!< everything, now
    BLOCKS,    //!< the block files and index now, the coins only with pruning: blocks
               //!< this node made itself outlive a crash, found again at restart
};

/** How full a coins cache is; a greater value is worse. */
enum class CoinsCacheSizeState {
    OK = 0,
    LARGE = 1,    //!< within 10% (or 10 MiB) of its space: flush soon
    CRITICAL = 2, //!< over its space: flush now
};

/** The writes of a flush in the order they reach the disk: the block and undo
 *  files, the block-index batch, the deletion of pruned files, the coins. A crash
 *  between two of them leaves every earlier write complete. */
enum class FlushStep {
    BLOCK_FILES,
    BLOCK_INDEX,
    UNLINK_PRUNED,
    COINS,
};

/** When set, called under cs_main just before each write of a flush, with the
 *  lists of the block-index batch already built; for tests that watch the order or
 *  end the process part way. An exception it throws fails the flush as one from
 *  that write would. */
extern std::function<void(FlushStep)> g_flush_step_hook;

/** Block files chosen for deletion and not deleted yet because the flush that
 *  chose them stopped before (a failed index write, too little disk space): the
 *  next flush writes the index and then deletes them. Forgotten with the block
 *  index (cs_LastBlockFile). */
extern std::set<int> g_files_to_unlink;

/** Blocks a pruning node keeps below its tip, for reorganisations; an unrequested
 *  block further than this above the tip is not stored. */
static constexpr unsigned int MIN_BLOCKS_TO_KEEP = 288;
/** Default of -stopatheight: off. */
static constexpr int DEFAULT_STOPATHEIGHT = 0;

// ---------------------------------------------------------------------------
// The block index
// ---------------------------------------------------------------------------

/** Hashes a block hash for the block map: its first 8 bytes, little-endian. Block
 *  hashes are proof-of-work outputs, so they need no further mixing. */
struct BlockHasher {
    size_t operator()(const uint256& hash) const { return ReadLE64(hash.begin()); }
};

/** Block hash to entry; owns the entries. */
using BlockMap = std::unordered_map<uint256, CBlockIndex*, BlockHasher>;

/** Orders candidate tips: a sorts before b when it has less work; at equal work
 *  when it arrived later (a greater sequence id); at equal sequence ids when it
 *  lies at the greater address. So a set's last element is the best candidate:
 *  most work, then earliest arrival, then lowest address. */
struct CBlockIndexWorkComparator {
    bool operator()(const CBlockIndex* pa, const CBlockIndex* pb) const;
};

/** Every block-index entry of the process and the indexes over them. One per
 *  process, a member of ChainstateManager. Entries are allocated once, never move
 *  and are freed only by Unload, so plain pointers to them stay valid until then.
 *  Every method needs cs_main. */
class BlockManager
{
public:
    /** Owns the entries; each entry's phashBlock points at its key here. */
    BlockMap m_block_index;
    /** Entries that failed full validation (BLOCK_FAILED_VALID), by address. */
    std::set<CBlockIndex*> m_invalid_blocks;
    /** Parent to child, for stored blocks waiting for an ancestor's data. */
    std::multimap<CBlockIndex*, CBlockIndex*> m_unlinked_blocks;

    BlockManager() = default;
    BlockManager(const BlockManager&) = delete;
    BlockManager& operator=(const BlockManager&) = delete;
    ~BlockManager() { Unload(); }

    /** The entry of hash, or null. */
    CBlockIndex* LookupBlockIndex(const uint256& hash) const;

    /** The entry of hash, made (all fields zero) when missing; null for the zero
     *  hash, which is never inserted. For the block-index loader, which meets
     *  parents before their own records. */
    CBlockIndex* InsertBlockIndex(const uint256& hash);

    /** The entry of header, made and linked when new: parent, height, skip pointer,
     *  per-algorithm links, maximum time, chain work and the tree validity level;
     *  raises pindexBestHeader and marks the entry dirty. A known header returns its
     *  entry untouched. A header whose parent is unknown gets height 0 and no parent
     *  (only the genesis block may come in that way). */
    CBlockIndex* AddToBlockIndex(const CBlockHeader& block, const Consensus::Params& params);

    /** The entry where chain and locator meet: the first locator hash whose entry is
     *  on chain, or chain's tip for an entry off it whose ancestor at chain's height
     *  is that tip; chain's genesis entry when none matches (null for an empty
     *  chain). */
    CBlockIndex* FindForkInGlobalIndex(const CChain& chain, const CBlockLocator& locator) const;

    /** The height of the block that would spend inputs: that of the entry of the
     *  view's best block, plus one. The entry must exist (assertion). */
    int GetSpendHeight(const CCoinsViewCache& inputs) const;

    /** The entry of the highest checkpoint that is in the index, or null. */
    const CBlockIndex* GetLastCheckpoint(const CCheckpointData& data) const;

    /** Rebuilds the tree from block_tree_db: every record becomes an entry, then,
     *  parents before children, each gets its per-algorithm links, chain work,
     *  maximum time, chain transaction count (0, and waiting in
     *  m_unlinked_blocks, while an ancestor's data is missing) and skip pointer;
     *  children of failed blocks are marked BLOCK_FAILED_CHILD (and dirty). Fills
     *  candidates and sets pindexBestHeader and pindexBestInvalid. Shows
     *  "Indexing blocks... n%" at each tenth. False when a record cannot be read
     *  or shutdown was requested (the entries made so far stay). */
    bool LoadBlockIndex(const Consensus::Params& params, CBlockTreeDB& block_tree_db,
                        std::set<CBlockIndex*, CBlockIndexWorkComparator>& candidates);

    /** Checks header against its parent and adds its entry (into *ppindex when
     *  given). The genesis header and a known header that has not failed pass at
     *  once; a known failed one is refused as "duplicate" (its entry still given).
     *  Refused, and not kept: an unknown parent ("prev-blk-not-found"), a failed
     *  parent or one building on a block of m_invalid_blocks ("bad-prevblk"; the
     *  entries between gain BLOCK_FAILED_CHILD), and a header breaking the
     *  context-free or contextual header rules. */
    bool AcceptBlockHeader(const CBlockHeader& block, BlockValidationState& state, const CChainParams& chainparams,
                           CBlockIndex** ppindex);

    /** Chooses block files to delete so that the block and undo files stay below
     *  nPruneTarget: whole files from the oldest, never the file being appended
     *  to nor one holding a block above min(last_prune_height, tip - 288), with a
     *  buffer of one chunk of each kind (plus a tenth of the target during initial
     *  download). Forgets the chosen files' blocks (PruneOneBlockFile) and adds
     *  their numbers to setFilesToPrune. Nothing while tip_height is not above
     *  prune_height. */
    void FindFilesToPrune(std::set<int>& setFilesToPrune, uint64_t prune_height, int tip_height,
                          int last_prune_height, bool is_ibd);
    /** The same for every file whose blocks all lie at or below
     *  min(manual_prune_height, tip - 288), without a size target. Needs pruning
     *  on and a positive height (assertion). */
    void FindFilesToPruneManual(std::set<int>& setFilesToPrune, int manual_prune_height, int tip_height);
    /** Forgets that the entries stored in block file fileNumber have data or undo
     *  data, drops them from m_unlinked_blocks and zeroes the file's statistics;
     *  all marked dirty. The files themselves are deleted by the next flush, after
     *  the index is written. */
    void PruneOneBlockFile(int fileNumber);

    /** Forgets every entry (freeing them) and both indexes over them. */
    void Unload();
};

// ---------------------------------------------------------------------------
// Chain states
// ---------------------------------------------------------------------------

/** The coins views of one unspent-output set, bottom to top: the database, the
 *  catcher that turns its read errors into the storage's fatal error
 *  (node::AbortNode), and the cache over it that is the chain state's coins tip.
 *  Guarded by cs_main. */
class CoinsViews
{
public:
    CCoinsViewDB m_dbview;
    /** Start-up registers the read-error callback here. */
    CCoinsViewErrorCatcher m_catcherview;
    /** Null until InitCache. */
    std::unique_ptr<CCoinsViewCache> m_cacheview;

    /** Opens the database in the directory ldb_name of the network's data
     *  directory; database errors throw. */
    CoinsViews(const std::string& ldb_name, size_t cache_size_bytes, bool in_memory, bool should_wipe);

    /** Puts a new, empty cache on top (dropping a previous one). */
    void InitCache();
};

/** What disconnecting a block came to. */
enum DisconnectResult {
    DISCONNECT_OK = 0,      //!< every undo entry applied and every check matched
    DISCONNECT_UNCLEAN = 1, //!< rolled back, but some coin did not match or was overwritten
    DISCONNECT_FAILED = 2,  //!< could not be undone: undo data unreadable or inconsistent
};

/** One unspent-output set with the chain it belongs to: the coins views, the
 *  active chain and the candidate tips. Built either from the block files or from
 *  a UTXO snapshot. Fields and methods need cs_main unless noted. */
class CChainState
{
public:
    /** Guards m_next_sequence_id; taken briefly inside cs_main. */
    RecursiveMutex cs_block_sequence;
    /** The sequence id the next block whose transactions become available gets;
     *  entries loaded at start keep 0. */
    int32_t m_next_sequence_id{1};
    /** Counts down for precious blocks. */
    int32_t m_next_reverse_sequence_id{-1};
    /** The chain work of the tip when a block was last made precious. */
    arith_uint256 m_last_precious_work{};
    /** Held for the whole of a best-chain activation or invalidation, so only one
     *  runs on a chain state at a time; taken before cs_main. */
    RecursiveMutex m_chain_update_mutex;
    /** Latch: set once initial block download has ended; read without cs_main. */
    mutable std::atomic<bool> m_finished_ibd{false};
    /** The pools kept in step with this chain; not owned. Either may be null, the
     *  stem pool also when the mempool is not: users check each before use. */
    CTxMemPool* const m_mempool;
    CTxMemPool* const m_stempool;
    /** The network's parameters as selected when the chain state was made; the
     *  selection must not change while the chain state lives. */
    const CChainParams& m_params;
    /** Null until InitCoinsDB. */
    std::unique_ptr<CoinsViews> m_coins_views;
    BlockManager& m_blockman;
    /** The active chain of this chain state. */
    CChain m_chain;
    /** The block a snapshot chain state was built at; empty for one built from the
     *  block files. */
    const std::optional<uint256> m_snapshot_blockhash;
    /** Entries with their data and all their ancestors', at least as much work as
     *  the tip, not known invalid. */
    std::set<CBlockIndex*, CBlockIndexWorkComparator> setBlockIndexCandidates;
    /** Cache budgets of the coins database and of the coins tip, in bytes. */
    uint64_t m_coinsdb_cache_bytes{0};
    uint64_t m_coinstip_cache_bytes{0};

    /** Fixes both pools and the block manager; opens nothing. */
    CChainState(CTxMemPool* mempool, CTxMemPool* stempool, BlockManager& blockman,
                std::optional<uint256> from_snapshot_blockhash = std::nullopt);
    CChainState(const CChainState&) = delete;
    CChainState& operator=(const CChainState&) = delete;

    /** Opens (replacing any previous) coins views on the database leveldb_name,
     *  with "_" and the snapshot block's hex appended for a snapshot chain state. */
    void InitCoinsDB(size_t cache_size_bytes, bool in_memory, bool should_wipe,
                     std::string leveldb_name = "chainstate");
    /** Records the tip's budget and puts a new coins tip on the views, which must
     *  exist (assertion). */
    void InitCoinsCache(size_t cache_size_bytes);

    /** The coins tip; it must exist (assertion). */
    CCoinsViewCache& CoinsTip();
    /** Whether the coins views and their tip exist. */
    bool CanFlushToDisk() const;

    /** "Chainstate [ibd|snapshot] @ height <h> (<tip hash|null>)". */
    std::string ToString();

    /** Forgets the sequence ids handed out and the candidates. */
    void UnloadBlockIndex();

    /** Applies block to view as the child of pindex->pprev, whose state view must
     *  represent (assertion): every rule that needs the spent coins (inputs,
     *  maturity, amounts, relative lock times, signature-operation cost, scripts,
     *  the coinbase amount), then the coin changes. pindex must be block's entry.
     *
     *  Without fJustCheck: the proof of work and merkle root are checked too
     *  (RandomX against the parent from nRandomXHeight on), the undo data is
     *  written, the entry raised to BLOCK_VALID_SCRIPTS and view's best block set.
     *  With fJustCheck nothing outside view changes, and the signatures and scripts
     *  that pass are remembered in the caches.
     *
     *  Scripts below the assume-valid block on the best header chain are skipped.
     *  With g_parallel_script_checks they run on scriptcheckqueue's workers, and a
     *  failure there is reported as "block-validation-failed". On failure view is
     *  left partly changed: callers connect on a child view they can throw away.
     *  A block found mutated here stops the node (it passed before, so the data
     *  was damaged locally). */
    bool ConnectBlock(const CBlock& block, BlockValidationState& state, CBlockIndex* pindex, CCoinsViewCache& view,
                      bool fJustCheck = false);

    /** Takes block (with entry pindex, which has a parent) off view using its undo
     *  data, leaving view at the parent. Writes nothing to disk. */
    DisconnectResult DisconnectBlock(const CBlock& block, const CBlockIndex* pindex, CCoinsViewCache& view);

    /** Re-applies pindex's stored block to view without any check or undo data, for
     *  the replay after an interrupted flush: every step may repeat one done before.
     *  False when the block cannot be read. */
    bool RollforwardBlock(const CBlockIndex* pindex, CCoinsViewCache& inputs);

    // -- Start-up loading ----------------------------------------------------

    /** Loads the block tree from pblocktree into the block manager and this chain
     *  state's candidates, then the block-file statistics (nLastBlockFile,
     *  vinfoBlockFile), fHavePruned, and fReindex when a reindex was left
     *  unfinished. False when the tree cannot be read, shutdown was requested, or a
     *  block file some entry has data in cannot be opened. Caller holds cs_main. */
    bool LoadBlockIndexDB();

    /** Repairs a coins database whose last flush was interrupted (its head blocks
     *  say so): rolls the old tip's branch back to the fork and rolls forward to
     *  the new tip in a cache, then flushes it. True at once for a consistent
     *  database. False, with nothing written, when a head block is unknown or a
     *  block cannot be read or undone; the next start tries again. Takes cs_main. */
    bool ReplayBlocks();

    /** Stores the network's genesis block and indexes it unless its data was
     *  stored once: a header alone, left by a damaged record in a reindex, gets
     *  the data; data pruned away is not written again. False after logging when
     *  it cannot be written. Takes cs_main. */
    bool LoadGenesisBlock();

    /** Ends the active chain at the coins database's best block (which must not
     *  be null) and drops the candidates below it. False when that block is not
     *  in the block index. Caller holds cs_main. */
    bool LoadChainTip();

    /** Whether a block of the active chain from the witness height up was stored
     *  without its witness data being validated (no BLOCK_OPT_WITNESS): its data
     *  must then be downloaded again. Walks down from the tip and stops below the
     *  witness height; false for an empty chain. Caller holds cs_main. */
    bool NeedsRedownload() const;

    /** Scans fileIn (taken over and closed) for framed block records, skipping
     *  garbage, and accepts each block whose parent is known. With dbp the file is
     *  block file dbp->nFile (a reindex): blocks are indexed where they lie and a
     *  block whose parent is unknown waits, by position, until its parent is read,
     *  in this file or a later one; dbp->nPos ends at the last block read. Without
     *  dbp accepted blocks are written to the block files and orphans are skipped.
     *  Reading the genesis block activates the best chain. Call without cs_main. */
    void LoadExternalBlockFile(FILE* fileIn, FlatFilePos* dbp = nullptr);

    // -- Consistency check ---------------------------------------------------

    /** When fCheckBlockIndex is set, walks the whole block tree and ends the
     *  process (assertion) at the first broken invariant between the entries'
     *  flags, transaction counts, heights and work, the active chain, the
     *  candidates and m_unlinked_blocks. Takes cs_main (only when enabled). */
    void CheckBlockIndex();

    // -- Manual failure flags ------------------------------------------------

    /** Flags pindex BLOCK_FAILED_VALID and, when it is in the active chain,
     *  disconnects it and every block above it (those above end as its failed
     *  children), bringing the pools in line (the transactions of the first 10
     *  disconnected blocks are offered back to the mempool). Side chains the
     *  lowered tip no longer outweighs become candidates again; activation is
     *  left to the caller. False for the genesis block (nothing changed), when a
     *  disconnection fails (state says why; what was disconnected stays so), or
     *  when pindex is found back in the chain at the end. A shutdown request
     *  stops the disconnections early: the last disconnected block is flagged
     *  instead. Call without cs_main. */
    bool InvalidateBlock(BlockValidationState& state, CBlockIndex* pindex);

    /** Makes pindex win ties against every block of equal work known now (a
     *  falling sequence id, restarted at -1 once the tip's work has grown), then
     *  activates the best chain and returns its result; true at once, changing
     *  nothing, when pindex has less work than the tip. Call without cs_main. */
    bool PreciousBlock(BlockValidationState& state, CBlockIndex* pindex);

    /** Clears the failure flags of pindex, of every descendant of it and of its
     *  ancestors, marking them dirty and dropping them from m_invalid_blocks;
     *  descendants that become valid candidates (with their transactions, not
     *  below the tip) are added to the candidates, and pindexBestInvalid is
     *  forgotten when it was one of them. Best-chain activation is left to the
     *  caller. Caller holds cs_main. */
    void ResetBlockFailureFlags(CBlockIndex* pindex);

    // -- Block acceptance --------------------------------------------------

    /** Accepts block's header and stores the block (at dbp when it already lies in
     *  a block file), unless it is stored already or, when not fRequested, it
     *  cannot help: pruned before, less work than the tip, more than 288 blocks
     *  ahead or below the minimum chain work (then true with nothing stored).
     *  A block breaking a rule is refused and, unless it may merely be mutated,
     *  its entry marked BLOCK_FAILED_VALID. *ppindex gets the entry and
     *  *fNewBlock whether the block was stored now (both optional). */
    bool AcceptBlock(const std::shared_ptr<const CBlock>& pblock, BlockValidationState& state, CBlockIndex** ppindex,
                     bool fRequested, const FlatFilePos* dbp, bool* fNewBlock);

    /** Records that pindexNew's block is stored at pos; when all its ancestors' are
     *  too, gives it and every stored descendant waiting in m_unlinked_blocks, in
     *  order, their chain transaction count and sequence id and makes them
     *  candidates; otherwise it waits under its parent. */
    void ReceivedBlockTransactions(const CBlock& block, CBlockIndex* pindexNew, const FlatFilePos& pos);

    // -- Best-chain activation ---------------------------------------------

    /** Makes the most-work valid candidate the tip, connecting (and disconnecting)
     *  blocks, releasing cs_main between blocks once the tip has at least the work
     *  it started with. pblock, when given, is connected without reading it back.
     *  Invalid blocks met on the way are marked and skipped; false only for a
     *  local failure (state then in the error mode) or a failed final flush.
     *  Requests shutdown once the tip reaches -stopatheight. Call without cs_main. */
    bool ActivateBestChain(BlockValidationState& state, std::shared_ptr<const CBlock> pblock = nullptr);

    /** Takes the tip's block off the chain and the coins, putting its transactions
     *  into disconnectpool (when given, with a mempool) for the mempool to take
     *  back. False, with nothing changed, when the block cannot be read or undone
     *  cleanly; false too when the flush fails, the coins tip then already undone
     *  while the chain tip has not moved (state in the error mode, shutdown
     *  requested). Needs cs_main and the mempool's lock. */
    bool DisconnectTip(BlockValidationState& state, DisconnectedBlockTransactions* disconnectpool);

    /** Brings the pools in line with the chain after blocks were disconnected, and
     *  empties disconnectpool. With fAddToMempool its transactions go back through
     *  acceptance into the mempool (lowest block first, each block in order, no fee
     *  floors); a coinbase, a refused transaction or, without fAddToMempool, every
     *  transaction leaves both pools with its spenders. Then both pools link the
     *  returned transactions to their spenders, drop entries that the new tip no
     *  longer allows (lock times, immature coinbase spends) and are trimmed to their
     *  limits. Nothing at all without a mempool; the stem pool's steps are skipped
     *  when there is none. Needs cs_main and both pools' locks. */
    void MaybeUpdateMempoolForReorg(DisconnectedBlockTransactions& disconnectpool, bool fAddToMempool);

    /** The last step of the block import: with -persistmempool (default on) reads
     *  "mempool.dat" into the mempool, then marks the mempool loaded unless a
     *  shutdown was requested, so a node stopped early does not overwrite the file
     *  with a partial pool. Nothing without a mempool. */
    void LoadMempool(const ArgsManager& args);

    /** The candidate with the most work whose chain down to the active chain has
     *  every block's data and no failed block; such blocks found on the way are
     *  dealt with (failed: their descendants marked; missing data: the
     *  descendants wait again in m_unlinked_blocks) and dropped. Null when there
     *  is no candidate. */
    CBlockIndex* FindMostWorkChain();

    /** Drops the candidates that sort before the tip, which must exist. */
    void PruneBlockIndexCandidates();

    /** Whether the node is still catching up: importing, reindexing, no tip, too
     *  little work or a tip older than -maxtipage. Once false it stays false
     *  (for this chain state; g_ibd_complete for the process). */
    bool IsInitialBlockDownload() const;

    // -- Invalid blocks ----------------------------------------------------

    /** Marks pindex failed (unless state says it may be mutated) and records it. */
    void InvalidBlockFound(CBlockIndex* pindex, const BlockValidationState& state);
    /** Records pindexNew as the best invalid block when it has more work, moves
     *  the best header back to the tip when it built on it, and logs both. */
    void InvalidChainFound(CBlockIndex* pindexNew);
    /** Raises the large-work warning when the best invalid chain has more than six
     *  tip blocks' work over the tip, else clears it; not during initial download. */
    void CheckForkWarningConditions();

    // -- Flushing and cache sizes ------------------------------------------

    /** Writes what mode makes due, in the order of FlushStep: with pruning on, the
     *  files chosen for deletion force a full flush. False after AbortNode has put
     *  state in the error mode. nManualPruneHeight > 0 prunes up to it. Takes
     *  cs_main. */
    bool FlushStateToDisk(BlockValidationState& state, FlushStateMode mode, int nManualPruneHeight = 0);
    /** Flushes everything; a failure is only logged. */
    void ForceFlushStateToDisk();
    /** Runs an automatic prune pass and the flush it needs; a failure is only
     *  logged. */
    void PruneAndFlush();

    /** The coins tip's fill against its budget, with -maxmempool as the mempool
     *  budget. */
    CoinsCacheSizeState GetCoinsCacheSizeState();
    /** The coins tip's fill against max_coins_cache_size_bytes plus whatever of
     *  max_mempool_size_bytes the mempool does not use. */
    CoinsCacheSizeState GetCoinsCacheSizeState(size_t max_coins_cache_size_bytes, size_t max_mempool_size_bytes);

    /** Sets both cache budgets, reopening the coins database with its new cache;
     *  a smaller coins tip is flushed and its memory given back. Returns the
     *  flush's result (true at once when nothing changes). */
    bool ResizeCoinsCaches(size_t coinstip_size, size_t coinsdb_size);

private:
    bool ActivateBestChainStep(BlockValidationState& state, CBlockIndex* pindexMostWork,
                               const std::shared_ptr<const CBlock>& pblock, bool& fInvalidFound,
                               ConnectTrace& connectTrace);
    bool ConnectTip(BlockValidationState& state, CBlockIndex* pindexNew, const std::shared_ptr<const CBlock>& pblock,
                    ConnectTrace& connectTrace, DisconnectedBlockTransactions& disconnectpool);
    /** Publishes the new tip, warns of unknown rules signalled in versions and logs
     *  the "new best" line. */
    void UpdateTip(const CBlockIndex* pindexNew);
};

/** The chain states of the node and the block index they share. Every other
 *  subsystem reaches the chain through ActiveChainstate() and m_blockman. Queries
 *  take cs_main themselves; the chain states they return live until Reset. */
class ChainstateManager
{
    std::unique_ptr<CChainState> m_ibd_chainstate;
    std::unique_ptr<CChainState> m_snapshot_chainstate;
    CChainState* m_active_chainstate{nullptr};
    bool m_snapshot_verified{false};

public:
    /** The "loadblk" thread; must be joined before the manager is destroyed. */
    std::thread m_import_thread;
    BlockManager m_blockman;
    /** Byte budgets of all coins tips and of all coins-database caches together. */
    uint64_t m_total_coinstip_bytes{0};
    uint64_t m_total_coinsdb_bytes{0};

    ChainstateManager() = default;
    ChainstateManager(const ChainstateManager&) = delete;
    ChainstateManager& operator=(const ChainstateManager&) = delete;
    /** Unloads the block index (with cs_main) and destroys the chain states, then the
     *  block manager. */
    ~ChainstateManager();

    /** Makes the chain state of the IBD slot, or of the snapshot slot when
     *  snapshot_blockhash is given, with both pools (either may be null), and makes
     *  it active when it is the snapshot one or none is active yet. A filled slot
     *  throws std::logic_error "should not be overwriting a chainstate"; an IBD
     *  chain state while another is active throws "unexpected chainstate activation"
     *  (it stays in its slot). Caller holds cs_main. */
    CChainState& InitializeChainstate(CTxMemPool* mempool, CTxMemPool* stempool,
                                      const std::optional<uint256>& snapshot_blockhash = std::nullopt);

    /** The IBD chain state (unless a verified snapshot replaced it), then the
     *  snapshot chain state, those that exist. */
    std::vector<CChainState*> GetAll();
    /** The chain state in use; there must be one (assertion). */
    CChainState& ActiveChainstate() const;
    /** The verified snapshot chain state, else the IBD one, which must exist
     *  (assertion). */
    CChainState& ValidatedChainstate() const;
    /** A snapshot chain state exists and is active. */
    bool IsSnapshotActive() const;
    /** The active chain state's snapshot block, if any. */
    std::optional<uint256> SnapshotBlockhash() const;
    /** A snapshot chain state exists and chainstate is the IBD one behind it. */
    bool IsBackgroundIBD(CChainState* chainstate) const;

    /** Loads the block index from pblocktree into the active chain state (see
     *  CChainState::LoadBlockIndexDB), unless fReindex is set, when the index is
     *  rebuilt from the block files later. Logs "Initializing databases..." for a
     *  reindex or an empty index. False only when the load fails. Caller holds
     *  cs_main. */
    bool LoadBlockIndex();

    /** Checks and stores a block from outside (force_processing: it was asked
     *  for, store it regardless of the anti-DoS rules), then activates the best
     *  chain. False when the block was refused or activation failed; a block
     *  found invalid while connecting is reported through BlockChecked only.
     *  *new_block (optional) tells whether it was stored now. Call without
     *  cs_main. */
    bool ProcessNewBlock(const CChainParams& chainparams, const std::shared_ptr<const CBlock>& block,
                         bool force_processing, bool* new_block);

    /** Accepts headers in order, stopping at the first refused one (state tells
     *  why); *ppindex (optional) gets the last accepted entry. Then tells the
     *  user interface of a new best header. Call without cs_main. */
    bool ProcessNewBlockHeaders(const std::vector<CBlockHeader>& block, BlockValidationState& state,
                                const CChainParams& chainparams, const CBlockIndex** ppindex = nullptr);

    /** Builds a chain state from the snapshot coins in coins_file (positioned after
     *  metadata) and makes it the active one; the IBD chain state stays behind it as
     *  the background chain state. The base block must be known, its height must have
     *  a row in the network's assumed-UTXO table, and the serialized digest of the
     *  loaded coins must equal the row's. The coins go into a private chain state
     *  with a fresh coins database (kept in memory with in_memory, else in
     *  "chainstate_<base hash>"), which is installed only once every check passed.
     *
     *  A refusal returns false with a "[snapshot]" log line and leaves the manager as
     *  it was, apart from a flush of the active chain state: the new chain state and
     *  its database directory are gone, the cache budgets rebalanced. A second
     *  activation is refused. Call without cs_main; takes it in short sections. */
    bool ActivateSnapshot(CAutoFile& coins_file, const node::SnapshotMetadata& metadata, bool in_memory);

    /** Divides the total cache budgets between the chain states: all to a lone
     *  one, 95% to the one in use for initial download and 5% to the other,
     *  shrinking first so the two never hold more than the total. */
    void MaybeRebalanceCaches();

    /** Empties every chain state's chain, sequence ids and candidates, then the
     *  block index. Caller holds cs_main. */
    void Unload();
    /** Destroys both chain states with their coins views and databases. */
    void Reset();

private:
    /** Loads the snapshot's coins into snapshot_chainstate (not yet reachable by
     *  other threads), checks them and, when they pass, gives the chain up to the
     *  base block its transaction counts and the witness flag and ends the chain
     *  state's chain at the base block. */
    bool PopulateAndValidateSnapshot(CChainState& snapshot_chainstate, CAutoFile& coins_file,
                                     const node::SnapshotMetadata& metadata);
};

/** The assumed-UTXO row of params for exactly height, if any. */
std::optional<AssumeutxoData> ExpectedAssumeutxo(int height, const CChainParams& params);

/** Deletes block files up to manual_prune_height (see FindFilesToPruneManual)
 *  through a flush of chainstate; a failure is only logged. */
void PruneBlockFilesManual(CChainState& chainstate, int manual_prune_height);

/** Validation events allowed to wait before best-chain activation or
 *  invalidation lets the queue drain (never with cs_main held). */
static constexpr size_t MAX_PENDING_CALLBACKS = 10;

/** The synchronisation state tip notifications carry: after initialisation
 *  outside initial download, else reindexing while fReindex is set, else
 *  initial download. */
SynchronizationState SyncState(bool initial_download);

/** pool's lock, or an empty lock when pool is null. */
std::unique_lock<RecursiveMutex> LockPool(CTxMemPool* pool);

/** Tells the user interface of a new best header (with chainstate's download
 *  state); false, telling nothing, when it is the one told last time. Call
 *  without cs_main. */
bool NotifyHeaderTip(CChainState& chainstate);

/** The share of the chain's transactions verified up to pindex, estimated from
 *  the network's recorded transaction rate; 0 for null, at most 1. */
double GuessVerificationProgress(const ChainTxData& data, const CBlockIndex* pindex);

/** Tells the user interface the warnings changed and runs -alertnotify with
 *  strMessage, reduced to safe characters and quoted, on a detached thread. */
void AlertNotify(const std::string& strMessage);

/** Forgets all loaded block-index state so a load can be retried: the manager's
 *  Unload, the best header and best invalid entry, the mempool's transactions
 *  (when given; the stem pool is left alone), the block-file statistics, the dirty
 *  sets, the version-bits and warning caches, and fHavePruned. Takes cs_main. */
void UnloadBlockIndex(CTxMemPool* mempool, ChainstateManager& chainman);

// ---------------------------------------------------------------------------
// Start-up verification
// ---------------------------------------------------------------------------

/** Default of -checkblocks: how many of the last blocks start-up verifies. */
static constexpr int DEFAULT_CHECKBLOCKS = 6;
/** Default of -checklevel. */
static constexpr unsigned int DEFAULT_CHECKLEVEL = 3;

/** What each -checklevel does, for the option's help and verifychain's. */
extern const std::vector<std::string> CHECKLEVEL_DOC;

/** One verification of the newest blocks of a chain state against its coins,
 *  with a progress display for as long as the object lives. */
class CVerifyDB
{
public:
    /** Shows "Verifying blocks..." at 0%. */
    CVerifyDB();
    /** Closes the progress display. */
    ~CVerifyDB();
    CVerifyDB(const CVerifyDB&) = delete;
    CVerifyDB& operator=(const CVerifyDB&) = delete;

    /** Checks the last nCheckDepth blocks of chainstate's active chain (all of it
     *  for 0, a negative depth or one above the height) at nCheckLevel (clamped to
     *  0..4, each level including those below): 0 reads each block, 1 checks it,
     *  2 reads its undo data, 3 undoes it on a scratch cache over coinsview (while
     *  that cache and the coins tip fit the tip's budget), 4 connects the undone
     *  blocks again. Nothing is written to coinsview. A block without data ends the
     *  walk successfully on a pruning node or a snapshot chain state; anywhere else
     *  it is a failure. True when nothing was wrong or shutdown was requested;
     *  false after logging the first problem. Caller holds cs_main. */
    bool VerifyDB(CChainState& chainstate, const CChainParams& chainparams, CCoinsView& coinsview, int nCheckLevel,
                  int nCheckDepth);
};

// ---------------------------------------------------------------------------
// Transaction lookup
// ---------------------------------------------------------------------------

/** The transaction hash (a txid) from block_index's block when given (setting
 *  hashBlock to that block's hash; nothing else is asked then), otherwise from
 *  mempool when given. Null when not found or the block cannot be read. Takes
 *  cs_main. */
CTransactionRef GetTransaction(const CBlockIndex* block_index, const CTxMemPool* mempool, const uint256& hash,
                               const Consensus::Params& consensusParams, uint256& hashBlock);

// ---------------------------------------------------------------------------
// Rules around block connection
// ---------------------------------------------------------------------------

/** The script verification flags for the block of pindex: P2SH (and the witness,
 *  when the network ever enables it) except for the one exempt block, strict DER,
 *  check-lock-time-verify and check-sequence-verify by height, null dummy from the
 *  witness height, taproot and the post-quantum rules as their deployments stand
 *  for the block's parent. */
unsigned int GetBlockScriptFlags(const CBlockIndex* pindex, const Consensus::Params& params);

/** Spends tx's inputs in inputs, moving each spent coin into txundo (in input
 *  order), and adds its outputs at nHeight. The inputs must be there (assertion). */
void UpdateCoins(const CTransaction& tx, CCoinsViewCache& inputs, CTxUndo& txundo, int nHeight);
/** The same without keeping the spent coins. */
void UpdateCoins(const CTransaction& tx, CCoinsViewCache& inputs, int nHeight);

/** Puts back the coin undo at out: UNCLEAN when an unspent coin was there already
 *  (it is overwritten). An undo coin without height takes height and coinbase flag
 *  from another unspent output of the same transaction; FAILED without one. */
DisconnectResult ApplyTxInUndo(Coin&& undo, CCoinsViewCache& view, const COutPoint& out);

/** Whether tx could be in the block after active_chain_tip (not null): final at
 *  that height and, with LOCKTIME_MEDIAN_TIME_PAST in flags (negative flags count
 *  as 0), the tip's median time past, else the network-adjusted time. */
bool CheckFinalTx(const CBlockIndex* active_chain_tip, const CTransaction& tx, int flags = -1);

/** Whether tx's relative lock times (ZLP68) let it into the block after tip (not
 *  null), with the inputs' heights from coins_view (a coin at MEMPOOL_HEIGHT counts
 *  as the next block's). With useExistingLockPoints the lock of lp (not null) is
 *  used instead; otherwise a given lp receives the computed lock and the highest
 *  confirmed input's block. False, logged, when an input is missing. */
bool CheckSequenceLocks(const CBlockIndex* tip, const CCoinsView& coins_view, const CTransaction& tx, int flags,
                        LockPoints* lp = nullptr, bool useExistingLockPoints = false);

/** Whether lock points (not null) computed earlier still hold on active_chain: yes
 *  when they name no input block, else while that block is on the chain. */
bool TestLockPointValidity(CChain& active_chain, const LockPoints* lp);

/** Whether block would connect on chainstate's tip, pindexPrev (assertion): the
 *  header and block rules against it, then ConnectBlock in check-only mode on a
 *  throw-away view; nothing of the chain state changes. Each failed stage logs an
 *  error line. Caller holds cs_main. */
bool TestBlockValidity(BlockValidationState& state, const CChainParams& chainparams, CChainState& chainstate,
                       const CBlock& block, CBlockIndex* pindexPrev, bool fCheckPOW = true,
                       bool fCheckMerkleRoot = true);

// ---------------------------------------------------------------------------
// Script verification
// ---------------------------------------------------------------------------

/** The deferred verification of one input's script: the spent output, the
 *  spending transaction and its precomputed data (both must outlive the check),
 *  the input index and the flags. Moved by swapping, never copied, by the queue. */
class CScriptCheck
{
    CTxOut m_tx_out;
    const CTransaction* ptxTo{nullptr};
    unsigned int nIn{0};
    unsigned int nFlags{0};
    bool cacheStore{false};
    ScriptError error{SCRIPT_ERR_UNKNOWN_ERROR};
    PrecomputedTransactionData* txdata{nullptr};

public:
    /** Amount -1, empty script, no transaction: a placeholder for swapping. */
    CScriptCheck() = default;
    CScriptCheck(const CTxOut& outIn, const CTransaction& txToIn, unsigned int nInIn, unsigned int nFlagsIn,
                 bool cacheIn, PrecomputedTransactionData* txdataIn)
        : m_tx_out(outIn), ptxTo(&txToIn), nIn(nInIn), nFlags(nFlagsIn), cacheStore(cacheIn), txdata(txdataIn)
    {
    }
    CScriptCheck(const CScriptCheck&) = delete;
    CScriptCheck& operator=(const CScriptCheck&) = delete;
    CScriptCheck(CScriptCheck&&) = default;
    CScriptCheck& operator=(CScriptCheck&&) = default;

    /** Verifies the input through the signature cache (storing successes when
     *  cacheStore); keeps the script error. */
    bool operator()();

    void swap(CScriptCheck& check) noexcept
    {
        std::swap(m_tx_out, check.m_tx_out);
        std::swap(ptxTo, check.ptxTo);
        std::swap(nIn, check.nIn);
        std::swap(nFlags, check.nFlags);
        std::swap(cacheStore, check.cacheStore);
        std::swap(error, check.error);
        std::swap(txdata, check.txdata);
    }

    ScriptError GetScriptError() const { return error; }
};

inline void swap(CScriptCheck& a, CScriptCheck& b) noexcept { a.swap(b); }

/** The queue of deferred script checks (batches of up to 128) and its workers. */
extern CCheckQueue<CScriptCheck> scriptcheckqueue;

/** Starts threads_num workers ("scriptch.<k>") on scriptcheckqueue; none for 0 or
 *  less. They must not be running. */
void StartScriptCheckWorkerThreads(int threads_num);
/** Stops and joins them; the queue can be started again. */
void StopScriptCheckWorkerThreads();

/** Salts the script execution cache with a fresh random value and sizes it at half
 *  of -maxsigcachesize. Called once at start-up, before any script is verified;
 *  until then the cache remembers nothing. */
void InitScriptExecutionCache();

/** Verifies every input script of tx under flags, the spent coins taken from
 *  inputs (all must be there unspent, assertion) unless txdata already holds them.
 *  A coinbase and a transaction the script execution cache knows under flags pass
 *  at once (without cacheFullScriptStore the hit is released for reuse); with
 *  cacheFullScriptStore a transaction verified here is remembered. cacheSigStore
 *  lets the checks remember signatures.
 *
 *  With pvChecks the checks are appended there for the caller to run (nothing is
 *  verified or cached here, so the result is true). Without, the first failing
 *  input fails the call: "non-mandatory-script-verify-flag (<error>)" with
 *  TX_NOT_STANDARD when the input passes without the standard-only flags, else
 *  "mandatory-script-verify-flag-failed (<error>)" with TX_CONSENSUS. Caller holds
 *  cs_main, which also guards the cache. */
bool CheckInputScripts(const CTransaction& tx, TxValidationState& state, const CCoinsViewCache& inputs,
                       unsigned int flags, bool cacheSigStore, bool cacheFullScriptStore,
                       PrecomputedTransactionData& txdata, std::vector<CScriptCheck>* pvChecks = nullptr);

// ---------------------------------------------------------------------------
// Memory pool acceptance
// ---------------------------------------------------------------------------

/** Defaults of -mempoolexpiry (hours) and of the chain limits: -limitancestorcount,
 *  -limitancestorsize (kvB), -limitdescendantcount, -limitdescendantsize (kvB). */
static constexpr unsigned int DEFAULT_MEMPOOL_EXPIRY = 336;
static constexpr unsigned int DEFAULT_ANCESTOR_LIMIT = 25;
static constexpr unsigned int DEFAULT_ANCESTOR_SIZE_LIMIT = 101;
static constexpr unsigned int DEFAULT_DESCENDANT_LIMIT = 25;
static constexpr unsigned int DEFAULT_DESCENDANT_SIZE_LIMIT = 101;
/** A transaction of at most this many virtual bytes may exceed the descendant
 *  limits of its one in-pool parent by itself (the chain-limit exception). */
static constexpr unsigned int EXTRA_DESCENDANT_TX_SIZE_LIMIT = 10'000;
/** Transactions accepted while the tip is older than this (seconds) do not feed
 *  the fee estimator. */
static constexpr int64_t MAX_FEE_ESTIMATION_TIP_AGE = 3 * 60 * 60;

/** How one acceptance attempt ended. Refusals never throw: they are results. */
struct MempoolAcceptResult {
    enum class ResultType {
        ACCEPTED = 0, //!< in the pool (for a test: would be)
        REJECTED = 1, //!< refused; m_state says why
    };
    const ResultType m_outcome;
    /** Valid for an accepted transaction. */
    const TxValidationState m_state;
    /** Accepted only: the pool transactions it replaced (none for a test). */
    const std::optional<std::list<CTransactionRef>> m_replaced_txs;
    /** Accepted only: inputs minus outputs. */
    const std::optional<CAmount> m_base_fee;

    static MempoolAcceptResult Failure(TxValidationState state) { return MempoolAcceptResult(std::move(state)); }
    static MempoolAcceptResult Success(std::list<CTransactionRef>&& replaced_txs, CAmount fee)
    {
        return MempoolAcceptResult(std::move(replaced_txs), fee);
    }

private:
    explicit MempoolAcceptResult(TxValidationState state)
        : m_outcome(ResultType::REJECTED), m_state(std::move(state))
    {
    }
    MempoolAcceptResult(std::list<CTransactionRef>&& replaced_txs, CAmount fee)
        : m_outcome(ResultType::ACCEPTED), m_replaced_txs(std::move(replaced_txs)), m_base_fee(fee)
    {
    }
};

/** How a package test ended: the package's own state, and the result of each
 *  member that was judged, by wtxid. A package rule refusal (PCKG_POLICY) leaves
 *  the map empty; a member's refusal (PCKG_TX) ends the test with that member's
 *  result in the map, after those of the members accepted before it in the same
 *  pass, and nothing for the members after it. */
struct PackageMempoolAcceptResult {
    const PackageValidationState m_state;
    std::map<uint256, MempoolAcceptResult> m_tx_results;

    PackageMempoolAcceptResult(PackageValidationState state, std::map<uint256, MempoolAcceptResult>&& results)
        : m_state(std::move(state)), m_tx_results(std::move(results))
    {
    }
    /** A valid package state with the one result of a transaction judged alone. */
    PackageMempoolAcceptResult(const uint256& wtxid, const MempoolAcceptResult& result)
        : m_tx_results{{wtxid, result}}
    {
    }
};

/** The checks that decide whether a transaction may enter one pool, cheapest
 *  first: PreChecks, PolicyScriptChecks, ConsensusScriptChecks, then Finalize,
 *  which changes the pool. Every pool lookup goes to the pool given here, so the
 *  same code serves the mempool and the stem pool; for the stem pool the chain
 *  state's mempool is consulted as well: its outputs count as coins, and a
 *  transaction it holds or conflicts with is refused. One
 *  object serves one call (or one package test); the descendant limits it raises
 *  for a single conflict stay raised for its lifetime. The caller holds cs_main
 *  and, for the stages, the pool's lock. */
class MemPoolAccept
{
public:
    /** What one attempt is asked to do. */
    struct ATMPArgs {
        const CChainParams& m_chainparams;
        /** Seconds since the epoch, stored in the pool entry. */
        const int64_t m_accept_time;
        /** No fee floors and no trimming after insertion (transactions of
         *  disconnected blocks). */
        const bool m_bypass_limits;
        /** Receives every input outpoint the coins tip did not cache before. */
        std::vector<COutPoint>& m_coins_to_uncache;
        /** Validate only: the pool, the signals and the sequence stay as they are. */
        const bool m_test_accept;
        /** When false any conflict with a pool transaction is refused. */
        const bool m_allow_replacement;
    };

    /** The scratch record of one transaction's attempt. */
    struct Workspace {
        explicit Workspace(const CTransactionRef& ptx) : m_ptx(ptx), m_hash(ptx->GetHash()) {}
        /** Txids of the pool transactions spending the same outpoints. */
        std::set<uint256> m_conflicts;
        /** The direct conflicts with all their descendants: what would be evicted. */
        CTxMemPool::EntrySet m_all_conflicting;
        /** The in-pool ancestors. */
        CTxMemPool::EntrySet m_ancestors;
        std::unique_ptr<CTxMemPoolEntry> m_entry;
        /** The evicted transactions, in the order of m_all_conflicting. */
        std::list<CTransactionRef> m_replaced_transactions;
        bool m_replacement_transaction{false};
        CAmount m_base_fees{0};
        /** Base fee plus the prioritisation delta. */
        CAmount m_modified_fees{0};
        /** Modified fees and virtual sizes of m_all_conflicting, summed. */
        CAmount m_conflicting_fees{0};
        size_t m_conflicting_size{0};
        const CTransactionRef& m_ptx;
        const uint256& m_hash;
        TxValidationState m_state;
    };

    /** Reads the four chain limits from the options. */
    MemPoolAccept(CTxMemPool& pool, CChainState& active_chainstate);

    /** Steps 2 to 7 of an attempt: the four stages under the pool's lock, then the
     *  added-to-mempool signal with a fresh sequence number unless the pool is the
     *  stem pool. */
    MempoolAcceptResult AcceptSingleTransaction(const CTransactionRef& ptx, ATMPArgs& args);

    /** Test-accepts package (args.m_test_accept, no replacement) as if each
     *  member's parents among the earlier members were in the pool: the package
     *  rules, then PreChecks on every member in order, each one's outputs made
     *  spendable for the next, then PolicyScriptChecks on every member. The first
     *  refusal ends the test. The pool is not changed. Members' chain limits count
     *  only in-pool ancestors and descendants, not earlier members. Takes the
     *  pool's lock after the package rules. */
    PackageMempoolAcceptResult AcceptMultipleTransactions(const Package& package, ATMPArgs& args);

    /** Every rule that needs no script: form, standardness, finality, presence,
     *  conflicts, inputs, fees, chain limits and the replacement rules; builds the
     *  entry. Loads the inputs into the view, then cuts it off its backend so no
     *  later stage can load more. */
    bool PreChecks(ATMPArgs& args, Workspace& ws);
    /** The input scripts under the standard flags (plus the post-quantum rules
     *  when active at the tip); a failure a stripped witness explains is reported
     *  as TX_WITNESS_STRIPPED. */
    bool PolicyScriptChecks(const ATMPArgs& args, Workspace& ws, PrecomputedTransactionData& txdata);

private:
    /** The replacement rules over ws.m_conflicts; fills the eviction set and its
     *  sums. */
    bool ReplacementChecks(Workspace& ws);
    /** The scripts again under the tip block's own flags, which fills the script
     *  execution cache for block connection. */
    bool ConsensusScriptChecks(const ATMPArgs& args, Workspace& ws, PrecomputedTransactionData& txdata);
    /** Evicts the replaced transactions, inserts the entry and trims the pool. */
    bool Finalize(const ATMPArgs& args, Workspace& ws);

    CTxMemPool& m_pool;
    /** For an attempt on the stem pool: the chain state's mempool, which stem
     *  transactions may build on but not compete with; null otherwise. Its lock
     *  is taken before m_pool's. */
    CTxMemPool* const m_public_pool;
    /** The coins tip with m_public_pool's outputs over it; null without it. */
    const std::unique_ptr<CCoinsViewMemPool> m_view_public_pool;
    /** Every coin lookup of the attempt goes here. */
    CCoinsViewCache m_view;
    /** The pool's outputs over the coins tip (or over m_view_public_pool). */
    CCoinsViewMemPool m_viewmempool;
    /** The backend once the inputs are loaded: it has no coins. */
    CCoinsView m_dummy;
    CChainState& m_active_chainstate;

    uint64_t m_limit_ancestors;
    uint64_t m_limit_ancestor_size;
    uint64_t m_limit_descendants;
    uint64_t m_limit_descendant_size;
};

/** Decides whether tx may enter pool (the mempool or the stem pool) on top of
 *  chainstate and, unless test_accept, puts it there, with accept_time as its
 *  entry time. Replacement is allowed. Afterwards the coins a refused transaction
 *  pulled into the coins tip are dropped again, and the chain state is flushed if
 *  a periodic flush is due. Caller holds cs_main; the pool's lock is taken here. */
MempoolAcceptResult AcceptToMemoryPoolWithTime(const CChainParams& chainparams, CTxMemPool& pool,
                                               CChainState& chainstate, const CTransactionRef& tx,
                                               int64_t accept_time, bool bypass_limits, bool test_accept);

/** AcceptToMemoryPoolWithTime with Params() and the current time. */
MempoolAcceptResult AcceptToMemoryPool(CChainState& chainstate, CTxMemPool& pool, const CTransactionRef& tx,
                                       bool bypass_limits, bool test_accept = false);

/** Test-accepts package (at least one member, none null) against pool on top
 *  of chainstate with Params() and the current time, through
 *  MemPoolAccept::AcceptMultipleTransactions; test_accept must be true, as only
 *  tests are supported. Afterwards every coin the test pulled into the coins tip
 *  is dropped again. Caller holds cs_main. */
PackageMempoolAcceptResult ProcessNewPackage(CChainState& chainstate, CTxMemPool& pool, const Package& package,
                                             bool test_accept);

/** Expires pool entries older than age_seconds, then trims the pool to limit
 *  bytes, dropping from coins_cache the outpoints no pool transaction spends any
 *  more. Caller holds cs_main; the pool's lock is taken here. */
void LimitMempoolSize(CTxMemPool& pool, CCoinsViewCache& coins_cache, size_t limit, int64_t age_seconds);

#endif // ZELNO_VALIDATION_H
