/*
 * Checks the peer address files against a Python oracle: files written by the node are parsed by
 * the oracle, and files written by the oracle are loaded by the node. Both sides are brought to
 * the same JSON text and compared as sets, so the order of entries in a file does not matter.
 * Filled supplies the manager for the node's files, PythonBody the description for Python's. The
 * fixture pins the clock, the chain and the data directory. Further tests feed in damaged bytes, a
 * failing rename and anchor files, which are deleted once read.
 */
#include <addrdb.h>

#include <addrman.h>
#include <chainparams.h>
#include <clientversion.h>
#include <hash.h>
#include <streams.h>
#include <timedata.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <test/lib/asmap_program.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/net/addrfile_oracle.h>
#include <test/net/addrman_test_access.h>
#include <test/net/addrman_test_util.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

using Access = AddrManTestAccess;
using test::Address;
using test::AddressJson;
using test::IPv4;
using test::NetAddrJson;

constexpr int64_t NOW = 1'700'000'000;

/** A regtest data directory under mock time. */
class AddrFileTest : public ::testing::Test
{
protected:
    // Declaration order matters: the directory has to exist before m_datadir takes its path, and
    // being destroyed last it outlives the option that names it.
    test::TempDir m_dir;
    test::ScopedArg m_datadir{"-datadir", m_dir.path().string()};
    std::filesystem::path m_net_dir;

    void SetUp() override
    {
        SelectParams("regtest");
        gArgs.ClearPathCache();
        m_net_dir = std::filesystem::path(gArgs.GetDataDir().string());
        TestOnlyResetTimeData();
        SetMockTime(NOW);
    }
    void TearDown() override
    {
        SetMockTime(0);
        gArgs.ClearPathCache();
    }

    std::filesystem::path Peers() const { return m_net_dir / "peers.dat"; }
    std::string ReadFile(const std::filesystem::path& p) const { return test::ReadFileToString(p); }
    void WriteFile(const std::filesystem::path& p, const std::string& data) const
    {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
    }

    // Entries are compared as written JSON, so the order of the keys is part of the format: it has
    // to match the order in which the oracle writes them.
    static UniValue EntryJson(const CAddrInfo& info)
    {
        UniValue j = AddressJson(info);
        j.pushKV("source", NetAddrJson(Access::Source(info)));
        j.pushKV("last_success", Access::LastSuccess(info));
        j.pushKV("attempts", Access::Attempts(info));
        return j;
    }

    /** A manager with entries of every network, some tried, from several sources. */
    std::unique_ptr<CAddrMan> Filled()
    {
        auto am = std::make_unique<CAddrMan>(/*deterministic=*/true);
        const std::vector<CNetAddr> sources{IPv4(0x08080808), test::AddrFromV2(2, ParseHex("20010db8000000000000000000000001")),
                                            test::AddrFromV2(4, std::vector<unsigned char>(32, 0x11))};
        // Steps of 1 << 14 put four addresses in a row under the same upper 16 bits, so 300
        // entries make 75 such groups. The ports cycle through 19333 to 19335, and each entry is a
        // minute older than the one before.
        for (uint32_t i = 0; i < 300; i++) {
            am->Add(Address(IPv4(0x58000000 + (i << 14) + 1), uint16_t(19333 + i % 3), uint32_t(NOW - i * 60)), sources[i % 3], i % 2 ? 7200 : 0);
        }
        // BIP155 network numbers with their address lengths: IPv6, Tor v3, I2P and CJDNS. The
        // first byte is overridden below because CJDNS addresses must start with fc, and IPv6 ones
        // get a global unicast prefix.
        const std::vector<std::pair<uint8_t, size_t>> others{{2, 16}, {4, 32}, {5, 32}, {6, 16}};
        for (uint8_t k = 0; k < 20; k++) {
            for (const auto& [net, len] : others) {
                std::vector<unsigned char> bytes(len, static_cast<unsigned char>(0x30 + k));
                if (net == 2) bytes[0] = 0x2a;
                if (net == 6) bytes[0] = 0xfc;
                am->Add(Address(test::AddrFromV2(net, bytes), 19333, uint32_t(NOW - k)), sources[k % 3]);
            }
        }
        // Some successes and failures.
        int n = 0;
        // Every fourth address is marked good, which is what moves entries to the tried table, and
        // every fifth gets an attempt; those at multiples of 20 get both, in that order.
        for (const CAddress& a : am->GetAddr(0, 0, std::nullopt)) {
            if (n % 4 == 0) am->Good(a, true, NOW - n);
            if (n % 5 == 0) am->Attempt(a, true, NOW - n + 1);
            n++;
        }
        // Without tried entries the comparisons of that table would pass on nothing.
        EXPECT_GT(Access::Tried(*am), 10);
        EXPECT_EQ(am->CheckConsistency(), 0);
        return am;
    }

