#include <qt/guiutil.h>

#include <protocol.h>
#include <qt/resources.h>

#include <QFontDatabase>
#include <QLocale>
#include <QObject>
#include <QStringList>

#include <cassert>
#include <limits>

namespace GUIUtil {

QString dateTimeStr(const QDateTime& date)
{
    return QLocale::system().toString(date.date(), QLocale::ShortFormat) + QString(" ") + date.toString("hh:mm");
}

QString dateTimeStr(qint64 nTime) { return dateTimeStr(QDateTime::fromTime_t(static_cast<uint>(nTime))); }

QDateTime StartOfDay(const QDate& date) { return date.startOfDay(); }

QString formatDurationStr(int secs)
{
    QStringList strList;
    const int days = secs / 86400;
    const int hours = (secs % 86400) / 3600;
    const int mins = (secs % 3600) / 60;
    const int seconds = secs % 60;

    if (days) strList.append(QObject::tr("%1 d").arg(days));
    if (hours) strList.append(QObject::tr("%1 h").arg(hours));
    if (mins) strList.append(QObject::tr("%1 m").arg(mins));
    if (seconds || (!days && !hours && !mins)) strList.append(QObject::tr("%1 s").arg(seconds));
    return strList.join(" ");
}

QString formatNiceTimeOffset(qint64 secs)
{
    constexpr qint64 HOUR_IN_SECONDS = 60 * 60;
    constexpr qint64 DAY_IN_SECONDS = 24 * 60 * 60;
    constexpr qint64 WEEK_IN_SECONDS = 7 * 24 * 60 * 60;
    constexpr qint64 YEAR_IN_SECONDS = 31556952; // 365.2425 days

    if (secs < 60) return QObject::tr("%n second(s)", "", secs);
    if (secs < 2 * HOUR_IN_SECONDS) return QObject::tr("%n minute(s)", "", secs / 60);
    if (secs < 2 * DAY_IN_SECONDS) return QObject::tr("%n hour(s)", "", secs / HOUR_IN_SECONDS);
    if (secs < 2 * WEEK_IN_SECONDS) return QObject::tr("%n day(s)", "", secs / DAY_IN_SECONDS);
    if (secs < YEAR_IN_SECONDS) return QObject::tr("%n week(s)", "", secs / WEEK_IN_SECONDS);
    const qint64 years = secs / YEAR_IN_SECONDS;
    const qint64 remainder = secs % YEAR_IN_SECONDS;
    return QObject::tr("%1 and %2")
        .arg(QObject::tr("%n year(s)", "", years))
        .arg(QObject::tr("%n week(s)", "", remainder / WEEK_IN_SECONDS));
}

QString formatTimeOffset(qint64 nTimeOffset) { return QObject::tr("%1 s").arg(QString::number(static_cast<int>(nTimeOffset), 10)); }

QString formatPingTime(std::chrono::microseconds ping_time)
{
    if (ping_time == std::chrono::microseconds::max() || ping_time.count() == 0) return QObject::tr("N/A");
    return QObject::tr("%1 ms").arg(QString::number(static_cast<int>(ping_time.count() / 1000), 10));
}

QString formatBytes(uint64_t bytes)
{
    if (bytes < 1000) return QObject::tr("%1 B").arg(bytes);
    if (bytes < 1000000) return QObject::tr("%1 kB").arg(bytes / 1000);
    if (bytes < 1000000000) return QObject::tr("%1 MB").arg(bytes / 1000000);
    return QObject::tr("%1 GB").arg(bytes / 1000000000);
}

QString formatServicesStr(quint64 mask)
{
    QStringList strList;
    for (const std::string& flag : serviceFlagsToStr(mask)) strList.append(QString::fromStdString(flag));
    if (strList.empty()) return QObject::tr("None");
    return strList.join(", ");
}

QString NetworkToQString(Network net)
{
    switch (net) {
    case NET_UNROUTABLE: return QObject::tr("Unroutable");
    case NET_IPV4: return "IPv4";
    case NET_IPV6: return "IPv6";
    case NET_ONION: return "Onion";
    case NET_I2P: return "I2P";
    case NET_CJDNS: return "CJDNS";
    case NET_INTERNAL: return QObject::tr("Internal");
    case NET_MAX: break;
    }
    assert(false);
    return QString();
}

QString ConnectionTypeToQString(ConnectionType conn_type, bool prepend_direction)
{
    QString prefix;
    if (prepend_direction) {
        prefix = (conn_type == ConnectionType::INBOUND) ? QObject::tr("Inbound") : QObject::tr("Outbound") + " ";
    }
    switch (conn_type) {
    case ConnectionType::INBOUND: return prefix;
    case ConnectionType::OUTBOUND_FULL_RELAY: return prefix + QObject::tr("Full Relay");
    case ConnectionType::MANUAL: return prefix + QObject::tr("Manual");
    case ConnectionType::FEELER: return prefix + QObject::tr("Feeler");
    case ConnectionType::BLOCK_RELAY_ONLY: return prefix + QObject::tr("Block Relay");
    case ConnectionType::ADDR_FETCH: return prefix + QObject::tr("Address Fetch");
    }
    assert(false);
    return QString();
}

QString HtmlEscape(const QString& str, bool fMultiLine)
{
    QString escaped = str.toHtmlEscaped();
    if (fMultiLine) escaped = escaped.replace("\n", "<br>\n");
    return escaped;
}

QString HtmlEscape(const std::string& str, bool fMultiLine) { return HtmlEscape(QString::fromStdString(str), fMultiLine); }

QString MakeHtmlLink(const QString& source, const QString& link)
{
    return QString(source).replace(link, QLatin1String("<a href=\"") + link + QLatin1String("\">") + link + QLatin1String("</a>"));
}

QFont fixedPitchFont(bool use_embedded_font)
{
    if (!use_embedded_font) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The family the font file really declares, so that the embedded font is the
    // one used and not a look-alike the system picks for a guessed name.
    static const QString family = [] {
        InitZelnoResources();
        const int id = QFontDatabase::addApplicationFont(":/fonts/monospace");
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    if (family.isEmpty()) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return QFont(family);
}

qreal calculateIdealFontSize(int width, const QString& text, QFont font, qreal minPointSize, qreal font_size)
{
    while (font_size >= minPointSize) {
        font.setPointSizeF(font_size);
        QFontMetrics fm(font);
        if (TextWidth(fm, text) < width) break;
        font_size -= 0.5;
    }
    return font_size;
}

int TextWidth(const QFontMetrics& fm, const QString& text) { return fm.horizontalAdvance(text); }

} // namespace GUIUtil
