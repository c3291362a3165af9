#include <node/blockstorage.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/validation.h>
#include <logging.h>
#include <node/cs_main.h>
#include <pow.h>
#include <primitives/block.h>
#include <streams.h>
#include <undo.h>
#include <util/args.h>
#include <util/strencodings.h>

#include <test/lib/block_tree.h>
#include <test/lib/paths.h>
#include <test/node/storage_setup.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using node::cs_LastBlockFile;
using node::nLastBlockFile;
using node::vinfoBlockFile;

namespace {

class BlockStorageTest : public test::StorageTest
{
protected:
    test::LogInstanceCapture m_log;
    CChain m_chain; // empty: no block has been connected

    void TearDown() override
    {
        LogInstance().DisableCategory(BCLog::ALL);
        test::StorageTest::TearDown();
    }

    FlatFilePos Save(const CBlock& block, int height)
    {
        LOCK(cs_LastBlockFile);
        return node::SaveBlockToDisk(block, height, m_chain, Params(), nullptr);
    }
    std::string Serialized(const CBlock& block)
    {
        CDataStream ss(SER_STORAGE, CLIENT_VERSION);
        ss << block;
        return ss.str();
    }
    uintmax_t FileSize(const std::string& name) { return fs::file_size(BlocksDir() / name); }
};

} // namespace

// Records land back to back, framed by the message start and the length; another
// reader of the file finds each header and its double SHA-256 is the block's hash.
TEST_F(BlockStorageTest, SavedBlocksAreFramedRecords)
{
    std::vector<CBlock> blocks{MakeBlock(10, 1), MakeBlock(300, 2, 1'500'000'000), MakeBlock(20, 3, 1'700'000'000)};
    std::vector<FlatFilePos> positions;
    unsigned int end = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        positions.push_back(Save(blocks[i], 100 + static_cast<int>(i)));
        EXPECT_EQ(positions.back(), FlatFilePos(0, end + 8));
        end += RecordSize(blocks[i]);
    }
    {
        LOCK(cs_LastBlockFile);
        EXPECT_EQ(vinfoBlockFile[0], (CBlockFileInfo{3, end, 0, 100, 102, 1'500'000'000, 1'700'000'000}));
        EXPECT_EQ(node::setDirtyFileInfo, std::set<int>{0});
    }
    EXPECT_EQ(FileSize("blk00000.dat"), node::BLOCKFILE_CHUNK_SIZE); // one pre-allocated chunk
    EXPECT_EQ(node::CalculateCurrentUsage(), end);

    for (size_t i = 0; i < blocks.size(); ++i) {
        std::vector<uint8_t> raw;
        ASSERT_TRUE(node::ReadRawBlockFromDisk(raw, positions[i], Params().MessageStart()));
        EXPECT_EQ(std::string(raw.begin(), raw.end()), Serialized(blocks[i]));
    }

    int status = -1;
    const std::string hashes = test::RunCommand(test::Python3() + " -c '" R"PY(
import hashlib, struct, sys
data = open(sys.argv[1], "rb").read()
pos = 0
while data[pos:pos + 4] == b"ZLNR":
    length, = struct.unpack("<I", data[pos + 4:pos + 8])
    header = data[pos + 8:pos + 88]
    print(hashlib.sha256(hashlib.sha256(header).digest()).digest()[::-1].hex(), pos + 8)
    pos += 8 + length
)PY" "' '" + (BlocksDir() / "blk00000.dat").string() + "'",
                                                &status);
    ASSERT_EQ(status, 0);
    std::string expected;
    for (size_t i = 0; i < blocks.size(); ++i) expected += blocks[i].GetHash().GetHex() + " " + std::to_string(positions[i].nPos) + "\n";
    EXPECT_EQ(hashes, expected);
}

