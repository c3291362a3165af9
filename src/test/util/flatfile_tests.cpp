#include <flatfile.h>
#include <logging.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <test/lib/paths.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

constexpr uint64_t MiB = 1024 * 1024;

fs::path ToFs(const std::filesystem::path& p) { return fs::path(p.string()); }

uint64_t FileSize(const fs::path& p) { return std::filesystem::file_size(p.string()); }

void WriteAt(const FlatFileSeq& seq, const FlatFilePos& pos, const std::string& data)
{
    FILE* file = seq.Open(pos);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    std::fclose(file);
}

} // namespace

TEST(FlatFilePosTest, NullToStringAndEncoding)
{
    FlatFilePos pos;
    EXPECT_TRUE(pos.IsNull());
    EXPECT_EQ(pos.nPos, 0u);
    pos.nPos = 5; // only the file number decides
    EXPECT_TRUE(pos.IsNull());
    EXPECT_FALSE(FlatFilePos(0, 0).IsNull());
    pos = FlatFilePos(3, 9);
    pos.SetNull();
    EXPECT_EQ(pos, FlatFilePos());

    EXPECT_EQ(FlatFilePos(12, 3456).ToString(), "FlatFilePos(nFile=12, nPos=3456)");
    EXPECT_EQ(FlatFilePos(1, 0xFFFFFFFF).ToString(), "FlatFilePos(nFile=1, nPos=4294967295)");

    // Two VarInts, file number first.
    const struct {
        FlatFilePos pos;
        const char* hex;
    } cases[] = {
        {{0, 0}, "0000"},
        {{130, 16512}, "8002808000"},
        {{127, 0xFFFFFFFF}, "7f8efefefe7f"},
        {{0x7FFFFFFF, 128}, "86fefefe7f8000"},
    };
    for (const auto& c : cases) {
        CDataStream ss(SER_STORAGE, CLIENT_VERSION);
        ss << c.pos;
        EXPECT_EQ(HexStr(MakeUCharSpan(ss)), c.hex);
        FlatFilePos read;
        ss >> read;
        EXPECT_EQ(read, c.pos);
    }
}

TEST(FlatFileSeqTest, FileNames)
{
    const fs::path dir = "/data/blocks";
    const FlatFileSeq blocks(dir, "blk", 16 * MiB);
    const FlatFileSeq undo(dir, "rev", MiB);
    const struct {
        int file;
        const char* blk;
    } cases[] = {
        {0, "blk00000.dat"}, {1, "blk00001.dat"}, {99999, "blk99999.dat"}, {100000, "blk100000.dat"}, {123456, "blk123456.dat"},
    };
    for (const auto& c : cases) EXPECT_EQ(blocks.FileName(FlatFilePos(c.file, 77)), dir / c.blk);
    EXPECT_EQ(undo.FileName(FlatFilePos(42, 0)), dir / "rev00042.dat");

    try {
        FlatFileSeq(dir, "blk", 0);
        ADD_FAILURE() << "a zero chunk size was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "chunk_size must be positive");
    }
}

TEST(FlatFileSeqTest, OpenCreatesSeeksAndFails)
{
    test::TempDir tmp;
    const fs::path dir = ToFs(tmp.path()) / "nested" / "blocks"; // not there yet
    const FlatFileSeq seq(dir, "blk", MiB);
    test::LogInstanceCapture log;

    EXPECT_EQ(seq.Open(FlatFilePos()), nullptr);
    EXPECT_EQ(seq.Open(FlatFilePos(), true), nullptr);
    EXPECT_EQ(log.Written(), ""); // a null position is no failure

    EXPECT_EQ(seq.Open(FlatFilePos(0, 0), true), nullptr);
    EXPECT_EQ(log.Written(), "Unable to open file " + (dir / "blk00000.dat").string() + "\n");
    EXPECT_TRUE(fs::is_directory(dir)); // made even for a reader

    // Writing creates the file empty, then keeps what is there.
    FILE* file = seq.Open(FlatFilePos(0, 0));
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(FileSize(dir / "blk00000.dat"), 0u);
    WriteAt(seq, FlatFilePos(0, 0), "abcdef");
    WriteAt(seq, FlatFilePos(0, 2), "XY");
    EXPECT_EQ(test::ReadFileToString((dir / "blk00000.dat").string()), "abXYef");

    // Past the end is allowed, and writing there extends the file.
    WriteAt(seq, FlatFilePos(0, 10), "!");
    EXPECT_EQ(FileSize(dir / "blk00000.dat"), 11u);

    file = seq.Open(FlatFilePos(0, 3), true);
    ASSERT_NE(file, nullptr);
    char buf[3] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, file), 3u);
    std::fclose(file);
    EXPECT_EQ(std::string(buf, 3), std::string("Yef"));

    // A name that cannot be a file: neither mode opens it.
    fs::create_directories(dir / "blk00001.dat");
    EXPECT_EQ(seq.Open(FlatFilePos(1, 0)), nullptr);

    // A directory that cannot be made raises the file-system error.
    const FlatFileSeq blocked(dir / "blk00000.dat" / "sub", "blk", MiB);
    EXPECT_THROW(blocked.Open(FlatFilePos(0, 0)), fs::filesystem_error);
}

