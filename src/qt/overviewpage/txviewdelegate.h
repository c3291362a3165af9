#ifndef ZELNO_QT_OVERVIEWPAGE_TXVIEWDELEGATE_H
#define ZELNO_QT_OVERVIEWPAGE_TXVIEWDELEGATE_H

// Paints one recent transaction of the overview page: the type icon on the left,
// the date and the amount on the first line (unconfirmed amounts grey in square
// brackets, negative ones red, receipts with "+"), the label or address on the
// second, after the eye icon when a watch-only address takes part. Remembers each
// row's minimum text width and asks the view to lay out again when it changes.

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QSize>

#include <map>

class PlatformStyle;
class QPainter;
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
