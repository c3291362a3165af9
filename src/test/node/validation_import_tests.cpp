// Importing framed block records: garbage, impossible sizes, records cut short
// and blocks before their parents, from -loadblock files and during a reindex.
#include <validation.h>

#include <chain.h>
#include <consensus/validation.h>
#include <crypto/common.h>
#include <fs.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <streams.h>
#include <version.h>

#include <test/lib_node/validation_fixture.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

/** The message start, a size field and data, as block files frame blocks. */
Bytes Record(uint32_t size, const Bytes& data)
{
    Bytes out(Params().MessageStart().begin(), Params().MessageStart().end());
    out.resize(8);
    WriteLE32(out.data() + 4, size);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Serialized(const CBlock& block)
{
    CDataStream stream(SER_STORAGE, CLIENT_VERSION);
    stream << block;
    return Bytes(stream.begin(), stream.end());
}

Bytes Record(const CBlock& block)
{
    const Bytes data = Serialized(block);
    return Record(data.size(), data);
}

/** Eight blocks mined and read back, then a fresh node with only the genesis
 *  block (or, reindexing, nothing) and the consistency check on. */
class ImportBlocksTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        m_on_disk = true;
        ValidationTest::SetUp();
        Mine(8);
        for (int h = 0; h <= 8; ++h) {
            CBlock block;
            ASSERT_TRUE(node::ReadBlockFromDisk(block, WITH_LOCK(cs_main, return Chainstate().m_chain[h]), ConsensusParams()));
            m_blocks.push_back(block);
        }
    }
    /** Starts again with empty databases; the block files stay. */
    void Forget(bool reindex)
    {
        Shutdown();
        node::fReindex = true; // wipes both databases
        ASSERT_EQ(Startup(), "");
        node::fReindex = reindex;
        if (!reindex) {
            ASSERT_TRUE(Chainstate().LoadGenesisBlock());
        }
        Activate();
    }

    void Activate()
    {
        BlockValidationState state;
        ASSERT_TRUE(Chainstate().ActivateBestChain(state)) << state.ToString();
    }

    /** Writes bytes to path and opens it for reading. */
    static FILE* Stream(const fs::path& path, const Bytes& bytes)
    {
        FILE* file = fsbridge::fopen(path, "wb");
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
        return fsbridge::fopen(path, "rb");
    }

    static void Append(Bytes& to, const Bytes& what) { to.insert(to.end(), what.begin(), what.end()); }

    std::vector<CBlock> m_blocks;
};

TEST_F(ImportBlocksTest, LoadblockFileWithGarbageAndBrokenRecords)
{
    Forget(/*reindex=*/false);
    ASSERT_EQ(Tip()->nHeight, 0);

    Bytes file{0x00, 0xff, Params().MessageStart()[0], 0x13, 0x37}; // garbage first
    Append(file, Record(m_blocks[1]));
    // Impossible sizes; a real record hides in what they would have covered.
    Bytes hidden = Record(79, {});
    Append(hidden, Record(m_blocks[2]));
    Append(file, hidden);
    Append(file, Record(4'000'001, Record(m_blocks[3])));
    // A size smaller than the block: the read stops at the limit.
    const Bytes block4 = Serialized(m_blocks[4]);
    Append(file, Record(block4.size() - 10, block4));
    Append(file, Record(m_blocks[4]));
    // Out of order: skipped for good, an import remembers no positions.
    Append(file, Record(m_blocks[6]));
    Append(file, Record(m_blocks[5]));
    Append(file, {0xde, 0xad, 0xbe, 0xef});
    // Cut off in the middle of the block.
    const Bytes last = Record(m_blocks[7]);
    Append(file, Bytes(last.begin(), last.begin() + last.size() / 2));

    test::LogInstanceCapture log;
    Chainstate().LoadExternalBlockFile(Stream(m_datadir / "import.dat", file));
    EXPECT_NE(log.Written().find("Loaded 5 blocks from external file"), std::string::npos);
    EXPECT_NE(log.Written().find("LoadExternalBlockFile: Deserialize or I/O error - "), std::string::npos);
    Activate();
    EXPECT_EQ(Tip()->GetBlockHash(), m_blocks[5].GetHash());
    EXPECT_EQ(WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(m_blocks[6].GetHash())), nullptr);

    // A reindex reads the node's own files again: the first chain of eight, the
    // genesis block written again, and the imported copies.
    Forget(/*reindex=*/true);
    for (int nFile = 0;; ++nFile) {
        FlatFilePos pos(nFile, 0);
        if (!fs::exists(node::GetBlockPosFilename(pos))) break;
        Chainstate().LoadExternalBlockFile(node::OpenBlockFile(pos, true), &pos);
    }
    node::fReindex = false;
    ASSERT_TRUE(Chainstate().LoadGenesisBlock());
    Activate();
    EXPECT_EQ(Tip()->GetBlockHash(), m_blocks[8].GetHash());
    Chainstate().CheckBlockIndex();
}

