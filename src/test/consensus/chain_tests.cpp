/*
 * Checks block index nodes and the chain made from them: ancestor lookups, median times, locators,
 * fork points, status bits, per-algorithm links and the disk record. Many tests grow a tree with
 * test::BlockTree, hand a tip to CChain::SetTip and compare the lookups with a plain walk over
 * pprev, a linear scan or heights worked out by hand. Each test builds its own objects, so no
 * state passes between them. Random inputs come from generators with fixed seeds, and the disk
 * record's header is also hashed by Python as an independent answer.
 */
#include <chain.h>
#include <streams.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <version.h>

#include <test/lib/block_tree.h>
#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

/** The ancestor at height by parent pointers alone. */
const CBlockIndex* NaiveAncestor(const CBlockIndex* pindex, int height)
{
    // Heights outside 0 to pindex->nHeight give null, as GetAncestor is expected to do. The walk
    // below takes one step per height, which is slow but does not depend on the skip pointers it
    // helps to check.
    if (height < 0 || height > pindex->nHeight) return nullptr;
    while (pindex->nHeight > height) pindex = pindex->pprev;
    return pindex;
}

/** A random tree: every new node hangs under a random earlier one, mostly a recent one. */
std::vector<CBlockIndex*> RandomTree(test::BlockTree& tree, int count, std::mt19937& rng)
{
    std::vector<CBlockIndex*> nodes{tree.Add(nullptr, 1000)};
    while (static_cast<int>(nodes.size()) < count) {
        // back counts from the newest node and is capped by the nodes that exist: with one node it
        // can only be 0, later at most 20. The parent is thus one of the last 21 nodes, which
        // gives forks and still lets branches grow long.
        const size_t back = std::uniform_int_distribution<size_t>(0, std::min<size_t>(nodes.size() - 1, 20))(rng);
        CBlockIndex* parent = nodes[nodes.size() - 1 - back];
        nodes.push_back(tree.Add(parent, parent->nTime + 1));
    }
    return nodes;
}

/** The heights of a locator's hashes, looked up on the branch ending at tip (-1: not on it). */
std::vector<int> LocatorHeights(const CBlockLocator& locator, const CBlockIndex* tip)
{
    // Only the branch ending at tip is entered, so a hash from another branch yields -1, which
    // cannot be mistaken for a real height.
    std::map<uint256, int> heights;
    for (; tip; tip = tip->pprev) heights.emplace(tip->GetBlockHash(), tip->nHeight);
    std::vector<int> result;
    for (const uint256& hash : locator.vHave) {
        const auto it = heights.find(hash);
        result.push_back(it == heights.end() ? -1 : it->second);
    }
    return result;
}

// Lists the nodes from tip down to genesis, so back() is the genesis block and index and height
// run in opposite directions.
std::vector<CBlockIndex*> Branch(CBlockIndex* tip)
{
    std::vector<CBlockIndex*> nodes;
    for (; tip; tip = tip->pprev) nodes.push_back(tip);
    return nodes;
}

} // namespace

TEST(BlockIndexSkipList, SkipPointersAndAncestorsOnALongChain)
{
    test::BlockTree tree;
    CBlockIndex* tip = tree.Extend(nullptr, 30000);
    const std::vector<CBlockIndex*> chain = [&] {
        auto nodes = Branch(tip);
        std::reverse(nodes.begin(), nodes.end());
        return nodes;
    }();

    EXPECT_EQ(chain[0]->pskip, nullptr);
    // Height 1 can only skip to its parent. From 2 on a skip must reach at least two heights down,
    // as the loop below requires; a shorter one would gain nothing over pprev.
    EXPECT_EQ(chain[1]->pskip, chain[0]);
    // Skip heights from the rule's definition: 2..8 skip to 0, 1, 0, 1, 4, 1, 0.
    const int expected_skip[] = {0, 1, 0, 1, 4, 1, 0};
    // For the even heights tested, the skip clears the lowest set bit: 6 (110) goes to 4 (100),
    // and 1000 goes to 992 by losing the bit worth 8. The odd heights 3, 5 and 7 all go to 1.
    for (int h = 2; h <= 8; ++h) EXPECT_EQ(chain[h]->pskip->nHeight, expected_skip[h - 2]) << "height " << h;
    EXPECT_EQ(chain[1000]->pskip->nHeight, 992);
    for (int h = 2; h < static_cast<int>(chain.size()); ++h) {
        ASSERT_NE(chain[h]->pskip, nullptr);
        ASSERT_LE(chain[h]->pskip->nHeight, h - 2) << "height " << h;
        ASSERT_EQ(chain[h]->pskip, NaiveAncestor(chain[h], chain[h]->pskip->nHeight));
    }

    EXPECT_EQ(tip->GetAncestor(-1), nullptr);
    EXPECT_EQ(tip->GetAncestor(tip->nHeight + 1), nullptr);
    EXPECT_EQ(tip->GetAncestor(tip->nHeight), tip);
    EXPECT_EQ(tip->GetAncestor(0), chain[0]);
    EXPECT_EQ(chain[0]->GetAncestor(0), chain[0]);

    std::mt19937 rng(104);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(chain.size()) - 1);
    for (int i = 0; i < 20000; ++i) {
        const CBlockIndex* from = chain[pick(rng)];
        const int height = std::uniform_int_distribution<int>(0, from->nHeight)(rng);
        ASSERT_EQ(from->GetAncestor(height), chain[height]);
    }
}

