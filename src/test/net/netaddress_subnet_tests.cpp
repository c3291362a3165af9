// CService and CSubNet: operating-system structures, keys, texts, order, and the
// subnet forms, matches and order against Python's ipaddress.

#include <netaddress.h>

#include <test/net/net_test_util.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using test::AddrFromHex;
using test::AddrFromV2;
using test::IPv4;
using test::IPv6;
using test::ModelLines;

namespace {

// Builds the address from its text, the second field of the first "onion" model line; the first
// field is the same key in hex, which the key test relies on.
CNetAddr Onion()
{
    CNetAddr a;
    EXPECT_TRUE(a.SetSpecial(ModelLines("onion")[0][1]));
    return a;
}

// An address, not the network id of the same name in CNetAddr. It is built during static
// initialization, before any test runs.
const CNetAddr CJDNS = AddrFromV2(CNetAddr::CJDNS, ParseHex("fc000000000000000000000000000001"));

} // namespace

TEST(ServiceTests, OperatingSystemStructures)
{
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    // The structure holds the port in network byte order, so it is converted on the way in and
    // again when read back below.
    sin6.sin6_port = htons(19333);
    sin6.sin6_scope_id = 3;
    ASSERT_EQ(inet_pton(AF_INET6, "fe80::1", &sin6.sin6_addr), 1);
    const CService scoped(sin6);
    EXPECT_EQ(scoped.ToString(), "[fe80::1%3]:19333");

    sockaddr_storage storage;
    // The length works both ways: it goes in as the room available and comes out as the size of
    // the structure written. It must be set again before each call.
    socklen_t len = sizeof(storage);
    ASSERT_TRUE(scoped.GetSockAddr(reinterpret_cast<sockaddr*>(&storage), &len));
    EXPECT_EQ(len, sizeof(sockaddr_in6));
    const auto* out6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    EXPECT_EQ(out6->sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(out6->sin6_port), 19333);
    EXPECT_EQ(out6->sin6_scope_id, 3u);
    EXPECT_EQ(std::memcmp(&out6->sin6_addr, &sin6.sin6_addr, 16), 0);

    const CService v4(IPv4("1.2.3.4"), 19333);
    EXPECT_EQ(v4.ToString(), "1.2.3.4:19333");
    len = sizeof(storage);
    ASSERT_TRUE(v4.GetSockAddr(reinterpret_cast<sockaddr*>(&storage), &len));
    EXPECT_EQ(len, sizeof(sockaddr_in));
    const auto* out4 = reinterpret_cast<const sockaddr_in*>(&storage);
    EXPECT_EQ(out4->sin_family, AF_INET);
    EXPECT_EQ(ntohs(out4->sin_port), 19333);
    EXPECT_EQ(CService(*out4), v4);
    // A copy, because out4 points into the storage that is overwritten next, while this address is
    // needed again further down.
    const sockaddr_in sin4 = *out4;

    // A buffer too small, or a network without a socket address: nothing changes.
    std::memset(&storage, 0xEE, sizeof(storage));
    // sockaddr_in takes 16 bytes, so 15 is one too few; the IPv6 case below is also short by one.
    len = 15;
    EXPECT_FALSE(v4.GetSockAddr(reinterpret_cast<sockaddr*>(&storage), &len));
    EXPECT_EQ(len, 15u);
    len = sizeof(sockaddr_in6) - 1;
    EXPECT_FALSE(scoped.GetSockAddr(reinterpret_cast<sockaddr*>(&storage), &len));
    EXPECT_EQ(len, sizeof(sockaddr_in6) - 1);
    CNetAddr internal;
    ASSERT_TRUE(internal.SetInternal("x"));
    for (const CNetAddr& a : {Onion(), AddrFromV2(CNetAddr::I2P, std::vector<unsigned char>(32, 1)), CJDNS, internal}) {
        len = sizeof(storage);
        EXPECT_FALSE(CService(a, 1).GetSockAddr(reinterpret_cast<sockaddr*>(&storage), &len)) << a.ToString();
        EXPECT_EQ(len, sizeof(storage));
    }
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&storage)[0], 0xEE);

    // SetSockAddr replaces the whole service, and refuses other families.
    CService svc(IPv6("2a01::1", 9), 5);
    EXPECT_TRUE(svc.SetSockAddr(reinterpret_cast<const sockaddr*>(&sin4)));
    EXPECT_EQ(svc, v4);
    EXPECT_EQ(svc.ToString(), "1.2.3.4:19333");
    EXPECT_TRUE(svc.SetSockAddr(reinterpret_cast<const sockaddr*>(&sin6)));
    EXPECT_EQ(svc.ToString(), "[fe80::1%3]:19333");
    sockaddr unix_family{};
    unix_family.sa_family = AF_UNIX;
    // A refused family returns false and keeps the service set before, scope and port included.
    EXPECT_FALSE(svc.SetSockAddr(&unix_family));
    EXPECT_EQ(svc.ToString(), "[fe80::1%3]:19333");
}

