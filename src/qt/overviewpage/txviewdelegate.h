#ifndef ZELNO_QT_OVERVIEWPAGE_TXVIEWDELEGATE_H
#define ZELNO_QT_OVERVIEWPAGE_TXVIEWDELEGATE_H

// Paints one recent transaction of the overview page: the type icon on the left,
// the date and the amount on the first line (unconfirmed amounts grey in square
// brackets, negative ones red, receipts with "+"), the label or address on the
// second, after the eye icon when a watch-only address takes part; a label or
// address longer than the row is shortened in the middle with "…" and shown
// whole in the row's tool tip. Remembers each row's minimum text width and asks
// the view to lay out again when it changes.

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QSize>

#include <map>

class PlatformStyle;
class QAbstractItemView;
class QHelpEvent;
class QPainter;
class QRect;
class QStyleOptionViewItem;

class TxViewDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    static constexpr int DECORATION_SIZE = 54;
    /** Gap from the row's left edge to its texts. */
    static constexpr int TEXT_OFFSET = DECORATION_SIZE + 8;
    static constexpr int WATCH_ONLY_ICON_WIDTH = 16;
    /** How far the address moves right behind the watch-only icon. */
    static constexpr int WATCH_ONLY_SHIFT = WATCH_ONLY_ICON_WIDTH + 5;

    TxViewDelegate(const PlatformStyle* platformStyle, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /** The whole label or address as the tool tip where the row shortened it. */
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    /** Where a row's label or address goes: the second line, behind the eye icon for watch-only. */
    static QRect AddressRect(const QRect& row, bool watch_only);

    /** Display unit of the amounts; the page writes it. */
    int unit{0};

Q_SIGNALS:
    /** A row's minimum width changed. */
    void width_changed(const QModelIndex& index) const;

private:
    const PlatformStyle* platformStyle;
    mutable std::map<int, int> m_minimum_width;
};

#endif // ZELNO_QT_OVERVIEWPAGE_TXVIEWDELEGATE_H