TEST(BlockIndexSkipList, AncestorsAndCommonAncestorsInABranchingTree)
{
    std::mt19937 rng(3104);
    test::BlockTree tree;
    const std::vector<CBlockIndex*> nodes = RandomTree(tree, 5000, rng);
    std::uniform_int_distribution<size_t> pick(0, nodes.size() - 1);
    for (int i = 0; i < 5000; ++i) {
        const CBlockIndex* a = nodes[pick(rng)];
        const CBlockIndex* b = nodes[pick(rng)];
        // The range reaches one past both ends, so heights that must give null are tried too.
        const int height = std::uniform_int_distribution<int>(-1, a->nHeight + 1)(rng);
        ASSERT_EQ(a->GetAncestor(height), NaiveAncestor(a, height));

        // Oracle: the highest node among a's ancestors that b also has.
        std::set<const CBlockIndex*> of_a;
        for (const CBlockIndex* p = a; p; p = p->pprev) of_a.insert(p);
        // Walks from b towards genesis, one height at a time, so the first node also found in of_a
        // is the highest shared one; if b is an ancestor of a, that is b itself. The loop ends
        // because RandomTree has a single root.
        const CBlockIndex* common = b;
        while (!of_a.count(common)) common = common->pprev;
        ASSERT_EQ(LastCommonAncestor(a, b), common);
        ASSERT_EQ(LastCommonAncestor(b, a), common);
    }
}

// The median covers the node and up to ten blocks before it. The sorted times are read at index n
// / 2, the upper of the two middle values when n is even. At height 11 the window loses height 0
// with its time 100, and the median moves from 95 to 90.
TEST(BlockIndexTimes, MedianTimePast)
{
    test::BlockTree tree;
    // Times out of order, as miners may set them.
    const uint32_t times[] = {100, 90, 300, 50, 400, 80, 70, 500, 60, 200, 95, 20, 1000};
    std::vector<CBlockIndex*> chain;
    for (uint32_t t : times) chain.push_back(tree.Add(chain.empty() ? nullptr : chain.back(), t));

    const struct {
        int height;
        int64_t mtp;
    } cases[] = {
        {0, 100},  // its own time
        {1, 100},  // sorted {90, 100}: index 1
        {2, 100},  // {90, 100, 300}
        {3, 100},  // {50, 90, 100, 300}: index 2
        {6, 90},   // {50 70 80 90 100 300 400}
        {9, 100},  // ten values: index 5
        {10, 95},  // all eleven: {50 60 70 80 90 95 100 200 300 400 500}
        {11, 90},  // heights 1-11: {20 50 60 70 80 90 95 200 300 400 500}
        {12, 95},  // heights 2-12: {20 50 60 70 80 95 200 300 400 500 1000}
    };
    for (const auto& c : cases) EXPECT_EQ(chain[c.height]->GetMedianTimePast(), c.mtp) << "height " << c.height;
    // The maximum runs over the whole branch up to the node: 500 comes from height 7, although the
    // block's own time is 20. The 1000 at height 12 comes later and must not count.
    EXPECT_EQ(chain[11]->GetBlockTimeMax(), 500);
    EXPECT_EQ(chain[11]->GetBlockTime(), 20);
}

