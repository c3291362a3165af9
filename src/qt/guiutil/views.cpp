#include <qt/guiutil/views.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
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

void FitColumnsToContent(QHeaderView* header, int stretch_column)
{
    header->setStretchLastSection(false);
    for (int i = 0; i < header->count(); ++i) {
        header->setSectionResizeMode(i, i == stretch_column ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
}

} // namespace GUIUtil
