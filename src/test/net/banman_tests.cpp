/*
 * Pins the clock, points a ban manager at a list file in a temporary directory and compares the
 * bans held in memory with what reaches the disk. A test usually prepares a file or issues bans,
 * then checks the result through GetBanned, through a fresh CBanDB, or through Python's json
 * module, which gives a reading of the file independent of the C++ code. A counter hooked to the
 * UI signal tells how many change notifications an operation caused. The last two tests put the
 * same file under load, first from several threads of one process, then from child processes
 * killed while they work.
 */
#include <banman.h>

#include <addrdb.h>
#include <chainparams.h>
#include <netaddress.h>
#include <node/ui_interface.h>
#include <util/settings.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <test/net/addrman_test_util.h>

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using test::IPv4;

// Expected end times are counted from this second, so a ban of 1000 seconds must end at
// 1700001000.
constexpr int64_t NOW = 1'700'000'000;

CSubNet Net(uint32_t ip, uint8_t bits) { return CSubNet(IPv4(ip), bits); }

class BanManTest : public ::testing::Test
{
protected:
    // Declared first and so destroyed last, after the signal connection. The managers are locals
    // of the test bodies and are gone before it.
    test::TempDir m_dir;
    // Bans from several threads notify from each of them.
    std::atomic<int> m_notified{0};
    // Disconnects when the fixture is destroyed. As the last member it goes first, so the slot,
    // which captures this, cannot run once m_notified is gone.
    boost::signals2::scoped_connection m_conn;

    void SetUp() override
    {
        // The legacy file test puts Params().MessageStart() at the head of its file, so a chain
        // must be selected before any test body runs.
        SelectParams("regtest");
        SetMockTime(NOW);
        m_conn = uiInterface.BannedListChanged_connect([this] { ++m_notified; });
    }
    // Zero switches the mocked clock off, otherwise later tests in this process would still see
    // the pinned time.
    void TearDown() override { SetMockTime(0); }

    // Has no extension: the tests find banlist.json, banlist.json.bad and the legacy banlist.dat
    // next to each other under this one base.
    fs::path Base() const { return fs::path((m_dir.path() / "banlist").string()); }
    std::filesystem::path Json() const { return m_dir.path() / "banlist.json"; }
    // Constructing the manager already loads the list, or writes an empty one, so a test must put
    // its file in place before calling this. The bantime is in seconds and applies to bans that
    // give no positive duration.
    std::unique_ptr<BanMan> Make(int64_t bantime = DEFAULT_MISBEHAVING_BANTIME)
    {
        return std::make_unique<BanMan>(Base(), &uiInterface, bantime);
    }
    // Entries past their end are missing from the result, which the expiry test uses to observe
    // the sweep.
    banmap_t Banned(BanMan& bm)
    {
        banmap_t m;
        bm.GetBanned(m);
        return m;
    }
    /** The file as Python's json reads it: one line per entry, keys in file order. */
    std::vector<std::string> PythonView()
    {
        // The path travels on standard input. The first line returned holds the top-level keys, so
        // a file with an empty list yields exactly one line, "banned_nets".
        return test::RunPython(
            "import json, sys\n"
            "d = json.load(open(sys.stdin.readline().strip()))\n"
            "print(','.join(d.keys()))\n"
            "for e in d['banned_nets']:\n"
            "    print(' '.join('%s=%s' % kv for kv in e.items()))\n",
            {Json().string()});
    }
};

