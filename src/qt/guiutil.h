#ifndef ZELNO_QT_GUIUTIL_H
#define ZELNO_QT_GUIUTIL_H

// Text the GUI shows for times, durations, sizes and peers, HTML helpers and the
// shared fonts. Stateless; called on the GUI thread. Translated texts use the
// context "QObject".

#include <net/node.h>
#include <netaddress.h>

#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <chrono>
#include <cstdint>
#include <string>

namespace GUIUtil {

/** The system locale's short date, a blank and the 24-hour time "hh:mm". */
QString dateTimeStr(const QDateTime& datetime);
/** The same for seconds since 1970 in local time; only the low 32 bits count. */
QString dateTimeStr(qint64 nTime);
/** The start of the day in local time. */
QDateTime StartOfDay(const QDate& date);

/** "1 d 2 h 3 m 4 s": zero pieces left out, "0 s" for zero. */
QString formatDurationStr(int secs);
/** One or two plural phrases: seconds, minutes, hours, days, weeks, or
 *  "%1 and %2" with years and weeks (a year is 365.2425 days). */
QString formatNiceTimeOffset(qint64 secs);
/** "%1 s". */
QString formatTimeOffset(qint64 nTimeOffset);
/** "N/A" for 0 or the largest value (no measurement), else "%1 ms". */
QString formatPingTime(std::chrono::microseconds ping_time);

/** Decimal units, truncated: B, kB, MB, GB. */
QString formatBytes(uint64_t bytes);
/** The names of the set service bits, lowest first, joined by ", "; "None". */
QString formatServicesStr(quint64 mask);
QString NetworkToQString(Network net);
/** The connection type's text, with the direction in front when asked for. */
QString ConnectionTypeToQString(ConnectionType conn_type, bool prepend_direction);

/** Entity references for <, >, & and the double quote; with multiLine every
 *  line break also gets a "<br>" in front. */
QString HtmlEscape(const QString& str, bool fMultiLine = false);
QString HtmlEscape(const std::string& str, bool fMultiLine = false);
/** Every occurrence of link in source turned into an anchor to itself. */
QString MakeHtmlLink(const QString& source, const QString& link);

/** The embedded font (":/fonts/monospace", registered on first use) or the
 *  system's fixed-pitch font. */
QFont fixedPitchFont(bool use_embedded_font = false);
/** The largest point size, from font_size down in steps of 0.5 to minPointSize,
 *  at which text is narrower than width; 0.5 below the last size tried when none is. */
qreal calculateIdealFontSize(int width, const QString& text, QFont font, qreal minPointSize = 4, qreal startPointSize = 14);
int TextWidth(const QFontMetrics& fm, const QString& text);

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_H
