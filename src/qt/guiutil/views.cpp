#include <qt/guiutil/views.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <vector>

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

namespace {

/** At most this many rows are measured at a time, however tall the view. */
constexpr int MAX_MEASURED_ROWS = 256;

/** Top-level cells from row top, column left to row bottom, column right. */
struct CellRange {
    int top, bottom, left, right;
    bool contains(const QModelIndex& row, int column) const
    {
        return !row.parent().isValid() && row.row() >= top && row.row() <= bottom && column >= left &&
               column <= right;
    }
};

/** The row after index in the model's order: its first child, else the next
 *  row of it or of the nearest parent that has one. */
QModelIndex NextInModel(const QModelIndex& index)
{
    const QAbstractItemModel* model = index.model();
    const QModelIndex first_column = index.sibling(index.row(), 0);
    if (model->rowCount(first_column) > 0) return model->index(0, 0, first_column);
    for (QModelIndex at = first_column; at.isValid(); at = at.parent()) {
        if (at.row() + 1 < model->rowCount(at.parent())) return model->index(at.row() + 1, 0, at.parent());
    }
    return {};
}

/** The rows the view shows now, top to bottom. In a tree, the rows from the
 *  first shown one in the model's order, collapsed children included (a tree
 *  expanded whole tells no one), as many as the view's height holds. */
QModelIndexList ShownRows(const QAbstractItemView& view)
{
    QModelIndexList rows;
    const int bottom = view.viewport()->height();
    QModelIndex index = view.indexAt(QPoint(1, 1));
    if (!index.isValid()) return rows;
    if (qobject_cast<const QTreeView*>(&view)) {
        const int capacity = std::min(MAX_MEASURED_ROWS, bottom / std::max(1, view.visualRect(index).height()) + 1);
        for (index = index.sibling(index.row(), 0); index.isValid() && rows.size() < capacity; index = NextInModel(index)) {
            rows << index;
        }
        return rows;
    }
    while (index.isValid() && rows.size() < MAX_MEASURED_ROWS) {
        rows << index;
        index = index.sibling(index.row() + 1, index.column());
        if (index.isValid() && view.visualRect(index).top() >= bottom) break;
    }
    return rows;
}

/** Sizes a header's columns to the widest text of their title and of the rows
 *  the view has shown, and gives the stretch column the width the others leave,
 *  never less than its own widest text (the view scrolls sideways instead)
 *  unless it elides.
 *  Only shown rows are read (of changed cells only those shown), so a history
 *  of any length costs what a screenful costs; a column widens as wider rows come into view and never narrows while
 *  the model keeps its rows, so the columns do not jump while scrolling. */
class FitColumns : public QObject
{
public:
    /** Its object name, by which RefitColumnsToContent finds it. */
    static constexpr const char* NAME = "fitColumnsToContent";

