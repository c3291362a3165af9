// CNetAddr: construction, names, text forms, equality, order and hashing, with
// expectations from Python's standard library where it has them.

#include <netaddress.h>

#include <test/net/net_test_util.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <set>

using test::AddrFromBytes;
using test::AddrFromHex;
using test::AddrFromV2;
using test::IPv4;
using test::IPv6;
using test::ModelLines;

namespace {

// Two overloads give the vector from GetAddrBytes and the fixed array from SerializeV1Array one
// text form, so both can be compared with the same kind of hex string.
std::string Hex(const std::vector<unsigned char>& v) { return HexStr(v); }

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& v) { return HexStr(v); }

} // namespace

TEST(NetAddressTests, DefaultIsTheInvalidAllZeroIPv6Address)
{
    const CNetAddr addr;
    EXPECT_TRUE(addr.IsIPv6());
    // Thirty-two hex digits are 16 bytes: a default address has the full IPv6 width, not an empty
    // byte string.
    EXPECT_EQ(Hex(addr.GetAddrBytes()), std::string(32, '0'));
    EXPECT_EQ(addr.ToString(), "::");
    EXPECT_FALSE(addr.IsValid());
    // The all-zero value plays two parts, being both "no address" and the address that means any
    // interface, so IsValid and IsBindAny have to disagree here.
    EXPECT_TRUE(addr.IsBindAny());
}

TEST(NetAddressTests, LegacyFormPrefixes)
{
    // An IPv4-mapped in6_addr is the IPv4 address.
    const CNetAddr mapped = IPv6("::ffff:1.2.3.4");
    EXPECT_TRUE(mapped.IsIPv4());
    EXPECT_EQ(mapped.ToString(), "1.2.3.4");
    EXPECT_EQ(mapped, IPv4("1.2.3.4"));

    // Tor version 2 is gone: the discarded-address value.
    CNetAddr torv2 = IPv4("9.9.9.9");
    torv2.SetLegacyIPv6(ParseHex("fd87d87eeb43" "00112233445566778899"));
    EXPECT_EQ(torv2, CNetAddr());
    EXPECT_EQ(torv2.ToString(), "::");

    // Internal addresses survive the legacy form.
    CNetAddr internal;
    ASSERT_TRUE(internal.SetInternal("seed.zelno.example"));
    // The round trip goes through 16 bytes that carry no network field, so the reader has to
    // recognise "internal" from the first six bytes, the 12 hex digits compared below.
    const auto v1 = internal.SerializeV1Array();
    EXPECT_EQ(Hex(v1).substr(0, 12), "fd6b88c08724");
    CNetAddr back;
    back.SetLegacyIPv6(v1);
    EXPECT_TRUE(back.IsInternal());
    EXPECT_EQ(back, internal);

    // Networks the legacy form cannot carry become 16 zero bytes.
    CNetAddr onion;
    ASSERT_TRUE(onion.SetSpecial(ModelLines("onion")[0][1]));
    EXPECT_EQ(Hex(onion.SerializeV1Array()), std::string(32, '0'));
    EXPECT_EQ(Hex(AddrFromV2(CNetAddr::CJDNS, ParseHex("fc000000000000000000000000000001")).SerializeV1Array()),
              std::string(32, '0'));

    // The legacy reader leaves the scope id alone; SetIP does not copy it.
    CNetAddr scoped = IPv6("fe80::1", 7);
    // Built with scope 7, the address takes the new bytes but still prints "%7". SetIP from an
    // address with scope 9 gives the same result, so neither setter touches the scope already
    // there.
    scoped.SetLegacyIPv6(ParseHex("fe800000000000000000000000000002"));
    EXPECT_EQ(scoped.ToString(), "fe80::2%7");
    scoped.SetIP(IPv6("fe80::3", 9));
    EXPECT_EQ(scoped.ToString(), "fe80::3%7");
    // The scope stays even when the bytes made an IPv4 address.
    const CNetAddr v4scoped = IPv6("::ffff:1.2.3.4", 5);
    EXPECT_TRUE(v4scoped.IsIPv4());
    EXPECT_EQ(CService(v4scoped, 1).ToString(), "1.2.3.4:1");
}