    /** Per bucket, the services python's bucket lists name. */
    static std::vector<std::set<std::string>> PythonBuckets(const UniValue& body)
    {
        std::vector<std::set<std::string>> out;
        const UniValue& news = body["new"];
        for (const UniValue& list : body["buckets"].getValues()) {
            std::set<std::string> s;
            for (const UniValue& idx : list.getValues()) {
                // A bucket list holds positions in the body's new array, not addresses. They are
                // resolved to net/address:port text, the same form as in NodeBuckets, so that the
                // two sides can be compared without any numbering.
                const UniValue& e = news[idx.get_int()];
                s.insert(e["net"].write() + "/" + e["addr"].get_str() + ":" + e["port"].write());
            }
            out.push_back(s);
        }
        return out;
    }

    static std::vector<std::set<std::string>> NodeBuckets(const CAddrMan& am)
    {
        std::vector<std::set<std::string>> out;
        for (const auto& bucket : Access::NewBuckets(am)) {
            std::set<std::string> s;
            for (const CService& svc : bucket) {
                const UniValue j = NetAddrJson(svc);
                s.insert(j["net"].write() + "/" + j["addr"].get_str() + ":" + std::to_string(svc.GetPort()));
            }
            out.push_back(s);
        }
        return out;
    }

    static std::multiset<std::string> NodeEntries(CAddrMan& am, bool tried)
    {
        std::multiset<std::string> out;
        // Tried entries from the tried set, new ones from the buckets.
        std::set<CService> services = tried ? Access::TriedEntries(am) : std::set<CService>{};
        if (!tried) {
            // A new entry may sit in several buckets; the set counts it once, as the file lists it
            // once.
            for (const auto& bucket : Access::NewBuckets(am)) services.insert(bucket.begin(), bucket.end());
        }
        for (const CService& s : services) out.insert(EntryJson(*Access::Entry(am, s)).write());
        return out;
    }

    static std::multiset<std::string> PythonEntries(const UniValue& list)
    {
        std::multiset<std::string> out;
        for (const UniValue& e : list.getValues()) out.insert(e.write());
        return out;
    }

    UniValue PythonRead(const std::string& cmd, const std::filesystem::path& path)
    {
        UniValue req(UniValue::VOBJ);
        req.pushKV("path", path.string());
        req.pushKV("magic", test::MagicHex());
        return test::RunAddrFileOracle(cmd, req);
    }

    /** A body for python to write: 40 new IPv4 entries (and an onion one), new
     *  entry i listed in bucket 7 i, and 10 tried entries. */
    UniValue PythonBody(int format, int compat, const std::string& asmap_version, bool with_onion)
    {
        UniValue body(UniValue::VOBJ);
        body.pushKV("format", format);
        body.pushKV("compat", compat);
        body.pushKV("key", std::string(64, '7'));
        UniValue news(UniValue::VARR), tried(UniValue::VARR);
        for (uint32_t i = 0; i < 40; i++) {
            CAddrInfo info = Access::MakeInfo(Address(IPv4(0x59000000 + (i << 16) + 7), 19333, uint32_t(NOW - i)), IPv4(0x08080808 + (i << 16)), 0, i % 2 ? NOW - 100 : 0, int(i % 4));
            news.push_back(EntryJson(info));
        }
        // A Tor v3 address has 32 bytes and does not fit the 16-byte encoding of the older
        // formats, so callers ask for it only from format 3 on.
        if (with_onion) {
            news.push_back(EntryJson(Access::MakeInfo(Address(test::AddrFromV2(4, std::vector<unsigned char>(32, 0x42)), 19333, NOW), IPv4(0x08080808), 0, 0, 0)));
        }
        for (uint32_t i = 0; i < 10; i++) {
            tried.push_back(EntryJson(Access::MakeInfo(Address(IPv4(0x5A000000 + (i << 16) + 9), 19333, NOW), IPv4(0x08080808), 0, NOW - 50, 0)));
        }
        body.pushKV("new", news);
        body.pushKV("tried", tried);
        UniValue buckets(UniValue::VARR);
        for (int b = 0; b < ADDRMAN_NEW_BUCKET_COUNT; b++) {
            UniValue list(UniValue::VARR);
            for (size_t i = 0; i < news.size(); i++) {
                // Entry 5 goes to bucket 35 and entry 40, if present, to bucket 280, so nothing
                // wraps around and no two entries share a bucket. These places are not computed
                // from the key, which lets a test tell stored buckets from recomputed ones.
                if (int(i * 7 % ADDRMAN_NEW_BUCKET_COUNT) == b) list.push_back(int(i));
            }
            buckets.push_back(list);
        }
        body.pushKV("buckets", buckets);
        body.pushKV("asmap_version", asmap_version);
        return body;
    }

