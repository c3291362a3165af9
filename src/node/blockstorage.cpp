#include <node/blockstorage.h>

#include <chain.h>
#include <clientversion.h>
#include <consensus/validation.h>
#include <hash.h>
#include <logging.h>
#include <node/cs_main.h>
#include <node/storage_hooks.h>
#include <pow.h>
#include <primitives/block.h>
#include <shutdown.h>
#include <streams.h>
#include <txdb.h>
#include <undo.h>
#include <util/args.h>
#include <util/fs_helpers/disk_space.h>
#include <util/strencodings.h>
#include <util/system.h>
#include <util/translation.h>

#include <cassert>
#include <map>
#include <stdexcept>

namespace node {

std::atomic_bool fImporting{false};
std::atomic_bool fReindex{false};
bool fPruneMode{false};
uint64_t nPruneTarget{0};
bool fHavePruned{false};
bool fCheckForPruning{false};

RecursiveMutex cs_LastBlockFile;
std::vector<CBlockFileInfo> vinfoBlockFile;
int nLastBlockFile{0};
std::set<int> setDirtyFileInfo;
std::set<CBlockIndex*> setDirtyBlockIndex;

namespace {

bool FastPrune() { return gArgs.GetBoolArg("-fastprune", false); }

unsigned int MaxBlockfileSize() { return FastPrune() ? FASTPRUNE_MAX_BLOCKFILE_SIZE : MAX_BLOCKFILE_SIZE; }

CBlockFileInfo& FileInfo(unsigned int nFile)
{
    if (vinfoBlockFile.size() <= nFile) vinfoBlockFile.resize(nFile + 1);
    return vinfoBlockFile[nFile];
}

/** Chooses the start of a new record of nAddSize bytes and grows its file: the end
 *  of the current file, or of the next one when the record would make the current
 *  one reach the size limit. A record that cannot fit even an empty file (possible
 *  with the small files of -fastprune) takes an empty file for itself. Leaving a file
 *  finalizes it. Counts nothing. */
bool ReserveBlockPos(FlatFilePos& pos, unsigned int nAddSize, CChain& active_chain)
{
    unsigned int nFile = nLastBlockFile;
    FileInfo(nFile);
    bool finalize_undo = false;
    while (vinfoBlockFile[nFile].nSize != 0 && vinfoBlockFile[nFile].nSize + nAddSize >= MaxBlockfileSize()) {
        // The undo file of a file being left can be finalized only when the tip is its
        // highest block; otherwise (also before there is a tip) the undo records of
        // its blocks are still to come and it is finalized after the last of them.
        const CBlockIndex* tip = active_chain.Tip();
        finalize_undo = tip != nullptr && vinfoBlockFile[nFile].nHeightLast == static_cast<unsigned int>(tip->nHeight);
        FileInfo(++nFile);
    }
    pos.nFile = nFile;
    pos.nPos = vinfoBlockFile[nFile].nSize;

    if (static_cast<int>(nFile) != nLastBlockFile) {
        LogPrint(BCLog::VALIDATION, "Leaving block file %i: %s\n", nLastBlockFile, vinfoBlockFile[nLastBlockFile].ToString());
        FlushBlockFile(/*fFinalize=*/true, finalize_undo);
        nLastBlockFile = nFile;
    }

    bool out_of_space;
    uint64_t wanted = 0;
    const uint64_t bytes_allocated = BlockFileSeq().Allocate(pos, nAddSize, out_of_space, &wanted);
    if (out_of_space) {
        const bilingual_str message = DiskSpaceTooLow(gArgs.GetBlocksDirPath(), wanted);
        return AbortNode(message.original, message);
    }
    if (bytes_allocated != 0 && fPruneMode) fCheckForPruning = true;
    return true;
}

/** Counts a block of nAddSize record bytes at pos in its file's statistics. */
void CountBlock(const FlatFilePos& pos, unsigned int nAddSize, unsigned int nHeight, uint64_t nTime, bool fKnown)
{
    CBlockFileInfo& info = FileInfo(pos.nFile);
    info.AddBlock(nHeight, nTime);
    if (fKnown) {
        // pos is the data position of a record found in the file: its header lies in
        // front of it, so the file's end comes to lie 8 bytes past the record.
        info.nSize = std::max(pos.nPos + nAddSize, info.nSize);
    } else {
        info.nSize += nAddSize;
    }
    setDirtyFileInfo.insert(pos.nFile);
}

} // namespace

FlatFileSeq BlockFileSeq()
{
    return FlatFileSeq(gArgs.GetBlocksDirPath(), "blk", FastPrune() ? FASTPRUNE_BLOCKFILE_CHUNK_SIZE : BLOCKFILE_CHUNK_SIZE);
}

FlatFileSeq UndoFileSeq()
{
    return FlatFileSeq(gArgs.GetBlocksDirPath(), "rev", UNDOFILE_CHUNK_SIZE);
}

FILE* OpenBlockFile(const FlatFilePos& pos, bool fReadOnly)
{
    return BlockFileSeq().Open(pos, fReadOnly);
}

FILE* OpenUndoFile(const FlatFilePos& pos, bool fReadOnly)
{
    return UndoFileSeq().Open(pos, fReadOnly);
}

fs::path GetBlockPosFilename(const FlatFilePos& pos)
{
    return BlockFileSeq().FileName(pos);
}

bool FindBlockPos(FlatFilePos& pos, unsigned int nAddSize, unsigned int nHeight, CChain& active_chain, uint64_t nTime, bool fKnown)
{
    LOCK(cs_LastBlockFile);
    if (fKnown) {
        FileInfo(pos.nFile);
        if (pos.nFile != nLastBlockFile) {
            // A reindex moving on to the next file: commit the old one, keep its tail.
            FlushBlockFile(/*fFinalize=*/false, /*finalize_undo=*/false);
            nLastBlockFile = pos.nFile;
        }
    } else if (!ReserveBlockPos(pos, nAddSize, active_chain)) {
        return false;
    }
    CountBlock(pos, nAddSize, nHeight, nTime, fKnown);
    return true;
}

bool FindUndoPos(BlockValidationState& state, int nFile, FlatFilePos& pos, unsigned int nAddSize)
{
    pos.nFile = nFile;
    LOCK(cs_LastBlockFile);
    CBlockFileInfo& info = vinfoBlockFile.at(nFile);
    pos.nPos = info.nUndoSize;
    info.nUndoSize += nAddSize;
    setDirtyFileInfo.insert(nFile);

    bool out_of_space;
    uint64_t wanted = 0;
    const uint64_t bytes_allocated = UndoFileSeq().Allocate(pos, nAddSize, out_of_space, &wanted);
    if (out_of_space) {
        const bilingual_str message = DiskSpaceTooLow(gArgs.GetBlocksDirPath(), wanted);
        return AbortNode(state, message.original, message);
    }
    if (bytes_allocated != 0 && fPruneMode) fCheckForPruning = true;
    return true;
}

FlatFilePos SaveBlockToDisk(const CBlock& block, int nHeight, CChain& active_chain, const CChainParams& chainparams, const FlatFilePos* dbp)
{
    const unsigned int nBlockSize = SerializedSize(block, CLIENT_VERSION);
    const unsigned int nAddSize = nBlockSize + 8; // message start and length
    if (dbp != nullptr) {
        FlatFilePos pos = *dbp;
        if (!FindBlockPos(pos, nAddSize, nHeight, active_chain, block.GetBlockTime(), true)) {
            error("%s: FindBlockPos failed", __func__);
            return FlatFilePos();
        }
        return pos; // already in its file
    }

    // The lock spans the write, so no other record can take the reserved place before
    // the block is counted.
    LOCK(cs_LastBlockFile);
    FlatFilePos pos;
    if (!ReserveBlockPos(pos, nAddSize, active_chain)) {
        error("%s: FindBlockPos failed", __func__);
        return FlatFilePos();
    }
    const FlatFilePos record_pos = pos;
    if (!WriteBlockToDisk(block, pos, chainparams.MessageStart())) {
        AbortNode("Failed to write block");
        return FlatFilePos();
    }
    CountBlock(record_pos, nAddSize, nHeight, block.GetBlockTime(), false);
    return pos;
}

bool WriteBlockToDisk(const CBlock& block, FlatFilePos& pos, const CChainParams::MessageStartChars& messageStart)
{
    CAutoFile fileout(OpenBlockFile(pos), SER_STORAGE, CLIENT_VERSION);
    if (fileout.IsNull()) return error("WriteBlockToDisk: OpenBlockFile failed");
    try {
        const unsigned int nSize = SerializedSize(block, fileout.GetVersion());
        fileout << messageStart << nSize;
        const long fileOutPos = std::ftell(fileout.Handle());
        if (fileOutPos < 0) return error("WriteBlockToDisk: ftell failed");
        pos.nPos = static_cast<unsigned int>(fileOutPos);
        fileout << block;
    } catch (const std::ios_base::failure& e) {
        return error("WriteBlockToDisk: failed to write %s: %s", pos.ToString(), e.what());
    }
    // Buffered bytes reach the file only here: a full disk may show up now.
    if (fileout.fclose() != 0) return error("WriteBlockToDisk: failed to write %s: %s", pos.ToString(), "fclose failed");
    return true;
}

bool UndoWriteToDisk(const CBlockUndo& blockundo, FlatFilePos& pos, const uint256& hashBlock, const CChainParams::MessageStartChars& messageStart)
{
    CAutoFile fileout(OpenUndoFile(pos), SER_STORAGE, CLIENT_VERSION);
    if (fileout.IsNull()) return error("%s: OpenUndoFile failed", __func__);
    try {
        const unsigned int nSize = SerializedSize(blockundo, fileout.GetVersion());
        fileout << messageStart << nSize;
        const long fileOutPos = std::ftell(fileout.Handle());
        if (fileOutPos < 0) return error("%s: ftell failed", __func__);
        pos.nPos = static_cast<unsigned int>(fileOutPos);
        fileout << blockundo;

        CHashWriter hasher(SER_GETHASH, PROTOCOL_VERSION);
        hasher << hashBlock;
        hasher << blockundo;
        fileout << hasher.GetHash();
    } catch (const std::ios_base::failure& e) {
        return error("%s: failed to write %s: %s", __func__, pos.ToString(), e.what());
    }
    if (fileout.fclose() != 0) return error("%s: failed to write %s: %s", __func__, pos.ToString(), "fclose failed");
    return true;
}

bool UndoReadFromDisk(CBlockUndo& blockundo, const CBlockIndex* pindex)
{
    const FlatFilePos pos = WITH_LOCK(cs_main, return pindex->GetUndoPos());
    if (pos.IsNull()) return error("%s: no undo data available", __func__);
    // The checksum covers the parent's hash; only a damaged index gives undo data
    // to a block without one.
    if (pindex->pprev == nullptr) return error("%s: no parent to check the undo data against", __func__);

    CAutoFile filein(OpenUndoFile(pos, true), SER_STORAGE, CLIENT_VERSION);
    if (filein.IsNull()) return error("%s: OpenUndoFile failed", __func__);

    uint256 hashChecksum;
    CHashVerifier<CAutoFile> verifier(&filein);
    try {
        verifier << pindex->pprev->GetBlockHash();
        verifier >> blockundo;
        filein >> hashChecksum;
    } catch (const std::exception& e) {
        return error("%s: Deserialize or I/O error - %s", __func__, e.what());
    }
    if (hashChecksum != verifier.GetHash()) return error("%s: Checksum mismatch", __func__);
    return true;
}

bool WriteUndoDataForBlock(const CBlockUndo& blockundo, BlockValidationState& state, CBlockIndex* pindex, const CChainParams& chainparams)
{
    // Undo data is written once, when the block is first connected.
    if (!pindex->GetUndoPos().IsNull()) return true;

    FlatFilePos _pos;
    if (!FindUndoPos(state, pindex->nFile, _pos, SerializedSize(blockundo, CLIENT_VERSION) + 40)) {
        return error("ConnectBlock(): FindUndoPos failed");
    }
    if (!UndoWriteToDisk(blockundo, _pos, pindex->pprev->GetBlockHash(), chainparams.MessageStart())) {
        return AbortNode(state, "Failed to write undo data");
    }
    // The undo file of a block file already left is finalized once the undo record of
    // its highest block is in: later blocks of the chain go to later files.
    if (_pos.nFile < nLastBlockFile && static_cast<uint32_t>(pindex->nHeight) == vinfoBlockFile[_pos.nFile].nHeightLast) {
        FlushUndoFile(_pos.nFile, true);
    }

    pindex->nUndoPos = _pos.nPos;
    pindex->nStatus |= BLOCK_HAVE_UNDO;
    setDirtyBlockIndex.insert(pindex);
    return true;
}

bool ReadBlockFromDisk(CBlock& block, const FlatFilePos& pos, const Consensus::Params& consensusParams)
{
    block.SetNull();
    CAutoFile filein(OpenBlockFile(pos, true), SER_STORAGE, CLIENT_VERSION);
    if (filein.IsNull()) return error("ReadBlockFromDisk: OpenBlockFile failed for %s", pos.ToString());
    try {
        filein >> block;
    } catch (const std::exception& e) {
        return error("%s: Deserialize or I/O error - %s at %s", __func__, e.what(), pos.ToString());
    }

    // What can be checked without the chain: double SHA-256 work for the genesis block,
    // algorithm-0 blocks and blocks of no known algorithm (valid only below the RandomX
    // height). RandomX needs the parent and is checked by the node overload.
    const uint256 hash = block.GetHash();
    const int algo = block.GetAlgo();
    if (hash == consensusParams.hashGenesisBlock || algo == ALGO_SHA256D) {
        if (!CheckProofOfWork(hash, block.nBits, consensusParams)) {
            return error("ReadBlockFromDisk: Errors in block header at %s", pos.ToString());
        }
    } else if (algo != ALGO_RANDOMX) {
        if (!CheckProofOfWork(hash, block.nBits, consensusParams)) {
            return error("ReadBlockFromDisk: Historical SHA256D proof of work failed at %s", pos.ToString());
        }
    }
    if (consensusParams.fSignet && !GetStorageHooks().CheckSignetBlockSolution(block, consensusParams)) {
        return error("ReadBlockFromDisk: Errors in block solution at %s", pos.ToString());
    }
    return true;
}

bool ReadBlockFromDisk(CBlock& block, const CBlockIndex* pindex, const Consensus::Params& consensusParams)
{
    const FlatFilePos block_pos = WITH_LOCK(cs_main, return pindex->GetBlockPos());
    if (!ReadBlockFromDisk(block, block_pos, consensusParams)) return false;

    const uint256 hash = block.GetHash();
    if (hash != pindex->GetBlockHash()) {
        return error("ReadBlockFromDisk(CBlock&, CBlockIndex*): GetHash() doesn't match index for %s at %s", pindex->ToString(), block_pos.ToString());
    }

    const int algo = block.GetAlgo();
    const bool genesis = hash == consensusParams.hashGenesisBlock;
    if (pindex->nHeight < consensusParams.nRandomXHeight) {
        // Before RandomX every block but the genesis block meets its target under
        // double SHA-256, whatever algorithm its version names.
        if (!genesis && algo == ALGO_RANDOMX && !CheckProofOfWork(hash, block.nBits, consensusParams)) {
            return error("ReadBlockFromDisk: Historical SHA256D proof of work failed");
        }
        return true;
    }
    if (algo != ALGO_SHA256D && algo != ALGO_RANDOMX) {
        return error("ReadBlockFromDisk: Unknown post-activation proof-of-work algorithm");
    }
    if (genesis || algo == ALGO_SHA256D) return true; // checked by the position overload

    if (pindex->pprev == nullptr) {
        return error("ReadBlockFromDisk(CBlock&, CBlockIndex*): RandomX block has no previous block index for %s at %s", pindex->ToString(), block_pos.ToString());
    }
    BlockValidationState state;
    if (!GetStorageHooks().CheckContextualRandomXProofOfWork(block, state, consensusParams, pindex->pprev)) {
        return error("ReadBlockFromDisk(CBlock&, CBlockIndex*): RandomX proof of work failed for %s at %s: %s", pindex->ToString(), block_pos.ToString(), state.ToString());
    }
    return true;
}

bool ReadRawBlockFromDisk(std::vector<uint8_t>& block, const FlatFilePos& pos, const CChainParams::MessageStartChars& message_start)
{
    FlatFilePos hpos = pos;
    hpos.nPos -= 8; // the record header
    CAutoFile filein(OpenBlockFile(hpos, true), SER_STORAGE, CLIENT_VERSION);
    if (filein.IsNull()) return error("%s: OpenBlockFile failed for %s", __func__, pos.ToString());

    try {
        CChainParams::MessageStartChars blk_start;
        unsigned int blk_size;
        filein >> blk_start >> blk_size;
        if (blk_start != message_start) {
            return error("%s: Block magic mismatch for %s: %s versus expected %s", __func__, pos.ToString(), HexStr(blk_start), HexStr(message_start));
        }
        if (blk_size > MAX_SIZE) {
            return error("%s: Block data is larger than maximum deserialization size for %s: %u versus %u", __func__, pos.ToString(), blk_size, MAX_SIZE);
        }
        block.resize(blk_size);
        filein.read(reinterpret_cast<char*>(block.data()), blk_size);
    } catch (const std::exception& e) {
        return error("%s: Read from block file failed: %s for %s", __func__, e.what(), pos.ToString());
    }
    return true;
}

bool ReadRawBlockFromDisk(std::vector<uint8_t>& block, const CBlockIndex* pindex, const CChainParams::MessageStartChars& message_start)
{
    FlatFilePos block_pos;
    {
        LOCK(cs_main);
        block_pos = pindex->GetBlockPos();
    }
    return ReadRawBlockFromDisk(block, block_pos, message_start);
}

void FlushUndoFile(int block_file, bool finalize)
{
    const FlatFilePos undo_pos_old(block_file, vinfoBlockFile[block_file].nUndoSize);
    if (!UndoFileSeq().Flush(undo_pos_old, finalize)) {
        AbortNode("Flushing undo file to disk failed. This is likely the result of an I/O error.");
    }
}

void FlushBlockFile(bool fFinalize, bool finalize_undo)
{
    LOCK(cs_LastBlockFile);
    const FlatFilePos block_pos_old(nLastBlockFile, vinfoBlockFile[nLastBlockFile].nSize);
    if (!BlockFileSeq().Flush(block_pos_old, fFinalize)) {
        AbortNode("Flushing block file to disk failed. This is likely the result of an I/O error.");
    }
    // A block file finalized without its undo file leaves that one to
    // WriteUndoDataForBlock, which finalizes it after the undo record of its highest
    // block.
    if (!fFinalize || finalize_undo) FlushUndoFile(nLastBlockFile, finalize_undo);
}

uint64_t CalculateCurrentUsage()
{
    LOCK(cs_LastBlockFile);
    uint64_t retval = 0;
    for (const CBlockFileInfo& file : vinfoBlockFile) retval += uint64_t{file.nSize} + file.nUndoSize;
    return retval;
}

CBlockFileInfo* GetBlockFileInfo(size_t n)
{
    LOCK(cs_LastBlockFile);
    return &vinfoBlockFile.at(n);
}

bool IsBlockPruned(const CBlockIndex* pblockindex)
{
    return fHavePruned && !(pblockindex->nStatus & BLOCK_HAVE_DATA) && pblockindex->nTx > 0;
}

void UnlinkPrunedFiles(const std::set<int>& setFilesToPrune)
{
    for (const int file : setFilesToPrune) {
        const FlatFilePos pos(file, 0);
        fs::remove(BlockFileSeq().FileName(pos));
        fs::remove(UndoFileSeq().FileName(pos));
        LogPrintf("Prune: %s deleted blk/rev (%05u)\n", __func__, file);
    }
}

void CleanupBlockRevFiles()
{
    LogPrintf("Removing unusable blk?????.dat and rev?????.dat files for -reindex with -prune\n");
    // Block files by their number text, in ascending order; every undo file goes.
    std::map<std::string, fs::path> mapBlockFiles;
    for (const fs::directory_entry& entry : fs::directory_iterator(gArgs.GetBlocksDirPath())) {
        const std::string name = entry.path().filename().string();
        if (!fs::is_regular_file(entry.status()) || name.size() != 12 || name.substr(8, 4) != ".dat") continue;
        if (name.starts_with("blk")) {
            mapBlockFiles[name.substr(3, 5)] = entry.path();
        } else if (name.starts_with("rev")) {
            fs::remove(entry.path());
        }
    }
    // Only the unbroken run of block files from number 0 can be reindexed.
    int nContigCounter = 0;
    for (const auto& [number, path] : mapBlockFiles) {
        int value = 0;
        for (const char c : number) {
            if (c < '0' || c > '9') break;
            value = value * 10 + (c - '0');
        }
        if (value == nContigCounter) {
            nContigCounter++;
            continue;
        }
        fs::remove(path);
    }
}

namespace {

/** fImporting for the life of the object (set already when the thread's
 *  launcher set it before starting the thread). */
class ImportingNow
{
public:
    ImportingNow() { fImporting = true; }
    ~ImportingNow()
    {
        [[maybe_unused]] const bool was_importing = fImporting.exchange(false);
        assert(was_importing);
    }
    ImportingNow(const ImportingNow&) = delete;
    ImportingNow& operator=(const ImportingNow&) = delete;
};

} // namespace

void ThreadImport(ImportChainstateManager& chainman, std::vector<fs::path> vImportFiles, const ArgsManager& args)
{
    ScheduleBatchPriority();
    {
        const ImportingNow importing;

        if (fReindex) {
            for (int nFile = 0;; ++nFile) {
                FlatFilePos pos(nFile, 0);
                const fs::path path = GetBlockPosFilename(pos);
                boost::system::error_code ec;
                const fs::file_status status = fs::status(path, ec);
                if (status.type() == fs::file_not_found) break; // no block files left
                if (ec) {
                    // Not knowing whether the file is there must not end the reindex as
                    // if it were complete.
                    AbortNode(strprintf("Reindex cannot check for block file %s: %s", path.string(), ec.message()));
                    return;
                }
                FILE* file = OpenBlockFile(pos, true);
                if (!file) break; // the open has logged why
                LogPrintf("Reindexing block file blk%05u.dat...\n", static_cast<unsigned int>(nFile));
                chainman.ActiveChainstate().LoadExternalBlockFile(file, &pos);
                if (ShutdownRequested()) {
                    LogPrintf("Shutdown requested. Exit %s\n", __func__);
                    return;
                }
            }
            pblocktree->WriteReindexing(false);
            fReindex = false;
            LogPrintf("Reindexing finished\n");
            // The genesis block may be missing when no block files were found.
            chainman.ActiveChainstate().LoadGenesisBlock();
        }

        for (const fs::path& path : vImportFiles) {
            FILE* file = fsbridge::fopen(path, "rb");
            if (!file) {
                LogPrintf("Warning: Could not open blocks file %s\n", path.string());
                continue;
            }
            LogPrintf("Importing blocks file %s...\n", path.string());
            chainman.ActiveChainstate().LoadExternalBlockFile(file);
            if (ShutdownRequested()) {
                LogPrintf("Shutdown requested. Exit %s\n", __func__);
                return;
            }
        }

        // Blocks known but not yet connected (stored before the last stop, or just
        // imported) may form a better chain.
        for (ImportChainstate* chainstate : chainman.GetAll()) {
            BlockValidationState state;
            if (!chainstate->ActivateBestChain(state, nullptr)) {
                LogPrintf("Failed to connect best block (%s)\n", state.ToString());
                StartShutdown();
                return;
            }
        }

        if (args.GetBoolArg("-stopafterblockimport", DEFAULT_STOPAFTERBLOCKIMPORT)) {
            LogPrintf("Stopping after block import\n");
            StartShutdown();
            return;
        }
    }
    chainman.ActiveChainstate().LoadMempool(args);
}

} // namespace node