TEST(NetAddressTests, InternalNamesAgainstHashlib)
{
    for (const auto& f : ModelLines("internal")) {
        // The model writes the name in hex. It becomes a string by its byte range, so its length
        // comes from the bytes and not from a terminator.
        const std::vector<unsigned char> name_bytes = ParseHex(f[0]);
        const std::string name(name_bytes.begin(), name_bytes.end());
        CNetAddr addr;
        ASSERT_TRUE(addr.SetInternal(name));
        EXPECT_TRUE(addr.IsInternal());
        // The address is the six-byte internal prefix followed by the hash part from the model, 16
        // bytes together.
        EXPECT_EQ(Hex(addr.GetAddrBytes()), "fd6b88c08724" + f[1]) << name;
        EXPECT_EQ(addr.ToString(), f[2]);
    }
    CNetAddr addr = IPv4("1.2.3.4");
    EXPECT_FALSE(addr.SetInternal(""));
    EXPECT_EQ(addr, IPv4("1.2.3.4"));
}

TEST(NetAddressTests, OnionAndI2PNamesAgainstHashlibAndBase32)
{
    for (const auto& f : ModelLines("onion")) {
        CNetAddr addr;
        ASSERT_TRUE(addr.SetSpecial(f[1])) << f[1];
        EXPECT_TRUE(addr.IsTor());
        EXPECT_EQ(Hex(addr.GetAddrBytes()), f[0]);
        // The name in the model may hold capitals. Reading accepts them, but printing goes back to
        // the key bytes and so gives lower case.
        EXPECT_EQ(addr.ToString(), ToLower(f[1]));
        // 56 base32 characters plus the six of ".onion" make 62.
        EXPECT_EQ(addr.ToString().size(), 62u);
        EXPECT_FALSE(addr.IsAddrV1Compatible());
        const auto checksum = torv3::Checksum(ParseHex(f[0]));
        // The checksum is the name's 33rd and 34th bytes.
        bool invalid;
        // 56 characters of 5 bits are 280 bits, or 35 bytes: 32 of key, 2 of checksum and 1 of
        // version. That puts the checksum at indexes 32 and 33.
        const auto decoded = DecodeBase32(addr.ToString().substr(0, 56).c_str(), &invalid);
        ASSERT_FALSE(invalid);
        EXPECT_EQ(decoded[32], checksum[0]);
        EXPECT_EQ(decoded[33], checksum[1]);
    }
    for (const auto& f : ModelLines("i2p")) {
        CNetAddr addr;
        ASSERT_TRUE(addr.SetSpecial(f[1])) << f[1];
        EXPECT_TRUE(addr.IsI2P());
        EXPECT_EQ(Hex(addr.GetAddrBytes()), f[0]);
        EXPECT_EQ(addr.ToString(), ToLower(f[1]));
    }
    for (const auto& f : ModelLines("badname")) {
        // The address is set anew for each bad name, so a parser that wrote before it refused
        // would be caught on that very name.
        CNetAddr addr = IPv4("1.2.3.4");
        EXPECT_FALSE(addr.SetSpecial(f[0])) << f[0];
        EXPECT_EQ(addr, IPv4("1.2.3.4"));
    }
    // An embedded NUL is refused even when the rest would parse.
    const std::string onion = ModelLines("onion")[0][1];
    CNetAddr addr;
    // The length argument of 1 is needed: built from the bare literal, the string would end at the
    // NUL and be empty, and the plain valid name would be tested instead.
    EXPECT_FALSE(addr.SetSpecial(onion + std::string("\0", 1)));
    EXPECT_FALSE(addr.SetSpecial(std::string("\0", 1) + onion));
    EXPECT_FALSE(addr.SetSpecial("1.2.3.4"));
    EXPECT_FALSE(addr.SetSpecial(""));
}

