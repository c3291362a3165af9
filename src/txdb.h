#ifndef ZELNO_TXDB_H
#define ZELNO_TXDB_H

#include <coins.h>
#include <dbwrapper.h>
#include <fs.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CBlockFileInfo;
class CBlockIndex;
class COutPoint;
class uint256;
namespace Consensus {
struct Params;
}

/** Default of -dbbatchsize: bytes per partial batch of a coins flush. */
static constexpr int64_t nDefaultDbBatchSize = 16 << 20;

/** The coins database: the durable bottom of the unspent-output set, one obfuscated
 *  record per unspent output plus the block the records represent. A flush that
 *  needs several batches first replaces that block by the pair (target, origin) of
 *  head blocks, so an interrupted flush can be told and replayed. Adds no lock: the
 *  chain state serializes writes; a cursor sees the database as it was when made. */
class CCoinsViewDB final : public CCoinsView
{
public:
    /** Opens ldb_path with obfuscation; see CDBWrapper for the other arguments. */
    CCoinsViewDB(fs::path ldb_path, size_t nCacheSize, bool fMemory, bool fWipe);

    /** A present record that does not decode throws dbwrapper_error: damage must
     *  not pass for a spent coin. */
    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override;
    bool HaveCoin(const COutPoint& outpoint) const override;
    /** The null hash when no flush has finished (fresh, or one was interrupted). */
    uint256 GetBestBlock() const override;
    /** Empty after a finished flush; (target, origin) after an interrupted one. */
    std::vector<uint256> GetHeadBlocks() const override;
    /** Writes the dirty entries of mapCoins (emptying it) in batches of about
     *  -dbbatchsize bytes, so that the database then represents hashBlock (not null).
     *  -dbcrashratio n > 0 ends the process after a partial batch with chance 1/n,
     *  for tests of crash recovery. */
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override;
    /** Over every coin record in key order, carrying GetBestBlock() as of now. */
    std::unique_ptr<CCoinsViewCursor> Cursor() const override;
    /** Approximate disk bytes of all coin records. */
    size_t EstimateSize() const override;

    /** Converts the per-transaction records of old databases into coin records, in
     *  batches that each also erase what they convert, so an interrupted upgrade
     *  resumes. False when a record does not parse or shutdown was requested. */
    bool Upgrade();

    /** Reopens an on-disk database with a new cache budget (a memory-only one is
     *  kept as it is). */
    void ResizeCache(size_t new_cache_size);

private:
    std::unique_ptr<CDBWrapper> m_db;
    fs::path m_ldb_path;
    bool m_is_memory;
};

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

    /** The activation heights the stored chain was made with, as the words
     *  "name@height" of -testactivationheight separated by blanks; unsynced. Read is
     *  false when the record was never written. */
    bool WriteActivationHeights(const std::string& heights);
    bool ReadActivationHeights(std::string& heights);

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
