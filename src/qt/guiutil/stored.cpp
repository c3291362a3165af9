#include <qt/guiutil/stored.h>

#include <QFileInfo>
#include <QVariant>

namespace GUIUtil {

qint64 StoredNumber(const QSettings& settings, const QString& key, qint64 min, qint64 max, qint64 fallback)
{
    const QVariant stored = settings.value(key);
    bool ok = false;
    qint64 value = 0;
    // A text (as the store's file gives every value back) or an integer; a flag,
    // a fraction or a list is no whole number, whatever Qt would convert it to.
    switch (stored.userType()) {
    case QMetaType::QString:
        value = stored.toString().toLongLong(&ok);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        value = stored.toLongLong(&ok);
        break;
    default:
        break;
    }
    if (!ok || value < min || value > max) return fallback;
    return value;
}

QString StoredDataDir(const QSettings& settings, const QString& fallback)
{
    const QVariant stored = settings.value("strDataDir");
    if (stored.userType() != QMetaType::QString) return fallback;
    const QString dir = stored.toString();
    if (dir.isEmpty() || dir.contains(QChar(0))) return fallback;
    const QFileInfo info(dir);
    if (info.isRelative() || (info.exists() && !info.isDir())) return fallback;
    return dir;
}

} // namespace GUIUtil