TEST(NetAddressTests, IPv6TextAgainstIpaddress)
{
    for (const auto& f : ModelLines("ip")) {
        const CNetAddr addr = AddrFromHex(f[0]);
        EXPECT_EQ(addr.ToString(), f[1]) << f[0];
        EXPECT_EQ(addr.ToStringIP(), f[1]);
    }
    for (const auto& f : ModelLines("scoped")) {
        // The bytes are first printed with scope 0 and then parsed with the model's scope, so that
        // the expected "%" part can come from the scope argument alone.
        const CNetAddr addr = IPv6(IPv6ToString(ParseHex(f[0]), 0), static_cast<uint32_t>(std::stoul(f[1])));
        EXPECT_EQ(addr.ToString(), f[2]);
        // The scope takes no part in equality.
        EXPECT_EQ(addr, AddrFromHex(f[0]));
    }
    for (const auto& f : ModelLines("cjdns")) {
        EXPECT_EQ(AddrFromV2(CNetAddr::CJDNS, ParseHex(f[0])).ToString(), f[1]);
    }
    // The cases spelled out: the first of two equal runs, a single zero group, all zero.
    EXPECT_EQ(IPv6("2001:db8:0:0:1:0:0:1").ToString(), "2001:db8::1:0:0:1");
    EXPECT_EQ(IPv6("1:0:2:3:4:5:6:7").ToString(), "1:0:2:3:4:5:6:7");
    EXPECT_EQ(IPv6("::").ToString(), "::");
    EXPECT_EQ(IPv6("fe80::1", 3).ToString(), "fe80::1%3");
    EXPECT_EQ(IPv6("fe80::1", 3), IPv6("fe80::1"));
}

TEST(NetAddressTests, OsStructuresRoundTrip)
{
    in_addr a4;
    EXPECT_TRUE(IPv4("10.20.30.40").GetInAddr(&a4));
    EXPECT_EQ(CNetAddr(a4), IPv4("10.20.30.40"));
    in6_addr a6;
    // Conversion to an OS structure works for the matching family alone: IPv4 is not handed out in
    // mapped form as an in6_addr, and IPv6 is refused as an in_addr further down.
    EXPECT_FALSE(IPv4("10.20.30.40").GetIn6Addr(&a6));
    EXPECT_TRUE(IPv6("2a01::5").GetIn6Addr(&a6));
    EXPECT_EQ(CNetAddr(a6), IPv6("2a01::5"));
    EXPECT_FALSE(IPv6("2a01::5").GetInAddr(&a4));
    // CJDNS bytes look like IPv6 but are not handed out as such.
    EXPECT_FALSE(AddrFromV2(CNetAddr::CJDNS, ParseHex("fc000000000000000000000000000001")).GetIn6Addr(&a6));

    EXPECT_TRUE(IPv4("0.0.0.0").IsBindAny());
    EXPECT_FALSE(IPv4("0.0.0.1").IsBindAny());
    EXPECT_FALSE(AddrFromV2(CNetAddr::TORV3, std::vector<unsigned char>(32, 0)).IsBindAny());
}

