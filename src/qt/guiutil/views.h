#ifndef ZELNO_QT_GUIUTIL_VIEWS_H
#define ZELNO_QT_GUIUTIL_VIEWS_H

// The clipboard and the selected rows of item views.

#include <QModelIndexList>
#include <QString>

#include <Qt>

class QAbstractItemView;

namespace GUIUtil {

/** Puts text on the clipboard, and on the selection clipboard where there is one. */
void setClipboard(const QString& str);

/** The selected rows of the view as indexes of that column; empty without a view
 *  or a selection model. */
QModelIndexList getEntryData(const QAbstractItemView* view, int column);
/** Copies the first selected row's data in that column and role, as text; does
 *  nothing without a selection. */
void copyEntryData(const QAbstractItemView* view, int column, int role = Qt::EditRole);
/** Whether a row is selected and its first one's data (as text) is not empty. */
bool hasEntryData(const QAbstractItemView* view, int column, int role);

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_VIEWS_H
