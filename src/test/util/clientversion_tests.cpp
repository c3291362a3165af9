#include <clientversion.h>
#include <util/strencodings.h>
#include <util/translation.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ClientVersionTest, NameBuildAndPackedNumberAgree)
{
    EXPECT_EQ(CLIENT_NAME, "Zelno");
    EXPECT_EQ(FormatFullVersion(), "v0.3.1");
    // Bumping one of the two without the other would show users a different
    // version from the one announced to peers and written into files.
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {}), "/Zelno:" + CLIENT_BUILD.substr(1) + "/");
}

TEST(ClientVersionTest, UserAgentTable)
{
    const std::string long_comment(236, 'x');
    const struct { int version; std::vector<std::string> comments; std::string agent; } cases[] = {
        {301, {}, "/Zelno:0.3.1/"},
        {301, {"c"}, "/Zelno:0.3.1(c)/"},
        {301, {"a", "b"}, "/Zelno:0.3.1(a; b)/"},
        {301, {"a", ""}, "/Zelno:0.3.1(a; )/"},
        {301, {""}, "/Zelno:0.3.1()/"},
        {10203, {}, "/Zelno:1.2.3/"},
        {100, {}, "/Zelno:0.1.0/"},
        {9, {}, "/Zelno:0.0.9/"},
        {999999, {}, "/Zelno:99.99.99/"},
        {1000000, {}, "/Zelno:100.0.0/"},
        // Comments go in as they are, unsafe characters included: start-up refuses
        // those through the sanitising rule, and too long agents by their length.
        {301, {"x/y(z)"}, "/Zelno:0.3.1(x/y(z))/"},
        {301, {long_comment}, "/Zelno:0.3.1(" + long_comment + ")/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatSubVersion("Zelno", c.version, c.comments), c.agent);
    }
    EXPECT_EQ(FormatSubVersion("Other", 301, {}), "/Other:0.3.1/");

    // The length start-up checks: 13 bytes of frame and version, 2 parentheses,
    // the comments and 2 bytes per separator. 236 bytes of comment reach exactly 252.
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {long_comment}).size(), 13u + 2 + 236);
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {"ab", "c", "d"}).size(), 13u + 2 + 4 + 2 * 2);

    // The comment rule start-up applies: what it keeps is exactly what may appear.
    EXPECT_EQ(SanitizeString("x/y(z)", SANITIZE_AGENT_COMMENT), "xyz");
    EXPECT_EQ(SanitizeString("ok comment; v1.0-rc_2?@", SANITIZE_AGENT_COMMENT), "ok comment; v1.0-rc_2?@");
}

TEST(ClientVersionTest, CopyrightHolders)
{
    EXPECT_EQ(CopyrightHolders(""), "The Zelno Core developers");
    EXPECT_EQ(CopyrightHolders("(c) 2026 "), "(c) 2026 The Zelno Core developers");

    G_TRANSLATION_FUN = [](const char* source) { return std::string(source) == "The %s developers" ? std::string("Die %s-Entwickler") : std::string(source); };
    EXPECT_EQ(CopyrightHolders("(c) "), "(c) Die Zelno Core-Entwickler");
    G_TRANSLATION_FUN = nullptr;
}
