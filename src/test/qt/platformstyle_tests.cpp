/*
 * Tests which ids yield a platform style, which colour a style tints with, and what tinting does
 * to images and icons. Tint colours depend on the application palette, so the fixture saves that
 * palette, SetColors changes two of its roles to imitate a theme, and TearDown puts it back.
 * ExpectTinted then compares a picture before and after, pixel by pixel. The last test runs the
 * bundled icons through a light and a dark theme and draws the results on one sheet, which it
 * saves as a screen.
 */
#include <qt/platformstyle.h>

#include <test/qt/qt_fixture.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <memory>
#include <vector>

namespace qt_tests {
namespace {

// The fixture hides the global class it tests, hence ::PlatformStyle throughout.
class PlatformStyle : public QtTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the palette is read and restored
        // while its set-up still stands.
        QtTest::SetUp();
        m_palette = QApplication::palette();
    }
    void TearDown() override
    {
        // The palette belongs to the whole application. Left changed, it would carry over into
        // later tests of the same process.
        QApplication::setPalette(m_palette);
        QtTest::TearDown();
    }

    static void SetColors(const QColor& text, const QColor& highlight)
    {
        // Starts from a copy of the current palette, so roles other than these two keep their
        // colours. setColor without a group sets the role for active, inactive and disabled
        // widgets alike.
        QPalette p = QApplication::palette();
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Highlight, highlight);
        QApplication::setPalette(p);
    }

    static std::unique_ptr<const ::PlatformStyle> Make(const char* id)
    {
        // The unique_ptr takes over the raw pointer that instantiate returns. For an unknown id
        // that is null, which InstantiateTable relies on.
        return std::unique_ptr<const ::PlatformStyle>(::PlatformStyle::instantiate(id));
    }

    QPalette m_palette;
};

// Every pixel has the tint's colour and the alpha it had before. Images that went
// through a pixmap (stored premultiplied) may round half-transparent colours by
// a step or two.
void ExpectTinted(const QImage& before, const QImage& after, const QColor& tint, int tolerance = 0)
{
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(before.size(), after.size());
    // Both sides become plain ARGB32, so colours are compared without alpha multiplied into them,
    // whatever format the images came in.
    const QImage b = before.convertToFormat(QImage::Format_ARGB32);
    const QImage a = after.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb px = a.pixel(x, y);
            ASSERT_EQ(qAlpha(px), qAlpha(b.pixel(x, y))) << x << "," << y;
            // A fully transparent pixel shows no colour, so its red, green and blue do not matter.
            if (qAlpha(px) == 0) continue;
            // The tolerance is for partly transparent pixels only, opaque ones must match exactly.
            // For example, 220 at alpha 128 is stored premultiplied as 110 and comes back as about
            // 219.
            const int slack = qAlpha(px) == 255 ? 0 : tolerance;
            ASSERT_NEAR(qRed(px), tint.red(), slack) << x << "," << y;
            ASSERT_NEAR(qGreen(px), tint.green(), slack) << x << "," << y;
            ASSERT_NEAR(qBlue(px), tint.blue(), slack) << x << "," << y;
        }
    }
}

TEST_F(PlatformStyle, InstantiateTable)
{
    struct Case {
        const char* id;
        bool exists;
        bool images_on_buttons;
        bool colorize;
        bool extra_spacing;
    };
    const std::vector<Case> cases = {
        {"macosx", true, false, true, true},
        {"windows", true, true, false, false},
        {"other", true, true, true, false},
        {"Windows", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto style = Make(c.id);
        ASSERT_EQ(style != nullptr, c.exists);
        // The flags of a row without a style are fillers and are not compared. "Windows" is such a
        // row: ids are matched with their case.
        if (!style) continue;
        EXPECT_EQ(style->styleId(), c.id);
        EXPECT_EQ(style->buttonImages(), c.images_on_buttons);
        EXPECT_EQ(style->iconColorizing(), c.colorize);
        EXPECT_EQ(style->extraSpacing(), c.extra_spacing);
    }
}

TEST_F(PlatformStyle, SingleColorFollowsPalette)
{
    // HSL lightness is the mean of the largest and the smallest channel: (0xC5 + 0x2B) / 2 = (197
    // + 43) / 2 = 120. The cases below are chosen around that number.
    EXPECT_EQ(ZelnoBlue, QColor(0x2B, 0x64, 0xC5));
    // ZelnoBlue's HSL lightness is 120.
    struct Case {
        const char* what;
        QColor text;
        QColor highlight;
        QColor expected_other;
    };
    const std::vector<Case> cases = {
        // Light theme: a light highlight (lightness 177) is farther from black text than ZelnoBlue.
        {"light", QColor(0, 0, 0), QColor(100, 180, 255), ZelnoBlue},
        // Dark theme: a light highlight (lightness 227) is closer to white text.
        {"dark", QColor(255, 255, 255), QColor(200, 220, 255), QColor(200, 220, 255)},
        // Equally far (lightness 120 against black): ZelnoBlue.
        {"tie", QColor(0, 0, 0), QColor(120, 120, 120), ZelnoBlue},
    };
    // Both styles exist before the first palette is set, so a colour worked out once at creation
    // would fail here.
    const auto other = Make("other");
    const auto windows = Make("windows");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetColors(c.text, c.highlight);
        // The colour whose lightness is nearer to the text's wins. In the dark case the highlight
        // is 255 - 227 = 28 away and ZelnoBlue 255 - 120 = 135, so the highlight is taken.
        EXPECT_EQ(other->SingleColor(), c.expected_other);
        // This style does not colourise, so the palette has no say in its colour.
        EXPECT_EQ(windows->SingleColor(), ZelnoBlue);
        EXPECT_EQ(other->TextColor(), c.text);
    }
}