// The file is left when the record would make it reach the limit exactly; one byte
// less stays. The file left is cut to its used size. Under -fastprune the limit is
// 64 KiB and files grow in 16 KiB chunks.
TEST_F(BlockStorageTest, FileSwitchAtTheSizeLimit)
{
    gArgs.ForceSetArg("-fastprune", "1");
    const CBlock block = MakeBlock(100);
    const unsigned int add = RecordSize(block);
    for (const unsigned int slack : {0u, 1u}) {
        SCOPED_TRACE(slack);
        ResetStorage();
        const unsigned int used = node::FASTPRUNE_MAX_BLOCKFILE_SIZE - add - slack;
        {
            LOCK(cs_LastBlockFile);
            vinfoBlockFile[0].nSize = used;
            vinfoBlockFile[0].nBlocks = 1;
        }
        const FlatFilePos pos = Save(block, 5);
        if (slack == 0) {
            EXPECT_EQ(pos, FlatFilePos(1, 8));
            EXPECT_EQ(nLastBlockFile, 1);
            EXPECT_EQ(FileSize("blk00000.dat"), used); // finalized
            EXPECT_EQ(FileSize("blk00001.dat"), node::FASTPRUNE_BLOCKFILE_CHUNK_SIZE);
        } else {
            EXPECT_EQ(pos, FlatFilePos(0, used + 8));
            EXPECT_EQ(nLastBlockFile, 0);
            EXPECT_EQ(FileSize("blk00000.dat"), node::FASTPRUNE_MAX_BLOCKFILE_SIZE - 1);
        }
    }
    // Without -fastprune the limit is 128 MiB: the same file takes the record.
    gArgs.ForceSetArg("-fastprune", "0");
    ResetStorage();
    {
        LOCK(cs_LastBlockFile);
        vinfoBlockFile[0].nSize = node::FASTPRUNE_MAX_BLOCKFILE_SIZE;
    }
    EXPECT_EQ(Save(block, 5), FlatFilePos(0, node::FASTPRUNE_MAX_BLOCKFILE_SIZE + 8));
}

// A record larger than a -fastprune file takes an empty file of its own (the search
// for a file that can hold it would never end).
TEST_F(BlockStorageTest, OversizedRecordUnderFastPruneGetsItsOwnFile)
{
    gArgs.ForceSetArg("-fastprune", "1");
    const CBlock small = MakeBlock(10, 1);
    const CBlock big = MakeBlock(node::FASTPRUNE_MAX_BLOCKFILE_SIZE + 1000, 2);
    EXPECT_EQ(Save(big, 1), FlatFilePos(0, 8)); // the first, empty file
    EXPECT_EQ(Save(small, 2), FlatFilePos(1, 8));
    EXPECT_EQ(Save(big, 3), FlatFilePos(2, 8));
    EXPECT_EQ(Save(small, 4), FlatFilePos(3, 8));
    LOCK(cs_LastBlockFile);
    ASSERT_EQ(vinfoBlockFile.size(), 4u);
    EXPECT_EQ(vinfoBlockFile[0].nSize, RecordSize(big));
    EXPECT_EQ(vinfoBlockFile[2].nBlocks, 1u);
    EXPECT_EQ(FileSize("blk00000.dat"), RecordSize(big)); // finalized when left
}

