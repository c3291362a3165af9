#include <index/blockfilterindex.h>
#include <index/startup.h>

#include <chain.h>
#include <clientversion.h>
#include <consensus/validation.h>
#include <dbwrapper.h>
#include <hash.h>
#include <node/blockstorage.h>
#include <undo.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <validation.h>

#include <test/lib_node/validation_fixture.h>
#include <test/node/index_setup.h>
#include <test/node/prune_chain.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using test::SpendKind;
using test::Spendable;
using test::Words;

constexpr size_t CACHE = 1 << 20;

fs::path IndexDir()
{
    return gArgs.GetDataDir() / "indexes" / "blockfilter" / "basic";
}

/** Starts the registered basic index (registering it first) and waits for it. */
BlockFilterIndex& StartFilterIndex(CChainState& chainstate, bool wipe = true)
{
    EXPECT_TRUE(InitBlockFilterIndex(BlockFilterType::BASIC, CACHE, false, wipe));
    BlockFilterIndex& index = *GetBlockFilterIndex(BlockFilterType::BASIC);
    EXPECT_TRUE(index.Start(chainstate));
    test::WaitForSynced(index);
    return index;
}

class BlockFilterIndexTest : public test::ValidationTest
{
protected:
    void TearDown() override
    {
        StopIndexes();
        ValidationTest::TearDown();
    }

    /** The filter of pindex as the block and its undo data give it. */
    BlockFilter Computed(const CBlockIndex* pindex)
    {
        CBlock block;
        EXPECT_TRUE(node::ReadBlockFromDisk(block, pindex, ConsensusParams()));
        CBlockUndo undo;
        if (pindex->nHeight > 0) { EXPECT_TRUE(node::UndoReadFromDisk(undo, pindex)); }
        return BlockFilter(BlockFilterType::BASIC, block, undo);
    }
};

// A chain with witness version 0, 1 and 2 outputs, repeated scripts, OP_RETURN and
// empty outputs and a spend inside its block: the index's filters and headers equal
// those the block and undo data give and those of an independent Python model
// (whose SipHash-2-4 is checked against the reference vector).
TEST_F(BlockFilterIndexTest, FiltersAndHeadersEqualAnIndependentModel)
{
    ASSERT_EQ(test::BlockFilesPy("siphash"), std::vector<std::string>{"a129ca6149be45e5"});

    const std::vector<Spendable> wpkh = Mine(2, SpendKind::P2WPKH);
    const std::vector<Spendable> mldsa = Mine(2, SpendKind::MLDSA65);
    Mine(100);

    const CScript taproot = CScript() << OP_1 << std::vector<unsigned char>(32, 0x11);
    CMutableTransaction outputs = test::MakeSpend(
        {wpkh[0]}, {CTxOut(1000, taproot), CTxOut(1000, taproot), CTxOut(0, CScript() << OP_RETURN << std::vector<unsigned char>{1, 2}),
                    CTxOut(0, CScript() << OP_RETURN), CTxOut(1000, CScript()),
                    CTxOut(wpkh[0].txout.nValue - 10000, m_keys.ScriptFor(SpendKind::P2WPKH))});
    m_keys.Sign(outputs, {wpkh[0]});
    ConnectOrFail(BuildBlock({outputs}));
    const CMutableTransaction pq = Spend({mldsa[0]}, 1000, SpendKind::MLDSA65);
    const CMutableTransaction chained = Spend({test::OutputOf(CTransaction(pq), 0, SpendKind::MLDSA65)}, 1000);
    ConnectOrFail(BuildBlock({pq, chained}));
    Mine(1);
    Chainstate().ForceFlushStateToDisk();

    BlockFilterIndex& index = StartFilterIndex(Chainstate());
    std::string hashes;
    for (int h = 0; h <= Tip()->nHeight; ++h) hashes += " " + At(h)->GetBlockHash().GetHex();
    const std::vector<std::string> model = test::BlockFilesPy("filters " + test::BlockFilesArgs() + hashes);
    ASSERT_EQ(model.size(), static_cast<size_t>(Tip()->nHeight + 1));

    std::vector<BlockFilter> range;
    ASSERT_TRUE(index.LookupFilterRange(0, Tip(), range));
    std::vector<uint256> hash_range;
    ASSERT_TRUE(index.LookupFilterHashRange(0, Tip(), hash_range));
    ASSERT_EQ(range.size(), model.size());
    for (int h = 0; h <= Tip()->nHeight; ++h) {
        const std::vector<std::string> w = Words(model[h]);
        ASSERT_EQ(w.size(), 3u);
        BlockFilter stored;
        ASSERT_TRUE(index.LookupFilter(At(h), stored)) << h;
        uint256 header;
        ASSERT_TRUE(index.LookupFilterHeader(At(h), header)) << h;
        EXPECT_EQ(HexStr(stored.GetEncodedFilter()), w[0]) << h;
        EXPECT_EQ(stored.GetHash().GetHex(), w[1]) << h;
        EXPECT_EQ(header.GetHex(), w[2]) << h;
        EXPECT_EQ(stored.GetBlockHash(), At(h)->GetBlockHash());
        EXPECT_EQ(Computed(At(h)).GetEncodedFilter(), stored.GetEncodedFilter()) << h;
        EXPECT_EQ(range[h].GetEncodedFilter(), stored.GetEncodedFilter());
        EXPECT_EQ(hash_range[h], stored.GetHash());
    }
    // The repeated scripts: the coinbase's OP_1, the taproot output once, P2WPKH
    // created and spent once.
    EXPECT_EQ(range[105].GetFilter().GetN(), 3u);
    // The chained spend: OP_1 (coinbase and spend), ML-DSA (created and spent twice).
    EXPECT_EQ(range[106].GetFilter().GetN(), 2u);

    // The genesis record opens the first file.
    std::ifstream file((IndexDir() / "fltr00000.dat").string(), std::ios::binary);
    std::vector<unsigned char> first(32);
    file.read(reinterpret_cast<char*>(first.data()), 32);
    EXPECT_EQ(uint256(first), Params().GenesisBlock().GetHash());
    uint256 genesis_header;
    ASSERT_TRUE(index.LookupFilterHeader(At(0), genesis_header));
    EXPECT_EQ(genesis_header, Hash(range[0].GetHash(), uint256()));
}

