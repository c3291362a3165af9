#ifndef ZELNO_QT_GUIUTIL_STORED_H
#define ZELNO_QT_GUIUTIL_STORED_H

// Reading values back from the GUI's settings store, which an older version,
// another program or a damaged file may have filled with anything: a value
// outside what the GUI itself would store is not used, the fallback is. The
// store is never changed by a read.

#include <QSettings>
#include <QString>
#include <QtGlobal>

namespace GUIUtil {

/** The whole number stored under key when it lies in [min, max]; fallback when
 *  the key is missing, holds no whole number or one outside the range. */
qint64 StoredNumber(const QSettings& settings, const QString& key, qint64 min, qint64 max, qint64 fallback);

/** The data directory stored under "strDataDir" when it is one the chooser
 *  accepts (an absolute path that is a directory or does not exist yet);
 *  fallback otherwise. */
QString StoredDataDir(const QSettings& settings, const QString& fallback);

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_STORED_H