TEST_F(BanManTest, FileFormatCheckedByPython)
{
    auto bm = Make();
    EXPECT_TRUE(std::filesystem::exists(Json())) << "a fresh list is written at once";
    // Three kinds of key and both ways to give an end: a subnet with a duration, an IPv6 address
    // with an absolute time, and a 32-byte onion address with a duration. Network ids 2 and 4 are
    // the BIP155 numbers for IPv6 and Tor v3.
    bm->Ban(Net(0x01020304, 24), 1000);
    bm->Ban(test::AddrFromV2(2, ParseHex("2a0104f8000000000000000000000001")), NOW + 5000, true);
    bm->Ban(test::AddrFromV2(4, std::vector<unsigned char>(32, 0x11)), 7000);
    // The manager is still alive and no dump was requested, so these lines show that each Ban had
    // already written the file.
    const auto lines = PythonView();
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0], "banned_nets");
    EXPECT_EQ(lines[1], "version=1 ban_created=1700000000 banned_until=1700001000 address=1.2.3.0/24");
    EXPECT_EQ(lines[2], "version=1 ban_created=1700000000 banned_until=1700005000 address=2a01:4f8::1/128");
    // rfind with position 0 matches only at the start of the line, which makes this a prefix test
    // that leaves the onion text open.
    EXPECT_EQ(lines[3].rfind("version=1 ban_created=1700000000 banned_until=1700007000 address=", 0), 0U);
    EXPECT_EQ(lines[3].find('/'), std::string::npos) << "an onion ban has no prefix length";

    // Read back to an equal map.
    const banmap_t before = Banned(*bm);
    // The manager is gone before the file is read, so the comparison is with what it left on disk.
    bm.reset();
    banmap_t after;
    // Starts as true so that the later check proves Read cleared it.
    bool dirty = true;
    ASSERT_TRUE(CBanDB(Base()).Read(after, dirty));
    EXPECT_FALSE(dirty);
    ASSERT_EQ(after.size(), before.size());
    // With equal sizes, finding each old key in the new map is enough for equality. The count
    // comes first because operator[] would insert a default entry for a missing key.
    for (const auto& [net, entry] : before) {
        ASSERT_TRUE(after.count(net)) << net.ToString();
        EXPECT_EQ(after[net].m_ban_until, entry.m_ban_until);
        EXPECT_EQ(after[net].m_create_time, entry.m_create_time);
    }
}

TEST_F(BanManTest, JsonFilesReadOrRefused)
{
    // The entries field is compared only when reads is true.
    struct Case {
        const char* name;
        std::string json;
        bool reads;
        size_t entries;
    };
    const std::string e1 = R"({"version": 7, "ban_created": 1, "banned_until": 9999999999, "address": "10.0.0.0/8"})";
    const std::vector<Case> cases{
        {"empty list", R"({"banned_nets": []})", true, 0},
        {"other version kept", "{\"banned_nets\": [" + e1 + "]}", true, 1},
        {"as an object", "{\"banned_nets\": {\"a\": " + e1 + "}, \"extra\": 1}", true, 1},
        {"later duplicate wins", R"({"banned_nets": [{"version": 1, "ban_created": 1, "banned_until": 5, "address": "10.0.0.1"},
                                                      {"version": 1, "ban_created": 2, "banned_until": 6, "address": "10.0.0.1"}]})", true, 1},
        {"no banned_nets", R"({"other": []})", false, 0},
        {"host name", R"({"banned_nets": [{"version": 1, "ban_created": 1, "banned_until": 5, "address": "example.com"}]})", false, 0},
        {"no address", R"({"banned_nets": [{"version": 1, "ban_created": 1, "banned_until": 5}]})", false, 0},
        {"string time", R"({"banned_nets": [{"version": 1, "ban_created": "1", "banned_until": 5, "address": "10.0.0.1"}]})", false, 0},
        {"not json", "{banned", false, 0},
    };
    for (const auto& c : cases) {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before Read opens the file.
        std::ofstream(Json(), std::ios::trunc) << c.json;
        banmap_t bans;
        bool dirty = true;
        EXPECT_EQ(CBanDB(Base()).Read(bans, dirty), c.reads) << c.name;
        EXPECT_FALSE(dirty);
        if (c.reads) {
            EXPECT_EQ(bans.size(), c.entries) << c.name;
        } else {
            // Kept aside for the operator before an empty list replaces it.
            EXPECT_FALSE(std::filesystem::exists(Json())) << c.name;
            // Compared byte for byte with the input. Each refused case replaces the copy left by
            // the one before.
            EXPECT_EQ(test::ReadFileToString(m_dir.path() / "banlist.json.bad"), c.json) << c.name;
        }
    }
    std::ofstream(Json(), std::ios::trunc) << "{\"banned_nets\": [" + e1 + "]}";
    banmap_t bans;
    bool dirty;
    ASSERT_TRUE(CBanDB(Base()).Read(bans, dirty));
    // The version number must survive both directions: read as 7, then written back as 7 and not
    // as the 1 given to new bans.
    EXPECT_EQ(bans.begin()->second.m_version, 7);
    ASSERT_TRUE(CBanDB(Base()).Write(bans));
    EXPECT_NE(test::ReadFileToString(Json()).find("\"version\": 7"), std::string::npos);

    // A bad file at start-up: the manager starts empty and writes an empty list.
    std::ofstream(Json(), std::ios::trunc) << R"({"banned_nets": [{"address": "nonsense"}]})";
    auto bm = Make();
    EXPECT_TRUE(Banned(*bm).empty());
    EXPECT_EQ(PythonView(), std::vector<std::string>{"banned_nets"});
}

