/*
 * Wraps Qt's save and open dialogs so that the caller gets a path with native separators and the
 * suffix of the filter the user picked. Both dialogs start in the directory StartDirectory settles
 * on. The picked filter then goes through FilterSuffix, and only saving uses the result to
 * complete the name.
 */
#include <qt/guiutil/dialogs.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace GUIUtil {
namespace {

QString StartDirectory(const QString& dir)
{
    return dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : dir;
}

} // namespace

QString FilterSuffix(const QString& filter)
{
    // The pattern has to match the whole filter, so "All files (*)", with no dot after the star,
    // gives no suffix.
    static const QRegularExpression filter_re(QRegularExpression::anchoredPattern(R"(.* \(\*\.(.*)[ \)])"));
    const QRegularExpressionMatch m = filter_re.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut)
{
    QString selectedFilter;
    QString result = QDir::toNativeSeparators(
        QFileDialog::getSaveFileName(parent, caption, StartDirectory(dir), filter, &selectedFilter));
    const QString suffix = FilterSuffix(selectedFilter);
    // Testing for an empty result keeps a cancelled dialog from coming back as a bare ".png";
    // "a.txt" keeps its own suffix even under a PNG filter.
    if (!result.isEmpty() && QFileInfo(result).suffix().isEmpty() && !suffix.isEmpty()) {
        if (!result.endsWith('.')) result.append('.');
        result.append(suffix);
    }
    if (selectedSuffixOut) *selectedSuffixOut = suffix;
    return result;
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut)
{
    QString selectedFilter;
    const QString result = QDir::toNativeSeparators(
        QFileDialog::getOpenFileName(parent, caption, StartDirectory(dir), filter, &selectedFilter));
    if (selectedSuffixOut) *selectedSuffixOut = FilterSuffix(selectedFilter);
    return result;
}

} // namespace GUIUtil
