#include <net/permissions.h>

#include <netbase.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

uint32_t Bits(NetPermissionFlags f) { return static_cast<uint32_t>(f); }

struct WhitelistCase {
    std::string text;
    uint32_t flags;
    std::string subnet;
    Strings names;
};

TEST(NetPermissionsTest, WhitelistValuesParse)
{
    const std::vector<WhitelistCase> cases{
        {"1.2.3.4", 0x80000000, "1.2.3.4/32", {}},
        {"@1.2.3.4", 0x0, "1.2.3.4/32", {}},
        {"noban@1.2.3.0/24", 0x50, "1.2.3.0/24", {"noban", "download"}},
        {"bloom,relay@1.2.3.4", 0x0A, "1.2.3.4/32", {"bloomfilter", "relay"}},
        {"all@1.2.3.4", 0xFE, "1.2.3.4/32", {"bloomfilter", "noban", "forcerelay", "relay", "mempool", "download", "addr"}},
        {"forcerelay@1.2.3.4", 0x0C, "1.2.3.4/32", {"forcerelay", "relay"}},
        {"mempool,,download,@1.2.3.4", 0x60, "1.2.3.4/32", {"mempool", "download"}},
        {"addr,bloomfilter@2001:db8::/32", 0x82, "2001:db8::/32", {"bloomfilter", "addr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        NetWhitelistPermissions out;
        bilingual_str error{"x", "y"};
        ASSERT_TRUE(NetWhitelistPermissions::TryParse(c.text, out, error));
        EXPECT_EQ(error.original, "");
        EXPECT_EQ(error.translated, "");
        EXPECT_EQ(Bits(out.m_flags), c.flags);
        EXPECT_EQ(out.m_subnet.ToString(), c.subnet);
        EXPECT_EQ(NetPermissions::ToStrings(out.m_flags), c.names);
    }
}

struct FailureCase {
    std::string text;
    std::string error;
};

TEST(NetPermissionsTest, BadValuesFailWithTheirMessageAndLeaveTheRecord)
{
    const std::vector<FailureCase> whitelist{
        {"NoBan@1.2.3.4", "Invalid P2P permission: 'NoBan'"},
        {"noban,nothing@1.2.3.4", "Invalid P2P permission: 'nothing'"},
        {"noban@1.2.3.4/33", "Invalid netmask specified in -whitelist: '1.2.3.4/33'"},
        {"noban@host.example", "Invalid netmask specified in -whitelist: 'host.example'"},
        {"noban@relay@1.2.3.4", "Invalid netmask specified in -whitelist: 'relay@1.2.3.4'"},
        {"", "Invalid netmask specified in -whitelist: ''"},
    };
    for (const auto& c : whitelist) {
        SCOPED_TRACE(c.text);
        NetWhitelistPermissions out;
        out.m_flags = NetPermissionFlags::Addr;
        bilingual_str error;
        EXPECT_FALSE(NetWhitelistPermissions::TryParse(c.text, out, error));
        EXPECT_EQ(error.original, c.error);
        EXPECT_EQ(error.translated, c.error);
        EXPECT_EQ(out.m_flags, NetPermissionFlags::Addr);
        EXPECT_FALSE(out.m_subnet.IsValid());
    }
    const std::vector<FailureCase> whitebind{
        {"noban@1.2.3.4", "Need to specify a port with -whitebind: '1.2.3.4'"},
        {"noban@1.2.3.4:0", "Need to specify a port with -whitebind: '1.2.3.4:0'"},
        {"noban@localhost:9000", "Cannot resolve -whitebind address: 'localhost:9000'"},
        {"noban@relay@1.2.3.4:9000", "Cannot resolve -whitebind address: 'relay@1.2.3.4:9000'"},
        {"bogus@1.2.3.4:9000", "Invalid P2P permission: 'bogus'"},
    };
    for (const auto& c : whitebind) {
        SCOPED_TRACE(c.text);
        NetWhitebindPermissions out;
        bilingual_str error;
        EXPECT_FALSE(NetWhitebindPermissions::TryParse(c.text, out, error));
        EXPECT_EQ(error.original, c.error);
        EXPECT_EQ(out.m_flags, NetPermissionFlags::None);
        EXPECT_FALSE(out.m_service.IsValid());
    }
}

TEST(NetPermissionsTest, WhitebindNeedsAnAddressLiteralWithPort)
{
    NetWhitebindPermissions out;
    bilingual_str error;
    ASSERT_TRUE(NetWhitebindPermissions::TryParse("noban@1.2.3.4:9000", out, error));
    EXPECT_EQ(Bits(out.m_flags), 0x50u);
    EXPECT_EQ(out.m_service.ToString(), "1.2.3.4:9000");

    ASSERT_TRUE(NetWhitebindPermissions::TryParse("[::1]:18444", out, error));
    EXPECT_EQ(out.m_flags, NetPermissionFlags::Implicit);
    EXPECT_EQ(out.m_service.ToString(), "[::1]:18444");
}

TEST(NetPermissionsTest, FlagOperationsWorkOnWholeMembers)
{
    NetPermissionFlags f = NetPermissionFlags::Download;
    EXPECT_FALSE(NetPermissions::HasFlag(f, NetPermissionFlags::NoBan));
    NetPermissions::AddFlag(f, NetPermissionFlags::NoBan);
    EXPECT_TRUE(NetPermissions::HasFlag(f, NetPermissionFlags::NoBan));
    NetPermissions::AddFlag(f, NetPermissionFlags::Implicit);
    EXPECT_EQ(NetPermissions::ToStrings(f), (Strings{"noban", "download"}));
    NetPermissions::ClearFlag(f, NetPermissionFlags::Implicit);
    EXPECT_EQ(Bits(f), 0x50u);
    EXPECT_EQ(NET_PERMISSIONS_DOC.size(), 7u);
}

} // namespace
