/*
 * Checks how text turns into addresses, services, subnets and network names, and how the
 * process-wide proxy table answers. The lookup functions take their resolver as an argument, so a
 * test hands them either WrappedGetAddrInfo for numeric text or a fake that returns a fixed list
 * and records what it was asked. Most tests walk a table in which an empty expected text stands
 * for failure. Several start from an output that is already filled, to show what a failed call
 * leaves behind. The proxy test changes shared state and clears it at its end.
 */
#include <netbase.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Made with Python: base32 of key, SHA3-256 checksum and version for the onion
// name; base32 of 32 bytes for the I2P name.
const std::string ONION = "aaaqeayeaudaocajbifqydiob4ibceqtcqkrmfyydenbwha5dyp3kead.onion";
// 52 base32 characters hold 260 bits, enough for the 256 bits of the address, and are followed by
// ".b32.i2p".
const std::string I2P = "eaqseizeeutcokbjfivsyljof4ydcmrtgq2tmnzyhe5dwpb5hy7q.b32.i2p";

// Lookups are switched off, so a host name passed by mistake fails the test instead of causing a
// DNS query. The failure does not stop the test, and the caller then gets the address as
// LookupHost left it.
CNetAddr Numeric(const std::string& text)
{
    CNetAddr addr;
    EXPECT_TRUE(LookupHost(text, addr, false, WrappedGetAddrInfo)) << text;
    return addr;
}

// Makes the kind of answer that a lookup must filter out of its results.
CNetAddr Internal(const std::string& name)
{
    CNetAddr addr;
    EXPECT_TRUE(addr.SetInternal(name));
    return addr;
}

/** A resolver that answers every name with a fixed list and records its calls. */
struct FakeResolver {
    // Read at the time of each call, so a test can change the answers between two lookups.
    std::vector<CNetAddr> answers;
    std::vector<std::pair<std::string, bool>> calls;
    DNSLookupFn Fn()
    {
        // The function holds a pointer to this object, so the FakeResolver must outlive it and
        // stay where it is.
        return [this](const std::string& name, bool allow) {
            calls.emplace_back(name, allow);
            return answers;
        };
    }
};

} // namespace

TEST(NetbaseTest, SystemResolverParsesLiteralsWithoutLookup)
{
    struct Case {
        std::string name;
        std::string text; // "" when nothing resolves
        uint32_t scope;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", 0},
        {"::1", "::1", 0},
        {"::ffff:1.2.3.4", "1.2.3.4", 0},
        {"2001:db8::1", "2001:db8::1", 0},
        {"fe80::1%1", "fe80::1%1", 1},
        {"localhost", "", 0}, // a host name, and lookups are not allowed
        {"1.2.3.4:5", "", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const auto found = WrappedGetAddrInfo(c.name, false);
        if (c.text.empty()) {
            EXPECT_TRUE(found.empty()) << c.name;
            continue;
        }
        // The assertion has to stop the test here, as found[0] is read next.
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].ToString(), c.text);
    }
}