TEST_F(PlatformStyle, TintingKeepsAlphaAndSizes)
{
    SetColors(QColor(255, 255, 255), QColor(200, 220, 255));
    const auto other = Make("other");
    const auto windows = Make("windows");
    const QColor tint = other->SingleColor();
    // The dark palette makes the tint the highlight, a colour that appears in none of the images
    // below.
    ASSERT_EQ(tint, QColor(200, 220, 255));

    // Three pixels of different colours with alpha 0, 128 and 255.
    QImage source(3, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(10, 20, 30, 0));
    source.setPixel(1, 0, qRgba(250, 0, 0, 128));
    source.setPixel(2, 0, qRgba(0, 250, 0, 255));
    const QString path = QDir(m_settings_dir->path()).filePath("three.png");
    // PNG is lossless and stores colour apart from alpha, so the exact comparison below, with
    // tolerance 0, is fair even for the half-transparent pixel.
    ASSERT_TRUE(source.save(path, "PNG"));

    ExpectTinted(source, other->SingleColorImage(path), tint);
    EXPECT_EQ(windows->SingleColorImage(path).convertToFormat(QImage::Format_ARGB32), source);

    QIcon icon;
    // An icon with several sizes has to keep them all, each tinted by itself and not scaled from
    // another.
    for (int size : {16, 32, 64}) {
        QImage img(size, size, QImage::Format_ARGB32);
        img.fill(qRgba(250, 0, 0, 128));
        img.setPixel(0, 0, qRgba(0, 0, 0, 0));
        icon.addPixmap(QPixmap::fromImage(img));
    }
    const QList<QSize> sizes{{16, 16}, {32, 32}, {64, 64}};
    const QIcon tinted = other->SingleColorIcon(icon);
    EXPECT_EQ(tinted.availableSizes(), sizes);
    // These images pass through pixmaps, hence the tolerance of 2.
    for (const QSize& sz : sizes) ExpectTinted(icon.pixmap(sz).toImage(), tinted.pixmap(sz).toImage(), tint, 2);

    // Not colourising leaves icons alone; the text colour tints everywhere.
    const QIcon untinted = windows->SingleColorIcon(icon);
    EXPECT_EQ(untinted.pixmap(32).toImage(), icon.pixmap(32).toImage());
    const QIcon text_tinted = windows->TextColorIcon(icon);
    EXPECT_EQ(text_tinted.availableSizes(), sizes);
    ExpectTinted(icon.pixmap(32).toImage(), text_tinted.pixmap(32).toImage(), QColor(255, 255, 255), 2);
}

TEST_F(PlatformStyle, ResourceIconsTintForLightAndDark)
{
    QStringList names;
    for (const QString& dir : {QString(":/icons"), QString(":/animation")}) {
        // Listing the resource folders brings newly added icons into the test by themselves.
        // Sorting by name keeps their places on the sheet stable.
        for (const QString& entry : QDir(dir).entryList(QDir::Files, QDir::Name)) names << dir + "/" + entry;
    }
    // The icons later windows name, the product image and all spinner frames.
    for (const char* name : {":/icons/zelno", ":/icons/connect_4", ":/icons/transaction_5", ":/icons/warning",
                             ":/icons/lock_closed", ":/icons/eye_plus", ":/animation/spinner-000",
                             ":/animation/spinner-035"}) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
    EXPECT_EQ(QDir(":/animation").entryList(QDir::Files).size(), 36);

    const auto other = Make("other");
    const std::vector<std::pair<QColor, QColor>> palettes = {
        {QColor(0, 0, 0), QColor(100, 180, 255)},       // light: ZelnoBlue
        {QColor(255, 255, 255), QColor(200, 220, 255)}, // dark: the highlight
    };
    constexpr int CELL = 40;
    const int columns = 16;
    // Divides rounding up, so a last row that is only partly filled still gets its space: 17 names
    // give (17 + 15) / 16 = 2 rows.
    const int rows_per_palette = (names.size() + columns - 1) / columns;
    QImage sheet(columns * CELL, 2 * rows_per_palette * CELL, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (size_t p = 0; p < palettes.size(); ++p) {
        SetColors(palettes[p].first, palettes[p].second);
        const QColor tint = other->SingleColor();
        // Each palette gets a band of its own, the second starting right below the first, on a
        // background that suits its theme.
        const QRect band(0, p * rows_per_palette * CELL, sheet.width(), rows_per_palette * CELL);
        painter.fillRect(band, palettes[p].first == Qt::black ? QColor(240, 240, 240) : QColor(40, 40, 40));
        for (int i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString());
            const QImage original(names[i]);
            ASSERT_FALSE(original.isNull());
            EXPECT_TRUE(original.hasAlphaChannel());
            const QImage tinted = other->SingleColorImage(names[i]);
            // No pixmap is involved in this path, so the default tolerance of 0 holds.
            ExpectTinted(original, tinted, tint);
            // A 32 pixel icon sits in its 40 pixel cell with 4 pixels around it. Icon 17 is in
            // column 1 and row 1, so it is drawn at x = 44 and 44 below the top of the band.
            const QPoint at((i % columns) * CELL + 4, band.top() + (i / columns) * CELL + 4);
            painter.drawImage(QRect(at, QSize(32, 32)), tinted);
        }
    }
    // The painter has to finish before the image it draws on is used elsewhere.
    painter.end();
    SaveScreen(sheet, "icons");
}

} // namespace
} // namespace qt_tests
