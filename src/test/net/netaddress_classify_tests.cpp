// Validity, routability, ranges, network classes, linked IPv4 addresses, groups,
// AS mapping and reachability ranks.

#include <netaddress.h>

#include <test/lib/asmap_program.h>
#include <test/net/net_test_util.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <gtest/gtest.h>

using test::AddrFromHex;
using test::AddrFromV2;
using test::IPv4;
using test::IPv6;
using test::ModelLines;

namespace {

// Packs fifteen range tests into one string, one digit per test, in the order of the array. The
// third field of each "ip" model line follows the same order, and the CJDNS loop expects exactly
// fifteen zeros, so adding or moving a test means changing both.
std::string RangeFlags(const CNetAddr& a)
{
    const bool flags[] = {a.IsRFC1918(), a.IsRFC2544(), a.IsRFC3927(), a.IsRFC6598(), a.IsRFC5737(),
                          a.IsRFC3849(), a.IsRFC3964(), a.IsRFC6052(), a.IsRFC4380(), a.IsRFC4862(),
                          a.IsRFC4193(), a.IsRFC6145(), a.IsRFC4843(), a.IsRFC7343(), a.IsHeNet()};
    std::string out;
    for (bool f : flags) out += f ? '1' : '0';
    return out;
}

// The first byte of a group is a network class; the rest is an address prefix, or an AS number
// when the map supplies one. The default empty map always gives the prefix form.
std::string Group(const CNetAddr& a, const std::vector<bool>& asmap = {})
{
    return HexStr(a.GetGroup(asmap));
}

// Only the first key byte varies, because the onion group is taken from the top four bits of the
// key.
CNetAddr Onion(unsigned char first_byte)
{
    std::vector<unsigned char> key(32, 0x11);
    key[0] = first_byte;
    return AddrFromV2(CNetAddr::TORV3, key);
}

CNetAddr Internal()
{
    CNetAddr a;
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning an
    // address cannot do.
    EXPECT_TRUE(a.SetInternal("seed.zelno.example"));
    return a;
}

/** 1.0.0.0/8 (as IPv4 or embedded) maps to AS 100, 8000::/1 to AS 200, the rest to none. */
std::vector<bool> TestAsmap()
{
    // The map is walked from the top bit of the 16-byte address, with IPv4 looked up as
    // ::ffff:a.b.c.d. Branch takes one bit, the seven zeros here and the nine groups of eight
    // complete 80 zero bits, two groups of ones make ffff, and 00000001 is the first IPv4 octet.
    test::AsmapProgram ipv4_path;
    ipv4_path.Match("0000000");
    for (int i = 0; i < 9; ++i) ipv4_path.Match("00000000");
    ipv4_path.Match("11111111").Match("11111111").Match("00000001").Return(100);
    test::AsmapProgram upper_half;
    upper_half.Return(200);
    test::AsmapProgram program;
    program.Branch(ipv4_path, upper_half).Pad();
    return program.bits;
}

} // namespace

TEST(NetAddressClassifyTests, AddressFactsAgainstIpaddress)
{
    for (const auto& f : ModelLines("ip")) {
        const CNetAddr a = AddrFromHex(f[0]);
        SCOPED_TRACE(f[1]);
        EXPECT_EQ(RangeFlags(a), f[2]);
        EXPECT_EQ(a.IsValid(), f[3] == "1");
        EXPECT_EQ(a.IsRoutable(), f[4] == "1");
        EXPECT_EQ(a.IsLocal(), f[5] == "1");
        EXPECT_EQ(std::to_string(a.GetNetwork()), f[6]);
        EXPECT_EQ(std::to_string(a.GetNetClass()), f[7]);
        EXPECT_EQ(a.HasLinkedIPv4(), f[8] != "-");
        // The model writes "-" for no linked IPv4. The guard is needed because GetLinkedIPv4
        // aborts the process on such an address.
        if (f[8] != "-") {
            EXPECT_EQ(strprintf("%08x", a.GetLinkedIPv4()), f[8]);
        }
        EXPECT_EQ(Group(a), f[9]);
    }
    for (const auto& f : ModelLines("cjdns")) {
        const CNetAddr a = AddrFromV2(CNetAddr::CJDNS, ParseHex(f[0]));
        SCOPED_TRACE(f[1]);
        // Read as IPv6, bytes starting with fc would fall in the RFC4193 range, so fifteen zeros
        // show that the range tests depend on the network and not on the bytes alone.
        EXPECT_EQ(RangeFlags(a), std::string(15, '0'));
        EXPECT_FALSE(a.IsLocal());
        EXPECT_EQ(a.IsValid(), f[2] == "1");
        EXPECT_EQ(a.IsRoutable(), f[3] == "1");
        EXPECT_EQ(std::to_string(a.GetNetClass()), f[4]);
        EXPECT_EQ(Group(a), f[5]);
    }
}