TEST(ChainTest, SetTipContainsNextAndIndexing)
{
    test::BlockTree tree;
    CChain chain;
    EXPECT_EQ(chain.Genesis(), nullptr);
    EXPECT_EQ(chain.Tip(), nullptr);
    EXPECT_EQ(chain.Height(), -1);

    CBlockIndex* fork = tree.Extend(nullptr, 50);     // heights 0-49
    CBlockIndex* tip_a = tree.Extend(fork, 30);       // 50-79
    CBlockIndex* tip_b = tree.Extend(fork, 10);       // 50-59, another branch
    const std::vector<CBlockIndex*> branch_a = Branch(tip_a), branch_b = Branch(tip_b);

    chain.SetTip(tip_a);
    EXPECT_EQ(chain.Height(), 79);
    EXPECT_EQ(chain.Tip(), tip_a);
    EXPECT_EQ(chain.Genesis(), branch_a.back());
    for (const CBlockIndex* node : branch_a) {
        ASSERT_EQ(chain[node->nHeight], node);
        ASSERT_TRUE(chain.Contains(node));
    }
    EXPECT_EQ(chain[-1], nullptr);
    EXPECT_EQ(chain[80], nullptr);
    EXPECT_EQ(chain.Next(fork), tip_a->GetAncestor(50));
    EXPECT_EQ(chain.Next(tip_a), nullptr);
    // tip_b is at height 59, where the chain holds a block of the other branch, so a check of the
    // height alone would be wrong. Likewise Next gives null for a node off the chain, even though
    // the chain has a block at height 56.
    EXPECT_FALSE(chain.Contains(tip_b));
    EXPECT_EQ(chain.Next(tip_b->GetAncestor(55)), nullptr);

    // Switching to the shorter branch drops the old entries above the fork.
    chain.SetTip(tip_b);
    // Entries 60 to 79 must go, or the height would still be 79. Heights 50 to 59 are replaced,
    // and 0 to 49, shared by both branches, stay.
    EXPECT_EQ(chain.Height(), 59);
    for (const CBlockIndex* node : branch_b) ASSERT_EQ(chain[node->nHeight], node);
    for (const CBlockIndex* node : branch_a) ASSERT_EQ(chain.Contains(node), node->nHeight <= 49);
    EXPECT_EQ(chain.Next(fork), tip_b->GetAncestor(50));

    // And back to a longer one.
    chain.SetTip(tip_a);
    for (const CBlockIndex* node : branch_a) ASSERT_EQ(chain[node->nHeight], node);

    chain.SetTip(nullptr);
    EXPECT_EQ(chain.Height(), -1);
    EXPECT_EQ(chain.Tip(), nullptr);
}

TEST(ChainTest, LocatorSteps)
{
    test::BlockTree tree;
    CChain chain;
    EXPECT_TRUE(chain.GetLocator().vHave.empty());

    CBlockIndex* tip5 = tree.Extend(nullptr, 5);
    chain.SetTip(tip5);
    EXPECT_EQ(LocatorHeights(chain.GetLocator(), tip5), (std::vector<int>{4, 3, 2, 1, 0}));

    CBlockIndex* tip = tree.Extend(tip5, 96); // height 100
    chain.SetTip(tip);
    // After twelve heights in a row, 100 to 89, gaps of 2, 4, 8, 16 and 32 give 87, 83, 75, 59 and
    // 27. The next gap, 64, would go below 0, so genesis closes the list.
    const std::vector<int> expected_100{100, 99, 98, 97, 96, 95, 94, 93, 92, 91, 90, 89, 87, 83, 75, 59, 27, 0};
    EXPECT_EQ(LocatorHeights(chain.GetLocator(), tip), expected_100);
    EXPECT_EQ(chain.GetLocator(tip).vHave, chain.GetLocator().vHave);

    // Off the chain the locator follows the node's own branch.
    CBlockIndex* side = tree.Extend(tip->GetAncestor(60), 40); // also height 100
    // side has its own blocks from 61 to 100. Its locator has the same heights as the tip's, but
    // the entries down to 75 are side blocks, and entry 15, at height 59, is the first shared one.
    ASSERT_FALSE(chain.Contains(side));
    const CBlockLocator off = chain.GetLocator(side);
    EXPECT_EQ(LocatorHeights(off, side), expected_100);
    EXPECT_EQ(off.vHave.front(), side->GetBlockHash());
    EXPECT_EQ(off.vHave[15], tip->GetAncestor(59)->GetBlockHash()); // below the fork: shared blocks

    // On a long chain: twelve consecutive blocks, then gaps of 2, 4, 8, ... while above genesis, then genesis.
    CBlockIndex* far = tree.Extend(tip, 100000);
    chain.SetTip(far);
    std::vector<int> expected;
    for (int h = far->nHeight; h > far->nHeight - 12; --h) expected.push_back(h);
    // gap doubles before it is subtracted. With the tip at 100100 the heights are 100087, 100083
    // and so on down to 34555, after the fifteenth gap. The test h > 0 leaves height 0 to the push
    // below, so genesis appears once and the list has 28 entries.
    for (int gap = 2, h = far->nHeight - 11 - gap; h > 0; gap *= 2, h -= gap) expected.push_back(h);
    expected.push_back(0);
    EXPECT_EQ(LocatorHeights(chain.GetLocator(), far), expected);
}

