#ifndef ZELNO_QT_GUIUTIL_VIEWS_H
#define ZELNO_QT_GUIUTIL_VIEWS_H

// The clipboard and the selected rows of item views.

#include <QModelIndexList>
#include <QString>

#include <Qt>

class QAbstractItemView;
class QHeaderView;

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

/** What the stretch column does with a text longer than the width left. */
enum class StretchColumn {
    /** Keeps it whole: the view scrolls sideways instead. */
    KeepWhole,
    /** Shortens it (the view's elide mode), so that the other columns are never
     *  scrolled out of sight; the model tells it whole in its tool tip. */
    Elide,
};

/** Sizes the columns of a view's header to their widest text (the title
 *  included) among the rows the view shows, and gives the stretch column (a
 *  label, the one text of any length) the width that is left, but by default
 *  never less than its own widest text: where the view is too narrow for them
 *  all, it scrolls sideways and no shown text is cut. A yielding column (an
 *  address, when given) first gives up width there, down to its title's, its
 *  texts shortened (the view's elide mode; the model tells them whole in their
 *  tool tips), before the view scrolls. Only shown rows are read (at most
 *  a few hundred at a time), so the cost does not grow with the model; a column
 *  widens as wider rows scroll into view and narrows only when the model
 *  resets. Keeps doing so as rows come and the view's size changes; the user
 *  cannot resize the columns by hand. The header must have its sections (a
 *  model); call once per view. */
void FitColumnsToContent(QHeaderView* header, int stretch_column, StretchColumn stretch = StretchColumn::KeepWhole,
                         int yielding_column = -1);
/** Fits a fitted header's columns to the rows shown now, at once rather than
 *  when the event loop is back: for a view refilled in one go. Does nothing to
 *  a header FitColumnsToContent was not called for. */
void RefitColumnsToContent(QHeaderView* header);

} // namespace GUIUtil

#endif // ZELNO_QT_GUIUTIL_VIEWS_H
