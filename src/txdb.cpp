#include <txdb.h>

#include <chain.h>
#include <logging.h>
#include <node/blockfileinfo.h>
#include <node/storage_hooks.h>
#include <uint256.h>
#include <util/args.h>
#include <util/translation.h>

#include <memory>

static constexpr uint8_t DB_BLOCK_FILES{'f'};
static constexpr uint8_t DB_BLOCK_INDEX{'b'};
static constexpr uint8_t DB_FLAG{'F'};
static constexpr uint8_t DB_REINDEX_FLAG{'R'};
static constexpr uint8_t DB_LAST_BLOCK{'l'};

std::unique_ptr<CBlockTreeDB> pblocktree;

CBlockTreeDB::CBlockTreeDB(size_t nCacheSize, bool fMemory, bool fWipe)
    : CDBWrapper(gArgs.GetDataDir(true) / "blocks" / "index", nCacheSize, fMemory, fWipe)
{
}

bool CBlockTreeDB::ReadBlockFileInfo(int nFile, CBlockFileInfo& info)
{
    return Read(std::make_pair(DB_BLOCK_FILES, nFile), info);
}

bool CBlockTreeDB::WriteReindexing(bool fReindexing)
{
    if (fReindexing) return Write(DB_REINDEX_FLAG, uint8_t{'1'});
    return Erase(DB_REINDEX_FLAG);
}

void CBlockTreeDB::ReadReindexing(bool& fReindexing)
{
    fReindexing = Exists(DB_REINDEX_FLAG);
}

bool CBlockTreeDB::ReadLastBlockFile(int& nFile)
{
    return Read(DB_LAST_BLOCK, nFile);
}

bool CBlockTreeDB::WriteBatchSync(const std::vector<std::pair<int, const CBlockFileInfo*>>& fileInfo, int nLastFile,
                                  const std::vector<const CBlockIndex*>& blockinfo)
{
    CDBBatch batch(*this);
    for (const auto& [file, info] : fileInfo) batch.Write(std::make_pair(DB_BLOCK_FILES, file), *info);
    batch.Write(DB_LAST_BLOCK, nLastFile);
    for (const CBlockIndex* pindex : blockinfo) {
        batch.Write(std::make_pair(DB_BLOCK_INDEX, pindex->GetBlockHash()), CDiskBlockIndex(pindex));
    }
    return WriteBatch(batch, true);
}

bool CBlockTreeDB::WriteFlag(const std::string& name, bool fValue)
{
    return Write(std::make_pair(DB_FLAG, name), fValue ? uint8_t{'1'} : uint8_t{'0'});
}

bool CBlockTreeDB::ReadFlag(const std::string& name, bool& fValue)
{
    uint8_t ch;
    if (!Read(std::make_pair(DB_FLAG, name), ch)) return false;
    fValue = ch == uint8_t{'1'};
    return true;
}

bool CBlockTreeDB::LoadBlockIndexGuts(const Consensus::Params& consensusParams,
                                      std::function<CBlockIndex*(const uint256&)> insertBlockIndex, int& scale)
{
    node::StorageHooks& hooks = node::GetStorageHooks();
    std::unique_ptr<CDBIterator> pcursor(NewIterator());
    pcursor->Seek(std::make_pair(DB_BLOCK_INDEX, uint256()));

    // Records come in hash order, so the share of the largest height seen so far is
    // only a rough measure of progress.
    int last_percent = -1;
    for (int n = 0; pcursor->Valid(); pcursor->Next(), ++n) {
        const int percent = 100 * n / scale;
        if (percent > last_percent && percent % 10 == 0) {
            hooks.InitMessage(strprintf(_("Loading blocks... %d%%").translated, percent));
            last_percent = percent;
        }
        if (hooks.ShutdownRequested()) return false;

        std::pair<uint8_t, uint256> key;
        if (!pcursor->GetKey(key) || key.first != DB_BLOCK_INDEX) break;
        CDiskBlockIndex diskindex;
        if (!pcursor->GetValue(diskindex)) return error("%s: failed to read value", __func__);

        CBlockIndex* pindexNew = insertBlockIndex(diskindex.ComputeBlockHash());
        pindexNew->pprev = insertBlockIndex(diskindex.hashPrev);
        pindexNew->nHeight = diskindex.nHeight;
        pindexNew->nFile = diskindex.nFile;
        pindexNew->nDataPos = diskindex.nDataPos;
        pindexNew->nUndoPos = diskindex.nUndoPos;
        pindexNew->nVersion = diskindex.nVersion;
        pindexNew->hashMerkleRoot = diskindex.hashMerkleRoot;
        pindexNew->nTime = diskindex.nTime;
        pindexNew->nBits = diskindex.nBits;
        pindexNew->nNonce = diskindex.nNonce;
        pindexNew->nStatus = diskindex.nStatus;
        pindexNew->nTx = diskindex.nTx;
        if (pindexNew->nHeight > scale) scale = pindexNew->nHeight;
    }
    return true;
}
