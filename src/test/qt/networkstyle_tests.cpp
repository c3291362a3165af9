/*
 * Checks the names, title suffixes and icons that ::NetworkStyle gives for each network id, and
 * the colour arithmetic behind its recoloured icons. The first test builds one style per id and
 * compares its icon with the product picture from the resources. The second runs Recolor over a
 * one-row image of chosen colours and compares the pixels with a copy taken before.
 */
#include <qt/networkstyle.h>

#include <test/qt/qt_fixture.h>

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <memory>
#include <string>
#include <vector>

namespace qt_tests {
namespace {

// Shares its name with the class under test, so the code here writes ::NetworkStyle to reach the
// real one.
class NetworkStyle : public QtTest
{
protected:
    // Takes ownership of the pointer from instantiate; an unknown id gives null, which the first
    // test relies on.
    static std::unique_ptr<const ::NetworkStyle> Make(const std::string& id)
    {
        return std::unique_ptr<const ::NetworkStyle>(::NetworkStyle::instantiate(id));
    }
};

// Both sides of a comparison go through ARGB32, since QImage's equality also takes the format into
// account.
QImage IconImage(const QIcon& icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(NetworkStyle, RowsNamesAndTitleSuffixes)
{
    struct Case {
        const char* id;
        const char* app_name;
        const char* suffix;
        bool recoloured;
    };
    const std::vector<Case> cases = {
        {"main", "Zelno-Qt", "", false},
        {"test", "Zelno-Qt-testnet", "[test]", true},
        {"signet", "Zelno-Qt-signet", "[signet]", true},
        {"regtest", "Zelno-Qt-regtest", "[regtest]", true},
    };
    const QImage product = QImage(":/icons/zelno").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(product.isNull());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto style = Make(c.id);
        ASSERT_TRUE(style);
        EXPECT_EQ(style->getAppName(), c.app_name);
        EXPECT_EQ(style->getTitleAddText(), c.suffix);
        // Asked for at the product picture's own width: images of different sizes would never
        // compare equal.
        const QImage icon = IconImage(style->getAppIcon(), product.width());
        EXPECT_EQ(icon == product, !c.recoloured);
        SaveScreen(IconImage(style->getAppIcon(), 128), QString("icon-%1").arg(c.id));
        // The frame icon is the same picture at 256 x 256.
        EXPECT_EQ(style->getTrayAndWindowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
    }
    // Ids match exactly: neither the longer name, the empty string nor another case is accepted.
    EXPECT_EQ(Make("testnet"), nullptr);
    EXPECT_EQ(Make(""), nullptr);
    EXPECT_EQ(Make("Main"), nullptr);
}

TEST_F(NetworkStyle, RecolourTurnsHueAndLowersSaturation)
{
    struct Case {
        QColor before;
        int hue_after;       // -1: still grey
        int saturation_after;
    };
    // For the second case hue 218 + 160 = 378 wraps to 18, and saturation 164 - 30 gives 134.
    const int shift = 160;
    const int reduction = 30;
    // Saturations and hues as Qt reads them from these colours (0-255 and degrees).
    const std::vector<Case> cases = {
        {QColor(128, 128, 128, 255), -1, 0},              // grey stays grey
        {QColor(43, 100, 197, 200), (218 + shift) % 360, 164 - reduction},
        {QColor::fromHsl(100, 30, 120), 100 + shift, 30},   // at the reduction: kept
        {QColor::fromHsl(300, 20, 90), (300 + shift) % 360, 20},
        {QColor::fromHsl(10, 80, 128, 0), 10 + shift, 50},  // transparent too
    };
    QImage image(static_cast<int>(cases.size()), 1, QImage::Format_ARGB32);
    for (size_t i = 0; i < cases.size(); ++i) image.setPixel(static_cast<int>(i), 0, cases[i].before.rgba());
    const QImage before = image;
    ::NetworkStyle::Recolor(image, shift, reduction);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const QColor b = QColor::fromRgba(before.pixel(static_cast<int>(i), 0));
        const QColor a = QColor::fromRgba(image.pixel(static_cast<int>(i), 0));
        EXPECT_EQ(a.alpha(), b.alpha());
        EXPECT_NEAR(a.lightness(), b.lightness(), 1);
        // Grey has no hue to turn, so the pixel must come back exactly, without the rounding
        // allowance.
        if (cases[i].hue_after < 0) {
            EXPECT_EQ(a.rgba(), b.rgba());
            continue;
        }
        // One step of rounding through the 8-bit channels.
        EXPECT_NEAR(a.hslHue(), cases[i].hue_after, 2);
        EXPECT_NEAR(a.hslSaturation(), cases[i].saturation_after, 2);
    }
}

} // namespace
} // namespace qt_tests