TEST(ServiceTests, TextsKeysAndOrder)
{
    EXPECT_EQ(CService(CJDNS, 8).ToString(), "[fc00::1]:8");
    EXPECT_EQ(CService(Onion(), 19333).ToString(), Onion().ToString() + ":19333");
    EXPECT_EQ(CService(IPv6("2a01::1"), 0).ToStringIPPort(), "[2a01::1]:0");
    EXPECT_EQ(CService(IPv6("2a01::1"), 65535).ToStringPort(), "65535");

    // The key is the address bytes and then two port bytes, high byte first. IPv4 goes in with its
    // 16-byte mapped form, an onion address with its 32-byte key.
    EXPECT_EQ(HexStr(CService(IPv4("1.2.3.4"), 19333).GetKey()), "00000000000000000000ffff01020304" "4b85");
    EXPECT_EQ(HexStr(CService(Onion(), 0x0102).GetKey()), ModelLines("onion")[0][0] + "0102");

    // The scope id does not take part in equality, so two link-local services on different
    // interfaces count as the same one.
    EXPECT_EQ(CService(IPv6("fe80::1", 1), 5), CService(IPv6("fe80::1", 2), 5));
    EXPECT_NE(CService(IPv4("1.2.3.4"), 1), CService(IPv4("1.2.3.4"), 2));
    EXPECT_TRUE(CService(IPv4("1.2.3.4"), 1) < CService(IPv4("1.2.3.4"), 2));
    // The address is compared first and the port only between equal addresses, so port 2 on the
    // lower address still comes before port 0 on the next.
    EXPECT_TRUE(CService(IPv4("1.2.3.4"), 2) < CService(IPv4("1.2.3.5"), 0));
    EXPECT_TRUE(CService(IPv4("1.2.3.4"), 1) < CService(IPv4("1.2.3.5"), 0));
    EXPECT_FALSE(CService(IPv4("1.2.3.5"), 0) < CService(IPv4("1.2.3.4"), 2));
}

TEST(SubNetTests, PrefixFormsMatchesAndOrderAgainstIpaddress)
{
    std::vector<CSubNet> subnets;
    for (const auto& f : ModelLines("subnet")) {
        // "match" and "order" lines refer to subnets by position in this vector. The check stops
        // the test as soon as an id and its position drift apart.
        ASSERT_EQ(std::stoul(f[0]), subnets.size());
        const CSubNet sub(AddrFromHex(f[1]), static_cast<uint8_t>(std::stoi(f[2])));
        ASSERT_TRUE(sub.IsValid());
        EXPECT_TRUE(sub.SanityCheck());
        EXPECT_EQ(sub.ToString(), f[3]);
        subnets.push_back(sub);
    }
    for (const auto& f : ModelLines("match")) {
        const CSubNet& sub = subnets.at(std::stoul(f[0]));
        EXPECT_EQ(sub.Match(AddrFromHex(f[1])), f[2] == "1") << sub.ToString() << " " << AddrFromHex(f[1]).ToString();
    }
    // Python's sort is stable: equal subnets keep their order.
    std::vector<std::string> ids;
    for (size_t i = 0; i < subnets.size(); ++i) ids.push_back(std::to_string(i));
    // Sorts the ids and not the subnets, since the model gives the order as ids. The comparison
    // turns each id back into its subnet, and std::stable_sort keeps equal ones in place as Python
    // does.
    std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
        return subnets.at(std::stoul(a)) < subnets.at(std::stoul(b));
    });
    EXPECT_EQ(ids, ModelLines("order")[0]);
}

TEST(SubNetTests, NetmaskFormsAgainstIpaddress)
{
    for (const auto& f : ModelLines("mask")) {
        const CSubNet sub(AddrFromHex(f[0]), AddrFromHex(f[1]));
        EXPECT_EQ(sub.IsValid(), f[2] != "invalid") << f[1];
        // The text is compared only for valid subnets, because the model gives "invalid" in place
        // of a text for the others.
        if (sub.IsValid()) {
            EXPECT_EQ(sub.ToString(), f[2]);
        }
    }
    // The mask has 8 + 8 + 1 leading ones, hence /17. The address is masked as well: the third
    // octet 3 keeps only its top bit and becomes 0.
    EXPECT_EQ(CSubNet(IPv4("1.2.3.4"), IPv4("255.255.128.0")).ToString(), "1.2.0.0/17");
    // The ones of a mask must be contiguous from the left; a zero octet between ones makes the
    // subnet invalid.
    EXPECT_FALSE(CSubNet(IPv4("1.2.3.4"), IPv4("255.255.0.255")).IsValid());
    EXPECT_FALSE(CSubNet(IPv4("1.2.3.4"), IPv6("ffff:ffff::")).IsValid());
    EXPECT_FALSE(CSubNet(IPv6("2a01::1"), IPv4("255.0.0.0")).IsValid());
    // fe00 adds seven ones to 32, giving /39, and clears the 2 in the third group.
    EXPECT_EQ(CSubNet(IPv6("2a01:1:2::1"), IPv6("ffff:ffff:fe00::")).ToString(), "2a01:1::/39");
    EXPECT_FALSE(CSubNet(IPv6("2a01::1"), IPv6("ffff:0:ffff::")).IsValid());
    EXPECT_FALSE(CSubNet(Onion(), Onion()).IsValid());
}