TEST(ChainTest, FindFork)
{
    test::BlockTree tree;
    CBlockIndex* fork = tree.Extend(nullptr, 20);
    CBlockIndex* tip = tree.Extend(fork, 10);
    CBlockIndex* side = tree.Extend(fork, 15);
    CChain chain;
    // fork is at height 19, tip at 29 and side at 34. The chain ends at 25, partway along tip's
    // branch, so tip lies above the chain's end and its answer is the chain's own tip.
    chain.SetTip(tip->GetAncestor(25));

    EXPECT_EQ(chain.FindFork(side), fork);                  // side branch: the fork point
    EXPECT_EQ(chain.FindFork(side->GetAncestor(18)), fork->pprev); // below the fork, on the chain
    EXPECT_EQ(chain.FindFork(tip), chain.Tip());            // higher than the tip, same branch
    EXPECT_EQ(chain.FindFork(tip->GetAncestor(22)), tip->GetAncestor(22));
    EXPECT_EQ(chain.FindFork(nullptr), nullptr);

    CChain empty;
    EXPECT_EQ(empty.FindFork(tip), nullptr);
}

TEST(ChainTest, FindEarliestAtLeast)
{
    std::mt19937 rng(55);
    test::BlockTree tree;
    CBlockIndex* tip = nullptr;
    uint32_t time = 5000;
    for (int i = 0; i < 600; ++i) {
        // Times wander up and down; nTimeMax only rises.
        time = time + std::uniform_int_distribution<int>(-20, 30)(rng);
        tip = tree.Add(tip, time);
    }
    CChain chain;
    chain.SetTip(tip);

    for (int i = 0; i < 3000; ++i) {
        // Times start below the nTimeMax of any block, as the first is at least 4980, and go past
        // the highest one; heights run from below 0 to beyond the last, 599. Queries without an
        // answer, which must give null, can thus be drawn as well.
        const int64_t t = std::uniform_int_distribution<int64_t>(4900, tip->nTimeMax + 5)(rng);
        const int h = std::uniform_int_distribution<int>(-5, 610)(rng);
        const CBlockIndex* expected = nullptr;
        // Once both conditions hold at a height they hold at all greater ones, because nTimeMax
        // never falls along a branch. The first hit of this scan is therefore also what a binary
        // search over nTimeMax finds; nTime itself goes up and down and has no such order.
        for (int k = 0; k <= chain.Height(); ++k) {
            if (chain[k]->GetBlockTimeMax() >= t && chain[k]->nHeight >= h) {
                expected = chain[k];
                break;
            }
        }
        ASSERT_EQ(chain.FindEarliestAtLeast(t, h), expected) << "time " << t << " height " << h;
    }
    EXPECT_EQ(chain.FindEarliestAtLeast(tip->nTimeMax + 1, 0), nullptr);
    EXPECT_EQ(chain.FindEarliestAtLeast(0, 0), chain.Genesis());
    EXPECT_EQ(CChain().FindEarliestAtLeast(0, 0), nullptr);
}

