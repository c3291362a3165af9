// The byte forms of addresses, services and address records: legacy and ZLP155,
// every CAddress stream layout, and the reader's failures.

#include <netaddress.h>

#include <hash.h>
#include <streams.h>
#include <test/lib/stream_failure.h>
#include <test/net/net_test_util.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <version.h>

#include <gtest/gtest.h>

using test::AddrFromV2;
using test::FailureOf;
using test::IPv4;
using test::IPv6;

namespace {

// The format flag travels inside the stream version, so the same object is written in either form
// depending only on the version handed to the stream.
constexpr int V2 = PROTOCOL_VERSION | ADDRV2_FORMAT;

// Shows the bytes still unread in the stream and does not consume them.
std::string StreamHex(const CDataStream& ss)
{
    return HexStr(Span<const unsigned char>(UCharCast(ss.data()), ss.size()));
}

// Type and version pick the layout: the type separates disk from network records, the version
// carries the address form and decides whether a time is written.
template <typename T>
std::string Encode(const T& obj, int type, int version)
{
    CDataStream ss(type, version);
    ss << obj;
    return StreamHex(ss);
}

// Reads one object and reports through "left" how many bytes remain behind it. If reading throws,
// "left" is not written, so callers start it at a value that cannot pass for the expected result.
template <typename T>
T Decode(const std::string& hex, int type, int version, size_t* left = nullptr)
{
    CDataStream ss(ParseHex(hex), type, version);
    T obj;
    ss >> obj;
    if (left) *left = ss.size();
    return obj;
}

/** A record as its text, time and services, to compare records whole. */
std::string Describe(const CAddress& a)
{
    return strprintf("%s t=%u s=%x", a.ToString(), a.nTime, static_cast<uint64_t>(a.nServices));
}

// Returns the message of the failure raised while reading one address; the decoded value is
// dropped. The version defaults to the ZLP155 form, where ids and lengths are checked.
std::string ReadFailure(const std::string& hex, int version = V2)
{
    return FailureOf([&] { Decode<CNetAddr>(hex, SER_NETWORK, version); });
}

CNetAddr Onion()
{
    return AddrFromV2(CNetAddr::TORV3, std::vector<unsigned char>(32, 0xA5));
}

} // namespace

TEST(NetAddressSerializeTests, LegacyForm)
{
    // The legacy form is always 16 bytes without id or length. IPv4 is marked by ten zero bytes
    // and ffff, which leaves room for the four address bytes.
    EXPECT_EQ(Encode(IPv4("1.2.3.4"), SER_NETWORK, PROTOCOL_VERSION), "00000000000000000000ffff01020304");
    EXPECT_EQ(Encode(IPv6("2a01::1"), SER_NETWORK, PROTOCOL_VERSION), "2a010000000000000000000000000001");
    CNetAddr internal;
    ASSERT_TRUE(internal.SetInternal("seed"));
    EXPECT_EQ(Encode(internal, SER_NETWORK, PROTOCOL_VERSION).substr(0, 12), "fd6b88c08724");
    // The reader knows the six-byte prefix checked above and restores the internal network from
    // it; otherwise the address would come back as plain IPv6 and compare unequal.
    EXPECT_EQ(Decode<CNetAddr>(Encode(internal, SER_NETWORK, PROTOCOL_VERSION), SER_NETWORK, PROTOCOL_VERSION), internal);

    // Onion, I2P and CJDNS cannot be carried: they come back as the invalid address.
    const CNetAddr cjdns = AddrFromV2(CNetAddr::CJDNS, ParseHex("fc000000000000000000000000000001"));
    for (const CNetAddr& a : {Onion(), AddrFromV2(CNetAddr::I2P, std::vector<unsigned char>(32, 1)), cjdns}) {
        const std::string hex = Encode(a, SER_NETWORK, PROTOCOL_VERSION);
        // Writing does not fail for these networks. It puts out 16 zero bytes, so the loss shows
        // only when the address is read back.
        EXPECT_EQ(hex, std::string(32, '0'));
        const CNetAddr back = Decode<CNetAddr>(hex, SER_NETWORK, PROTOCOL_VERSION);
        EXPECT_EQ(back, CNetAddr());
        EXPECT_FALSE(back.IsValid());
    }
    // The same bytes that ZLP155 refuses read as IPv4 in the legacy form.
    EXPECT_EQ(Decode<CNetAddr>("00000000000000000000ffff01020304", SER_NETWORK, PROTOCOL_VERSION), IPv4("1.2.3.4"));
}

