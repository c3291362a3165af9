#ifndef ZELNO_NODE_BLOCKSTORAGE_H
#define ZELNO_NODE_BLOCKSTORAGE_H

#include <chainparams.h>
#include <flatfile.h>
#include <fs.h>
#include <node/blockfileinfo.h>
#include <sync.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

class ArgsManager;
class uint256;
class BlockValidationState;
class CBlock;
class CBlockIndex;
class CBlockUndo;
class CChain;
namespace Consensus {
struct Params;
}

// Blocks and undo data in numbered flat files in the blocks directory: block n in
// "blk<n>.dat", the undo data of its blocks in "rev<n>.dat". Each record is framed by
// the network's message start and its 4-byte length; an undo record ends with a
// double SHA-256 over the parent block's hash and the undo data. A block's recorded
// position is the offset of its data, 8 bytes past the start of its record.
//
// Callers that store blocks or undo data hold cs_main; reads take no lock beyond a
// moment of cs_main to copy a node's position. Lock order: cs_main, then
// cs_LastBlockFile.
namespace node {

/** A block file is left when the next record would make it reach this size. */
static constexpr unsigned int MAX_BLOCKFILE_SIZE = 0x8000000; // 128 MiB
/** Block files grow in chunks of this size. */
static constexpr unsigned int BLOCKFILE_CHUNK_SIZE = 0x1000000; // 16 MiB
/** Undo files grow in chunks of this size. */
static constexpr unsigned int UNDOFILE_CHUNK_SIZE = 0x100000; // 1 MiB
/** The sizes under -fastprune, for tests of pruning. */
static constexpr unsigned int FASTPRUNE_MAX_BLOCKFILE_SIZE = 0x10000;
static constexpr unsigned int FASTPRUNE_BLOCKFILE_CHUNK_SIZE = 0x4000;

static constexpr bool DEFAULT_STOPAFTERBLOCKIMPORT = false;

/** The import thread is importing or reindexing. */
extern std::atomic_bool fImporting;
/** A reindex of the block files is in progress. */
extern std::atomic_bool fReindex;
/** Block pruning is enabled, with this target in bytes. */
extern bool fPruneMode;
extern uint64_t nPruneTarget;
/** Block files have been pruned at some time (kept by the chain state). */
extern bool fHavePruned;
/** New file space was pre-allocated while pruning: the next flush checks whether to
 *  prune. */
extern bool fCheckForPruning;

/** Guards vinfoBlockFile, nLastBlockFile and setDirtyFileInfo. */
extern RecursiveMutex cs_LastBlockFile;
/** Statistics of block file n at index n; has an entry for nLastBlockFile once the
 *  block index is loaded. Only grows while the node runs. */
extern std::vector<CBlockFileInfo> vinfoBlockFile;
/** The block file new blocks are appended to. */
extern int nLastBlockFile;
/** File numbers whose statistics changed since the last flush to the block-tree
 *  database. */
extern std::set<int> setDirtyFileInfo;
/** Block-tree nodes changed since that flush (guarded by cs_main). */
extern std::set<CBlockIndex*> setDirtyBlockIndex;

/** The block and undo file sequences over the blocks directory, made afresh from the
 *  current options. */
FlatFileSeq BlockFileSeq();
FlatFileSeq UndoFileSeq();

/** The position's file, positioned at its offset (created when opened for writing);
 *  null when it cannot be opened. */
FILE* OpenBlockFile(const FlatFilePos& pos, bool fReadOnly = false);
FILE* OpenUndoFile(const FlatFilePos& pos, bool fReadOnly = false);
fs::path GetBlockPosFilename(const FlatFilePos& pos);

/** Chooses the place of a new block record of nAddSize bytes (fKnown false), leaving
 *  a full file for the next one and growing the file ahead of use; or records a block
 *  found at a known position during a reindex (fKnown true, pos given). Then counts
 *  the block in its file's statistics. False, with the node stopped, when the disk
 *  lacks the room. */
bool FindBlockPos(FlatFilePos& pos, unsigned int nAddSize, unsigned int nHeight, CChain& active_chain, uint64_t nTime,
                  bool fKnown = false);

/** Reserves nAddSize bytes at the end of undo file nFile (which must have its
 *  statistics entry) and grows the file ahead of use; pos becomes the start of the
 *  record. False, with the node stopped and state an error, when the disk lacks the
 *  room. */
bool FindUndoPos(BlockValidationState& state, int nFile, FlatFilePos& pos, unsigned int nAddSize);

/** Stores a block at the end of the current block file and returns its data
 *  position; with dbp (a block met during a reindex) only records it there. The null
 *  position on failure, after the node's fatal-error path. The file statistics count
 *  the block only once it is written. Caller holds cs_main. */
FlatFilePos SaveBlockToDisk(const CBlock& block, int nHeight, CChain& active_chain, const CChainParams& chainparams,
                            const FlatFilePos* dbp);

/** Writes one block record at pos (the start of the record) and sets pos to the
 *  offset of its data. False, logged, when the file cannot be opened or written. */
bool WriteBlockToDisk(const CBlock& block, FlatFilePos& pos, const CChainParams::MessageStartChars& messageStart);

/** Writes the undo record of a connected block once: a node that already has an
 *  undo position is left alone. Reserves room in the undo file of the block's file,
 *  writes the record with its checksum over the parent's hash, records the position
 *  in the node (BLOCK_HAVE_UNDO, setDirtyBlockIndex) and finalizes the undo file of
 *  an older block file once its highest block's record is in. False, with the node
 *  stopped and state an error, on failure. Caller holds cs_main. */
bool WriteUndoDataForBlock(const CBlockUndo& blockundo, BlockValidationState& state, CBlockIndex* pindex,
                           const CChainParams& chainparams);

/** Writes one undo record at pos (the start of the record): message start, length,
 *  the undo data and the double SHA-256 of hashBlock (the parent's hash) followed by
 *  the undo data. pos becomes the offset of the data. False, logged, on failure. */
bool UndoWriteToDisk(const CBlockUndo& blockundo, FlatFilePos& pos, const uint256& hashBlock,
                     const CChainParams::MessageStartChars& messageStart);

/** Reads pindex's undo data and verifies its checksum against pindex's parent. False,
 *  logged, when there is none, it cannot be read, or the checksum differs. */
bool UndoReadFromDisk(CBlockUndo& blockundo, const CBlockIndex* pindex);

/** Reads the block whose data starts at pos and checks its proof of work as far as
 *  that can be done without the chain: double SHA-256 for the genesis block, for
 *  algorithm 0 and for unknown algorithms; the signet solution on a signet. False,
 *  logged, on any failure (block then holds what was read). */
bool ReadBlockFromDisk(CBlock& block, const FlatFilePos& pos, const Consensus::Params& consensusParams);
/** Reads pindex's block, checks that its hash is the node's, and checks its proof of
 *  work by height: below nRandomXHeight every block but the genesis block under
 *  double SHA-256; from there on algorithm 0 under double SHA-256 and algorithm 1
 *  against its parent through the chain state's RandomX check; other algorithms
 *  fail. Takes cs_main only to copy the position. */
bool ReadBlockFromDisk(CBlock& block, const CBlockIndex* pindex, const Consensus::Params& consensusParams);

/** The stored bytes of the block whose data starts at pos, after checking the record
 *  header (message start, a length of at most MAX_SIZE). False, logged, otherwise. */
bool ReadRawBlockFromDisk(std::vector<uint8_t>& block, const FlatFilePos& pos,
                          const CChainParams::MessageStartChars& message_start);
bool ReadRawBlockFromDisk(std::vector<uint8_t>& block, const CBlockIndex* pindex,
                          const CChainParams::MessageStartChars& message_start);

/** Commits the current block file, truncated to its used size when fFinalize, and
 *  its undo file (see the implementation for when). A failure goes to the node's
 *  fatal-error path; flushing goes on. */
void FlushBlockFile(bool fFinalize = false, bool finalize_undo = false);
/** Commits undo file block_file, truncated to its used size when finalize. Caller
 *  holds cs_LastBlockFile or cs_main. */
void FlushUndoFile(int block_file, bool finalize = false);

/** Bytes used by all block and undo files. */
uint64_t CalculateCurrentUsage();

/** Entry n of vinfoBlockFile, valid until the table grows; std::out_of_range for a
 *  number without an entry. */
CBlockFileInfo* GetBlockFileInfo(size_t n);

/** The node's block data was pruned away. */
bool IsBlockPruned(const CBlockIndex* pblockindex);

/** Deletes the block and undo files of those numbers (missing ones are no error). */
void UnlinkPrunedFiles(const std::set<int>& setFilesToPrune);

/** Before a reindex in prune mode: deletes every undo file and every block file
 *  after the first gap in the numbering from 0. */
void CleanupBlockRevFiles();

/** One chain state as the import thread drives it; the chain state implements it. */
class ImportChainstate
{
public:
    virtual ~ImportChainstate() = default;
    /** Finds the block records in fileIn (taken over and closed when done) and
     *  accepts their blocks. With dbp the file is the node's own block file dbp->nFile
     *  and every block keeps its place there; without, accepted blocks are stored anew. */
    virtual void LoadExternalBlockFile(FILE* fileIn, FlatFilePos* dbp = nullptr) = 0;
    /** Stores and indexes the genesis block when the block index lacks it. */
    virtual bool LoadGenesisBlock() = 0;
    /** Connects the most-work valid chain (with pblock, a block just received). */
    virtual bool ActivateBestChain(BlockValidationState& state, std::shared_ptr<const CBlock> pblock = nullptr) = 0;
    /** Loads the saved mempool when -persistmempool is set, then records that the
     *  mempool is loaded unless shutdown was requested. */
    virtual void LoadMempool(const ArgsManager& args) = 0;
};

/** The chain-state manager as the import thread uses it. */
class ImportChainstateManager
{
public:
    virtual ~ImportChainstateManager() = default;
    /** The chain state in use. */
    virtual ImportChainstate& ActiveChainstate() = 0;
    /** Taken under cs_main: the ordinary chain state (unless a validated snapshot
     *  replaced it), then the snapshot chain state when there is one. */
    virtual std::vector<ImportChainstate*> GetAll() = 0;
};

/** The body of the "loadblk" thread: a reindex from the node's own block files when
 *  fReindex is set, then the import of the -loadblock files in vImportFiles, then
 *  the best chain of every chain state, then (unless -stopafterblockimport stops the
 *  node) the saved mempool. fImporting is set while the import runs (its launcher
 *  may set it before the thread starts) and cleared on every way out. A shutdown request ends the thread after the current file; an
 *  interrupted reindex keeps the database's reindexing flag, so the next start
 *  reindexes again. */
void ThreadImport(ImportChainstateManager& chainman, std::vector<fs::path> vImportFiles, const ArgsManager& args);

} // namespace node

#endif // ZELNO_NODE_BLOCKSTORAGE_H