TEST_F(ImportBlocksTest, ReindexTakesChildrenRightAfterTheirParent)
{
    Forget(/*reindex=*/true);
    ASSERT_EQ(WITH_LOCK(cs_main, return m_chainman->m_blockman.m_block_index.size()), 0u);

    // Block file 1, written by hand: each child before its parent.
    Bytes file;
    for (const int h : {4, 2, 3}) Append(file, Record(m_blocks[h]));
    Append(file, {0x01, 0x02, 0x03});
    for (const int h : {0, 1}) Append(file, Record(m_blocks[h]));
    FlatFilePos pos(1, 0);
    test::LogInstanceCapture log;
    LogInstance().EnableCategory(BCLog::REINDEX);
    Chainstate().LoadExternalBlockFile(Stream(node::GetBlockPosFilename(pos), file), &pos);
    LogInstance().DisableCategory(BCLog::REINDEX);
    const std::string written = log.Written();
    EXPECT_NE(written.find("Loaded 5 blocks from external file"), std::string::npos);
    // Breadth first: 2 after its parent 1, then 3, then 4.
    const size_t child2 = written.find("Processing out of order child " + m_blocks[2].GetHash().ToString());
    const size_t child3 = written.find("Processing out of order child " + m_blocks[3].GetHash().ToString());
    const size_t child4 = written.find("Processing out of order child " + m_blocks[4].GetHash().ToString());
    EXPECT_NE(child2, std::string::npos);
    EXPECT_LT(child2, child3);
    EXPECT_LT(child3, child4);
    EXPECT_LT(child4, written.find("Loaded 5 blocks"));
    // The blocks are indexed where they lie in file 1.
    LOCK(cs_main);
    const CBlockIndex* four = m_chainman->m_blockman.LookupBlockIndex(m_blocks[4].GetHash());
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->nFile, 1);
    EXPECT_EQ(four->nDataPos, 8u);
    EXPECT_EQ(Tip()->GetBlockHash(), m_blocks[0].GetHash()); // activated when the genesis block came
}

TEST_F(ImportBlocksTest, DamagedGenesisRecordInAReindexIsRepaired)
{
    // The genesis header with other transactions: refused as mutated, but its
    // header is indexed, and its children are accepted on it.
    CBlock damaged = m_blocks[0];
    CMutableTransaction coinbase(*damaged.vTransactions[0]);
    coinbase.vout[0].nValue -= 1;
    damaged.vTransactions[0] = MakeTransactionRef(std::move(coinbase));
    ASSERT_EQ(damaged.GetHash(), m_blocks[0].GetHash());

    Forget(/*reindex=*/true);
    Bytes file = Record(damaged);
    for (const int h : {1, 2, 3}) Append(file, Record(m_blocks[h]));
    FlatFilePos pos(1, 0);
    // Blocks indexed while there is no chain at all: the tree check refuses that.
    fCheckBlockIndex = false;
    Chainstate().LoadExternalBlockFile(Stream(node::GetBlockPosFilename(pos), file), &pos);
    fCheckBlockIndex = true;
    node::fReindex = false;
    ASSERT_TRUE(Chainstate().LoadGenesisBlock()); // writes the data the header lacks
    Activate();
    ASSERT_NE(Tip(), nullptr);
    EXPECT_EQ(Tip()->GetBlockHash(), m_blocks[3].GetHash());
    Chainstate().CheckBlockIndex();
}

TEST_F(ImportBlocksTest, EmptyStreamLoadsNothing)
{
    test::LogInstanceCapture log;
    Chainstate().LoadExternalBlockFile(Stream(m_datadir / "empty.dat", {}));
    EXPECT_NE(log.Written().find("Loaded 0 blocks from external file"), std::string::npos);
}

} // namespace
