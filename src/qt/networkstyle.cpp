/*
 * Looks up a network id in a small table and builds the application name, icons and title text
 * that go with it. instantiate finds the row and hands it to the constructor, which loads the
 * product icon and recolours it where the row gives both a hue shift and a saturation reduction.
 * One helper supplies the title text to instantiate and TitleAddText, so the two agree. The icons
 * are made from a QPixmap, so the application object has to exist first.
 */
#include <qt/networkstyle.h>

#include <chainparamsbase.h>
#include <util/strprintf.h>

#include <QColor>
#include <QCoreApplication>
#include <QPixmap>

namespace {

struct NetworkRow {
    const char* networkId;
    const char* appName;
    int iconColorHueShift;
    int iconColorSaturationReduction;
};

const NetworkRow network_styles[] = {
    {"main", "Zelno-Qt", 0, 0},
    {"test", "Zelno-Qt-testnet", 70, 30},
    {"signet", "Zelno-Qt-signet", 35, 15},
    {"regtest", "Zelno-Qt-regtest", 160, 30},
};

} // namespace

void NetworkStyle::Recolor(QImage& image, int hue_shift, int saturation_reduction)
{
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb needs a 32-bit image; the constructor converts to ARGB32 for
        // this.
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            int h, s, l, a;
            QColor(qRed(line[x]), qGreen(line[x]), qBlue(line[x])).getHsl(&h, &s, &l, &a);
            // A grey pixel's hue is -1; it turns like any other (Qt reduces it modulo 360).
            h += hue_shift;
            // With a reduction of 30, a saturation of 200 becomes 170 while 30 stays 30, so a
            // reduction cannot take it below zero.
            if (s > saturation_reduction) s -= saturation_reduction;
            QColor col;
            col.setHsl(h, s, l, alpha);
            line[x] = col.rgba();
        }
    }
}

NetworkStyle::NetworkStyle(const QString& _appName, const int iconColorHueShift, const int iconColorSaturationReduction,
                           const char* _titleAddText)
    : appName(_appName), titleAddText(QCoreApplication::translate("SplashScreen", _titleAddText))
{
    QPixmap pixmap(":/icons/zelno");
    if (iconColorHueShift != 0 && iconColorSaturationReduction != 0) {
        QImage img = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        Recolor(img, iconColorHueShift, iconColorSaturationReduction);
        pixmap = QPixmap::fromImage(img);
    }
    appIcon = QIcon(pixmap);
    trayAndWindowIcon = QIcon(pixmap.scaled(QSize(256, 256), Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

namespace {
std::string TitleAddSource(const std::string& networkId)
{
    return networkId == CBaseChainParams::MAIN ? "" : strprintf("[%s]", networkId);
}
} // namespace

QString NetworkStyle::TitleAddText(const std::string& networkId)
{
    return QCoreApplication::translate("SplashScreen", TitleAddSource(networkId).c_str());
}

const NetworkStyle* NetworkStyle::instantiate(const std::string& networkId)
{
    const std::string titleAddText = TitleAddSource(networkId);
    for (const NetworkRow& row : network_styles) {
        if (networkId == row.networkId) {
            // titleAddText outlives the constructor call, which turns the text into a string of
            // its own.
            return new NetworkStyle(row.appName, row.iconColorHueShift, row.iconColorSaturationReduction,
                                    titleAddText.c_str());
        }
    }
    return nullptr;
}
