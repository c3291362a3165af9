#ifndef ZELNO_QT_GUIUTIL_PATHS_H
#define ZELNO_QT_GUIUTIL_PATHS_H

// Conversions between Qt strings and filesystem paths, always through UTF-8.

#include <fs.h>

#include <QString>

namespace GUIUtil {

fs::path qstringToBoostPath(const QString& path);
/** Empty for an empty path. */
QString boostPathToQString(const fs::path& path);
QString getDefaultDataDirectory();

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_PATHS_H