    FitColumns(QHeaderView* header, QAbstractItemView* view, int column, StretchColumn stretch, int yielding)
        : QObject(header), m_header(header), m_view(view), m_column(column), m_stretch(stretch), m_yielding(yielding)
    {
        setObjectName(NAME);
        view->viewport()->installEventFilter(this);
        // Once the event loop is back: a section being hidden is first resized to
        // nothing, and only then marked hidden; laid out at once, it would get its
        // width back and keep that room, empty, while hidden.
        connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
            if (logical != m_column) scheduleLayout();
        });
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &FitColumns::schedule);
        if (auto* tree = qobject_cast<QTreeView*>(view)) {
            connect(tree, &QTreeView::expanded, this, &FitColumns::schedule);
        }
        // After the view has laid out the rows that came or changed; a fill of many
        // rows sends a signal per row and cell, so they share one measurement.
        if (QAbstractItemModel* model = view->model()) {
            for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
                connect(model, signal, this, &FitColumns::schedule);
            }
            // Changed cells are measured alone: a block changes a few cells of a long history.
            connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top, const QModelIndex& bottom) {
                if (top.parent().isValid() || bottom.parent().isValid()) {
                    schedule();
                } else {
                    m_changed.push_back({top.row(), bottom.row(), top.column(), bottom.column()});
                    scheduleChanged();
                }
            });
            connect(model, &QAbstractItemModel::layoutChanged, this, &FitColumns::schedule);
            connect(model, &QAbstractItemModel::headerDataChanged, this, &FitColumns::schedule);
            connect(model, &QAbstractItemModel::modelReset, this, [this] {
                m_widths.clear();
                schedule();
            });
        }
        measure();
    }

    /** A measurement of every shown row, once the event loop is back. */
    void schedule()
    {
        m_all = true;
        scheduleChanged();
    }

    /** A measurement of the shown cells among those changed (of all when asked). */
    void scheduleChanged()
    {
        if (m_pending) return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this, [this] {
                m_pending = false;
                if (m_all) {
                    measure();
                } else {
                    std::vector<CellRange> changed;
                    changed.swap(m_changed);
                    measure(&changed);
                }
            },
            Qt::QueuedConnection);
    }

    /** A layout of the widths measured so far, once the event loop is back. */
    void scheduleLayout()
    {
        if (m_layout_pending) return;
        m_layout_pending = true;
        QMetaObject::invokeMethod(
            this, [this] {
                m_layout_pending = false;
                layout();
            },
            Qt::QueuedConnection);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Rows come into view in ways no signal tells (a tree expanded whole, a
        // jump): a paint that shows other rows than the last measurement's measures.
        if (event->type() == QEvent::Paint && watched == m_view->viewport() && shownRowsMoved()) schedule();
        // A taller view shows more rows; a wider one only moves the stretch column's edge.
        if (event->type() == QEvent::Resize && watched == m_view->viewport()) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->size().height() > resize->oldSize().height()) {
                measure();
            } else {
                layout();
            }
        }
        return false;
    }

    /** Widens the columns to the texts of the rows shown now (only their cells
     *  within the given top-level ranges, when given), then lays them out. */
    void measure(const std::vector<CellRange>* only = nullptr)
    {
        if (!only) {
            m_all = false;
            m_changed.clear();
            m_first_shown = m_view->indexAt(QPoint(1, 1));
            m_last_shown = m_view->indexAt(QPoint(1, m_view->viewport()->height() - 1));
        }
        const int count = m_header->count();
        if (m_widths.size() != static_cast<size_t>(count)) m_widths.assign(count, 0);
        const auto* tree = qobject_cast<const QTreeView*>(m_view);
        const auto* table = qobject_cast<const QTableView*>(m_view);
        const int grid = table && table->showGrid() ? 1 : 0;
        bool wider = false;
        for (const QModelIndex& row : ShownRows(*m_view)) {
            int depth = 0;
            for (QModelIndex parent = row.parent(); parent.isValid(); parent = parent.parent()) ++depth;
            for (int i = 0; i < count; ++i) {
                if (m_header->isSectionHidden(i)) continue;
                if (only && std::none_of(only->begin(), only->end(), [&](const CellRange& r) { return r.contains(row, i); })) {
                    continue;
                }
                int width = m_view->sizeHintForIndex(row.sibling(row.row(), i)).width() + grid;
                if (tree && i == tree->treePosition()) {
                    width += tree->indentation() * (depth + (tree->rootIsDecorated() ? 1 : 0));
                }
                if (width > m_widths[i]) {
                    m_widths[i] = width;
                    wider = true;
                }
            }
        }
        // Changed cells that widen nothing leave the layout as it is (a layout
        // measures the titles again); whatever else moves it lays out by itself.
        if (!only || wider) layout();
    }

    /** Whether the first or last shown row is another than at the last measurement of all. */
    bool shownRowsMoved() const
    {
        return m_view->indexAt(QPoint(1, 1)) != m_first_shown ||
               m_view->indexAt(QPoint(1, m_view->viewport()->height() - 1)) != m_last_shown;
    }

    /** The widths measured so far, the titles' and the view's own: reads no row. */
    void layout()
    {
        const int count = m_header->count();
        if (m_widths.size() != static_cast<size_t>(count)) m_widths.assign(count, 0);
        const auto shown = [&](int i) { return i >= 0 && i < count && !m_header->isSectionHidden(i); };
        std::vector<int> widths(count, 0);
        int others = 0;
        for (int i = 0; i < count; ++i) {
            if (i == m_column || !shown(i)) continue;
            widths[i] = std::max({m_header->sectionSizeHint(i), m_widths[i], m_header->minimumSectionSize()});
            others += widths[i];
        }
        int least = 0;
        if (shown(m_column)) {
            const int title = m_header->sectionSizeHint(m_column);
            least = m_stretch == StretchColumn::Elide ? std::max(title, m_header->minimumSectionSize())
                                                      : std::max(title, m_widths[m_column]);
        }
        // Too narrow for every text whole: the yielding column gives up its width
        // first, down to its title's.
        const int excess = others + least - m_view->viewport()->width();
        if (excess > 0 && m_yielding != m_column && shown(m_yielding)) {
            const int floor = std::max(m_header->sectionSizeHint(m_yielding), m_header->minimumSectionSize());
            const int yielded = std::min(excess, std::max(0, widths[m_yielding] - floor));
            widths[m_yielding] -= yielded;
            others -= yielded;
        }
        for (int i = 0; i < count; ++i) {
            if (i == m_column || !shown(i)) continue;
            if (m_header->sectionSize(i) != widths[i]) m_header->resizeSection(i, widths[i]);
        }
        if (!shown(m_column)) return;
        const int width = std::max(least, m_view->viewport()->width() - others);
        if (m_header->sectionSize(m_column) != width) m_header->resizeSection(m_column, width);
    }

private:
    QHeaderView* const m_header;
    QAbstractItemView* const m_view;
    const int m_column;
    const StretchColumn m_stretch;
    const int m_yielding;
    /** Per column, the widest row text measured since the model last reset. */
    std::vector<int> m_widths;
    /** The top-level cells changed since the last measurement. */
    std::vector<CellRange> m_changed;
    /** The first and last rows shown at the last measurement of all. */
    QPersistentModelIndex m_first_shown;
    QPersistentModelIndex m_last_shown;
    /** Whether the next measurement reads every shown row. */
    bool m_all{false};
    bool m_pending{false};
    bool m_layout_pending{false};
};

} // namespace

void FitColumnsToContent(QHeaderView* header, int stretch_column, StretchColumn stretch, int yielding_column)
{
    header->setStretchLastSection(false);
    // Fixed everywhere: a header sizing to contents itself would read every row.
    header->setSectionResizeMode(QHeaderView::Fixed);
    if (auto* view = qobject_cast<QAbstractItemView*>(header->parentWidget())) {
        new FitColumns(header, view, stretch_column, stretch, yielding_column);
    }
}

void RefitColumnsToContent(QHeaderView* header)
{
    QObject* fit = header->findChild<QObject*>(FitColumns::NAME, Qt::FindDirectChildrenOnly);
    if (fit) static_cast<FitColumns*>(fit)->measure();
}

} // namespace GUIUtil
