/*
 * Links block headers into a tree through parent and skip pointers, and keeps one branch of that
 * tree as an array indexed by height. Ancestor lookups, fork searches and locators all rest on the
 * skip pointers, so a node needs its parent and height set before its links are built, and parents
 * must be linked before children. Validity is a level inside the status word that only rises here,
 * and not at all once a failure bit is set. The disk record carries the parent's hash in place of
 * the pointer, so its hash can be computed before the tree is joined up.
 */
#include <chain.h>

#include <consensus/params.h>
#include <util/strprintf.h>

#include <algorithm>
#include <cassert>

namespace {

/** n with its lowest set bit cleared. */
int InvertLowestOne(int n) { return n & (n - 1); }

/** The height a node at height points its skip pointer to. Any lower height would
 *  work; this choice keeps ancestor searches logarithmic. */
int GetSkipHeight(int height)
{
    // Height 12 (binary 1100) skips to 8, while 13 clears two bits of 12 and adds one, giving 1.
    if (height < 2) return 0;
    // Odd heights clear two low bits of height - 1, even heights one, so that
    // neighbours jump to different distances and searches seldom need small steps.
    return (height & 1) ? InvertLowestOne(InvertLowestOne(height - 1)) + 1 : InvertLowestOne(height);
}

} // namespace

CBlockIndex::CBlockIndex(const CBlockHeader& block)
    : nVersion(block.nVersion), hashMerkleRoot(block.hashMerkleRoot), nTime(block.nTime), nBits(block.nBits),
      nNonce(block.nNonce)
{
}

const uint256& CBlockIndex::GetBlockHash() const
{
    assert(phashBlock != nullptr);
    return *phashBlock;
}

CBlockHeader CBlockIndex::GetBlockHeader() const
{
    return HeaderWithPrev(pprev ? pprev->GetBlockHash() : uint256());
}

CBlockHeader CBlockIndex::HeaderWithPrev(const uint256& hash_prev) const
{
    CBlockHeader block;
    block.nVersion = nVersion;
    block.hashPrevBlock = hash_prev;
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    block.nBits = nBits;
    block.nNonce = nNonce;
    return block;
}

int64_t CBlockIndex::GetMedianTimePast() const
{
    static constexpr int MEDIAN_TIME_SPAN = 11;
    std::array<int64_t, MEDIAN_TIME_SPAN> times;
    int count = 0;
    for (const CBlockIndex* pindex = this; pindex && count < MEDIAN_TIME_SPAN; pindex = pindex->pprev) {
        times[count++] = pindex->GetBlockTime();
    }
    // Near genesis fewer than eleven entries are filled; the rest are uninitialized and must stay
    // out of the sort.
    std::sort(times.begin(), times.begin() + count);
    return times[count / 2];
}

FlatFilePos CBlockIndex::GetBlockPos() const
{
    if (nStatus & BLOCK_HAVE_DATA) return FlatFilePos(nFile, nDataPos);
    return FlatFilePos();
}

FlatFilePos CBlockIndex::GetUndoPos() const
{
    if (nStatus & BLOCK_HAVE_UNDO) return FlatFilePos(nFile, nUndoPos);
    return FlatFilePos();
}

bool CBlockIndex::IsValid(enum BlockStatus nUpTo) const
{
    assert(!(nUpTo & ~BLOCK_VALID_MASK)); // a level, not flags
    if (nStatus & BLOCK_FAILED_MASK) return false;
    return (nStatus & BLOCK_VALID_MASK) >= nUpTo;
}

bool CBlockIndex::RaiseValidity(enum BlockStatus nUpTo)
{
    assert(!(nUpTo & ~BLOCK_VALID_MASK));
    if (nStatus & BLOCK_FAILED_MASK) return false;
    if ((nStatus & BLOCK_VALID_MASK) >= nUpTo) return false;
    nStatus = (nStatus & ~BLOCK_VALID_MASK) | nUpTo;
    return true;
}

const CBlockIndex* CBlockIndex::GetAncestor(int height) const
{
    if (height > nHeight || height < 0) return nullptr;
    const CBlockIndex* walk = this;
    int height_walk = nHeight;
    while (height_walk > height) {
        // Recomputing the height is valid only because BuildSkip uses the same function. From 12
        // to target 1, the skip reaches 8 but the parent's reaches 1, so the walk goes 12, 11, 1.
        const int height_skip = GetSkipHeight(height_walk);
        const int height_skip_prev = GetSkipHeight(height_walk - 1);
        // Take the skip pointer unless the parent's would land closer without overshooting.
        if (walk->pskip != nullptr &&
            (height_skip == height ||
             (height_skip > height && !(height_skip_prev < height_skip - 2 && height_skip_prev >= height)))) {
            walk = walk->pskip;
            height_walk = height_skip;
        } else {
            assert(walk->pprev);
            walk = walk->pprev;
            height_walk--;
        }
    }
    return walk;
}

