/*
 * Turns the model roles of one index into a painted row and learns while painting how wide that
 * row must be. paint stores the measured width in m_minimum_width and emits width_changed, which
 * the constructor ties to sizeHintChanged; the view then calls sizeHint, which reads the stored
 * width back. AddressRect holds the geometry of the second line for both paint and helpEvent, so
 * the tool tip judges the same space the text was drawn in.
 */
#include <qt/overviewpage/txviewdelegate.h>

#include <qt/guiutil.h>
#include <qt/platformstyle.h>
#include <qt/transactiontablemodel.h>
#include <qt/zelnounits.h>

#include <QAbstractItemView>
#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QEvent>
#include <QFont>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QToolTip>

TxViewDelegate::TxViewDelegate(const PlatformStyle* _platformStyle, QObject* parent)
    : QAbstractItemDelegate(parent), platformStyle(_platformStyle)
{
    // paint is const and cannot emit the base class's non-const sizeHintChanged, so it emits the
    // const width_changed, which is forwarded here. Without this connection the view would keep
    // the old row width.
    connect(this, &TxViewDelegate::width_changed, this, &TxViewDelegate::sizeHintChanged);
}

void TxViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();

    const QIcon icon = platformStyle->SingleColorIcon(
        qvariant_cast<QIcon>(index.data(TransactionTableModel::RawDecorationRole)));
    const QRect mainRect = option.rect;
    const QRect decorationRect(mainRect.topLeft(), QSize(DECORATION_SIZE, DECORATION_SIZE));
    const int ypad = 6;
    // Two text lines share what the padding leaves: a row 54 high gives (54 - 12) / 2 = 21 for
    // each, the amount from 6 to 27 and the address from 27 to 48.
    const int halfheight = (mainRect.height() - 2 * ypad) / 2;
    const QRect amountRect(mainRect.left() + TEXT_OFFSET, mainRect.top() + ypad, mainRect.width() - TEXT_OFFSET,
                           halfheight);
    const bool watch_only = index.data(TransactionTableModel::WatchonlyRole).toBool();
    const QRect addressRect = AddressRect(mainRect, watch_only);
    icon.paint(painter, decorationRect);

    const QDateTime date = index.data(TransactionTableModel::DateRole).toDateTime();
    const QString address = index.data(Qt::DisplayRole).toString();
    const qint64 amount = index.data(TransactionTableModel::AmountRole).toLongLong();
    const bool confirmed = index.data(TransactionTableModel::ConfirmedRole).toBool();
    const QVariant value = index.data(Qt::ForegroundRole);
    QColor foreground = option.palette.color(QPalette::Text);
    if (value.canConvert<QBrush>()) foreground = qvariant_cast<QBrush>(value).color();

    if (watch_only) {
        const QIcon iconWatchonly = platformStyle->TextColorIcon(
            qvariant_cast<QIcon>(index.data(TransactionTableModel::WatchonlyDecorationRole)));
        // Fills the gap AddressRect left free: the text starts 21 to the right, the icon takes 16
        // of that and 5 stay empty.
        const QRect watchonlyRect(addressRect.left() - WATCH_ONLY_SHIFT, addressRect.top(), WATCH_ONLY_ICON_WIDTH,
                                  addressRect.height());
        iconWatchonly.paint(painter, watchonlyRect);
    }

    painter->setPen(foreground);
    QRect boundingRect;
    const QString shown = painter->fontMetrics().elidedText(address, Qt::ElideMiddle, addressRect.width());
    painter->drawText(addressRect, Qt::AlignLeft | Qt::AlignVCenter, shown, &boundingRect);

    // The amount takes the transaction list's colour for it where that has one:
    // a payment that no longer counts (one a fee bump replaced) is grey there, so
    // it is not a second red payment here.
    const QVariant amount_colour = index.sibling(index.row(), TransactionTableModel::Amount).data(Qt::ForegroundRole);
    // The order decides: the list's own colour beats the sign, and the sign beats the confirmation
    // state. An unconfirmed payment without a list colour is therefore red, with only the brackets
    // below marking it as unconfirmed.
    if (amount_colour.canConvert<QBrush>()) {
        foreground = qvariant_cast<QBrush>(amount_colour).color();
    } else if (amount < 0) {
        foreground = QColor(255, 0, 0);
    } else if (!confirmed) {
        foreground = QColor(128, 128, 128);
    } else {
        foreground = option.palette.color(QPalette::Text);
    }
    painter->setPen(foreground);
    // Struck out there too when the list strikes it out (a replaced payment).
    const QVariant amount_font = index.sibling(index.row(), TransactionTableModel::Amount).data(Qt::FontRole);
    const bool struck = amount_font.canConvert<QFont>() && qvariant_cast<QFont>(amount_font).strikeOut();
    // Kept so that the strike-out ends with the amount; the date is drawn next with the same
    // painter and must stay plain.
    QFont plain_font = painter->font();
    if (struck) {
        QFont struck_font = plain_font;
        struck_font.setStrikeOut(true);
        painter->setFont(struck_font);
    }
    QString amountText = ZelnoUnits::formatWithUnit(unit, amount, true, ZelnoUnits::SeparatorStyle::ALWAYS);
    if (!confirmed) amountText = QString("[") + amountText + QString("]");
    QRect amount_bounding_rect;
    painter->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter, amountText, &amount_bounding_rect);
    painter->setFont(plain_font);

    painter->setPen(option.palette.color(QPalette::Text));
    QRect date_bounding_rect;
    painter->drawText(amountRect, Qt::AlignLeft | Qt::AlignVCenter, GUIUtil::dateTimeStr(date), &date_bounding_rect);

    // The date needs room beside the amount: 1.4 times its own width.
    const int minimum_width = static_cast<int>(1.4 * date_bounding_rect.width() + amount_bounding_rect.width());
    // With a date 100 wide and an amount 80 wide the minimum is 140 + 80 = 220. The signal goes
    // out only when the stored value differs, since a new layout paints the row again and an
    // unconditional signal would repeat without end. The key is the row number, so when another
    // transaction moves into a row, its next painting corrects the entry.
    const auto search = m_minimum_width.find(index.row());
    if (search == m_minimum_width.end() || search->second != minimum_width) {
        m_minimum_width[index.row()] = minimum_width;
        Q_EMIT width_changed(index);
    }

    painter->restore();
}

