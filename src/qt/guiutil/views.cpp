#include <qt/guiutil/views.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>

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

/** Keeps a header's stretch column as wide as the view leaves beside the other
 *  columns, and never narrower than its widest text: a view too narrow for all
 *  of them scrolls instead of cutting that column's texts. */
class StretchColumn : public QObject
{
public:
    StretchColumn(QHeaderView* header, QAbstractItemView* view, int column)
        : QObject(header), m_header(header), m_view(view), m_column(column)
    {
        view->viewport()->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
            if (logical != m_column) update();
        });
        // After the view has laid out the rows that came or changed; a fill of many
        // rows sends a signal per row and cell, so they share one measurement.
        if (QAbstractItemModel* model = view->model()) {
            for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
                connect(model, signal, this, &StretchColumn::schedule);
            }
            connect(model, &QAbstractItemModel::dataChanged, this, &StretchColumn::schedule);
            connect(model, &QAbstractItemModel::layoutChanged, this, &StretchColumn::schedule);
            connect(model, &QAbstractItemModel::modelReset, this, &StretchColumn::schedule);
        }
        update();
    }

    void schedule()
    {
        if (m_pending) return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this, [this] {
                m_pending = false;
                update();
            },
            Qt::QueuedConnection);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == m_view->viewport()) update();
        return false;
    }

    void update()
    {
        int others = 0;
        for (int i = 0; i < m_header->count(); ++i) {
            if (i == m_column || m_header->isSectionHidden(i)) continue;
            // The header sizes its other columns to the rows it had; rows that came since count too.
            const int text = std::max({m_header->sectionSizeHint(i), m_view->sizeHintForColumn(i),
                                       m_header->minimumSectionSize()});
            if (m_header->sectionResizeMode(i) == QHeaderView::ResizeToContents && m_header->sectionSize(i) < text) {
                m_header->resizeSection(i, text);
            }
            others += m_header->sectionSize(i);
        }
        const int text = std::max(m_header->sectionSizeHint(m_column), m_view->sizeHintForColumn(m_column));
        const int width = std::max(text, m_view->viewport()->width() - others);
        if (m_header->sectionSize(m_column) != width) m_header->resizeSection(m_column, width);
    }

private:
    QHeaderView* const m_header;
    QAbstractItemView* const m_view;
    const int m_column;
    bool m_pending{false};
};

} // namespace

void FitColumnsToContent(QHeaderView* header, int stretch_column)
{
    header->setStretchLastSection(false);
    for (int i = 0; i < header->count(); ++i) {
        header->setSectionResizeMode(i, i == stretch_column ? QHeaderView::Fixed : QHeaderView::ResizeToContents);
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(header->parentWidget())) {
        new StretchColumn(header, view, stretch_column);
    }
}

} // namespace GUIUtil
