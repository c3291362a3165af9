/*
 * Checks the files CaptureMessage writes by running it against a temporary data directory and
 * comparing them byte for byte. The fixture pins the chain, the clock and the data directory, so
 * the path and the timestamp of a record are known in advance. One test rebuilds the expected
 * records by hand, and the other blocks the directory and asks only that no exception escapes.
 */
#include <net/capture.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <netbase.h>
#include <util/args.h>
#include <util/time.h>

#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class CaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        gArgs.ClearPathCache();
        SetMockTime(1'700'000'000);
    }
    void TearDown() override
    {
        SetMockTime(0);
        gArgs.ClearPathCache();
    }
    test::TempDir m_dir;
    test::ScopedArg m_datadir{"-datadir", m_dir.path().string()};
};

TEST_F(CaptureTest, RecordsAreAppendedPerPeerAndDirection)
{
    const CAddress peer(LookupNumeric("[2001:db8::1]:19333"), NODE_NONE);
    const std::vector<unsigned char> payload{1, 2, 3};
    CaptureMessage(peer, "ping", payload, false);
    CaptureMessage(peer, "pong", {}, false);
    CaptureMessage(peer, "verack", {}, true);

    const auto dir = m_dir.path() / "regtest" / "message_capture" / "[2001_db8__1]_19333";
    std::string expected;
    // Builds one record: the time in microseconds as 8 little-endian bytes, the type padded with
    // zeros to 12, the body size as 4 little-endian bytes, then the body. The ping record comes to
    // 8 + 12 + 4 + 3 = 27 bytes.
    auto record = [&](const std::string& type, const std::string& body) {
        const uint64_t t = 1'700'000'000ULL * 1'000'000ULL;
        for (int i = 0; i < 8; ++i) expected.push_back(static_cast<char>(t >> (8 * i)));
        expected += type + std::string(12 - type.size(), '\0');
        for (int i = 0; i < 4; ++i) expected.push_back(static_cast<char>(body.size() >> (8 * i)));
        expected += body;
    };
    record("ping", "\x01\x02\x03");
    record("pong", "");
    EXPECT_EQ(test::ReadFileToString(dir / "msgs_sent.dat"), expected);
    expected.clear();
    record("verack", "");
    EXPECT_EQ(test::ReadFileToString(dir / "msgs_recv.dat"), expected);
}

TEST_F(CaptureTest, AnUnwritableDirectoryIsLoggedNotThrown)
{
    std::filesystem::create_directories(m_dir.path() / "regtest");
    std::ofstream(m_dir.path() / "regtest" / "message_capture") << "a file in the way";
    const CAddress peer(LookupNumeric("127.0.0.1:1"), NODE_NONE);
    EXPECT_NO_THROW(CaptureMessage(peer, "ping", {}, true));
}

} // namespace
