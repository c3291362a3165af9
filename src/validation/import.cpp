// Importing blocks from a stream of framed block records: the node's own block
// files during a reindex, or files given with -loadblock.
#include <validation.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/consensus.h>
#include <consensus/validation.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <primitives/block.h>
#include <shutdown.h>
#include <streams.h>
#include <util/time.h>
#include <version.h>

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

/** A record is the message start, a 32-bit size, then the block. */
constexpr unsigned int RECORD_HEADER_SIZE = 8;
/** Anything smaller than a header cannot be a block. */
constexpr unsigned int MIN_RECORD_BLOCK_SIZE = 80;

/** Blocks read before their parent, by parent hash: where each lies on disk. It
 *  outlives a call, so a child in one block file finds its parent in a later one.
 *  Only the import thread touches it. */
std::multimap<uint256, FlatFilePos>& BlocksUnknownParent()
{
    static std::multimap<uint256, FlatFilePos> blocks;
    return blocks;
}

} // namespace

void CChainState::LoadExternalBlockFile(FILE* fileIn, FlatFilePos* dbp)
{
    AssertLockNotHeld(cs_main);
    std::multimap<uint256, FlatFilePos>& unknown_parent = BlocksUnknownParent();
    const Consensus::Params& consensus = m_params.GetConsensus();
    const int64_t nStart = GetTimeMillis();
    int nLoaded = 0;
    try {
        // Twice the largest block, keeping one whole record behind for the rewind.
        CBufferedFile blkdat(fileIn, 2 * MAX_BLOCK_SERIALIZED_SIZE, MAX_BLOCK_SERIALIZED_SIZE + RECORD_HEADER_SIZE,
                             SER_STORAGE, CLIENT_VERSION);
        uint64_t nRewind = blkdat.GetReadPos();
        while (!blkdat.ReachedEnd()) {
            if (ShutdownRequested()) return;

            blkdat.SetReadPos(nRewind);
            nRewind++; // a failed candidate is retried one byte further on
            blkdat.SetReadLimit();
            unsigned int nSize = 0;
            try {
                const CChainParams::MessageStartChars& start = m_params.MessageStart();
                CChainParams::MessageStartChars buf;
                blkdat.SkipToByte(start[0]);
                nRewind = blkdat.GetReadPos() + 1;
                blkdat.read(reinterpret_cast<char*>(buf.data()), buf.size());
                if (buf != start) continue;
                blkdat >> nSize;
                if (nSize < MIN_RECORD_BLOCK_SIZE || nSize > MAX_BLOCK_SERIALIZED_SIZE) continue;
            } catch (const std::exception&) {
                break; // the stream ran out
            }

            try {
                const uint64_t nBlockPos = blkdat.GetReadPos();
                if (dbp) dbp->nPos = nBlockPos;
                // A block must not read past its declared size.
                blkdat.SetReadLimit(nBlockPos + nSize);
                std::shared_ptr<CBlock> pblock = std::make_shared<CBlock>();
                blkdat >> *pblock;
                nRewind = blkdat.GetReadPos();

                const uint256 hash = pblock->GetHash();
                const bool is_genesis = hash == consensus.hashGenesisBlock;
                {
                    LOCK(cs_main);
                    if (!is_genesis && m_blockman.LookupBlockIndex(pblock->hashPrevBlock) == nullptr) {
                        LogPrint(BCLog::REINDEX, "%s: Out of order block %s, parent %s not known\n", __func__,
                                 hash.ToString(), pblock->hashPrevBlock.ToString());
                        if (dbp) unknown_parent.emplace(pblock->hashPrevBlock, *dbp);
                        continue;
                    }
                    const CBlockIndex* pindex = m_blockman.LookupBlockIndex(hash);
                    if (pindex == nullptr || !(pindex->nStatus & BLOCK_HAVE_DATA)) {
                        BlockValidationState state;
                        if (AcceptBlock(pblock, state, nullptr, true, dbp, nullptr)) nLoaded++;
                        if (state.IsError()) break; // a local failure, not a bad block
                    } else if (!is_genesis && pindex->nHeight % 1000 == 0) {
                        LogPrint(BCLog::REINDEX, "Block Import: already had block %s at height %d\n", hash.ToString(),
                                 pindex->nHeight);
                    }
                }

                // The genesis block lets activation start, so progress shows at once.
                if (is_genesis) {
                    BlockValidationState state;
                    if (!ActivateBestChain(state, nullptr)) break;
                }
                NotifyHeaderTip(*this);

                // The waiting children, breadth first: grandchildren after children.
                std::deque<uint256> queue{hash};
                while (!queue.empty()) {
                    const uint256 head = queue.front();
                    queue.pop_front();
                    auto range = unknown_parent.equal_range(head);
                    while (range.first != range.second) {
                        const auto it = range.first++;
                        std::shared_ptr<CBlock> pchild = std::make_shared<CBlock>();
                        if (node::ReadBlockFromDisk(*pchild, it->second, consensus)) {
                            LogPrint(BCLog::REINDEX, "%s: Processing out of order child %s of %s\n", __func__,
                                     pchild->GetHash().ToString(), head.ToString());
                            LOCK(cs_main);
                            BlockValidationState dummy;
                            if (AcceptBlock(pchild, dummy, nullptr, true, &it->second, nullptr)) {
                                nLoaded++;
                                queue.push_back(pchild->GetHash());
                            }
                        }
                        unknown_parent.erase(it);
                        NotifyHeaderTip(*this);
                    }
                }
            } catch (const std::exception& e) {
                LogPrintf("%s: Deserialize or I/O error - %s\n", __func__, e.what());
            }
        }
    } catch (const std::runtime_error& e) {
        node::AbortNode(std::string("System error: ") + e.what());
    }
    LogPrintf("Loaded %i blocks from external file in %dms\n", nLoaded, GetTimeMillis() - nStart);
}
