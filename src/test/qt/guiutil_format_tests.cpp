/*
 * Pins the exact results of the GUI's text formatting helpers, with inputs chosen at the edges
 * where a unit or wording changes. Most tests walk a table of input and expected text and print
 * the input on failure, so that a failing row names itself. The last two tests work with a real
 * font and depend on the embedded fixed-pitch font being loaded. The helpers are called with a
 * leading :: because the plain name GUIUtil means the test fixture here.
 */
#include <qt/guiutil.h>

#include <test/qt/qt_fixture.h>

#include <QFontInfo>
#include <QFontMetrics>

#include <limits>
#include <vector>

namespace qt_tests {
namespace {

template <typename In>
struct Row {
    In in;
    const char* out;
};

TEST_F(GUIUtil, FormatBytes)
{
    // Units step by 1000 and the division truncates: 999'999 gives 999 kB, not 1 MB. GB is the
    // largest unit, so even 18446744073709551615 stays in GB.
    const std::vector<Row<uint64_t>> rows = {
        {0, "0 B"}, {999, "999 B"}, {1'000, "1 kB"}, {999'999, "999 kB"}, {1'000'000, "1 MB"},
        {999'999'999, "999 MB"}, {1'000'000'000, "1 GB"}, {std::numeric_limits<uint64_t>::max(), "18446744073 GB"},
    };
    for (const auto& r : rows) EXPECT_EQ(::GUIUtil::formatBytes(r.in), r.out) << r.in;
}

TEST_F(GUIUtil, FormatDurationStr)
{
    // Parts that are zero are left out, except that zero as a whole reads 0 s. 93'784 is 86'400 +
    // 2 * 3'600 + 3 * 60 + 4.
    const std::vector<Row<int>> rows = {
        {0, "0 s"}, {59, "59 s"}, {60, "1 m"}, {61, "1 m 1 s"}, {3'600, "1 h"}, {86'400, "1 d"},
        {90'061, "1 d 1 h 1 m 1 s"}, {93'784, "1 d 2 h 3 m 4 s"},
    };
    for (const auto& r : rows) EXPECT_EQ(::GUIUtil::formatDurationStr(r.in), r.out) << r.in;
}

// Hours, days and weeks take over only at two of the unit, so 7'199 s is still 119 minutes.
// Minutes and years start at one; a year is 31'556'952 s, which is 365.2425 days.
TEST_F(GUIUtil, FormatNiceTimeOffset)
{
    // Without a translation, Qt's plural form keeps the "(s)" and puts the number in.
    const std::vector<Row<qint64>> rows = {
        {59, "59 second(s)"},
        {60, "1 minute(s)"},
        {7'199, "119 minute(s)"},
        {7'200, "2 hour(s)"},
        {172'799, "47 hour(s)"},
        {172'800, "2 day(s)"},
        {1'209'600, "2 week(s)"},
        {31'556'951, "52 week(s)"},
        {31'556'952, "1 year(s) and 0 week(s)"},
        {2 * 31'556'952 + 3 * 604'800, "2 year(s) and 3 week(s)"},
    };
    for (const auto& r : rows) EXPECT_EQ(::GUIUtil::formatNiceTimeOffset(r.in), r.out) << r.in;
    // Negative offsets take the seconds phrase (Qt fills in no negative count).
    EXPECT_TRUE(::GUIUtil::formatNiceTimeOffset(-5).endsWith("second(s)"));
}

TEST_F(GUIUtil, FormatPingAndTimeOffset)
{
    using std::chrono::microseconds;
    // Zero and the maximum both stand for no measurement. Other values are cut to whole
    // milliseconds, so 1'999 gives 1 ms.
    const std::vector<Row<microseconds>> rows = {
        {microseconds{0}, "N/A"}, {microseconds::max(), "N/A"}, {microseconds{999}, "0 ms"},
        {microseconds{1'999}, "1 ms"}, {microseconds{250'000}, "250 ms"},
    };
    for (const auto& r : rows) EXPECT_EQ(::GUIUtil::formatPingTime(r.in), r.out) << r.in.count();
    EXPECT_EQ(::GUIUtil::formatTimeOffset(-42), "-42 s");
}

TEST_F(GUIUtil, FormatServicesStr)
{
    EXPECT_EQ(::GUIUtil::formatServicesStr(0), "None");
    EXPECT_EQ(::GUIUtil::formatServicesStr((1 << 0) | (1 << 3)), "NETWORK, WITNESS");
}

TEST_F(GUIUtil, ConnectionTypeToQString)
{
    struct Case {
        ConnectionType type;
        const char* plain;
        const char* with_direction;
    };
    // An inbound peer has no type name of its own, so without the direction its text is empty.
    const std::vector<Case> cases = {
        {ConnectionType::INBOUND, "", "Inbound"},
        {ConnectionType::OUTBOUND_FULL_RELAY, "Full Relay", "Outbound Full Relay"},
        {ConnectionType::MANUAL, "Manual", "Outbound Manual"},
        {ConnectionType::FEELER, "Feeler", "Outbound Feeler"},
        {ConnectionType::BLOCK_RELAY_ONLY, "Block Relay", "Outbound Block Relay"},
        {ConnectionType::ADDR_FETCH, "Address Fetch", "Outbound Address Fetch"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(::GUIUtil::ConnectionTypeToQString(c.type, false), c.plain);
        EXPECT_EQ(::GUIUtil::ConnectionTypeToQString(c.type, true), c.with_direction);
    }
}

TEST_F(GUIUtil, NetworkToQString)
{
    const std::vector<Row<Network>> rows = {
        {NET_UNROUTABLE, "Unroutable"}, {NET_IPV4, "IPv4"}, {NET_IPV6, "IPv6"}, {NET_ONION, "Onion"},
        {NET_I2P, "I2P"}, {NET_CJDNS, "CJDNS"}, {NET_INTERNAL, "Internal"},
    };
    for (const auto& r : rows) EXPECT_EQ(::GUIUtil::NetworkToQString(r.in), r.out) << int(r.in);
}

TEST_F(GUIUtil, HtmlEscape)
{
    struct Case {
        const char* in;
        bool multi_line;
        const char* out;
    };
    // The text must be escaped before the line breaks go in, or the inserted tags would be escaped
    // too. The newline itself is kept after each break.
    const std::vector<Case> cases = {
        {"a<b>&\"c\"", false, "a&lt;b&gt;&amp;&quot;c&quot;"},
        {"one\ntwo", false, "one\ntwo"},
        {"one\ntwo", true, "one<br>\ntwo"},
        {"<x>\n\n", true, "&lt;x&gt;<br>\n<br>\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(::GUIUtil::HtmlEscape(QString(c.in), c.multi_line), c.out) << c.in;
        EXPECT_EQ(::GUIUtil::HtmlEscape(std::string(c.in), c.multi_line), c.out) << c.in;
    }
    // The bytes c2 b5 are one character in UTF-8; read as Latin-1 they would come out as two.
    EXPECT_EQ(::GUIUtil::HtmlEscape(std::string("\xc2\xb5<")), QString::fromUtf8("\u00b5&lt;"));
}

TEST_F(GUIUtil, MakeHtmlLink)
{
    struct Case {
        const char* source;
        const char* link;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"no link here", "https://x", "no link here"},
        {"see https://x now", "https://x", "see <a href=\"https://x\">https://x</a> now"},
        {"a b a", "a", "<a href=\"a\">a</a> b <a href=\"a\">a</a>"},
        {"A", "a", "A"},
    };
    for (const Case& c : cases) EXPECT_EQ(::GUIUtil::MakeHtmlLink(c.source, c.link), c.out) << c.source;
}

// The helper steps down by half a point until the text fits. If nothing fits it ends one step
// under the minimum: 4 - 0.5 = 3.5.
TEST_F(GUIUtil, CalculateIdealFontSize)
{
    const QFont font = ::GUIUtil::fixedPitchFont(true);
    const QString text = "0123456789";
    // Never fits: every size from 14 down to 4 is tried.
    EXPECT_EQ(::GUIUtil::calculateIdealFontSize(1, text, font, 4, 14), 3.5);
    // Always fits: the first size.
    EXPECT_EQ(::GUIUtil::calculateIdealFontSize(100'000, text, font, 4, 14), 14.0);
    // Starting below the minimum returns the start unchanged.
    EXPECT_EQ(::GUIUtil::calculateIdealFontSize(1, text, font, 4, 3), 3.0);
    // In between: the size found fits and half a point more does not.
    QFont probe = font;
    probe.setPointSizeF(10);
    // A size fits only if the text is strictly narrower than the width, so one pixel is added to
    // let 10 points fit.
    const int width = ::GUIUtil::TextWidth(QFontMetrics(probe), text) + 1;
    const qreal size = ::GUIUtil::calculateIdealFontSize(width, text, font, 4, 14);
    probe.setPointSizeF(size);
    EXPECT_LT(::GUIUtil::TextWidth(QFontMetrics(probe), text), width);
    probe.setPointSizeF(size + 0.5);
    EXPECT_GE(::GUIUtil::TextWidth(QFontMetrics(probe), text), width);
}

TEST_F(GUIUtil, EmbeddedFixedPitchFont)
{
    const QFont font = ::GUIUtil::fixedPitchFont(true);
    EXPECT_EQ(font.family(), "DejaVu Sans Mono");
    const QFontInfo info(font);
    // QFont repeats the family asked for, while QFontInfo names the font really matched, so only
    // this check notices a font that was not loaded.
    EXPECT_EQ(info.family(), "DejaVu Sans Mono");
    EXPECT_TRUE(info.fixedPitch());
}

} // namespace
} // namespace qt_tests