// Leaving a file finalizes its undo file too when the tip is the file's highest
// block; with another tip, or no tip at all yet, the undo file is left open.
TEST_F(BlockStorageTest, LeavingAFileFinalizesItsUndoFileOnlyAtItsHighestBlock)
{
    gArgs.ForceSetArg("-fastprune", "1");
    test::BlockTree tree;
    CBlockIndex* tip = tree.Extend(nullptr, 11); // height 10
    const CBlock block = MakeBlock(100);
    const struct {
        const char* name;
        CBlockIndex* tip;
        bool finalized;
    } cases[] = {{"no tip", nullptr, false}, {"other tip", tip->pprev, false}, {"tip at the file's last height", tip, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStorage();
        fs::remove(BlocksDir() / "rev00000.dat");
        m_chain.SetTip(c.tip);
        {
            LOCK(cs_LastBlockFile);
            vinfoBlockFile[0] = CBlockFileInfo{1, node::FASTPRUNE_MAX_BLOCKFILE_SIZE - 10, 77, 10, 10, 0, 0};
        }
        // The undo file holds more than its used size, as pre-allocation leaves it.
        std::ofstream(fs::path(BlocksDir() / "rev00000.dat").string()) << std::string(500, 'u');
        EXPECT_EQ(Save(block, 11), FlatFilePos(1, 8));
        EXPECT_EQ(FileSize("rev00000.dat"), c.finalized ? 77u : 500u);
    }
    m_chain.SetTip(nullptr);
    LogInstance().EnableCategory(BCLog::VALIDATION);
    ResetStorage();
    {
        LOCK(cs_LastBlockFile);
        vinfoBlockFile[0] = CBlockFileInfo{1, node::FASTPRUNE_MAX_BLOCKFILE_SIZE - 10, 0, 0, 0, 0, 0};
    }
    Save(block, 1);
    EXPECT_NE(m_log.Written().find("Leaving block file 0: CBlockFileInfo(blocks=1, size=65526, heights=0...0, time=1970-01-01...1970-01-01)\n"),
              std::string::npos);
}

// A block met in a block file during a reindex is only recorded: nothing written or
// allocated, the file's end 8 bytes past its record; a change of file only commits.
TEST_F(BlockStorageTest, KnownPositionIsOnlyRecorded)
{
    LogInstance().EnableCategory(BCLog::VALIDATION);
    const CBlock block = MakeBlock(50);
    const unsigned int add = RecordSize(block);
    FlatFilePos pos(0, 8);
    {
        LOCK(cs_LastBlockFile);
        EXPECT_EQ(node::SaveBlockToDisk(block, 0, m_chain, Params(), &pos), pos);
        EXPECT_EQ(vinfoBlockFile[0], (CBlockFileInfo{1, 8 + add, 0, 0, 0, block.nTime, block.nTime}));
    }
    EXPECT_FALSE(fs::exists(BlocksDir() / "blk00000.dat"));

    // The next file, with 300 bytes of the old one's tail that must survive.
    std::ofstream(fs::path(BlocksDir() / "blk00000.dat").string()) << std::string(8 + add + 300, 'b');
    FlatFilePos next(1, 8);
    {
        LOCK(cs_LastBlockFile);
        EXPECT_TRUE(node::FindBlockPos(next, add, 1, m_chain, block.nTime, true));
        EXPECT_EQ(nLastBlockFile, 1);
        EXPECT_EQ(vinfoBlockFile[1].nSize, 8 + add);
        EXPECT_EQ((node::setDirtyFileInfo), (std::set<int>{0, 1}));
    }
    EXPECT_EQ(FileSize("blk00000.dat"), 8 + add + 300);
    EXPECT_EQ(m_log.Written().find("Leaving block file"), std::string::npos);
}

// A write that fails (here: a full disk) stops the node and leaves the file
// statistics without the block.
TEST_F(BlockStorageTest, FailedWriteStopsTheNodeAndCountsNothing)
{
    fs::create_directories(BlocksDir());
    fs::create_symlink("/dev/full", BlocksDir() / "blk00000.dat");
    EXPECT_TRUE(Save(MakeBlock(5000), 1).IsNull());
    ASSERT_EQ(m_hooks.aborts.size(), 1u);
    EXPECT_EQ(m_hooks.aborts[0].first, "Failed to write block");
    EXPECT_TRUE(m_hooks.aborts[0].second.empty());
    EXPECT_NE(m_log.Written().find("ERROR: WriteBlockToDisk: failed to write FlatFilePos(nFile=0, nPos=8)"), std::string::npos);
    LOCK(cs_LastBlockFile);
    EXPECT_EQ(vinfoBlockFile[0], CBlockFileInfo{});
    EXPECT_TRUE(node::setDirtyFileInfo.empty());
}

TEST_F(BlockStorageTest, RawReadChecksTheRecordHeader)
{
    const CBlock block = MakeBlock(40);
    const FlatFilePos pos = Save(block, 1);
    const auto& magic = Params().MessageStart();
    // A record header claiming more than the largest decodable size, after the block.
    {
        FILE* f = node::OpenBlockFile(FlatFilePos(0, pos.nPos + RecordSize(block) - 8));
        ASSERT_NE(f, nullptr);
        CAutoFile file(f, SER_STORAGE, CLIENT_VERSION);
        file << magic << uint32_t{MAX_SIZE + 1};
    }
    const FlatFilePos huge(0, pos.nPos + RecordSize(block));
    const struct {
        FlatFilePos pos;
        std::string error;
    } cases[] = {
        {FlatFilePos(0, pos.nPos + 1), strprintf("ReadRawBlockFromDisk: Block magic mismatch for FlatFilePos(nFile=0, nPos=9): 4c4e52%02x versus expected 5a4c4e52", (RecordSize(block) - 8) & 0xff)},
        {huge, strprintf("ReadRawBlockFromDisk: Block data is larger than maximum deserialization size for %s: %u versus %u", huge.ToString(), MAX_SIZE + 1, MAX_SIZE)},
        {FlatFilePos(7, 8), "ReadRawBlockFromDisk: OpenBlockFile failed for FlatFilePos(nFile=7, nPos=8)"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> raw;
        EXPECT_FALSE(node::ReadRawBlockFromDisk(raw, c.pos, magic));
        EXPECT_NE(m_log.Written().find("ERROR: " + c.error + "\n"), std::string::npos) << c.error;
    }
    // A record cut short by the end of the file.
    fs::resize_file(BlocksDir() / "blk00000.dat", pos.nPos + 20);
    std::vector<uint8_t> raw;
    EXPECT_FALSE(node::ReadRawBlockFromDisk(raw, pos, magic));
    EXPECT_NE(m_log.Written().find("ERROR: ReadRawBlockFromDisk: Read from block file failed: CAutoFile::read: end of file"), std::string::npos);
}

TEST_F(BlockStorageTest, FailedFlushStopsTheNode)
{
    fs::create_directories(BlocksDir() / "blk00000.dat"); // cannot be opened as a file
    node::FlushBlockFile(false, false);
    ASSERT_GE(m_hooks.aborts.size(), 1u);
    EXPECT_EQ(m_hooks.aborts[0].first, "Flushing block file to disk failed. This is likely the result of an I/O error.");
    fs::remove(BlocksDir() / "rev00000.dat");
    fs::create_directories(BlocksDir() / "rev00000.dat");
    m_hooks.aborts.clear();
    {
        LOCK(cs_LastBlockFile);
        node::FlushUndoFile(0, true);
    }
    ASSERT_EQ(m_hooks.aborts.size(), 1u);
    EXPECT_EQ(m_hooks.aborts[0].first, "Flushing undo file to disk failed. This is likely the result of an I/O error.");
}

TEST_F(BlockStorageTest, UsagePruningFlagsAndFileInfo)
{
    {
        LOCK(cs_LastBlockFile);
        vinfoBlockFile = {CBlockFileInfo{1, 1000, 200, 0, 0, 0, 0}, CBlockFileInfo{2, 0xF0000000, 0x20000000, 0, 0, 0, 0}};
    }
    EXPECT_EQ(node::CalculateCurrentUsage(), 1200u + 0x110000000u); // no 32-bit wrap
    EXPECT_EQ(node::GetBlockFileInfo(1)->nBlocks, 2u);
    EXPECT_THROW(node::GetBlockFileInfo(2), std::out_of_range);

    CBlockIndex index;
    const struct {
        bool have_pruned;
        uint32_t status;
        unsigned int ntx;
        bool pruned;
    } cases[] = {
        {false, 0, 5, false}, {true, 0, 5, true}, {true, BLOCK_HAVE_DATA, 5, false}, {true, 0, 0, false}, {true, BLOCK_HAVE_UNDO, 1, true},
    };
    for (const auto& c : cases) {
        node::fHavePruned = c.have_pruned;
        index.nStatus = c.status;
        index.nTx = c.ntx;
        EXPECT_EQ(node::IsBlockPruned(&index), c.pruned);
    }
}

TEST_F(BlockStorageTest, UnlinkPrunedFilesToleratesMissingFiles)
{
    fs::create_directories(BlocksDir());
    for (const char* name : {"blk00002.dat", "rev00002.dat", "blk00003.dat"}) std::ofstream(fs::path(BlocksDir() / name).string()) << "x";
    node::UnlinkPrunedFiles({2, 3, 4});
    EXPECT_TRUE(fs::is_empty(BlocksDir()));
    const std::string log = m_log.Written();
    for (const char* n : {"00002", "00003", "00004"}) {
        EXPECT_NE(log.find(std::string("Prune: UnlinkPrunedFiles deleted blk/rev (") + n + ")\n"), std::string::npos);
    }
}

// Before a reindex in prune mode: every undo file goes, and the block files after the
// first gap in the numbering from 0.
TEST_F(BlockStorageTest, CleanupKeepsTheUnbrokenRunOfBlockFiles)
{
    const fs::path dir = BlocksDir();
    auto touch = [&](const std::string& name) { std::ofstream((dir / name).string()) << "x"; };
    auto listing = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    };
    for (const char* name : {"blk00000.dat", "blk00001.dat", "blk00003.dat", "blk00004.dat", "rev00000.dat", "rev00003.dat", "blk0002.dat", "blk00002.txt"}) touch(name);
    fs::create_directories(dir / "blk00002.dat"); // a directory named like the missing file
    node::CleanupBlockRevFiles();
    EXPECT_EQ(listing(), (std::set<std::string>{"blk00000.dat", "blk00001.dat", "blk0002.dat", "blk00002.txt", "blk00002.dat"}));
    EXPECT_NE(m_log.Written().find("Removing unusable blk?????.dat and rev?????.dat files for -reindex with -prune\n"), std::string::npos);

    // Without file 0 no block file survives.
    for (const char* name : {"blk00000.dat", "blk00001.dat"}) fs::remove(dir / name);
    touch("blk00001.dat");
    touch("blk00005.dat");
    node::CleanupBlockRevFiles();
    EXPECT_EQ(listing(), (std::set<std::string>{"blk0002.dat", "blk00002.txt", "blk00002.dat"}));
}

namespace {

/** Sets the block's nonce so that its double SHA-256 does or does not meet its target. */
void Mine(CBlock& block, bool meets, const Consensus::Params& params)
{
    while (CheckProofOfWork(block.GetHash(), block.nBits, params) != meets) ++block.nNonce;
}

} // namespace

// Read back through its position, a block's proof of work is checked as far as it
// can be without the chain: double SHA-256 for algorithm 0, for unknown algorithms
// and for the genesis block; RandomX is left to the node overload.
TEST_F(BlockStorageTest, ReadChecksProofOfWorkWithoutTheChain)
{
    const Consensus::Params& params = Params().GetConsensus();
    const struct {
        int32_t version;
        bool meets;
        std::string error; // empty: the read succeeds
    } cases[] = {
        {0x20000200, true, ""},
        {0x20000200, false, "Errors in block header at"},
        {0x20000400, false, ""}, // RandomX: not checked here
        {0x20000000, true, ""},
        {0x20000000, false, "Historical SHA256D proof of work failed at"},
        {0x20000600, false, "Historical SHA256D proof of work failed at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " meets=" << c.meets);
        CBlock block = MakeBlock(30);
        block.nVersion = c.version;
        Mine(block, c.meets, params);
        const FlatFilePos pos = Save(block, 1);
        CBlock read;
        EXPECT_EQ(node::ReadBlockFromDisk(read, pos, params), c.error.empty());
        if (c.error.empty()) {
            EXPECT_EQ(read.GetHash(), block.GetHash());
            EXPECT_EQ(read.vTransactions.size(), 1u);
        } else {
            EXPECT_NE(m_log.Written().find("ERROR: ReadBlockFromDisk: " + c.error + " " + pos.ToString() + "\n"), std::string::npos);
        }
    }

    // The genesis block passes, whatever its version says.
    const CBlock& genesis = Params().GenesisBlock();
    CBlock read;
    EXPECT_TRUE(node::ReadBlockFromDisk(read, Save(genesis, 0), params));

    // On a signet the block's solution is checked too.
    Consensus::Params signet = params;
    signet.fSignet = true;
    CBlock block = MakeBlock(30);
    Mine(block, true, params);
    const FlatFilePos pos = Save(block, 1);
    EXPECT_TRUE(node::ReadBlockFromDisk(read, pos, signet));
    m_hooks.signet_ok = false;
    EXPECT_FALSE(node::ReadBlockFromDisk(read, pos, signet));
    EXPECT_TRUE(node::ReadBlockFromDisk(read, pos, params));
    EXPECT_NE(m_log.Written().find("ERROR: ReadBlockFromDisk: Errors in block solution at " + pos.ToString() + "\n"), std::string::npos);

    // A record cut short.
    fs::resize_file(BlocksDir() / "blk00000.dat", pos.nPos + 90);
    EXPECT_FALSE(node::ReadBlockFromDisk(read, pos, params));
    EXPECT_NE(m_log.Written().find("ERROR: ReadBlockFromDisk: Deserialize or I/O error - "), std::string::npos);
}

// Through its node, a block is checked by height: below the RandomX height every
// block meets its target under double SHA-256; from there on RandomX blocks need the
// chain state's contextual check and other algorithms fail.
TEST_F(BlockStorageTest, ReadThroughTheNodeChecksByHeight)
{
    Consensus::Params params = Params().GetConsensus();
    params.nRandomXHeight = 10;
    CBlockIndex parent;
    const struct {
        int height;
        int32_t version;
        bool meets;
        bool has_parent;
        bool randomx_ok;
        std::string error;
    } cases[] = {
        {9, 0x20000400, true, true, true, ""},
        {9, 0x20000400, false, true, true, "ReadBlockFromDisk: Historical SHA256D proof of work failed"},
        {9, 0x20000000, true, true, true, ""},
        {10, 0x20000000, true, true, true, "ReadBlockFromDisk: Unknown post-activation proof-of-work algorithm"},
        {10, 0x20000200, true, false, true, ""},
        {10, 0x20000400, false, true, true, ""},
        {10, 0x20000400, true, false, true, "RandomX block has no previous block index for"},
        {10, 0x20000400, true, true, false, "RandomX proof of work failed for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " version " << std::hex << c.version);
        CBlock block = MakeBlock(30);
        block.nVersion = c.version;
        Mine(block, c.meets, params);
        const FlatFilePos pos = Save(block, c.height);
        CBlockIndex index(block.GetBlockHeader());
        const uint256 hash = block.GetHash();
        index.phashBlock = &hash;
        index.nHeight = c.height;
        index.nStatus = BLOCK_HAVE_DATA;
        index.nFile = pos.nFile;
        index.nDataPos = pos.nPos;
        index.pprev = c.has_parent ? &parent : nullptr;
        m_hooks.randomx_ok = c.randomx_ok;
        m_hooks.randomx_checked.clear();
        CBlock read;
        EXPECT_EQ(node::ReadBlockFromDisk(read, &index, params), c.error.empty());
        if (!c.error.empty()) {
            EXPECT_NE(m_log.Written().find(c.error), std::string::npos) << c.error;
        }
        const bool contextual = c.height >= 10 && c.version == 0x20000400 && c.has_parent;
        EXPECT_EQ(m_hooks.randomx_checked, contextual ? std::vector<const CBlockIndex*>{&parent} : std::vector<const CBlockIndex*>{});
    }

    // A node whose hash is not the stored block's, and one without data.
    CBlock block = MakeBlock(30);
    Mine(block, true, params);
    const FlatFilePos pos = Save(block, 1);
    CBlock other = block;
    other.nTime += 1;
    CBlockIndex index(other.GetBlockHeader());
    const uint256 hash = other.GetHash();
    index.phashBlock = &hash;
    index.nStatus = BLOCK_HAVE_DATA;
    index.nFile = pos.nFile;
    index.nDataPos = pos.nPos;
    CBlock read;
    EXPECT_FALSE(node::ReadBlockFromDisk(read, &index, params));
    EXPECT_NE(m_log.Written().find("GetHash() doesn't match index for " + index.ToString() + " at " + pos.ToString()), std::string::npos);
    index.nStatus = 0;
    EXPECT_FALSE(node::ReadBlockFromDisk(read, &index, params));
    EXPECT_NE(m_log.Written().find("ERROR: ReadBlockFromDisk: OpenBlockFile failed for FlatFilePos(nFile=-1, nPos=0)\n"), std::string::npos);
}

namespace {

CBlockUndo MakeUndo()
{
    const std::vector<unsigned char> script{0x76, 0xa9, 0x14};
    CBlockUndo undo;
    undo.vTransactionUndo.resize(2);
    undo.vTransactionUndo[0].vprevout.emplace_back(CTxOut(5000, CScript(script.begin(), script.end())), 0, true);
    undo.vTransactionUndo[0].vprevout.emplace_back(CTxOut(7, CScript()), 200, false);
    undo.vTransactionUndo[1].vprevout.emplace_back(CTxOut(123456789, CScript(script.begin(), script.end())), 1000, true);
    return undo;
}

bool operator==(const CBlockUndo& a, const CBlockUndo& b)
{
    if (a.vTransactionUndo.size() != b.vTransactionUndo.size()) return false;
    for (size_t i = 0; i < a.vTransactionUndo.size(); ++i) {
        if (a.vTransactionUndo[i].vprevout != b.vTransactionUndo[i].vprevout) return false;
    }
    return true;
}

} // namespace

// Undo data is written once per block, framed like a block record and followed by a
// double SHA-256 over the parent's hash and the data, as another reader confirms.
TEST_F(BlockStorageTest, UndoDataRoundTripWithItsChecksum)
{
    test::BlockTree tree;
    CBlockIndex* node = tree.Extend(nullptr, 3);
    node->nFile = 0;
    node->nStatus = BLOCK_HAVE_DATA;
    const CBlockUndo undo = MakeUndo();
    BlockValidationState state;
    {
        LOCK(cs_main);
        ASSERT_TRUE(node::WriteUndoDataForBlock(undo, state, node, Params()));
    }
    EXPECT_EQ(node->nUndoPos, 8u);
    EXPECT_TRUE(node->nStatus & BLOCK_HAVE_UNDO);
    EXPECT_EQ(node::setDirtyBlockIndex, std::set<CBlockIndex*>{node});
    const unsigned int size = SerializedSize(undo, CLIENT_VERSION);
    EXPECT_EQ(vinfoBlockFile[0].nUndoSize, size + 40);
    EXPECT_EQ(FileSize("rev00000.dat"), node::UNDOFILE_CHUNK_SIZE);

    CBlockUndo read;
    ASSERT_TRUE(node::UndoReadFromDisk(read, node));
    EXPECT_TRUE(read == undo);

    int status = -1;
    const std::string check = test::RunCommand(test::Python3() + " -c '" R"PY(
import hashlib, struct, sys
data = open(sys.argv[1], "rb").read()
length, = struct.unpack("<I", data[4:8])
h = hashlib.sha256(hashlib.sha256(bytes.fromhex(sys.argv[2]) + data[8:8 + length]).digest()).digest()
print(data[0:4].decode(), length, h == data[8 + length:40 + length])
)PY" "' '" + (BlocksDir() / "rev00000.dat").string() + "' " + HexStr(node->pprev->GetBlockHash()), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(check, "ZLNR " + std::to_string(size) + " True\n");

    // Written once: a second connection of the block writes nothing.
    {
        LOCK(cs_main);
        EXPECT_TRUE(node::WriteUndoDataForBlock(MakeUndo(), state, node, Params()));
    }
    EXPECT_EQ(vinfoBlockFile[0].nUndoSize, size + 40);
}

TEST_F(BlockStorageTest, UndoReadFailures)
{
    test::BlockTree tree;
    CBlockIndex* node = tree.Extend(nullptr, 3);
    node->nStatus = BLOCK_HAVE_DATA;
    CBlockUndo read;
    EXPECT_FALSE(node::UndoReadFromDisk(read, node));
    EXPECT_NE(m_log.Written().find("ERROR: UndoReadFromDisk: no undo data available\n"), std::string::npos);

    BlockValidationState state;
    {
        LOCK(cs_main);
        ASSERT_TRUE(node::WriteUndoDataForBlock(MakeUndo(), state, node, Params()));
    }
    const unsigned int size = SerializedSize(MakeUndo(), CLIENT_VERSION);
    const fs::path rev = BlocksDir() / "rev00000.dat";
    auto flip = [&](unsigned int offset) {
        FILE* f = fsbridge::fopen(rev, "rb+");
        std::fseek(f, offset, SEEK_SET);
        const int c = std::fgetc(f);
        std::fseek(f, offset, SEEK_SET);
        std::fputc(c ^ 0x01, f);
        std::fclose(f);
    };
    // A changed byte of the data or of the checksum, and the right record read for a
    // block with another parent, all fail the checksum.
    for (const unsigned int offset : {8u + 3u, 8u + size + 5u}) {
        flip(offset);
        EXPECT_FALSE(node::UndoReadFromDisk(read, node));
        flip(offset);
        EXPECT_TRUE(node::UndoReadFromDisk(read, node));
    }
    CBlockIndex* other_parent = tree.Extend(nullptr, 1);
    CBlockIndex* real_parent = node->pprev;
    node->pprev = other_parent;
    EXPECT_FALSE(node::UndoReadFromDisk(read, node));
    node->pprev = real_parent;
    const std::string log = m_log.Written();
    const std::string mismatch = "ERROR: UndoReadFromDisk: Checksum mismatch\n";
    size_t mismatches = 0;
    for (size_t at = log.find(mismatch); at != std::string::npos; at = log.find(mismatch, at + 1)) ++mismatches;
    EXPECT_EQ(mismatches, 3u);

    // Cut short: a read error, not a mismatch.
    fs::resize_file(rev, 8 + size);
    EXPECT_FALSE(node::UndoReadFromDisk(read, node));
    EXPECT_NE(m_log.Written().find("ERROR: UndoReadFromDisk: Deserialize or I/O error - CAutoFile::read: end of file"), std::string::npos);
}

// The undo file of a block file already left is cut to its used size once the undo
// record of that file's highest block is written.
TEST_F(BlockStorageTest, UndoFileOfAnOlderBlockFileIsFinalizedAtItsLastBlock)
{
    test::BlockTree tree;
    CBlockIndex* tip = tree.Extend(nullptr, 6);
    {
        LOCK(cs_LastBlockFile);
        vinfoBlockFile = {CBlockFileInfo{2, 1000, 0, 4, 5, 0, 0}, CBlockFileInfo{}};
        nLastBlockFile = 1;
    }
    BlockValidationState state;
    for (CBlockIndex* node : {tip->pprev, tip}) { // heights 4 and 5, both in file 0
        node->nFile = 0;
        node->nStatus = BLOCK_HAVE_DATA;
        LOCK(cs_main);
        ASSERT_TRUE(node::WriteUndoDataForBlock(MakeUndo(), state, node, Params()));
        const unsigned int used = vinfoBlockFile[0].nUndoSize;
        EXPECT_EQ(FileSize("rev00000.dat"), node == tip ? used : node::UNDOFILE_CHUNK_SIZE);
    }
}