TEST(NetAddressSerializeTests, V2FormWriting)
{
    // One byte of network id, a compact-size length, then the raw address: 01, 04 and four bytes
    // for IPv4. The length lets a reader step over ids it does not know.
    EXPECT_EQ(Encode(IPv4("1.2.3.4"), SER_NETWORK, V2), "010401020304");
    EXPECT_EQ(Encode(IPv6("2a01::1"), SER_NETWORK, V2), "02102a010000000000000000000000000001");
    EXPECT_EQ(Encode(Onion(), SER_NETWORK, V2), "0420" + HexStr(std::vector<unsigned char>(32, 0xA5)));
    EXPECT_EQ(Encode(AddrFromV2(CNetAddr::I2P, std::vector<unsigned char>(32, 1)), SER_NETWORK, V2),
              "0520" + HexStr(std::vector<unsigned char>(32, 1)));
    EXPECT_EQ(Encode(AddrFromV2(CNetAddr::CJDNS, ParseHex("fc000000000000000000000000000001")), SER_NETWORK, V2),
              "0610fc000000000000000000000000000001");
    // Internal addresses travel as IPv6 with their legacy prefix.
    CNetAddr internal;
    ASSERT_TRUE(internal.SetInternal("seed"));
    const std::string hex = Encode(internal, SER_NETWORK, V2);
    EXPECT_EQ(hex.substr(0, 16), "0210fd6b88c08724");
    // 36 hex digits are 18 bytes: id, length and 16 address bytes.
    EXPECT_EQ(hex.size(), 36u);
    EXPECT_EQ(Decode<CNetAddr>(hex, SER_NETWORK, V2), internal);
    // Behind the id and length, four hex digits, the payload equals the legacy form exactly.
    EXPECT_EQ(hex.substr(4), Encode(internal, SER_NETWORK, PROTOCOL_VERSION));
}

TEST(NetAddressSerializeTests, V2FormReading)
{
    struct Case {
        std::string hex;
        std::string text; // what the first address reads as
        size_t left;      // bytes left behind it
    };
    // A complete IPv4 address of six bytes, put behind the skipped ones. This is where the 6 in
    // the "left" column comes from.
    const std::string next = "010401020304";
    // Skipped addresses read as "::" rather than failing, so one unknown entry does not spoil a
    // whole list. The longest length here, fd0002, is the compact size of 0x0200, or 512, followed
    // by 1024 hex digits.
    const std::vector<Case> cases{
        {"010401020304", "1.2.3.4", 0},
        // Tor version 2: an unknown id, skipped whole.
        {"030a" + std::string(20, 'f') + next, "::", 6},
        // Unknown ids, of lengths up to the limit.
        {"c8" "00" + next, "::", 6},
        {"c8" "fd0002" + std::string(1024, '0') + next, "::", 6},
        {"00" "01" "ff" + next, "::", 6},
        // IPv4 and Tor version 2 embedded in IPv6 are not taken here.
        {"0210" "00000000000000000000ffff01020304" + next, "::", 6},
        {"0210" "fd87d87eeb43" "00112233445566778899" + next, "::", 6},
        {"0210" "2a010000000000000000000000000001", "2a01::1", 0},
        // Contents are not judged while reading.
        {"010400000000", "0.0.0.0", 0},
        {"0610fd000000000000000000000000000001", "fd00::1", 0},
    };
    for (const auto& c : cases) {
        size_t left = 0;
        const CNetAddr a = Decode<CNetAddr>(c.hex, SER_NETWORK, V2, &left);
        EXPECT_EQ(a.ToString(), c.text) << c.hex.substr(0, 16);
        EXPECT_EQ(left, c.left) << c.hex.substr(0, 16);
        if (c.left) {
            // The list stays aligned: the next address reads correctly.
            CDataStream ss(ParseHex(c.hex), SER_NETWORK, V2);
            CNetAddr first, second;
            ss >> first >> second;
            EXPECT_EQ(second, IPv4("1.2.3.4"));
        }
    }
    // The unknown id skipped whole leaves the scope id cleared.
    CNetAddr scoped = IPv6("fe80::1", 5);
    CDataStream ss(ParseHex("0210fe800000000000000000000000000002"), SER_NETWORK, V2);
    ss >> scoped;
    EXPECT_EQ(scoped.ToString(), "fe80::2");
}

