#include <primitives/block.h>

#include <hash.h>
#include <util/strprintf.h>
#include <version.h>

int GetVersionAlgo(int32_t nVersion)
{
    switch (nVersion & BLOCK_VERSION_ALGO_MASK) {
    case BLOCK_VERSION_SHA256D: return ALGO_SHA256D;
    case BLOCK_VERSION_RANDOMX: return ALGO_RANDOMX;
    default: return -1;
    }
}

uint256 CBlockHeader::GetHash() const
{
    return SerializeHash(*this, SER_GETHASH, PROTOCOL_VERSION);
}

std::string CBlock::ToString(const Consensus::Params&) const
{
    std::string s = strprintf(
        "CBlock(hash=%s, ver=0x%08x, hashPrevBlock=%s, hashMerkleRoot=%s, nTime=%u, nBits=%08x, nNonce=%u, zln=%u)\n",
        GetHash().ToString(), nVersion, hashPrevBlock.ToString(), hashMerkleRoot.ToString(), nTime, nBits, nNonce,
        vTransactions.size());
    for (const CTransactionRef& tx : vTransactions) s += "  " + tx->ToString() + "\n";
    return s;
}