TEST_F(BlockFilterIndexTest, RangeLookupsRefuseBadBounds)
{
    Mine(4);
    BlockFilterIndex& index = StartFilterIndex(Chainstate());
    std::vector<BlockFilter> filters;
    std::vector<uint256> hashes;
    EXPECT_FALSE(index.LookupFilterRange(-1, Tip(), filters));
    EXPECT_FALSE(index.LookupFilterRange(3, At(2), filters));
    EXPECT_FALSE(index.LookupFilterHashRange(5, At(4), hashes));
    ASSERT_TRUE(index.LookupFilterRange(2, At(4), filters));
    EXPECT_EQ(filters.size(), 3u);
    ASSERT_TRUE(index.LookupFilterHashRange(4, At(4), hashes));
    EXPECT_EQ(hashes.size(), 1u);

    // A block the index has not written: a candidate on the tip, never connected.
    CBlockIndex* stored = Store(BlockOn(Tip()));
    EXPECT_FALSE(index.LookupFilterRange(0, stored, filters));
    BlockFilter filter;
    EXPECT_FALSE(index.LookupFilter(stored, filter));
}

// After a reorganisation the abandoned blocks keep their filters through hash
// records; a range ending at one mixes them with the height records below the fork.
TEST_F(BlockFilterIndexTest, AbandonedBranchFiltersStayReachable)
{
    Mine(5);
    BlockFilterIndex& index = StartFilterIndex(Chainstate());
    std::vector<const CBlockIndex*> old_branch{At(4), At(5)};
    std::vector<uint256> old_headers;
    for (const CBlockIndex* b : old_branch) {
        uint256 header;
        ASSERT_TRUE(index.LookupFilterHeader(b, header));
        old_headers.push_back(header);
    }

    const CBlockIndex* prev = At(3);
    for (int i = 0; i < 3; ++i) prev = Store(BlockOn(prev, 0, 61));
    BlockValidationState state;
    ASSERT_TRUE(Chainstate().ActivateBestChain(state));
    ASSERT_EQ(Tip()->nHeight, 6);
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(index.GetSummary().best_block_height, 6);

    for (size_t i = 0; i < old_branch.size(); ++i) {
        BlockFilter filter;
        ASSERT_TRUE(index.LookupFilter(old_branch[i], filter));
        EXPECT_EQ(filter.GetBlockHash(), old_branch[i]->GetBlockHash());
        EXPECT_EQ(filter.GetEncodedFilter(), Computed(old_branch[i]).GetEncodedFilter());
        uint256 header;
        ASSERT_TRUE(index.LookupFilterHeader(old_branch[i], header));
        EXPECT_EQ(header, old_headers[i]);
    }
    std::vector<BlockFilter> range;
    ASSERT_TRUE(index.LookupFilterRange(2, old_branch[1], range));
    ASSERT_EQ(range.size(), 4u);
    EXPECT_EQ(range[0].GetBlockHash(), At(2)->GetBlockHash());
    EXPECT_EQ(range[1].GetBlockHash(), At(3)->GetBlockHash());
    EXPECT_EQ(range[2].GetBlockHash(), old_branch[0]->GetBlockHash());
    EXPECT_EQ(range[3].GetBlockHash(), old_branch[1]->GetBlockHash());
    ASSERT_TRUE(index.LookupFilterRange(2, Tip(), range));
    EXPECT_EQ(range[2].GetBlockHash(), At(4)->GetBlockHash());

    // The new branch's headers chain on the fork point's.
    uint256 fork_header, header;
    ASSERT_TRUE(index.LookupFilterHeader(At(3), fork_header));
    ASSERT_TRUE(index.LookupFilterHeader(At(4), header));
    EXPECT_EQ(header, Computed(At(4)).ComputeHeader(fork_header));
}