TEST_F(BanManTest, LegacyFileImportedOnce)
{
    // Python writes the legacy file: magic, count, records, double SHA-256.
    const std::string script =
        "import hashlib, struct, sys\n"
        "path, magic = sys.stdin.readline().split()\n"
        "def rec(net16, mask16, valid, until):\n"
        "    return net16 + mask16 + bytes([valid]) + struct.pack('<iqq', 1, 100, until) + b'\\x00'\n"
        "v4 = bytes(10) + b'\\xff\\xff'\n"
        "body = bytes([4])\n"
        "body += rec(v4 + bytes([1, 2, 3, 0]), bytes(12) + bytes([255, 255, 255, 0]), 1, 9999999999)\n"
        "body += rec(bytes.fromhex('2a0104f8000000000000000000000001'), b'\\xff' * 16, 1, 9999999999)\n"
        "body += rec(v4 + bytes([1, 2, 3, 4]), bytes(12) + bytes([255, 255, 255, 0]), 1, 9999999999)\n"  // bits outside the mask
        "body += rec(v4 + bytes([5, 5, 5, 5]), bytes(12) + b'\\xff' * 4, 1, 1000)\n"                      // expired
        "data = bytes.fromhex(magic) + body\n"
        "open(path, 'wb').write(data + hashlib.sha256(hashlib.sha256(data).digest()).digest())\n";
    // Path and magic share one input line that the script splits at whitespace, so the temporary
    // path must not contain any.
    test::RunPython(script, {(m_dir.path() / "banlist.dat").string() + " " + HexStr(Params().MessageStart())});
    {
        auto bm = Make();
        const banmap_t bans = Banned(*bm);
        ASSERT_EQ(bans.size(), 2U);
        EXPECT_TRUE(bm->IsBanned(IPv4(0x010203FE)));
        EXPECT_TRUE(bm->IsBanned(test::AddrFromV2(2, ParseHex("2a0104f8000000000000000000000001"))));
        EXPECT_FALSE(bm->IsBanned(IPv4(0x05050505)));
    }
    // Written as JSON during construction; the legacy file is left as it was.
    const auto lines = PythonView();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_TRUE(std::filesystem::exists(m_dir.path() / "banlist.dat"));

    // From now on only the JSON file counts.
    std::ofstream(Json(), std::ios::trunc) << R"({"banned_nets": []})";
    // The legacy file still holds bans that have not ended, so an empty result shows that it was
    // not consulted.
    auto bm = Make();
    EXPECT_TRUE(Banned(*bm).empty());

    // A legacy file with a bad checksum: an empty list.
    std::filesystem::remove(Json());
    // With the JSON file removed, the legacy file is considered again.
    std::string data = test::ReadFileToString(m_dir.path() / "banlist.dat");
    // Flips one bit in the last byte of the checksum and leaves the records intact, so only the
    // hash comparison can reject the file.
    data.back() ^= 1;
    std::ofstream(m_dir.path() / "banlist.dat", std::ios::binary | std::ios::trunc) << data;
    bm = Make();
    EXPECT_TRUE(Banned(*bm).empty());
    EXPECT_EQ(PythonView(), std::vector<std::string>{"banned_nets"});
}

