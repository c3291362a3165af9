#include <qt/guiutil/views.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>

namespace GUIUtil {

void setClipboard(const QString& str)
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(str, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setText(str, QClipboard::Selection);
}

QModelIndexList getEntryData(const QAbstractItemView* view, int column)
{
    if (!view || !view->selectionModel()) return {};
    return view->selectionModel()->selectedRows(column);
}

void copyEntryData(const QAbstractItemView* view, int column, int role)
{
    const QModelIndexList selection = getEntryData(view, column);
    if (!selection.isEmpty()) setClipboard(selection.at(0).data(role).toString());
}

bool hasEntryData(const QAbstractItemView* view, int column, int role)
{
    const QModelIndexList selection = getEntryData(view, column);
    if (selection.isEmpty()) return false;
    return !selection.at(0).data(role).toString().isEmpty();
}

} // namespace GUIUtil
