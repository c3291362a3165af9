/*
 * Converts between QString and fs::path by way of std::string, and gives the default data
 * directory as a QString.
 */
#include <qt/guiutil/paths.h>

#include <util/args.h>

namespace GUIUtil {

fs::path qstringToBoostPath(const QString& path) { return fs::path(path.toStdString()); }

QString boostPathToQString(const fs::path& path) { return QString::fromStdString(path.string()); }

QString getDefaultDataDirectory() { return boostPathToQString(GetDefaultDataDir()); }

} // namespace GUIUtil