TEST(NetAddressSerializeTests, V2FormFailures)
{
    // The length fd0102 is 0x0201, or 513, one above the limit. The limit holds for the unknown id
    // c8 too, which bounds how much a reader will skip.
    EXPECT_EQ(ReadFailure("c8" "fd0102" + std::string(1026, '0')), "Address too long: 513 > 512");
    // A known id with a wrong length is an error and is not skipped, unlike an unknown id. The
    // five cases here cover the five networks.
    EXPECT_EQ(ReadFailure("0110" + std::string(32, '0')), "ZLP155 IPv4 address with length 16 (should be 4)");
    EXPECT_EQ(ReadFailure("0204" "01020304"), "ZLP155 IPv6 address with length 4 (should be 16)");
    EXPECT_EQ(ReadFailure("0410" + std::string(32, '0')), "ZLP155 TORv3 address with length 16 (should be 32)");
    EXPECT_EQ(ReadFailure("0521" + std::string(66, '0')), "ZLP155 I2P address with length 33 (should be 32)");
    EXPECT_EQ(ReadFailure("0604" "fc000001"), "ZLP155 CJDNS address with length 4 (should be 16)");
    // The value 4 is spelled in three bytes though one would do. Compact sizes must use their
    // shortest encoding, so this is refused before the length is compared with the network's.
    EXPECT_EQ(ReadFailure("01fd0400" "01020304"), "non-canonical ReadCompactSize()");
    // fe01000002 is 0x02000001, one above the general compact-size limit of 0x02000000. That check
    // comes before the limit of 512, hence the different message.
    EXPECT_EQ(ReadFailure("01fe01000002"), "ReadCompactSize(): size too large");
    // Ends inside a field: the stream's own failure.
    EXPECT_EQ(ReadFailure("c8" "0a" "0102"), "CDataStream::ignore(): end of data");
    EXPECT_EQ(ReadFailure("0104" "0102"), "CDataStream::read(): end of data");
    EXPECT_EQ(ReadFailure("01"), "CDataStream::read(): end of data");

    CNetAddr a;
    // False means "unknown id, skip the bytes" and is no failure by itself. On true the network
    // has been set, as the id read back below shows.
    EXPECT_FALSE(a.SetNetFromZLP155Network(3, 10));
    EXPECT_FALSE(a.SetNetFromZLP155Network(0, 4));
    EXPECT_FALSE(a.SetNetFromZLP155Network(7, 16));
    EXPECT_TRUE(a.SetNetFromZLP155Network(1, 4));
    EXPECT_EQ(a.GetZLP155Network(), CNetAddr::IPV4);
    CNetAddr internal;
    ASSERT_TRUE(internal.SetInternal("x"));
    // An internal address has no id of its own, and asking for one aborts. The writer must
    // therefore handle it first, sending it under the IPv6 id.
    EXPECT_DEATH(internal.GetZLP155Network(), "");
}

TEST(NetAddressSerializeTests, ServiceForms)
{
    const CService svc(IPv4("1.2.3.4"), 19333);
    // The port follows the address in network byte order in both forms: 19333 is 0x4B85, written
    // 4b85. The other integers of an address record are little-endian.
    EXPECT_EQ(Encode(svc, SER_NETWORK, PROTOCOL_VERSION), "00000000000000000000ffff01020304" "4b85");
    EXPECT_EQ(Encode(svc, SER_NETWORK, V2), "010401020304" "4b85");
    EXPECT_EQ(Decode<CService>("0104010203044b85", SER_NETWORK, V2), svc);
    EXPECT_EQ(Decode<CService>("0104010203044b85", SER_NETWORK, V2).GetPort(), 19333);
    const CService onion(Onion(), 1);
    EXPECT_EQ(Decode<CService>(Encode(onion, SER_NETWORK, V2), SER_NETWORK, V2), onion);
}