CBlockIndex* CBlockIndex::GetAncestor(int height)
{
    return const_cast<CBlockIndex*>(static_cast<const CBlockIndex*>(this)->GetAncestor(height));
}

void CBlockIndex::BuildSkip()
{
    // The skip height is below nHeight for every node with a parent, so the search can start at
    // the parent.
    if (pprev) pskip = pprev->GetAncestor(GetSkipHeight(nHeight));
}

void CBlockIndex::BuildAlgoLinks(const Consensus::Params& params)
{
    if (pprev) {
        lastAlgo = pprev->lastAlgo;
    } else {
        lastAlgo = {};
    }
    if (nHeight < params.nRandomXHeight) {
        lastAlgo[ALGO_SHA256D] = this;
    } else if (const int algo = GetAlgo(); algo == ALGO_SHA256D || algo == ALGO_RANDOMX) {
        // A version that selects no algorithm leaves both inherited links alone, and -1 never
        // becomes an index.
        lastAlgo[algo] = this;
    }
}

std::string CBlockIndex::ToString() const
{
    return strprintf("CBlockIndex(pprev=%p, nHeight=%d, merkle=%s, hashBlock=%s)", static_cast<const void*>(pprev),
                     nHeight, hashMerkleRoot.ToString(), GetBlockHash().ToString());
}

CDiskBlockIndex::CDiskBlockIndex(const CBlockIndex* pindex) : CBlockIndex(*pindex)
{
    if (pprev) hashPrev = pprev->GetBlockHash();
}

uint256 CDiskBlockIndex::ComputeBlockHash() const
{
    // Uses the stored hashPrev, since a record read from disk has no pprev to ask.
    return HeaderWithPrev(hashPrev).GetHash();
}

void CChain::SetTip(CBlockIndex* pindex)
{
    if (pindex == nullptr) {
        vChain.clear();
        return;
    }
    // Growing fills the new slots with null, which never equals a node, so the loop below writes
    // them. It stops at the first matching entry because everything beneath it is already shared.
    vChain.resize(pindex->nHeight + 1);
    while (pindex && vChain[pindex->nHeight] != pindex) {
        vChain[pindex->nHeight] = pindex;
        pindex = pindex->pprev;
    }
}

CBlockLocator CChain::GetLocator(const CBlockIndex* pindex) const
{
    std::vector<uint256> have;
    have.reserve(32);
    int step = 1;
    if (!pindex) pindex = Tip();
    while (pindex) {
        have.push_back(pindex->GetBlockHash());
        // Without this stop the loop would repeat genesis forever, as the height is clamped to 0.
        if (pindex->nHeight == 0) break;
        const int height = std::max(pindex->nHeight - step, 0);
        // On this chain the array is a direct lookup; off it, the skip list.
        pindex = Contains(pindex) ? (*this)[height] : pindex->GetAncestor(height);
        // From height 100 the entries are 100 down to 89, then 87, 83, 75, 59, 27 and 0.
        if (have.size() > 10) step *= 2;
    }
    CBlockLocator locator;
    locator.vHave = std::move(have);
    return locator;
}

const CBlockIndex* CChain::FindFork(const CBlockIndex* pindex) const
{
    if (pindex == nullptr) return nullptr;
    // On an empty chain Height() is -1, so GetAncestor gives null and the result is null.
    if (pindex->nHeight > Height()) pindex = pindex->GetAncestor(Height());
    while (pindex && !Contains(pindex)) pindex = pindex->pprev;
    return pindex;
}

CBlockIndex* CChain::FindEarliestAtLeast(int64_t time, int height) const
{
    const auto below = [](const CBlockIndex* pblock, const std::pair<int64_t, int>& key) {
        return pblock->GetBlockTimeMax() < key.first || pblock->nHeight < key.second;
    };
    // The binary search needs keys that never fall with height; nTimeMax guarantees that, whereas
    // nTime may drop between blocks.
    const auto it = std::lower_bound(vChain.begin(), vChain.end(), std::make_pair(time, height), below);
    return it == vChain.end() ? nullptr : *it;
}

const CBlockIndex* LastCommonAncestor(const CBlockIndex* pa, const CBlockIndex* pb)
{
    // Both sides must start at equal height, or the lockstep walk below could pass the meeting
    // point.
    if (pa->nHeight > pb->nHeight) {
        pa = pa->GetAncestor(pb->nHeight);
    } else if (pb->nHeight > pa->nHeight) {
        pb = pb->GetAncestor(pa->nHeight);
    }
    while (pa != pb && pa && pb) {
        pa = pa->pprev;
        pb = pb->pprev;
    }
    assert(pa == pb); // nodes of one tree always meet at genesis
    return pa;
}