TEST(NetbaseTest, LookupSplitsHostAndPort)
{
    struct Case {
        std::string name;
        std::string service; // "" when the lookup fails
    };
    const Case cases[] = {
        {"[2001:db8::1]:19333", "[2001:db8::1]:19333"},
        {"2001:db8::1", "[2001:db8::1]:8333"},
        {"[2001:db8::1]", "[2001:db8::1]:8333"},
        {"1.2.3.4", "1.2.3.4:8333"},
        {"1.2.3.4:0", "1.2.3.4:0"},
        {"1.2.3.4:65535", "1.2.3.4:65535"},
        {"1.2.3.4:99999", ""},
        {"1.2.3.4:", ""},
        {"", ""},
        {"1.2.3.4\0"s, ""},
        {ONION + ":19333", ONION + ":19333"},
        {I2P, I2P + ":8333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CService out;
        EXPECT_EQ(Lookup(c.name, out, 8333, false, WrappedGetAddrInfo), !c.service.empty());
        if (!c.service.empty()) {
            EXPECT_EQ(out.ToString(), c.service);
        }
        // LookupNumeric has no success flag. It reports failure by returning a default CService,
        // so the texts of the two are compared.
        const CService numeric = LookupNumeric(c.name, 8333, WrappedGetAddrInfo);
        EXPECT_EQ(numeric.ToString(), c.service.empty() ? CService().ToString() : c.service);
    }
}

TEST(NetbaseTest, LookupGoesThroughTheHook)
{
    FakeResolver resolver;
    const CNetAddr a = Numeric("1.1.1.1"), b = Numeric("2001:db8::2"), c = Numeric("3.3.3.3");
    // Internal answers are mixed in to show that they do not use up the limit. With a limit of 2
    // the result is a and b; counting before filtering would keep "x" and a, and so return a
    // alone.
    resolver.answers = {Internal("x"), a, Internal("y"), b, c};

    std::vector<CNetAddr> found;
    EXPECT_TRUE(LookupHost("seed.example", found, 2, true, resolver.Fn()));
    EXPECT_EQ(found, (std::vector<CNetAddr>{a, b}));
    ASSERT_EQ(resolver.calls.size(), 1u);
    EXPECT_EQ(resolver.calls[0], std::make_pair("seed.example"s, true));

    // The brackets are removed before the resolver sees the name, and a limit of 0 means no limit.
    // The earlier a and b are replaced, not added to, so three entries come back and not five.
    EXPECT_TRUE(LookupHost("[seed.example]", found, 0, false, resolver.Fn()));
    EXPECT_EQ(found, (std::vector<CNetAddr>{a, b, c}));
    EXPECT_EQ(resolver.calls.back(), std::make_pair("seed.example"s, false));

    std::vector<CService> services;
    // Port 19333 from the text wins over the default 8333 and is given to the addresses found.
    EXPECT_TRUE(Lookup("seed.example:19333", services, 8333, true, 0, resolver.Fn()));
    ASSERT_EQ(services.size(), 3u);
    EXPECT_EQ(services[1].ToString(), "[2001:db8::2]:19333");

    // Only internal answers: nothing found; a failed Lookup leaves its output alone.
    resolver.answers = {Internal("x")};
    EXPECT_FALSE(LookupHost("seed.example", found, 0, true, resolver.Fn()));
    EXPECT_FALSE(Lookup("seed.example", services, 8333, true, 0, resolver.Fn()));
    EXPECT_EQ(services.size(), 3u);

    // Special names and names with a NUL never reach the resolver.
    const size_t calls = resolver.calls.size();
    CNetAddr addr;
    // This succeeds with lookups switched off, because the address is decoded from the name
    // itself.
    EXPECT_TRUE(LookupHost(ONION, addr, false, resolver.Fn()));
    EXPECT_TRUE(addr.IsTor());
    EXPECT_EQ(addr.ToString(), ONION);
    EXPECT_TRUE(LookupHost(I2P, addr, false, resolver.Fn()));
    EXPECT_TRUE(addr.IsI2P());
    EXPECT_FALSE(LookupHost("seed.example\0.onion"s, addr, true, resolver.Fn()));
    EXPECT_FALSE(Lookup("seed\0"s, services, 8333, true, 0, resolver.Fn()));
    EXPECT_FALSE(LookupNumeric("seed\0"s, 1, resolver.Fn()).IsValid());
    CSubNet subnet;
    EXPECT_FALSE(LookupSubNet("10.0.0.0\0/8"s, subnet, resolver.Fn()));
    // One comparison covers all the calls since the count was taken: neither the special names nor
    // the texts with a NUL have added an entry.
    EXPECT_EQ(resolver.calls.size(), calls);
}

TEST(NetbaseTest, LookupSubNetForms)
{
    struct Case {
        std::string text;
        std::string subnet; // "" when it does not parse or is invalid
    };
    const Case cases[] = {
        {"10.0.0.0/8", "10.0.0.0/8"},
        {"10.0.0.0/255.0.0.0", "10.0.0.0/8"},
        {"10.1.2.3/8", "10.0.0.0/8"},
        {"10.0.0.1", "10.0.0.1/32"},
        {"10.0.0.0/abc", ""},
        {"10.0.0.0/33", ""},
        {"10.0.0.0/", ""},
        {"2001:db8::/32", "2001:db8::/32"},
        {"[2001:db8::1]", "2001:db8::1/128"},
        {"2001:db8::/ffff:ffff::", "2001:db8::/32"},
        {"host.example", ""},
        {"host.example/8", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeResolver resolver;
        CSubNet out;
        // The wrapper checks the flag on the way through and then lets the real numeric parser
        // answer, so "host.example" resolves to nothing.
        EXPECT_EQ(LookupSubNet(c.text, out, [](const std::string& name, bool allow) {
                      EXPECT_FALSE(allow); // never a DNS query
                      return WrappedGetAddrInfo(name, allow);
                  }),
                  !c.subnet.empty());
        if (!c.subnet.empty()) {
            EXPECT_EQ(out.ToString(), c.subnet);
        }
    }
    // A text that does not parse leaves the output alone.
    CSubNet kept;
    ASSERT_TRUE(LookupSubNet("10.0.0.0/8", kept, WrappedGetAddrInfo));
    EXPECT_FALSE(LookupSubNet("10.0.0.0/abc", kept, WrappedGetAddrInfo));
    EXPECT_EQ(kept.ToString(), "10.0.0.0/8");
}

TEST(NetbaseTest, NetworkNames)
{
    test::LogInstanceCapture log;
    struct Case {
        std::string name;
        Network net;
    };
    const Case cases[] = {
        {"ipv4", NET_IPV4}, {"IPv6", NET_IPV6}, {"onion", NET_ONION}, {"ONION", NET_ONION},
        {"i2p", NET_I2P}, {"cjdns", NET_UNROUTABLE}, {"internal", NET_UNROUTABLE}, {"", NET_UNROUTABLE},
        {"not_publicly_routable", NET_UNROUTABLE}, {"ipv4\0"s, NET_UNROUTABLE},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseNetwork(c.name), c.net) << c.name;
    // Checked before the deprecated name is tried, so the warning below is the whole log and came
    // from that one call.
    EXPECT_EQ(log.Written(), "");
    EXPECT_EQ(ParseNetwork("Tor"), NET_ONION);
    EXPECT_EQ(log.Written(), "Warning: net name 'tor' is deprecated and will be removed in the future. You should use 'onion' instead.\n");

    const std::vector<std::string> names{"not_publicly_routable", "ipv4", "ipv6", "onion", "i2p", "cjdns", "internal"};
    // The list is indexed by the value of the enum, so its order must follow Network and it needs
    // an entry for each value below NET_MAX.
    for (int n = 0; n < NET_MAX; ++n) EXPECT_EQ(GetNetworkName(static_cast<Network>(n)), names[n]);
    EXPECT_EQ(GetNetworkNames(), (std::vector<std::string>{"ipv4", "ipv6", "onion", "i2p"}));
    EXPECT_EQ(GetNetworkNames(true), (std::vector<std::string>{"ipv4", "ipv6", "onion", "i2p", "not_publicly_routable"}));
}

TEST(NetbaseTest, ProxyTable)
{
    // The table is process-wide and never cleared: this test keeps to networks and
    // addresses no other test sets.
    proxyType out(LookupNumeric("127.0.0.9", 1, WrappedGetAddrInfo));
    // Before this call the output holds a known proxy, which shows that a failed GetProxy does not
    // write to it.
    EXPECT_FALSE(GetProxy(NET_INTERNAL, out));
    EXPECT_EQ(out.m_address.ToString(), "127.0.0.9:1");
    EXPECT_FALSE(SetProxy(NET_INTERNAL, proxyType()));
    EXPECT_FALSE(GetProxy(NET_INTERNAL, out));

    const proxyType cjdns(LookupNumeric("127.0.0.7", 9050, WrappedGetAddrInfo), true);
    EXPECT_TRUE(SetProxy(NET_CJDNS, cjdns));
    // An invalid proxy is refused and does not erase the entry set just before; the reads below
    // still find port 9050 and the credentials flag.
    EXPECT_FALSE(SetProxy(NET_CJDNS, proxyType()));
    ASSERT_TRUE(GetProxy(NET_CJDNS, out));
    EXPECT_EQ(out.m_address.ToString(), "127.0.0.7:9050");
    EXPECT_TRUE(out.m_randomize_credentials);

    // The question is put with a bare address, so the port of the stored proxy plays no part.
    EXPECT_TRUE(IsProxy(Numeric("127.0.0.7")));
    EXPECT_FALSE(IsProxy(Numeric("127.0.0.8")));
    // Unset entries hold the all-zero address, which is nobody's proxy.
    EXPECT_FALSE(IsProxy(Numeric("::")));

    EXPECT_FALSE(SetNameProxy(proxyType()));
    EXPECT_TRUE(SetNameProxy(proxyType(LookupNumeric("127.0.0.6", 9050, WrappedGetAddrInfo))));
    EXPECT_TRUE(HaveNameProxy());
    ASSERT_TRUE(GetNameProxy(out));
    EXPECT_EQ(out.m_address.ToString(), "127.0.0.6:9050");
    // The name proxy is kept apart from the entries per network, and IsProxy looks at the latter
    // alone.
    EXPECT_FALSE(IsProxy(Numeric("127.0.0.6")));

    // Later tests in this process connect without proxies.
    ClearProxiesForTesting();
    EXPECT_FALSE(HaveNameProxy());
    EXPECT_FALSE(GetProxy(NET_CJDNS, out));
}