// A record ending exactly at 16 MiB stays in its file; one byte more moves it to the
// next file at offset 0, and the file left is cut to its last record.
TEST_F(BlockFilterIndexTest, FilterFilesEndAtSixteenMebibytesToTheByte)
{
    const BlockFilter genesis = Computed(At(0));
    const unsigned int record = 32 + 1 + genesis.GetEncodedFilter().size();
    for (const unsigned int offset : {MAX_FLTR_FILE_SIZE - record, MAX_FLTR_FILE_SIZE - record + 1}) {
        fs::remove_all(IndexDir());
        fs::create_directories(IndexDir());
        {
            CDBWrapper db(IndexDir() / "db", CACHE, false, true);
            ASSERT_TRUE(db.Write(uint8_t{'P'}, FlatFilePos(0, offset)));
        }
        BlockFilterIndex& index = StartFilterIndex(Chainstate(), /*wipe=*/false);
        BlockFilter filter;
        ASSERT_TRUE(index.LookupFilter(At(0), filter));
        EXPECT_EQ(filter.GetEncodedFilter(), genesis.GetEncodedFilter());
        const bool moved = offset + record > MAX_FLTR_FILE_SIZE;
        EXPECT_EQ(fs::exists(IndexDir() / "fltr00001.dat"), moved) << offset;
        if (moved) {
            EXPECT_EQ(fs::file_size(IndexDir() / "fltr00000.dat"), offset);
            EXPECT_EQ(fs::file_size(IndexDir() / "fltr00001.dat"), FLTR_FILE_CHUNK_SIZE);
        }
        StopIndexes();
    }
}

TEST_F(BlockFilterIndexTest, RegistryAndStoredPosition)
{
    EXPECT_EQ(GetBlockFilterIndex(BlockFilterType::BASIC), nullptr);
    EXPECT_EQ(GetBlockFilterIndex(BlockFilterType::INVALID), nullptr);
    ASSERT_TRUE(InitBlockFilterIndex(BlockFilterType::BASIC, CACHE, false, true));
    BlockFilterIndex* first = GetBlockFilterIndex(BlockFilterType::BASIC);
    EXPECT_FALSE(InitBlockFilterIndex(BlockFilterType::BASIC, CACHE, false, true));
    EXPECT_EQ(GetBlockFilterIndex(BlockFilterType::BASIC), first);
    EXPECT_THROW(InitBlockFilterIndex(BlockFilterType::INVALID, CACHE), std::invalid_argument);
    int visited = 0;
    ForEachBlockFilterIndex([&](BlockFilterIndex& index) {
        ++visited;
        EXPECT_EQ(index.GetSummary().name, "basic block filter index");
        EXPECT_EQ(index.GetSummary().best_block_height, 0);
    });
    EXPECT_EQ(visited, 1);
    EXPECT_TRUE(DestroyBlockFilterIndex(BlockFilterType::BASIC));
    EXPECT_FALSE(DestroyBlockFilterIndex(BlockFilterType::BASIC));

    // A position record that does not decode: the index refuses to start.
    {
        CDBWrapper db(IndexDir() / "db", CACHE, false, true);
        ASSERT_TRUE(db.Write(uint8_t{'P'}, std::vector<unsigned char>{}));
    }
    ASSERT_TRUE(InitBlockFilterIndex(BlockFilterType::BASIC, CACHE));
    EXPECT_FALSE(GetBlockFilterIndex(BlockFilterType::BASIC)->Start(Chainstate()));
}

using FilterIndexPruneTest = test::PruneChainTest;

// With pruning, block files stay while a filter index has not read them.
TEST_F(FilterIndexPruneTest, KeepsFilesALaggingFilterIndexNeeds)
{
    MinePadded(450); // pruning keeps the last 288 blocks
    {
        LOCK(cs_main);
        node::fPruneMode = true;
        node::nPruneTarget = std::numeric_limits<uint64_t>::max();
    }
    ASSERT_TRUE(InitBlockFilterIndex(BlockFilterType::BASIC, CACHE, false, true)); // never started: at 0
    PruneBlockFilesManual(Chainstate(), 100);
    {
        LOCK(cs_main);
        EXPECT_FALSE(node::fHavePruned);
        for (int h = 0; h <= Chainstate().m_chain.Height(); ++h) EXPECT_TRUE(At(h)->nStatus & BLOCK_HAVE_DATA) << h;
    }
    DestroyAllBlockFilterIndexes();
    PruneBlockFilesManual(Chainstate(), 100);
    LOCK(cs_main);
    EXPECT_TRUE(node::fHavePruned);
    EXPECT_FALSE(At(1)->nStatus & BLOCK_HAVE_DATA);
    {
        LOCK(cs_main);
        node::fPruneMode = false;
    }
}

} // namespace
