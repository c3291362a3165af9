#ifndef ZELNO_QT_GUIUTIL_DIALOGS_H
#define ZELNO_QT_GUIUTIL_DIALOGS_H

// File dialogs that know the suffix of the chosen filter.

#include <QString>

class QWidget;

namespace GUIUtil {

/** The suffix a file filter names, "csv" for "... (*.csv)"; empty when it names none. */
QString FilterSuffix(const QString& filter);

/** Asks for a file to save; the start directory defaults to the documents folder.
 *  A chosen name without a suffix of its own gets the filter's suffix ("qr" and
 *  "qr." become "qr.png"). Returns the name with native separators, empty when
 *  cancelled; the filter's suffix goes to selectedSuffixOut when given (also on cancel). */
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut);

/** The same for opening a file; nothing is appended to the name. */
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut);

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_DIALOGS_H