    void PythonWrite(const std::string& cmd, const std::filesystem::path& path, const std::string& key, const UniValue& value)
    {
        UniValue req(UniValue::VOBJ);
        req.pushKV("path", path.string());
        req.pushKV("magic", test::MagicHex());
        req.pushKV(key, value);
        const UniValue answer = test::RunAddrFileOracle(cmd, req);
        ASSERT_TRUE(answer.isObject() && answer.empty()) << answer.write();
    }
};

TEST_F(AddrFileTest, PythonReadsWhatTheNodeWrites)
{
    const auto am = Filled();
    ASSERT_TRUE(CAddrDB().Write(*am));
    // No temporary file stays behind.
    for (const auto& e : std::filesystem::directory_iterator(m_net_dir)) {
        EXPECT_TRUE(e.path().filename() == "peers.dat" || e.is_directory()) << e.path();
    }

    const UniValue body = PythonRead("read-peers", Peers());
    ASSERT_FALSE(body.exists("error")) << body.write();
    EXPECT_EQ(body["format"].get_int(), 3);
    // The second byte holds the lowest format a reader must know, plus 32: 35 means 3.
    EXPECT_EQ(body["compat"].get_int(), 35);
    const uint256 key = Access::Key(*am);
    EXPECT_EQ(body["key"].get_str(), HexStr(Span<const unsigned char>(key.begin(), 32)));
    EXPECT_EQ(body["asmap_version"].get_str(), std::string(64, '0'));
    EXPECT_EQ(body["new"].size(), size_t(Access::New(*am)));
    EXPECT_EQ(body["tried"].size(), size_t(Access::Tried(*am)));
    EXPECT_EQ(PythonEntries(body["new"]), NodeEntries(*am, false));
    EXPECT_EQ(PythonEntries(body["tried"]), NodeEntries(*am, true));
    EXPECT_EQ(PythonBuckets(body), NodeBuckets(*am));

    // Read back with the same map: the same key, entries and slots.
    CAddrMan back(true);
    ASSERT_TRUE(CAddrDB().Read(back));
    EXPECT_EQ(back.CheckConsistency(), 0);
    EXPECT_EQ(Access::Key(back), key);
    EXPECT_EQ(NodeBuckets(back), NodeBuckets(*am));
    EXPECT_EQ(Access::TriedEntries(back), Access::TriedEntries(*am));
    EXPECT_EQ(NodeEntries(back, true), NodeEntries(*am, true));
}

TEST_F(AddrFileTest, EmptyManagerBody)
{
    CAddrMan am(true);
    CDataStream s(SER_STORAGE, CLIENT_VERSION);
    am.Serialize(s);
    // Format and compatibility bytes, 32 key bytes, three 4-byte counts, 1,024 empty buckets of
    // one 4-byte size each (4,096 bytes), and the 32-byte asmap version.
    ASSERT_EQ(s.size(), 2U + 32 + 12 + 4096 + 32);
    EXPECT_EQ(HexStr(Span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), 2)), "0323");
    // The counts start at offset 34, after 2 + 32 bytes: no new entries, no tried ones, and the
    // bucket count 1,024 with bit 30 flipped. That is 0x40000400, stored little-endian as 00 04 00
    // 40.
    EXPECT_EQ(HexStr(Span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()) + 34, 12)), "000000000000000000040040");
}