TEST(NetAddressClassifyTests, SpelledOutCases)
{
    EXPECT_TRUE(IPv4("0.1.2.3").IsValid());
    EXPECT_TRUE(IPv4("0.1.2.3").IsLocal());
    EXPECT_FALSE(IPv4("0.1.2.3").IsRoutable());
    EXPECT_FALSE(IPv4("127.0.0.1").IsRoutable());
    EXPECT_FALSE(IPv6("2001:db8::1").IsValid());
    EXPECT_FALSE(IPv6("fe80::1").IsRoutable());
    // The link-local range fixes the first 64 bits as fe80:0:0:0, so a 1 in the fourth group
    // already lies outside it.
    EXPECT_TRUE(IPv6("fe80:0:0:1::1").IsRoutable());

    // fc00::1: CJDNS is valid and routable, the same bytes as IPv6 are not routable.
    const CNetAddr cjdns = AddrFromV2(CNetAddr::CJDNS, ParseHex("fc000000000000000000000000000001"));
    EXPECT_TRUE(cjdns.IsRoutable());
    EXPECT_EQ(cjdns.GetNetClass(), NET_CJDNS);
    EXPECT_FALSE(AddrFromV2(CNetAddr::CJDNS, ParseHex("fd000000000000000000000000000001")).IsValid());
    EXPECT_TRUE(IPv6("fc00::1").IsValid());
    EXPECT_FALSE(IPv6("fc00::1").IsRoutable());

    const CNetAddr internal = Internal();
    EXPECT_FALSE(internal.IsValid());
    EXPECT_EQ(internal.GetNetwork(), NET_INTERNAL);
    EXPECT_EQ(internal.GetNetClass(), NET_INTERNAL);
    // The first 12 hex digits are the six-byte prefix shared by internal addresses. The group
    // drops them and keeps the ten bytes that differ by name.
    EXPECT_EQ(Group(internal), "06" + HexStr(internal.GetAddrBytes()).substr(12));

    const CNetAddr teredo = IPv6("2001:0:4136:e378:8000:63bf:3fff:fdd2");
    // Teredo stores the client's IPv4 address inverted in the last 32 bits: ~0x3FFFFDD2 is
    // 0xC000022D. The class follows that linked address, although the network stays IPv6.
    EXPECT_EQ(teredo.GetLinkedIPv4(), 0xC000022Du); // 192.0.2.45
    EXPECT_EQ(teredo.GetNetClass(), NET_IPV4);

    // The group examples.
    EXPECT_EQ(Group(IPv4("1.2.3.4")), "010102");
    EXPECT_EQ(Group(IPv6("2002:102:304::1")), "010102");
    EXPECT_EQ(Group(IPv6("2a01:4f8::1")), "022a0104f8");
    // This range is grouped by 36 bits instead of 32: 2001:0470 gives four bytes, then 0x12 keeps
    // its top four bits and has the rest set to ones, giving 1f.
    EXPECT_EQ(Group(IPv6("2001:470:1234::1")), "022001047" "01f");
    // Local addresses yield the class byte alone, so they all land in one group.
    for (const char* local : {"127.0.0.1", "10.0.0.1", "192.168.1.1"}) EXPECT_EQ(Group(IPv4(local)), "00");
    EXPECT_EQ(Group(IPv6("::1")), "00");
    // Four bits of the key count, and the unused low bits are set: 0xAB becomes 0xAF. I2P does the
    // same below, 0x5C becoming 0x5F.
    EXPECT_EQ(Group(Onion(0xAB)), "03af");
    EXPECT_EQ(Group(AddrFromV2(CNetAddr::I2P, std::vector<unsigned char>(32, 0x5C))), "045f");

    // Onion and I2P addresses are always valid and routable, with no linked IPv4.
    EXPECT_TRUE(Onion(0).IsRoutable());
    EXPECT_EQ(Onion(0).GetNetwork(), NET_ONION);
    EXPECT_FALSE(Onion(0).HasLinkedIPv4());
    EXPECT_DEATH(Onion(0).GetLinkedIPv4(), "");
}