TEST(BlockIndexStatus, ValidityLevels)
{
    const struct {
        uint32_t status;
        BlockStatus raise_to;
        bool raised;
        uint32_t status_after;
    } cases[] = {
        {BLOCK_VALID_UNKNOWN, BLOCK_VALID_TREE, true, BLOCK_VALID_TREE},
        {BLOCK_VALID_TREE | BLOCK_HAVE_DATA, BLOCK_VALID_TRANSACTIONS, true, BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_DATA},
        {BLOCK_VALID_SCRIPTS | BLOCK_HAVE_MASK, BLOCK_VALID_TREE, false, BLOCK_VALID_SCRIPTS | BLOCK_HAVE_MASK},
        {BLOCK_VALID_TRANSACTIONS, BLOCK_VALID_TRANSACTIONS, false, BLOCK_VALID_TRANSACTIONS},
        {BLOCK_VALID_TREE | BLOCK_FAILED_CHILD, BLOCK_VALID_SCRIPTS, false, BLOCK_VALID_TREE | BLOCK_FAILED_CHILD},
        {BLOCK_VALID_UNKNOWN | BLOCK_FAILED_VALID, BLOCK_VALID_TREE, false, BLOCK_FAILED_VALID},
        {BLOCK_VALID_TRANSACTIONS | BLOCK_OPT_WITNESS | BLOCK_HAVE_DATA, BLOCK_VALID_SCRIPTS, true,
         BLOCK_VALID_SCRIPTS | BLOCK_OPT_WITNESS | BLOCK_HAVE_DATA},
    };
    // Raising replaces only the level and reports whether it did: the data and witness flags stay,
    // and a level already reached is left alone. A failed bit stops the rise, so TREE with
    // FAILED_CHILD stays at TREE.
    for (const auto& c : cases) {
        CBlockIndex node;
        node.nStatus = c.status;
        EXPECT_EQ(node.RaiseValidity(c.raise_to), c.raised) << "status " << c.status;
        EXPECT_EQ(node.nStatus, c.status_after) << "status " << c.status;
    }

    CBlockIndex node;
    EXPECT_FALSE(node.IsValid());
    EXPECT_TRUE(node.IsValid(BLOCK_VALID_UNKNOWN));
    node.nStatus = BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_DATA;
    EXPECT_TRUE(node.IsValid());
    EXPECT_TRUE(node.IsValid(BLOCK_VALID_TREE));
    // Levels are ordered, and a node passes for its own level and lower ones: TRANSACTIONS
    // satisfies TREE but not CHAIN, while SCRIPTS satisfies CHAIN. A failed bit overrides this, so
    // in the end even UNKNOWN is refused.
    EXPECT_FALSE(node.IsValid(BLOCK_VALID_CHAIN));
    node.nStatus = BLOCK_VALID_SCRIPTS;
    EXPECT_TRUE(node.IsValid(BLOCK_VALID_CHAIN));
    EXPECT_TRUE(node.IsValid(BLOCK_VALID_SCRIPTS));
    node.nStatus |= BLOCK_FAILED_CHILD;
    EXPECT_FALSE(node.IsValid(BLOCK_VALID_UNKNOWN));
}

TEST(BlockIndexStatus, FilePositionsFollowTheHaveBits)
{
    CBlockIndex node;
    // Both positions share nFile, so each getter has to test its own status bit: with only
    // HAVE_DATA the undo position stays null although nFile and nUndoPos are set.
    node.nFile = 7;
    node.nDataPos = 1000;
    node.nUndoPos = 2000;
    EXPECT_TRUE(node.GetBlockPos().IsNull());
    EXPECT_TRUE(node.GetUndoPos().IsNull());
    node.nStatus = BLOCK_HAVE_DATA;
    EXPECT_EQ(node.GetBlockPos(), FlatFilePos(7, 1000));
    EXPECT_TRUE(node.GetUndoPos().IsNull());
    node.nStatus = BLOCK_HAVE_UNDO;
    EXPECT_TRUE(node.GetBlockPos().IsNull());
    EXPECT_EQ(node.GetUndoPos(), FlatFilePos(7, 2000));
}