TEST_F(AddrFileTest, PythonMadeBodiesOfEveryFormat)
{
    const std::string zero(64, '0');
    for (int format = 0; format <= 4; format++) {
        SCOPED_TRACE("format " + std::to_string(format));
        // Format 4 is newer than the node's 3 but declares compatibility 32 + 3 = 35, so it must
        // still load.
        const UniValue body = PythonBody(format, 32 + std::min(format, 3), zero, format >= 3);
        PythonWrite("write-peers", Peers(), "body", body);
        CAddrMan am(true);
        ASSERT_TRUE(CAddrDB().Read(am));
        EXPECT_EQ(am.CheckConsistency(), 0);
        EXPECT_EQ(HexStr(Span<const unsigned char>(Access::Key(am).begin(), 32)), std::string(64, '7'));
        EXPECT_EQ(am.size(), body["new"].size() + body["tried"].size());
        // The stored places are used: entry i sits in bucket 7 i.
        const auto buckets = NodeBuckets(am);
        const auto python = PythonBuckets(body);
        EXPECT_EQ(buckets, python);
        EXPECT_EQ(PythonEntries(body["tried"]), NodeEntries(am, true));
        EXPECT_EQ(PythonEntries(body["new"]), NodeEntries(am, false));
    }
}

TEST_F(AddrFileTest, OtherAsmapRebuckets)
{
    const std::vector<bool> asmap = test::AsmapProgram().Return(64512).Pad().bits;
    const std::string zero(64, '0');
    const std::string other(64, 'a');
    struct Case {
        std::string stored;
        bool node_has_map;
    };
    // In all three cases the asmap version in the file differs from the node's: a map that the
    // node lacks, a map that the file lacks, or two different maps. The stored buckets then no
    // longer apply and have to be computed anew.
    for (const Case& c : {Case{other, false}, Case{zero, true}, Case{other, true}}) {
        PythonWrite("write-peers", Peers(), "body", PythonBody(3, 35, c.stored, true));
        CAddrMan am(true);
        if (c.node_has_map) am.m_asmap = asmap;
        ASSERT_TRUE(CAddrDB().Read(am));
        EXPECT_EQ(am.CheckConsistency(), 0);
        // Every new entry is placed once, in the bucket of its own source.
        const uint256 key = Access::Key(am);
        const auto buckets = Access::NewBuckets(am);
        for (int b = 0; b < ADDRMAN_NEW_BUCKET_COUNT; b++) {
            for (const CService& s : buckets[b]) {
                const CAddrInfo info = *Access::Entry(am, s);
                EXPECT_EQ(Access::RefCount(info), 1);
                // b is where the entry was found; it has to equal what the key, the entry's source
                // and the current map give.
                EXPECT_EQ(info.GetNewBucket(key, am.m_asmap), b);
            }
        }
        // The tried entries are placed by the current map (one group, one AS, may collide).
        EXPECT_GT(Access::Tried(am), 0);
    }
}

