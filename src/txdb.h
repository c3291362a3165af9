#ifndef ZELNO_TXDB_H
#define ZELNO_TXDB_H

#include <dbwrapper.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CBlockFileInfo;
class CBlockIndex;
class uint256;
namespace Consensus {
struct Params;
}

/** Default of -dbbatchsize: bytes per partial batch of a coins flush. */
static constexpr int64_t nDefaultDbBatchSize = 16 << 20;

/** The block-tree database in <datadir>/blocks/index: one record per known block
 *  header (its place in the tree, status, file positions and header fields), the
 *  statistics of each block file, the number of the last block file, the reindexing
 *  flag and named flags. Values are not obfuscated unless the database already has a
 *  key. Adds no lock: its callers (start-up, the chain-state flush, the import
 *  thread) keep their writes apart. */
class CBlockTreeDB : public CDBWrapper
{
public:
    /** Opens the network's block-tree database; see CDBWrapper for the arguments. */
    explicit CBlockTreeDB(size_t nCacheSize, bool fMemory = false, bool fWipe = false);

    /** One synced batch: the file records in the order given, the last file number,
     *  then the block-tree records of the nodes in the order given. True whenever it
     *  returns (failures throw dbwrapper_error). */
    bool WriteBatchSync(const std::vector<std::pair<int, const CBlockFileInfo*>>& fileInfo, int nLastFile,
                        const std::vector<const CBlockIndex*>& blockinfo);

    /** False when the record is absent or unreadable. */
    bool ReadBlockFileInfo(int nFile, CBlockFileInfo& info);
    bool ReadLastBlockFile(int& nFile);

    /** Records (true) or clears (false) an unfinished reindex; unsynced. */
    bool WriteReindexing(bool fReindexing);
    void ReadReindexing(bool& fReindexing);

    /** Named boolean flags ("prunedblockfiles", "txindex"); unsynced. ReadFlag leaves
     *  fValue alone and returns false when the flag was never written. */
    bool WriteFlag(const std::string& name, bool fValue);
    bool ReadFlag(const std::string& name, bool& fValue);

    /** Loads every block-tree record in key (hash) order into the nodes that
     *  insertBlockIndex returns for a hash (creating them; none for the zero hash),
     *  linking each to its parent and copying the stored fields. scale, set to at least
     *  1 by the caller, is raised to the largest height loaded and sizes the progress
     *  messages. No check of any kind is made on the records. False on shutdown or on
     *  an unreadable record (the nodes loaded so far stay). consensusParams is not
     *  consulted. */
    bool LoadBlockIndexGuts(const Consensus::Params& consensusParams,
                            std::function<CBlockIndex*(const uint256&)> insertBlockIndex, int& scale);
};

/** The process's block-tree database, opened by start-up. */
extern std::unique_ptr<CBlockTreeDB> pblocktree;

#endif // ZELNO_TXDB_H