TEST(NetAddressSerializeTests, AddressRecordLayouts)
{
    // The two service flags add up to 9, and every byte of the time differs, so a wrong byte order
    // in the expected texts below would show.
    const CAddress addr(CService(IPv4("1.2.3.4"), 19333), ServiceFlags(NODE_NETWORK | NODE_WITNESS), 0x5F5E1234);
    const std::string legacy_addr = "00000000000000000000ffff01020304" "4b85";
    const std::string v2_addr = "010401020304" "4b85";
    struct Case {
        int type;
        int version;
        std::string hex;
    };
    // Disk records open with a format word, network records do not. Then come the time, which
    // INIT_PROTO_VERSION without the flag leaves out, the services and the service address.
    // Services take eight bytes in the legacy form and a compact size, here one byte, in the
    // ZLP155 form.
    const std::vector<Case> cases{
        {SER_STORAGE, CLIENT_VERSION | ADDRV2_FORMAT, "605b0320" "34125e5f" "09" + v2_addr},
        {SER_STORAGE, CLIENT_VERSION, "605b0300" "34125e5f" "0900000000000000" + legacy_addr},
        {SER_NETWORK, INIT_PROTO_VERSION, "0900000000000000" + legacy_addr},
        {SER_NETWORK, PROTOCOL_VERSION, "34125e5f" "0900000000000000" + legacy_addr},
        {SER_NETWORK, V2, "34125e5f" "09" + v2_addr},
        // The address form follows ADDRV2_FORMAT only, whatever else the version says.
        {SER_NETWORK, INIT_PROTO_VERSION | ADDRV2_FORMAT, "34125e5f" "09" + v2_addr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(addr, c.type, c.version), c.hex) << c.type << " " << c.version;
        // Starts at 1 so that the final check for 0 can pass only if the reader really reported an
        // empty stream.
        size_t left = 1;
        CAddress back = Decode<CAddress>(c.hex, c.type, c.version, &left);
        // Plain INIT_PROTO_VERSION carries no time, so the default is checked first and then
        // replaced, which lets the whole-record comparison below serve every case. With the flag
        // added the version is a different number, and the time must survive by itself.
        if (c.version == INIT_PROTO_VERSION) {
            EXPECT_EQ(back.nTime, 100000000u);
            back.nTime = addr.nTime;
        }
        EXPECT_EQ(Describe(back), Describe(addr));
        EXPECT_EQ(left, 0u);
    }
    // Without a time field the record keeps the default time.
    const CAddress v209 = Decode<CAddress>("0900000000000000" + legacy_addr, SER_NETWORK, INIT_PROTO_VERSION);
    EXPECT_EQ(v209.nTime, 100000000u);
    EXPECT_EQ(v209.nServices, NODE_NETWORK | NODE_WITNESS);
    // 8 + 16 + 2 bytes without the time, and 4 more with it.
    EXPECT_EQ(ParseHex("0900000000000000" + legacy_addr).size(), 26u);
    EXPECT_EQ(ParseHex("34125e5f0900000000000000" + legacy_addr).size(), 30u);

    const CAddress defaults;
    EXPECT_EQ(defaults.nTime, 100000000u);
    EXPECT_EQ(defaults.nServices, NODE_NONE);
    EXPECT_EQ(CAddress(CService(), NODE_NETWORK).nTime, 100000000u);

    // ZLP155 services may exceed 32 bits; the legacy form always takes 8 bytes.
    const CAddress big(CService(IPv4("1.2.3.4"), 1), ServiceFlags(uint64_t{1} << 40), 1);
    // The compact size of 2^40 is ff and eight little-endian bytes, with the 01 in the sixth.
    // Reading it back must not apply the limit of 0x02000000 that holds for lengths.
    EXPECT_EQ(Encode(big, SER_NETWORK, V2), "01000000" "ff0000000000010000" "0104010203040001");
    EXPECT_EQ(Decode<CAddress>(Encode(big, SER_NETWORK, V2), SER_NETWORK, V2).nServices, uint64_t{1} << 40);
    // Skips the eight hex digits of the time and takes the 16 digits of the services.
    EXPECT_EQ(Encode(big, SER_NETWORK, PROTOCOL_VERSION).substr(8, 16), "0000000000010000");
}