TEST(FlatFileSeqTest, AllocateGrowsByWholeChunks)
{
    test::TempDir tmp;
    const fs::path dir = ToFs(tmp.path());
    const FlatFileSeq seq(dir, "blk", 16 * MiB);
    const fs::path path = dir / "blk00000.dat";
    test::LogInstanceCapture log;
    LogInstance().EnableCategory(BCLog::VALIDATION);

    const struct {
        unsigned int offset;
        uint64_t add;
        uint64_t allocated;
        uint64_t size_after;
    } steps[] = {
        {0, 100, 16777216, 16777216},
        {100, 100, 0, 16777216},               // still inside the first chunk
        {16777116, 100, 0, 16777216},          // exactly to its end
        {16777200, 100, 16777232, 33554432},   // one more chunk
        {33554432, 40 * MiB, 50331648, 83886080}, // three at once
    };
    for (const auto& s : steps) {
        bool out_of_space = true;
        EXPECT_EQ(seq.Allocate(FlatFilePos(0, s.offset), s.add, out_of_space), s.allocated) << "offset " << s.offset;
        EXPECT_FALSE(out_of_space);
        EXPECT_EQ(FileSize(path), s.size_after) << "offset " << s.offset;
    }
    EXPECT_EQ(log.Written(), "Pre-allocating up to position 0x1000000 in blk00000.dat\n"
                             "Pre-allocating up to position 0x2000000 in blk00000.dat\n"
                             "Pre-allocating up to position 0x5000000 in blk00000.dat\n");
    LogInstance().DisableCategory(BCLog::VALIDATION);

    // Data written before survives growth, and the new bytes read as zero.
    const FlatFileSeq undo(dir, "rev", MiB);
    WriteAt(undo, FlatFilePos(3, 0), "undo");
    bool out_of_space = true;
    EXPECT_EQ(undo.Allocate(FlatFilePos(3, 4), MiB, out_of_space), 2 * MiB - 4);
    const std::string content = test::ReadFileToString((dir / "rev00003.dat").string());
    EXPECT_EQ(content.size(), 2 * MiB);
    EXPECT_EQ(content.substr(0, 4), "undo");
    EXPECT_EQ(content.find_first_not_of('\0', 4), std::string::npos);
}

TEST(FlatFileSeqTest, AllocateFailures)
{
    test::TempDir tmp;
    const fs::path dir = ToFs(tmp.path());

    // No disk has a chunk of 2^50 bytes free: refused before the file is touched.
    const FlatFileSeq huge(dir, "blk", uint64_t{1} << 50);
    bool out_of_space = false;
    EXPECT_EQ(huge.Allocate(FlatFilePos(0, 0), 1, out_of_space), 0u);
    EXPECT_TRUE(out_of_space);
    EXPECT_FALSE(fs::exists(dir / "blk00000.dat"));

    // A file that cannot be opened is no lack of space.
    fs::create_directories(dir / "rev00000.dat");
    const FlatFileSeq undo(dir, "rev", MiB);
    test::LogInstanceCapture log;
    out_of_space = true;
    EXPECT_EQ(undo.Allocate(FlatFilePos(0, 0), 1, out_of_space), 0u);
    EXPECT_FALSE(out_of_space);
    EXPECT_EQ(log.Written(), "Unable to open file " + (dir / "rev00000.dat").string() + "\n");
}

TEST(FlatFileSeqTest, FlushCommitsAndFinalizeCuts)
{
    test::TempDir tmp;
    const fs::path dir = ToFs(tmp.path());
    const FlatFileSeq seq(dir, "blk", MiB);
    const fs::path path = dir / "blk00000.dat";

    WriteAt(seq, FlatFilePos(0, 0), "0123456789");
    bool out_of_space = false;
    ASSERT_EQ(seq.Allocate(FlatFilePos(0, 10), MiB, out_of_space), 2 * MiB - 10);

    EXPECT_TRUE(seq.Flush(FlatFilePos(0, 10)));
    EXPECT_EQ(FileSize(path), 2 * MiB); // the pre-allocated tail stays
    EXPECT_TRUE(seq.Flush(FlatFilePos(0, 10), true));
    EXPECT_EQ(test::ReadFileToString(path.string()), "0123456789");

    // A file not there yet is created, and with finalize sized to the offset.
    EXPECT_TRUE(seq.Flush(FlatFilePos(1, 500)));
    EXPECT_EQ(FileSize(dir / "blk00001.dat"), 0u);
    EXPECT_TRUE(seq.Flush(FlatFilePos(2, 500), true));
    EXPECT_EQ(FileSize(dir / "blk00002.dat"), 500u);

    fs::create_directories(dir / "blk00003.dat");
    test::LogInstanceCapture log;
    EXPECT_FALSE(seq.Flush(FlatFilePos(3, 0), true));
    EXPECT_EQ(log.Written(), "Unable to open file " + (dir / "blk00003.dat").string() + "\n"
                             "ERROR: Flush: failed to open file 3\n");
}
