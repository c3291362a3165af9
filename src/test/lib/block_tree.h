#ifndef ZELNO_TEST_LIB_BLOCK_TREE_H
#define ZELNO_TEST_LIB_BLOCK_TREE_H

#include <chain.h>
#include <consensus/params.h>

#include <algorithm>
#include <cstdint>
#include <deque>

namespace test {

/** A block tree for tests and benchmarks. Owns its nodes and their hashes (in
 *  deques, so nodes never move) and links each new one as the chain-state layer
 *  does: parent, height, skip pointer, per-algorithm links, nTimeMax. Work and
 *  status are left alone. Headers carry no proof of work; every block gets a
 *  distinct nonce and so a distinct hash. */
class BlockTree
{
public:
    /** Blocks from random_x_height on count as the algorithm their version selects. */
    explicit BlockTree(int random_x_height = 0) { m_params.nRandomXHeight = random_x_height; }

    /** A new node under parent (a genesis block when null). */
    CBlockIndex* Add(CBlockIndex* parent, uint32_t time, int32_t version = 0x200, uint32_t bits = 0x207fffff)
    {
        CBlockIndex& node = m_nodes.emplace_back();
        node.nVersion = version;
        node.nTime = time;
        node.nBits = bits;
        node.nNonce = static_cast<uint32_t>(m_nodes.size());
        node.pprev = parent;
        node.nHeight = parent ? parent->nHeight + 1 : 0;
        node.BuildSkip();
        node.BuildAlgoLinks(m_params);
        node.nTimeMax = parent ? std::max(parent->nTimeMax, time) : time;
        node.phashBlock = &m_hashes.emplace_back(node.GetBlockHeader().GetHash());
        return &node;
    }

    /** count blocks on parent, one time unit apart after the parent's time (from
     *  1,000,000 when parent is null); returns the last. */
    CBlockIndex* Extend(CBlockIndex* parent, int count)
    {
        for (int i = 0; i < count; ++i) parent = Add(parent, parent ? parent->nTime + 1 : 1000000);
        return parent;
    }

private:
    Consensus::Params m_params;
    std::deque<CBlockIndex> m_nodes;
    std::deque<uint256> m_hashes;
};

} // namespace test

#endif // ZELNO_TEST_LIB_BLOCK_TREE_H