TEST(NetAddressTests, NetworkPredicatesAndV1Compatibility)
{
    CNetAddr onion, i2p, internal;
    ASSERT_TRUE(onion.SetSpecial(ModelLines("onion")[0][1]));
    ASSERT_TRUE(i2p.SetSpecial(ModelLines("i2p")[0][1]));
    ASSERT_TRUE(internal.SetInternal("x"));
    const CNetAddr cjdns = AddrFromV2(CNetAddr::CJDNS, ParseHex("fc000000000000000000000000000001"));
    struct Case {
        CNetAddr addr;
        Network net;
        bool v1;
        // The size of GetAddrBytes, which is 16 for IPv4 too, because that method returns the
        // mapped form.
        size_t bytes;
    };
    const std::vector<Case> cases{
        {IPv4("1.2.3.4"), NET_IPV4, true, 16}, {IPv6("2a01::1"), NET_IPV6, true, 16},
        {onion, NET_ONION, false, 32},         {i2p, NET_I2P, false, 32},
        {cjdns, NET_CJDNS, false, 16},         {internal, NET_INTERNAL, true, 16},
    };
    // All six predicates are checked on each row, so exactly one may hold. CJDNS shows why: it has
    // 16 bytes like IPv6, yet IsIPv6 must be false and the legacy form must refuse it.
    for (const auto& c : cases) {
        const CNetAddr& a = c.addr;
        EXPECT_EQ(a.IsIPv4(), c.net == NET_IPV4);
        EXPECT_EQ(a.IsIPv6(), c.net == NET_IPV6);
        EXPECT_EQ(a.IsTor(), c.net == NET_ONION);
        EXPECT_EQ(a.IsI2P(), c.net == NET_I2P);
        EXPECT_EQ(a.IsCJDNS(), c.net == NET_CJDNS);
        EXPECT_EQ(a.IsInternal(), c.net == NET_INTERNAL);
        EXPECT_EQ(a.IsAddrV1Compatible(), c.v1) << a.ToString();
        EXPECT_EQ(a.GetAddrBytes().size(), c.bytes) << a.ToString();
    }
    // Ten zero bytes, two of ff and the four address bytes add up to 16.
    EXPECT_EQ(Hex(IPv4("1.2.3.4").GetAddrBytes()), "00000000000000000000ffff01020304");
}

TEST(NetAddressTests, EqualityOrderAndHash)
{
    // One key serves both networks, so nothing but the network can tell the two addresses apart.
    const std::vector<unsigned char> key(32, 0x42);
    const CNetAddr onion = AddrFromV2(CNetAddr::TORV3, key);
    const CNetAddr i2p = AddrFromV2(CNetAddr::I2P, key);
    EXPECT_NE(onion, i2p);
    EXPECT_TRUE(onion < i2p);
    EXPECT_FALSE(i2p < onion);
    // Network first, whatever the bytes.
    EXPECT_TRUE(IPv4("255.255.255.255") < IPv6("::1"));
    EXPECT_TRUE(IPv4("1.2.3.4") < IPv4("1.2.3.5"));
    EXPECT_TRUE(IPv4("1.2.3.200") < IPv4("1.2.4.1")); // unsigned bytes
    // Neither address sorts before the other, so an ordered set treats them as one, in step with
    // equality, which ignores the scope as well.
    EXPECT_FALSE(IPv6("fe80::1", 1) < IPv6("fe80::1", 2));
    EXPECT_FALSE(IPv6("fe80::1", 2) < IPv6("fe80::1", 1));

    // The hash covers the bytes only: an onion and an I2P address of one key collide.
    for (const auto& f : ModelLines("hash")) {
        const std::vector<unsigned char> bytes = ParseHex(f[1]);
        // The first field selects the network by the model's own numbering; a value other than 1,
        // 2 or 3 becomes I2P.
        const CNetAddr addr = AddrFromV2(f[0] == "1" ? CNetAddr::IPV4 : f[0] == "2" ? CNetAddr::IPV6 : f[0] == "3" ? CNetAddr::TORV3 : CNetAddr::I2P, bytes);
        EXPECT_EQ(std::to_string(addr.GetHash()), f[2]) << f[1];
    }
    EXPECT_EQ(onion.GetHash(), i2p.GetHash());
    // Equal addresses must hash alike, and since equality ignores the scope, the hash has to
    // ignore it too.
    EXPECT_EQ(IPv6("fe80::1", 4).GetHash(), IPv6("fe80::1").GetHash());
}