TEST(NetAddressSerializeTests, DiskFormatWords)
{
    // Everything behind the format word: time 1, services 1, the address and port 1. Only the
    // widths of the services and the address differ between the two texts.
    const std::string rest_legacy = "01000000" "0100000000000000" "00000000000000000000ffff01020304" "0001";
    const std::string rest_v2 = "01000000" "01" "010401020304" "0001";
    const CAddress expected(CService(IPv4("1.2.3.4"), 1), NODE_NETWORK, 1);
    struct Case {
        std::string word;
        int version;
        bool v2;        // which rest follows
        std::string failure;
    };
    // The words are little-endian: 605b0320 is 0x20035B60, the number 220000 with the ZLP155 flag.
    // The low 19 bits are ignored, so 0 and 0x0007FFFF both pass, and 00000800, which is
    // 0x00080000, sets the first bit above them and fails. The flag is accepted only if the stream
    // has it too; any other high bit is refused.
    const std::vector<Case> cases{
        {"605b0300", CLIENT_VERSION, false, ""},               // 220000
        {"00000000", CLIENT_VERSION, false, ""},               // 0
        {"ffff0700", CLIENT_VERSION, false, ""},               // 0x0007FFFF
        {"605b0300", CLIENT_VERSION | ADDRV2_FORMAT, false, ""}, // a legacy record in a ZLP155 file
        {"605b0320", CLIENT_VERSION | ADDRV2_FORMAT, true, ""},
        {"00000020", CLIENT_VERSION | ADDRV2_FORMAT, true, ""},
        {"605b0320", CLIENT_VERSION, true, "Unsupported CAddress disk format version"},
        {"00000040", CLIENT_VERSION | ADDRV2_FORMAT, false, "Unsupported CAddress disk format version"},
        {"00000060", CLIENT_VERSION | ADDRV2_FORMAT, true, "Unsupported CAddress disk format version"},
        {"00000800", CLIENT_VERSION, false, "Unsupported CAddress disk format version"},
    };
    for (const auto& c : cases) {
        // The word in the record, not the stream version, decides which address form follows. A
        // legacy record therefore stays readable in a stream that allows ZLP155.
        const std::string hex = c.word + (c.v2 ? rest_v2 : rest_legacy);
        if (c.failure.empty()) {
            size_t left = 1;
            EXPECT_EQ(Describe(Decode<CAddress>(hex, SER_STORAGE, c.version, &left)), Describe(expected)) << c.word;
            EXPECT_EQ(left, 0u);
        } else {
            EXPECT_EQ(FailureOf([&] { Decode<CAddress>(hex, SER_STORAGE, c.version); }), c.failure) << c.word;
        }
    }
    // "anchors.dat" records: the client version with ADDRV2_FORMAT.
    EXPECT_EQ(0x2000012D, CLIENT_VERSION | ADDRV2_FORMAT);
}

TEST(NetAddressSerializeTests, AddressRecordsThroughOtherStreams)
{
    // A checksummed reader and an override stream take the same records.
    const CAddress addr(CService(Onion(), 19333), NODE_NETWORK, 7);
    CDataStream ss(SER_STORAGE, CLIENT_VERSION | ADDRV2_FORMAT);
    ss << addr;
    const std::string hex = StreamHex(ss);
    {
        CDataStream in(ParseHex(hex), SER_STORAGE, CLIENT_VERSION | ADDRV2_FORMAT);
        // The verifier holds a pointer to the stream, so the stream must outlive it. It has to
        // pass on type and version, as the record chooses its layout by them.
        CHashVerifier<CDataStream> verifier(&in);
        CAddress back;
        verifier >> back;
        EXPECT_EQ(Describe(back), Describe(addr));
    }
    {
        CDataStream in(ParseHex(hex), SER_STORAGE, CLIENT_VERSION);
        // The inner stream lacks the flag and by itself would refuse this record as an unsupported
        // disk format. Success shows that the record sees the version of the override.
        OverrideStream<CDataStream> os(&in, SER_STORAGE, CLIENT_VERSION | ADDRV2_FORMAT);
        CAddress back;
        os >> back;
        EXPECT_EQ(Describe(back), Describe(addr));
    }
    // The size counter sees the network layout.
    EXPECT_EQ(SerializedSize(addr, V2), 4u + 1u + 2u + 32u + 2u);
    EXPECT_DEATH(SerializeHash(addr), "");
}

TEST(NetAddressSerializeTests, FixedSeedListReadsUntilTheEnd)
{
    // Fixed seeds: ZLP155 services one after another on a network stream.
    const std::vector<CService> seeds{CService(IPv4("1.2.3.4"), 19333), CService(IPv6("2a01::1"), 1),
                                      CService(Onion(), 19333)};
    // The version literal contains 0x20000000, the ZLP155 flag, without which the onion seed would
    // be written as zeros.
    CDataStream ss(SER_NETWORK, 0x20011182);
    for (const auto& s : seeds) ss << s;
    std::vector<CService> read;
    // The list has no count, so the end of the data is its only end mark. A seed cut short would
    // throw from the read instead of ending the loop.
    while (!ss.eof()) {
        CService s;
        ss >> s;
        read.push_back(s);
    }
    EXPECT_EQ(read, seeds);
}