TEST_F(BanManTest, DurationsSweepAndExpiry)
{
    auto bm = Make(/*bantime=*/500);
    struct Case {
        int64_t offset;
        bool absolute;
        int64_t until;
    };
    const std::vector<Case> cases{
        {0, false, NOW + 500},
        {-5, true, NOW + 500}, // no positive duration: the default, absolute ignored
        {100, false, NOW + 100},
        {NOW + 50, true, NOW + 50},
    };
    uint32_t ip = 0x0B000001;
    for (const auto& c : cases) {
        bm->Ban(IPv4(ip), c.offset, c.absolute);
        EXPECT_EQ(Banned(*bm).at(CSubNet(IPv4(ip))).m_ban_until, c.until);
        ip++;
    }
    // Only lengthens.
    m_notified = 0;
    // Would end at NOW + 50, before the stored NOW + 100, so nothing changes and no notification
    // is sent.
    bm->Ban(IPv4(0x0B000003), 50);
    EXPECT_EQ(Banned(*bm).at(CSubNet(IPv4(0x0B000003))).m_ban_until, NOW + 100);
    EXPECT_EQ(m_notified, 0);
    bm->Ban(IPv4(0x0B000003), 200);
    EXPECT_EQ(Banned(*bm).at(CSubNet(IPv4(0x0B000003))).m_ban_until, NOW + 200);
    EXPECT_EQ(m_notified, 1);

    // An entry ending this second no longer bans but survives the sweep.
    SetMockTime(NOW + 50);
    // Now equals the end of 11.0.0.4. Banning needs an end later than now, while the sweep removes
    // only ends earlier than now, so the entry goes one second later.
    EXPECT_FALSE(bm->IsBanned(IPv4(0x0B000004)));
    EXPECT_FALSE(bm->IsBanned(CSubNet(IPv4(0x0B000004))));
    EXPECT_EQ(Banned(*bm).size(), 4U);
    SetMockTime(NOW + 51);
    EXPECT_EQ(Banned(*bm).size(), 3U);
    EXPECT_TRUE(bm->IsBanned(IPv4(0x0B000001)));

    // An absolute end in the past: stored, then swept at once, never in the file.
    m_notified = 0;
    bm->Ban(IPv4(0x0C000001), NOW - 10, true);
    // One notification for storing the entry and one for sweeping it.
    EXPECT_EQ(m_notified, 2);
    EXPECT_EQ(Banned(*bm).count(CSubNet(IPv4(0x0C000001))), 0U);
    EXPECT_EQ(test::ReadFileToString(Json()).find("12.0.0.1"), std::string::npos);

    // The remaining bans end at NOW + 500 at the latest, so both the map and the file must be
    // empty.
    SetMockTime(NOW + 1000);
    bm->DumpBanlist();
    EXPECT_TRUE(Banned(*bm).empty());
    EXPECT_EQ(PythonView(), std::vector<std::string>{"banned_nets"});
}

TEST_F(BanManTest, SubnetsAddressesAndDiscouragement)
{
    auto bm = Make();
    bm->Ban(Net(0x01020300, 24));
    EXPECT_TRUE(bm->IsBanned(IPv4(0x010203FF)));
    EXPECT_FALSE(bm->IsBanned(IPv4(0x01020400)));
    // Asking about a subnet looks for that exact entry, not for a wider one covering it. Unban
    // follows the same rule, so a single address cannot be lifted out of the /24.
    EXPECT_FALSE(bm->IsBanned(CSubNet(IPv4(0x01020305))));
    EXPECT_FALSE(bm->Unban(IPv4(0x01020305)));
    EXPECT_TRUE(bm->IsBanned(Net(0x01020300, 24)));

    bm->Discourage(IPv4(0x01020305));
    EXPECT_TRUE(bm->IsDiscouraged(IPv4(0x01020305)));
    EXPECT_FALSE(bm->IsDiscouraged(IPv4(0x01020306)));
    m_notified = 0;
    EXPECT_TRUE(bm->Unban(Net(0x01020300, 24)));
    EXPECT_EQ(m_notified, 1);
    // The address is now both banned and discouraged. Clearing the bans must leave the
    // discouragement, which is kept apart from them.
    bm->Ban(IPv4(0x01020305));
    bm->ClearBanned();
    EXPECT_FALSE(bm->IsBanned(IPv4(0x01020305)));
    EXPECT_TRUE(bm->IsDiscouraged(IPv4(0x01020305)));
    // Without this reset the new manager would be built while the old one still existed, which is
    // not a restart.
    bm.reset();
    bm = Make();
    EXPECT_FALSE(bm->IsDiscouraged(IPv4(0x01020305))) << "forgotten at restart";
}