TEST(NetAddressClassifyTests, AsMapping)
{
    const std::vector<bool> asmap = TestAsmap();
    ASSERT_TRUE(SanityCheckASMap(asmap));
    EXPECT_FALSE(SanityCheckASMap(std::vector<bool>(asmap.begin(), asmap.end() - 9)));

    // An IPv4 address and the IPv6 forms that embed it share one AS and group.
    const std::vector<CNetAddr> same{IPv4("1.2.3.4"), IPv6("2002:102:304::1"), IPv6("64:ff9b::102:304"),
                                     IPv6("::ffff:0:102:304"),
                                     IPv6("2001:0:4136:e378:8000:63bf:fefd:fcfb")}; // Teredo, inverted
    for (const auto& a : same) {
        EXPECT_EQ(a.GetMappedAS(asmap), 100u) << a.ToString();
        // The AS number follows the class byte as four little-endian bytes, 100 being 64000000.
        // The class is 02 even for plain IPv4, so one AS forms one group across both protocols.
        EXPECT_EQ(Group(a, asmap), "0264000000") << a.ToString();
    }
    EXPECT_EQ(IPv6("a000::1").GetMappedAS(asmap), 200u);
    EXPECT_EQ(Group(IPv6("a000::1"), asmap), "02c8000000");

    // Where the map gives no AS, the prefix groups stay.
    EXPECT_EQ(IPv4("2.3.4.5").GetMappedAS(asmap), 0u);
    EXPECT_EQ(Group(IPv4("2.3.4.5"), asmap), "010203");
    EXPECT_EQ(Group(IPv6("2a01:4f8::1"), asmap), "022a0104f8");
    // Networks without AS numbers, and unroutable addresses, are never mapped.
    EXPECT_EQ(Onion(0xAB).GetMappedAS(asmap), 0u);
    EXPECT_EQ(Group(Onion(0xAB), asmap), "03af");
    EXPECT_EQ(IPv4("10.0.0.1").GetMappedAS(asmap), 0u);
    // The top bit of fc is set, so a plain walk of the map would return 200. The result is 0
    // because the address is refused before the lookup; the CJDNS address on the next line has the
    // same bytes.
    EXPECT_EQ(IPv6("fc00::1").GetMappedAS(asmap), 0u);
    EXPECT_EQ(AddrFromV2(CNetAddr::CJDNS, ParseHex("fc000000000000000000000000000001")).GetMappedAS(asmap), 0u);
    EXPECT_EQ(IPv4("1.2.3.4").GetMappedAS({}), 0u);
}

TEST(NetAddressClassifyTests, ReachabilityTable)
{
    const CNetAddr ipv4 = IPv4("8.8.8.8"), ipv6 = IPv6("2a01::1"), tunnel = IPv6("2002:808:808::1"),
                   teredo = IPv6("2001:0:4136:e378:8000:63bf:3fff:fdd2"),
                   cjdns = AddrFromV2(CNetAddr::CJDNS, ParseHex("fc000000000000000000000000000001")),
                   onion = Onion(1), i2p = AddrFromV2(CNetAddr::I2P, std::vector<unsigned char>(32, 7)),
                   unroutable = IPv4("10.0.0.1"), internal = Internal();
    // Columns: our IPv4, native IPv6, tunnelled IPv6, Teredo, onion, I2P, CJDNS.
    const std::vector<CNetAddr> ours{ipv4, ipv6, tunnel, teredo, onion, i2p, cjdns};
    // One partner with the expected rank of each of our addresses. The ranks stand in the order of
    // "ours", and a null partner means that no partner is known.
    struct Row {
        const CNetAddr* partner;
        std::vector<int> ranks;
    };
    // A higher rank is a better choice. For an IPv6 partner, native IPv6 gets 5, a tunnel 3 and
    // Teredo 2, while IPv4 gets 4 and so beats both tunnelled forms. Unroutable, CJDNS and
    // internal partners give the same row as no partner at all.
    const std::vector<Row> rows{
        {&ipv4, {4, 1, 1, 1, 1, 1, 1}},
        {&ipv6, {4, 5, 3, 2, 1, 1, 1}},
        {&onion, {4, 1, 1, 1, 6, 1, 1}},
        {&i2p, {1, 1, 1, 1, 1, 6, 1}},
        {&teredo, {4, 3, 3, 2, 1, 1, 1}},
        {nullptr, {4, 3, 3, 2, 6, 1, 1}},
        {&unroutable, {4, 3, 3, 2, 6, 1, 1}},
        {&cjdns, {4, 3, 3, 2, 6, 1, 1}},
        {&internal, {4, 3, 3, 2, 6, 1, 1}},
    };
    for (const auto& row : rows) {
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].GetReachabilityFrom(row.partner), row.ranks[i])
                << "ours " << ours[i].ToString() << " partner " << (row.partner ? row.partner->ToString() : "none");
        }
    }
    // Our unusable addresses reach nobody.
    for (const CNetAddr& bad : {unroutable, internal, CNetAddr(), IPv4("127.0.0.1")}) {
        for (const auto& row : rows) EXPECT_EQ(bad.GetReachabilityFrom(row.partner), REACH_UNREACHABLE);
    }
    EXPECT_EQ(IPv6("64:ff9b::808:808").GetReachabilityFrom(&ipv6), REACH_IPV6_WEAK);
    EXPECT_EQ(IPv6("::ffff:0:808:808").GetReachabilityFrom(&ipv6), REACH_IPV6_WEAK);
}