TEST(BlockIndexAlgoLinks, MixedAlgorithmsAcrossTheRandomXHeight)
{
    constexpr int RANDOMX_HEIGHT = 12;
    // Versions by height: below the RandomX height every block counts as algorithm 0.
    const int32_t versions[] = {
        0x200, 0x400, 0x000, 0x200, 0x400, 0x600, 0x20000400, 0x200, 0x100, 0x400, 0x200, 0x400, // 0-11
        0x400, 0x400, 0x000, 0x20000200, 0x600, 0x400, 0x200, 0x200, 0x100, 0x20000400,           // 12-21
    };
    test::BlockTree tree(RANDOMX_HEIGHT);
    std::vector<CBlockIndex*> chain;
    // Each link names the nearest block, the node included, that counts for that algorithm. From
    // height 12 the version picks the algorithm: its link points to the node itself and the other
    // comes from the parent. At 17, version 0x400, the links are therefore 15 and 17.
    for (int32_t v : versions) chain.push_back(tree.Add(chain.empty() ? nullptr : chain.back(), 1000, v));

    // Expected links by height, worked out by hand from the counting rule.
    const struct {
        int height;
        int last0, last1; // -1: none
    } cases[] = {
        {0, 0, -1}, {1, 1, -1}, {5, 5, -1}, {11, 11, -1}, // RandomX versions below the height count as 0
        {12, 11, 12}, {13, 11, 13},
        {14, 11, 13},                                       // selects nothing: only inherits
        {15, 15, 13}, {16, 15, 13}, {17, 15, 17}, {18, 18, 17}, {19, 19, 17},
        {20, 19, 17}, {21, 19, 21},
    };
    for (const auto& c : cases) {
        const CBlockIndex* node = chain[c.height];
        EXPECT_EQ(node->lastAlgo[0], c.last0 < 0 ? nullptr : chain[c.last0]) << "height " << c.height;
        EXPECT_EQ(node->lastAlgo[1], c.last1 < 0 ? nullptr : chain[c.last1]) << "height " << c.height;
    }
    // GetAlgo reads the version alone: height 4 gives RandomX here, although the links count its
    // block as algorithm 0.
    EXPECT_EQ(chain[4]->GetAlgo(), 1);
    EXPECT_EQ(chain[5]->GetAlgo(), -1);
    EXPECT_EQ(chain[6]->GetAlgo(), 1);
    EXPECT_EQ(chain[14]->GetAlgo(), -1);
    EXPECT_EQ(chain[15]->GetAlgo(), 0);

    // A branch keeps its own links: a RandomX block on the side leaves the main line alone.
    CBlockIndex* side = tree.Add(chain[19], 2000, 0x400);
    EXPECT_EQ(side->lastAlgo[1], side);
    EXPECT_EQ(side->lastAlgo[0], chain[19]);
    EXPECT_EQ(chain[21]->lastAlgo[1], chain[21]);
}

TEST(BlockIndexHeader, HeaderHashAndDebugText)
{
    test::BlockTree tree;
    CBlockIndex* genesis = tree.Add(nullptr, 1231006505, 1);
    CBlockIndex* child = tree.Add(genesis, 1231006600, 0x20000200);

    EXPECT_TRUE(genesis->GetBlockHeader().hashPrevBlock.IsNull());
    const CBlockHeader header = child->GetBlockHeader();
    EXPECT_EQ(header.hashPrevBlock, genesis->GetBlockHash());
    EXPECT_EQ(header.GetHash(), child->GetBlockHash());
    // A header names its parent only by hash and carries no height, so a node built from one has a
    // null pprev and height 0 until it is linked.
    const CBlockIndex copy(header);
    EXPECT_EQ(copy.nVersion, 0x20000200);
    EXPECT_EQ(copy.nTime, 1231006600u);
    EXPECT_EQ(copy.nNonce, child->nNonce);
    EXPECT_EQ(copy.pprev, nullptr);
    EXPECT_EQ(copy.nHeight, 0);

    EXPECT_EQ(child->ToString(), strprintf("CBlockIndex(pprev=%p, nHeight=1, merkle=%s, hashBlock=%s)",
                                           static_cast<const void*>(genesis), uint256().ToString(),
                                           child->GetBlockHash().GetHex()));
}