TEST_F(BanManTest, ConcurrentBansAndDumpsEndWithTheList)
{
    auto bm = Make();
    std::atomic<bool> stop{false};
    std::thread dumper([&] {
        while (!stop) bm->DumpBanlist();
    });
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < 40; i++) {
                bm->Ban(IPv4(0x0D000000 + (t << 16) + i), 1000 + i);
                if (i % 7 == 0) bm->Unban(IPv4(0x0D000000 + (t << 16) + i / 2));
            }
        });
    }
    for (auto& th : threads) th.join();
    // Set only after the banning threads are joined, so dumps overlap their whole run. The dumper
    // must be joined before any ASSERT can return, since destroying a joinable thread terminates
    // the process.
    stop = true;
    dumper.join();
    // A last dump with no other thread running, after which file and map must agree.
    bm->DumpBanlist();

    banmap_t from_file;
    bool dirty;
    ASSERT_TRUE(CBanDB(Base()).Read(from_file, dirty));
    const banmap_t live = Banned(*bm);
    ASSERT_EQ(from_file.size(), live.size());
    for (const auto& [net, entry] : live) {
        ASSERT_TRUE(from_file.count(net));
        EXPECT_EQ(from_file[net].m_ban_until, entry.m_ban_until);
    }
    // No temporary file stays behind.
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) {
        EXPECT_EQ(e.path().filename(), "banlist.json");
    }
}

TEST_F(BanManTest, KilledDumpsNeverLeaveATornFile)
{
    // A fixed seed gives the same sequence of delays in each run.
    uint32_t seed = 12345;
    for (int round = 0; round < 50; round++) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child bans and dumps until it is killed.
            BanMan bm(Base(), nullptr, DEFAULT_MISBEHAVING_BANTIME);
            for (uint32_t i = 0;; i++) {
                bm.Ban(IPv4(0x0E000000 + (i % 5000)), 1000 + i);
                if (i % 3 == 0) bm.Unban(IPv4(0x0E000000 + ((i / 2) % 5000)));
            }
        }
        seed = seed * 1103515245u + 12345u;
        // Waits between 2000 and 31999 microseconds, so the kill falls at varying points of
        // start-up and writing.
        usleep(2000 + (seed >> 8) % 30000);
        // SIGKILL cannot be caught, so no destructor or cleanup runs in the child.
        kill(pid, SIGKILL);
        int status = 0;
        // Once this returns the child is gone, and nothing else writes to the directory while the
        // file is examined or the next round starts.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        if (!std::filesystem::exists(Json())) continue; // killed before the first write
        std::map<std::string, util::SettingsValue> values;
        std::vector<std::string> errors;
        // Checks first that the file is complete JSON with an array, then that CBanDB accepts its
        // entries. The directory is kept between rounds, so the next child starts from this list.
        ASSERT_TRUE(util::ReadSettings(fs::path(Json().string()), values, errors)) << "round " << round;
        ASSERT_TRUE(values.count("banned_nets") && values["banned_nets"].isArray()) << "round " << round;
        banmap_t bans;
        bool dirty;
        ASSERT_TRUE(CBanDB(Base()).Read(bans, dirty)) << "round " << round;
    }
}

} // namespace