TEST_F(AddrFileTest, RefusedAndAcceptedFiles)
{
    const auto am = Filled();
    ASSERT_TRUE(CAddrDB().Write(*am));
    const std::string good = ReadFile(Peers());
    struct Case {
        const char* name;
        std::string data;
        bool reads;
    };
    std::string changed = good;
    changed[4 + 40] ^= 0x01; // inside the first entry
    std::string magic = good;
    magic[0] ^= 0x20;
    std::string sum = good;
    sum[sum.size() - 1] ^= 0x01;
    // Bytes after the checksum are ignored, so the padded file loads. The cut at 20 bytes ends
    // inside the key, which runs from offset 6 to 37 behind the 4 magic bytes and the 2 format
    // bytes.
    const std::vector<Case> cases{
        {"whole", good, true},
        {"padded", good + std::string(100, '\x5a'), true},
        {"wrong magic", magic, false},
        {"changed", changed, false},
        {"changed checksum", sum, false},
        {"magic only", good.substr(0, 4), false},
        {"cut in the header", good.substr(0, 20), false},
        {"cut in the entries", good.substr(0, good.size() / 2), false},
        {"cut in the checksum", good.substr(0, good.size() - 1), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        WriteFile(Peers(), c.data);
        CAddrMan back(true);
        EXPECT_EQ(CAddrDB().Read(back), c.reads) << c.name;
        const UniValue py = PythonRead("read-peers", Peers());
        // Python must give the same verdict as the node, so a file that only one of them accepts
        // shows up.
        EXPECT_EQ(!py.exists("error"), c.reads) << c.name << ": " << py.write();
    }
    std::filesystem::remove(Peers());
    CAddrMan none(true);
    EXPECT_FALSE(CAddrDB().Read(none));
}

TEST_F(AddrFileTest, BodyErrorsAndMemoryRead)
{
    // Bodies through the memory reader, which also resets the manager on failure.
    const auto body = [](uint8_t format, uint8_t compat, int32_t n_new, int32_t n_tried) {
        CDataStream s(SER_STORAGE, CLIENT_VERSION);
        // The magic comes first because CAddrDB::Read expects it, and there is no checksum because
        // the memory reader does not ask for one. The last number is the bucket count with bit 30
        // flipped, as in a file.
        s << Params().MessageStart() << format << compat << uint256::ONE << n_new << n_tried << int32_t(1024 ^ (1 << 30));
        for (int b = 0; b < 1024; b++) s << int32_t(0);
        s << uint256();
        return s;
    };
    struct Case {
        uint8_t format, compat;
        int32_t n_new, n_tried;
        std::string error; // empty: reads
    };
    // The compatibility byte is judged as compat - 32. 36 gives 4, above the supported 3; 31 wraps
    // around in eight bits to 255; 32 gives 0 and is accepted. The bad counts lie just outside the
    // allowed range. In the last case one entry is claimed with too few bytes behind it, so the
    // stream runs out.
    const std::vector<Case> cases{
        {3, 35, 0, 0, ""},
        {4, 35, 0, 0, ""},
        {3, 32, 0, 0, ""},
        {3, 36, 0, 0, "Unsupported format of addrman database: 3. It is compatible with formats >=4, but the maximum supported by this version of Zelno Core is 3."},
        {3, 31, 0, 0, "It is compatible with formats >=255"},
        {3, 35, 65537, 0, "Corrupt CAddrMan serialization: nNew=65537, should be in [0, 65536]"},
        {3, 35, -1, 0, "Corrupt CAddrMan serialization: nNew=-1, should be in [0, 65536]"},
        {3, 35, 0, 16385, "Corrupt CAddrMan serialization: nTried=16385, should be in [0, 16384]"},
        {3, 35, 1, 0, "end of data"},
    };
    for (const auto& c : cases) {
        CDataStream s = body(c.format, c.compat, c.n_new, c.n_tried);
        CAddrMan am(true);
        std::string error;
        try {
            // Read from a copy: Unserialize starts after the magic, while CAddrDB::Read below
            // needs the stream from its first byte.
            CDataStream copy = s;
            uint32_t magic;
            copy >> magic;
            am.Unserialize(copy);
        } catch (const std::ios_base::failure& e) {
            error = e.what();
        }
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            // Only a part is matched because the standard library may add its own words to what().
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        CAddrMan mem(true);
        EXPECT_EQ(CAddrDB::Read(mem, s), c.error.empty());
        if (!c.error.empty()) {
            // The body's key is ONE and precedes the counts, so finding it here would mean that a
            // half-read manager was left behind.
            EXPECT_NE(Access::Key(mem), uint256::ONE) << "reset after the failure";
        }
    }
}

TEST_F(AddrFileTest, DuplicateRecordsKeepTheFirst)
{
    // No onion entry, so the 40 entries have indexes 0 to 39 and the duplicate gets 40.
    UniValue body = PythonBody(3, 35, std::string(64, '0'), false);
    UniValue news = body["new"];
    UniValue again(UniValue::VARR);
    for (const UniValue& e : news.getValues()) again.push_back(e);
    UniValue dup = news[0];
    again.push_back(dup); // the same address listed twice
    body.pushKV("new", again);
    UniValue buckets = body["buckets"];
    UniValue fixed(UniValue::VARR);
    for (size_t b = 0; b < buckets.size(); b++) {
        UniValue list = buckets[b];
        // Bucket 900 is free for the duplicate: the originals reach only 39 * 7 = 273.
        if (b == 900) list.push_back(int(again.size() - 1));
        fixed.push_back(list);
    }
    body.pushKV("buckets", fixed);
    PythonWrite("write-peers", Peers(), "body", body);
    CAddrMan am(true);
    ASSERT_TRUE(CAddrDB().Read(am));
    EXPECT_EQ(am.CheckConsistency(), 0);
    EXPECT_EQ(am.size(), news.size() + body["tried"].size());
}

TEST_F(AddrFileTest, AnchorsBothWays)
{
    const auto anchors_path = m_net_dir / "anchors.dat";
    const fs::path path(anchors_path.string());
    DumpAnchors(path, {});
    // An empty list is 4 magic bytes, a one-byte count of 0 and the 32-byte checksum.
    EXPECT_EQ(std::filesystem::file_size(anchors_path), 37U);
    EXPECT_EQ(PythonRead("read-anchors", anchors_path)["addrs"].size(), 0U);
    EXPECT_TRUE(ReadAnchors(path).empty());
    EXPECT_FALSE(std::filesystem::exists(anchors_path)) << "read anchors are deleted";

    // One address for each network, with values at the edges: port 0, time 0, and a service bit
    // above the lower 32 bits.
    std::vector<CAddress> anchors{
        Address(IPv4(0x01020304), 19333, NOW),
        Address(test::AddrFromV2(2, ParseHex("20010db8000000000000000000000042")), 8333, NOW - 5, ServiceFlags(NODE_NETWORK | NODE_WITNESS)),
        Address(test::AddrFromV2(4, std::vector<unsigned char>(32, 0x21)), 19333, NOW - 9),
        Address(test::AddrFromV2(5, std::vector<unsigned char>(32, 0x22)), 0, NOW - 10),
        Address(test::AddrFromV2(6, ParseHex("fc000000000000000000000000000001")), 19333, 0, ServiceFlags(uint64_t{1} << 40)),
    };
    DumpAnchors(path, anchors);
    const UniValue py = PythonRead("read-anchors", anchors_path);
    ASSERT_EQ(py["addrs"].size(), anchors.size()) << py.write();
    for (size_t i = 0; i < anchors.size(); i++) EXPECT_EQ(py["addrs"][i].write(), AddressJson(anchors[i]).write());
    const auto read = ReadAnchors(path);
    ASSERT_EQ(read.size(), anchors.size());
    for (size_t i = 0; i < anchors.size(); i++) EXPECT_EQ(AddressJson(read[i]).write(), AddressJson(anchors[i]).write());

    // Python's file reads whole; a cut one gives nothing and is deleted anyway.
    UniValue list(UniValue::VARR);
    for (const auto& a : anchors) list.push_back(AddressJson(a));
    PythonWrite("write-anchors", anchors_path, "addrs", list);
    EXPECT_EQ(ReadAnchors(path).size(), anchors.size());
    // Written again because the read above deleted the file.
    PythonWrite("write-anchors", anchors_path, "addrs", list);
    const std::string data = ReadFile(anchors_path);
    // 40 bytes take away the 32-byte checksum and the last 8 bytes of the addresses.
    WriteFile(anchors_path, data.substr(0, data.size() - 40));
    EXPECT_TRUE(ReadAnchors(path).empty());
    EXPECT_FALSE(std::filesystem::exists(anchors_path));
    EXPECT_TRUE(ReadAnchors(path).empty()); // missing: empty, silently
}

TEST_F(AddrFileTest, FailedWriteKeepsTheOldFile)
{
    CAddrMan am(true);
    ASSERT_TRUE(CAddrDB().Write(am));
    // A directory in the target's place makes the rename fail.
    std::filesystem::remove(Peers());
    std::filesystem::create_directory(Peers());
    std::ofstream(Peers() / "keep") << "x";
    am.Add(Address(IPv4(0x01020304), 19333, NOW), IPv4(0x08080808));
    EXPECT_FALSE(CAddrDB().Write(am));
    EXPECT_TRUE(std::filesystem::exists(Peers() / "keep"));
    // No temporary file is left.
    for (const auto& e : std::filesystem::directory_iterator(m_net_dir)) EXPECT_TRUE(e.is_directory()) << e.path();
}

} // namespace
