/*
 * Turns a platform id into a fixed set of look flags and tints icons by them. instantiate() copies
 * a table row into a new PlatformStyle; the SingleColor methods then test its colourising flag and
 * either use the picture as it is or repaint it. Colours are read from the application palette at
 * each call, so an icon already made keeps its tint if the palette changes later.
 */
#include <qt/platformstyle.h>

#include <QApplication>
#include <QPalette>
#include <QPixmap>

#include <cstdlib>

namespace {

struct Platform {
    const char* id;
    bool images_on_buttons;
    bool colorize_icons;
    bool use_extra_spacing;
};

const Platform PLATFORMS[] = {
    {"macosx", false, true, true},
    {"windows", true, false, false},
    {"other", true, true, false},
};

// Keeps every pixel's alpha and replaces its colour by the tint, so that the
// anti-aliasing survives in the alpha channel.
void MakeSingleColorImage(QImage& img, const QColor& colorbase)
{
    // In ARGB32 setPixel takes a full colour with alpha; in an indexed format it would take a
    // colour table index.
    img = img.convertToFormat(QImage::Format_ARGB32);
    // The test comes before the decrement: width 3 visits 2, 1, 0, and a null image, with width 0,
    // is left alone.
    for (int x = img.width(); x--;) {
        for (int y = img.height(); y--;) {
            const QRgb rgb = img.pixel(x, y);
            img.setPixel(x, y, qRgba(colorbase.red(), colorbase.green(), colorbase.blue(), qAlpha(rgb)));
        }
    }
}

QIcon ColorizeIcon(const QIcon& ico, const QColor& colorbase)
{
    QIcon new_ico;
    // The result holds one pixmap for each size the icon reports; an icon that reports none comes
    // back empty.
    for (const QSize& sz : ico.availableSizes()) {
        QImage img(ico.pixmap(sz).toImage());
        MakeSingleColorImage(img, colorbase);
        new_ico.addPixmap(QPixmap::fromImage(img));
    }
    return new_ico;
}

QImage ColorizeImage(const QString& filename, const QColor& colorbase)
{
    QImage img(filename);
    MakeSingleColorImage(img, colorbase);
    return img;
}

} // namespace

const PlatformStyle* PlatformStyle::instantiate(const QString& platformId)
{
    for (const Platform& p : PLATFORMS) {
        if (platformId == QLatin1String(p.id)) {
            return new PlatformStyle(p.id, p.images_on_buttons, p.colorize_icons, p.use_extra_spacing);
        }
    }
    return nullptr;
}

PlatformStyle::PlatformStyle(const QString& name, bool imagesOnButtons, bool colorizeIcons, bool useExtraSpacing)
    : m_name(name), m_images_on_buttons(imagesOnButtons), m_colorize_icons(colorizeIcons), m_use_extra_spacing(useExtraSpacing)
{
}

QColor PlatformStyle::TextColor() const { return QApplication::palette().color(QPalette::WindowText); }

QColor PlatformStyle::SingleColor() const
{
    if (!m_colorize_icons) return ZelnoBlue;
    const QColor colorHighlightBg(QApplication::palette().color(QPalette::Highlight));
    const QColor colorText(QApplication::palette().color(QPalette::WindowText));
    const int colorTextLightness = colorText.lightness();
    // ZelnoBlue's lightness is (197 + 43) / 2 = 120. With black text (0) a highlight of 100 wins,
    // 100 against 120; with white text (255) it loses, 155 against 135. A tie keeps ZelnoBlue.
    if (std::abs(colorHighlightBg.lightness() - colorTextLightness) < std::abs(ZelnoBlue.lightness() - colorTextLightness)) {
        return colorHighlightBg;
    }
    return ZelnoBlue;
}

QImage PlatformStyle::SingleColorImage(const QString& filename) const
{
    if (!m_colorize_icons) return QImage(filename);
    return ColorizeImage(filename, SingleColor());
}

QIcon PlatformStyle::SingleColorIcon(const QString& filename) const
{
    if (!m_colorize_icons) return QIcon(filename);
    // Gives a single pixmap in the file's own size, while the QIcon overload tints each size.
    return QIcon(QPixmap::fromImage(ColorizeImage(filename, SingleColor())));
}

QIcon PlatformStyle::SingleColorIcon(const QIcon& icon) const
{
    if (!m_colorize_icons) return icon;
    return ColorizeIcon(icon, SingleColor());
}

QIcon PlatformStyle::TextColorIcon(const QIcon& icon) const { return ColorizeIcon(icon, TextColor()); }