QRect TxViewDelegate::AddressRect(const QRect& row, const bool watch_only)
{
    const int ypad = 6;
    // Must split the row as paint does for the amount, or the two lines would overlap. For a row
    // 300 wide and 54 high at (0, 0) the result starts at (62, 27) and is 238 wide; with the
    // watch-only shift it starts at 83 and is 217 wide.
    const int halfheight = (row.height() - 2 * ypad) / 2;
    const int shift = watch_only ? WATCH_ONLY_SHIFT : 0;
    return {row.left() + TEXT_OFFSET + shift, row.top() + ypad + halfheight, row.width() - TEXT_OFFSET - shift, halfheight};
}

bool TxViewDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const QString address = index.data(Qt::DisplayRole).toString();
        const QRect rect = AddressRect(option.rect, index.data(TransactionTableModel::WatchonlyRole).toBool());
        // Only text wider than its rectangle gets this tip; text that fits, and every other help
        // event, goes to the base class.
        if (GUIUtil::TextWidth(option.fontMetrics, address) > rect.width()) {
            QToolTip::showText(event->globalPos(), address, view);
            return true;
        }
    }
    return QAbstractItemDelegate::helpEvent(event, view, option, index);
}

QSize TxViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    const auto search = m_minimum_width.find(index.row());
    // A row not painted yet has no entry and counts as 0, giving 62 by 54. After painting with a
    // minimum of 220 the width becomes 282; the height stays the icon's.
    const int minimum_text_width = search == m_minimum_width.end() ? 0 : search->second;
    return {TEXT_OFFSET + minimum_text_width, DECORATION_SIZE};
}
