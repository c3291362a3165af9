/*
 * Checks how a block file's record widens its height and time ranges as blocks are added, then
 * that its stored bytes, read-back and printed text are exact.
 */
#include <node/blockfileinfo.h>

#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <string>

TEST(BlockFileInfoTest, AddBlockWidensTheRanges)
{
    CBlockFileInfo info;
    info.AddBlock(500, 1'700'000'000);
    // The first block sets both ends of each range; AddBlock leaves the two sizes at 0.
    EXPECT_EQ(info, (CBlockFileInfo{1, 0, 0, 500, 500, 1'700'000'000, 1'700'000'000}));
    // Blocks arrive out of height order; each bound moves only outwards.
    info.AddBlock(498, 1'700'000'600);
    info.AddBlock(503, 1'699'999'000);
    info.AddBlock(501, 1'700'000'100);
    EXPECT_EQ(info, (CBlockFileInfo{4, 0, 0, 498, 503, 1'699'999'000, 1'700'000'600}));
    // A first block at height 0 and time 0 still sets the lower bounds.
    CBlockFileInfo genesis;
    genesis.AddBlock(0, 0);
    // Were 0 taken to mean "unset", this block would raise the lower bounds to 1 and 10.
    genesis.AddBlock(1, 10);
    EXPECT_EQ(genesis, (CBlockFileInfo{2, 0, 0, 0, 1, 0, 10}));
}

TEST(BlockFileInfoTest, RecordIsSevenVarIntsAndPrintsDates)
{
    // 127 is the last one-byte VarInt and 128 the first of two; 2000 gives 0x50 from its low seven
    // bits, preceded by 0x80 | (15 - 1) = 0x8e.
    const CBlockFileInfo info{3, 2000, 127, 128, 0xFFFFFFFF, 0, 1'231'006'505};
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << info;
    // 3 | 2000 | 127 | 128 | 0xFFFFFFFF | 0 | 1231006505
    EXPECT_EQ(HexStr(MakeUCharSpan(ss)), "03" "8e50" "7f" "8000" "8efefefe7f" "00" "83c9fdd529");
    CBlockFileInfo back;
    ss >> back;
    EXPECT_EQ(back, info);
    EXPECT_TRUE(ss.empty());

    int status = -1;
    // UTC keeps the dates independent of the local time zone, and the empty end keeps a newline
    // out of the expected text.
    const std::string dates = test::RunCommand(
        test::Python3() + " -c 'import datetime as d; f=lambda t: d.datetime.fromtimestamp(t, d.timezone.utc).strftime(\"%Y-%m-%d\"); print(f(0) + \"...\" + f(1231006505), end=\"\")'",
        &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(info.ToString(), "CBlockFileInfo(blocks=3, size=2000, heights=128...4294967295, time=" + dates + ")");
}
