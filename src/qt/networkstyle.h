#ifndef ZELNO_QT_NETWORKSTYLE_H
#define ZELNO_QT_NETWORKSTYLE_H

// The GUI's identity per network: the application name (which keeps each
// network's GUI settings apart), the product icon turned to another hue on test
// networks, the icon for the tray and window frames, and the window-title suffix.

#include <QIcon>
#include <QImage>
#include <QString>

#include <string>

class NetworkStyle
{
public:
    /** A new style for "main", "test", "signet" or "regtest"; null for any other
     *  id. The caller owns it. */
    static const NetworkStyle* instantiate(const std::string& networkId);

    NetworkStyle(const QString& appName, int iconColorHueShift, int iconColorSaturationReduction,
                 const char* titleAddText);

    /** Turns every pixel's hue by hue_shift (a grey pixel's hue of -1 included) and
     *  lowers its saturation by saturation_reduction where it is above that; alpha
     *  and lightness stay. */
    static void Recolor(QImage& image, int hue_shift, int saturation_reduction);

    const QString& getAppName() const { return appName; }
    const QIcon& getAppIcon() const { return appIcon; }
    const QIcon& getTrayAndWindowIcon() const { return trayAndWindowIcon; }
    /** Empty on the main network, else "[<network id>]". */
    const QString& getTitleAddText() const { return titleAddText; }
    /** The same text for a network id, without making its style. */
    static QString TitleAddText(const std::string& networkId);

private:
    QString appName;
    QIcon appIcon;
    QIcon trayAndWindowIcon;
    QString titleAddText;
};

#endif // ZELNO_QT_NETWORKSTYLE_H