TEST(SubNetTests, SpelledOutCases)
{
    const CSubNet s24(IPv4("1.2.3.4"), 24);
    EXPECT_EQ(s24.ToString(), "1.2.3.0/24");
    EXPECT_TRUE(s24.Match(IPv4("1.2.3.255")));
    EXPECT_FALSE(s24.Match(IPv4("1.2.4.0")));
    EXPECT_FALSE(s24.Match(IPv6("::ffff:0:102:304"))); // another network, same low bytes

    // Prefix lengths end at 32 for IPv4 and 128 for IPv6, and CJDNS takes none at all. Each
    // failure leaves the default subnet, which matches nothing.
    for (const CSubNet& bad : {CSubNet(IPv4("1.2.3.4"), 33), CSubNet(IPv6("::1"), 129), CSubNet(CJDNS, 8)}) {
        EXPECT_FALSE(bad.IsValid());
        EXPECT_FALSE(bad.Match(IPv4("1.2.3.4")));
        EXPECT_EQ(bad, CSubNet());
    }

    const CSubNet all(IPv4("1.2.3.4"), 0);
    EXPECT_EQ(all.ToString(), "0.0.0.0/0");
    EXPECT_TRUE(all.Match(IPv4("8.8.8.8")));
    EXPECT_TRUE(all.Match(IPv4("10.0.0.1"))); // valid, though not routable
    EXPECT_FALSE(all.Match(IPv4("0.0.0.0")));
    EXPECT_FALSE(all.Match(IPv4("255.255.255.255")));
    EXPECT_FALSE(all.Match(IPv6("2a01::1")));

    // Networks without prefixes can only form a subnet of one address. It matches by equality, and
    // its text has no prefix length.
    const CSubNet onion(Onion());
    EXPECT_TRUE(onion.IsValid());
    EXPECT_EQ(onion.ToString(), Onion().ToString());
    EXPECT_TRUE(onion.Match(Onion()));
    EXPECT_FALSE(onion.Match(AddrFromV2(CNetAddr::TORV3, std::vector<unsigned char>(32, 1))));
    EXPECT_TRUE(onion.SanityCheck());
    EXPECT_EQ(CSubNet(CJDNS).ToString(), "fc00::1");
    EXPECT_TRUE(CSubNet(CJDNS).Match(CJDNS));

    CNetAddr internal;
    ASSERT_TRUE(internal.SetInternal("x"));
    EXPECT_FALSE(CSubNet(internal).IsValid());
    EXPECT_FALSE(CSubNet(internal).Match(internal));

    EXPECT_EQ(CSubNet(IPv4("1.2.3.4")).ToString(), "1.2.3.4/32");
    EXPECT_EQ(CSubNet(IPv6("2a01::1")).ToString(), "2a01::1/128");
    // The scope id 4 plays no part in matching, even for a subnet of a single address.
    EXPECT_TRUE(CSubNet(IPv6("2a01::1")).Match(IPv6("2a01::1", 4)));

    const CSubNet def;
    EXPECT_FALSE(def.IsValid());
    // The text looks like a subnet of all IPv6, yet the subnet is invalid and matches nothing, so
    // validity cannot be read from the text.
    EXPECT_EQ(def.ToString(), "::/0");
    EXPECT_FALSE(def.Match(IPv6("2a01::1")));

    // Differing only in validity: unequal, yet neither orders first.
    const CSubNet invalid_zero(IPv6("::"), 129); // stays the default: invalid, ::, zero mask
    const CSubNet valid_zero(IPv6("::"), 0);     // valid, ::, zero mask
    // Equality looks at validity but the order does not. An ordered set or map would therefore
    // treat these two as the same key although they compare unequal.
    EXPECT_NE(invalid_zero, valid_zero);
    EXPECT_FALSE(invalid_zero < valid_zero);
    EXPECT_FALSE(valid_zero < invalid_zero);
}