TEST(DiskBlockIndex, RecordLayoutAndRoundTrip)
{
    test::BlockTree tree;
    CBlockIndex* genesis = tree.Add(nullptr, 1000);
    CBlockIndex* node = tree.Add(genesis, 0x5f5e1000, 0x20000400);
    node->nHeight = 300;
    node->nTx = 2000;
    node->nFile = 130;
    node->nDataPos = 128;
    node->nUndoPos = 16512;
    node->hashMerkleRoot = uint256(std::vector<unsigned char>(32, 0xab));
    const uint256 hash = node->GetBlockHeader().GetHash(); // after the change of merkle root

    // VarInts: 301 = 81 2d, 300 = 81 2c, 2000 = 8e 50, 130 = 80 02, 128 = 80 00, 16512 = 80 80 00, 157 = 80 1d.
    const struct {
        // A VarInt holds seven bits per byte, high part first, with one added at each
        // continuation: 81 2c is (1 + 1) * 128 + 44 = 300, and 80 80 00 is ((0 + 1) * 128 + 1) *
        // 128 = 16512. The record starts with the client version, height, status and nTx.
        uint32_t status;
        std::string fields_hex;
    } cases[] = {
        {0, "812d" "812c" "00" "8e50"},
        {BLOCK_HAVE_DATA | BLOCK_VALID_TRANSACTIONS, "812d" "812c" "0b" "8e50" "8002" "8000"},
        {BLOCK_HAVE_UNDO, "812d" "812c" "10" "8e50" "8002" "808000"},
        {BLOCK_HAVE_MASK | BLOCK_VALID_SCRIPTS | BLOCK_OPT_WITNESS, "812d" "812c" "801d" "8e50" "8002" "8000" "808000"},
    };
    // The file number is written when data or undo is present, and each offset only with its own
    // bit. Status 0 therefore ends after nTx, and HAVE_UNDO alone adds 8002 and 808000. Only
    // nStatus changes between cases, so the header and its hash stay the same.
    for (const auto& c : cases) {
        node->nStatus = c.status;
        CDataStream ss(SER_STORAGE, CLIENT_VERSION);
        ss << CDiskBlockIndex(node);
        const std::string hex = HexStr(MakeUCharSpan(ss));
        ASSERT_GE(hex.size(), 160u);
        EXPECT_EQ(hex.substr(0, hex.size() - 160), c.fields_hex) << "status " << c.status;

        // The last 80 bytes are the header: its double SHA-256 (by Python's hashlib) is the block hash.
        const std::string header80 = hex.substr(hex.size() - 160);
        int rc = -1;
        const std::string py = test::RunCommand(
            test::Python3() + " -c 'import hashlib,sys; b=bytes.fromhex(sys.argv[1]); "
                              "print(hashlib.sha256(hashlib.sha256(b).digest()).digest()[::-1].hex())' " +
                header80,
            &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(py, hash.GetHex() + "\n");
        EXPECT_EQ(header80.substr(0, 8), "00040020");
        EXPECT_EQ(header80.substr(8, 64), HexStr(genesis->GetBlockHash()));

        CDiskBlockIndex read;
        ss >> read;
        // Nothing left over means the reader took the same optional fields as the writer. One too
        // many or too few would also shift the header behind them and change the hash.
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(read.ComputeBlockHash(), hash);
        EXPECT_EQ(read.hashPrev, genesis->GetBlockHash());
        EXPECT_EQ(read.nHeight, 300);
        EXPECT_EQ(read.nStatus, c.status);
        EXPECT_EQ(read.nTx, 2000u);
        // Fields the status leaves out read back as zero.
        EXPECT_EQ(read.nFile, (c.status & BLOCK_HAVE_MASK) ? 130 : 0);
        EXPECT_EQ(read.nDataPos, (c.status & BLOCK_HAVE_DATA) ? 128u : 0u);
        EXPECT_EQ(read.nUndoPos, (c.status & BLOCK_HAVE_UNDO) ? 16512u : 0u);
        EXPECT_EQ(read.nVersion, node->nVersion);
        EXPECT_EQ(read.hashMerkleRoot, node->hashMerkleRoot);
        EXPECT_EQ(read.nTime, node->nTime);
        EXPECT_EQ(read.nBits, node->nBits);
        EXPECT_EQ(read.nNonce, node->nNonce);
    }

    // The genesis record carries a zero parent hash; a hash writer's copy has no version field.
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << CDiskBlockIndex(genesis);
    // Version 301, then zero for height, status and nTx, then the header's version 0x200 in
    // little-endian and 32 zero bytes for the parent.
    const std::string genesis_start = "812d" "00" "00" "00" "00020000" + std::string(64, '0');
    EXPECT_EQ(HexStr(MakeUCharSpan(ss)).substr(0, genesis_start.size()), genesis_start);
    CDataStream hashed(SER_GETHASH, CLIENT_VERSION);
    hashed << CDiskBlockIndex(genesis);
    // The two bytes missing are the VarInt 81 2d, so the hash of a record does not depend on the
    // client version.
    EXPECT_EQ(hashed.size() + 2, ss.size());

    // An older writer's version is read and ignored.
    CDataStream old(SER_STORAGE, 10000);
    // node still has the status of the last case, so the file number and both offsets are in this
    // record too.
    old << CDiskBlockIndex(node);
    CDiskBlockIndex read;
    old >> read;
    EXPECT_EQ(read.ComputeBlockHash(), hash);
}
