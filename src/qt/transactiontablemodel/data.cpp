// The table's cells: texts, sort values, colours and icons per column and role.

#include <qt/transactiontablemodel.h>

#include <qt/guiutil.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/transactiondesc.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>

#include <core_io.h>
#include <key_io.h>
#include <interfaces/wallet.h>

#include <QColor>
#include <QStringList>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QIcon>

#include <utility>

namespace {

// The grey of a whole row whose amount does not count towards the balance, not just of one cell;
// data() leaves immature rows out of it.
const QColor COLOR_UNCONFIRMED(128, 128, 128);
const QColor COLOR_NEGATIVE(255, 0, 0);
const QColor COLOR_BAREADDRESS(140, 140, 140);
const QColor COLOR_TX_STATUS_OPENUNTILDATE(64, 64, 255);
const QColor COLOR_TX_STATUS_DANGER(200, 100, 100);
const QColor COLOR_BLACK(0, 0, 0);

// Indexed by ColumnIndex, so the entries follow that enum's order. The array has no bounds check
// of its own: data() and headerData() compare the column with columns.size() first, which protects
// this lookup only while columns holds no more titles than there are entries here, six.
const int column_alignments[] = {
    Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter,
    Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
};

} // namespace

QIcon TransactionTableModel::ResourceIcon(const QString& path) const
{
    auto it = m_resource_icons.find(path);
    // Two icons built separately from one path have different cache keys, so building one per call
    // would make TintedIcon miss each time. The copy handed out shares its data with the stored
    // icon and keeps its key.
    if (it == m_resource_icons.end()) it = m_resource_icons.insert(path, QIcon(path));
    return *it;
}

QIcon TransactionTableModel::TintedIcon(const QIcon& icon) const
{
    // Tinting is pixel work: each shown row's icons would be tinted at every paint.
    const QColor color = platformStyle->TextColor();
    // The colour is part of the key: once the text colour changes, the lookup misses and the icon
    // is tinted again instead of showing the old colour.
    const auto key = std::make_pair(icon.cacheKey(), color.rgba());
    auto it = m_tinted_icons.find(key);
    if (it == m_tinted_icons.end()) it = m_tinted_icons.emplace(key, platformStyle->TextColorIcon(icon)).first;
    return it->second;
}

void TransactionTableModel::PrepareStatusIcons() const
{
    // Read and tinted now, while the wallet loads: else the first blocks of a
    // session, each showing a new depth, would do it.
    for (const char* name : {"transaction_0", "transaction_1", "transaction_2", "transaction_3", "transaction_4",
                             "transaction_5", "transaction_confirmed", "transaction_conflicted",
                             "transaction_abandoned"}) {
        // The returned icon is dropped; what counts is that both caches are filled. The path has
        // to be spelled exactly as in txStatusDecoration, since ResourceIcon finds its entries by
        // that string.
        TintedIcon(ResourceIcon(QString(":/icons/") + name));
    }
}

QString TransactionTableModel::labelFor(const std::string& address) const
{
    // Asked of the wallet, as the address book asks it, so a label shows before
    // the address book's rows have it. A payment to yourself lists all its
    // outputs' addresses joined by ", ": each is asked on its own.
    QStringList labels;
    // An empty address gives no parts, so the wallet is not asked and the result is empty.
    for (const QString& one : QString::fromStdString(address).split(", ", Qt::SkipEmptyParts)) {
        std::string name;
        if (walletModel->wallet().getAddress(DecodeDestination(one.toStdString()), &name, nullptr, nullptr) &&
            !name.empty()) {
            // Addresses without a label leave no gap: for "A, B, C" where only A and C are
            // labelled x and z, the result is "x, z". The position of a label therefore does not
            // tell which address it belongs to.
            labels << QString::fromStdString(name);
        }
    }
    return labels.join(", ");
}

QString TransactionTableModel::formatTxStatus(const TransactionRecord* wtx) const
{
    // Reads the status as last worked out and does not refresh it; that happens when index() makes
    // the index. There is no default case, so a compiler that checks switches over enums can point
    // out a state without a text.
    switch (wtx->status.status) {
    case TransactionStatus::Unconfirmed:
        return tr("Unconfirmed");
    case TransactionStatus::Abandoned:
        return tr("Abandoned");
    case TransactionStatus::Confirming:
        return tr("Confirming (%1 of %2 recommended confirmations)")
            .arg(wtx->status.depth)
            .arg(TransactionRecord::RecommendedNumConfirmations);
    case TransactionStatus::Confirmed:
        return tr("Confirmed (%1 confirmations)").arg(wtx->status.depth);
    case TransactionStatus::Conflicted:
        return tr("Conflicted");
    case TransactionStatus::Replaced:
        return tr("Replaced");
    case TransactionStatus::Immature:
        // maturesIn counts the blocks still to come, so the sum is the depth at which the coins
        // become available: depth 20 with maturesIn 81 reads "20 confirmations, will be available
        // after 101".
        return tr("Immature (%1 confirmations, will be available after %2)")
            .arg(wtx->status.depth)
            .arg(wtx->status.depth + wtx->status.maturesIn);
    case TransactionStatus::NotAccepted:
        return tr("Generated but not accepted");
    case TransactionStatus::OpenUntilDate:
        // openFor has two meanings, told apart by the status: a point in time here, a number of
        // blocks in the next case.
        return tr("Open until %1").arg(GUIUtil::dateTimeStr(wtx->status.openFor));
    case TransactionStatus::OpenUntilBlock:
        return tr("Open for %n more block(s)", "", wtx->status.openFor);
    }
    return QString();
}

QString TransactionTableModel::formatTxDate(const TransactionRecord* wtx) const
{
    // A time of zero means no date is known and gives an empty cell instead of a date in 1970.
    return wtx->time ? GUIUtil::dateTimeStr(wtx->time) : QString();
}

QString TransactionTableModel::lookupAddress(const std::string& address, bool tooltip) const
{
    QString description = labelFor(address);
    // With the label Rent for address abc, the cell shows "Rent" and the tooltip "Rent (abc)".
    // Without a label both are " (abc)", leading space included, so the address is never lost.
    if (description.isEmpty() || tooltip) {
        description += QString(" (") + QString::fromStdString(address) + QString(")");
    }
    return description;
}

// The text is translated and is also the sort value of the Type column, so the order of types
// follows the language in use. It is empty for Other, which formatTxPlainText tests to leave out
// the type and its space.
QString TransactionTableModel::formatTxType(const TransactionRecord* wtx) const
{
    switch (wtx->type) {
    case TransactionRecord::RecvWithAddress:
        return tr("Received with");
    case TransactionRecord::RecvFromOther:
        return tr("Received from");
    case TransactionRecord::SendToAddress:
    case TransactionRecord::SendToOther:
        return tr("Sent to");
    case TransactionRecord::SendToSelf:
        return tr("Payment to yourself");
    case TransactionRecord::Generated:
        return tr("Mined");
    case TransactionRecord::Other:
        break;
    }
    return QString();
}

QVariant TransactionTableModel::txAddressDecoration(const TransactionRecord* wtx) const
{
    switch (wtx->type) {
    case TransactionRecord::Generated:
        return ResourceIcon(":/icons/tx_mined");
    case TransactionRecord::RecvWithAddress:
    case TransactionRecord::RecvFromOther:
        return ResourceIcon(":/icons/tx_input");
    case TransactionRecord::SendToAddress:
    case TransactionRecord::SendToOther:
        return ResourceIcon(":/icons/tx_output");
    case TransactionRecord::Other:
    case TransactionRecord::SendToSelf:
        break;
    }
    // Reached by payments to yourself and by Other, which have no single direction.
    return ResourceIcon(":/icons/tx_inout");
}

QString TransactionTableModel::formatTxToAddress(const TransactionRecord* wtx, bool tooltip) const
{
    QString watchAddress;
    // The suffix appears only in the long form, which serves the tooltip and the sort value; in
    // the cell itself, watch-only is left to the eye icon's column.
    if (tooltip && wtx->involvesWatchAddress) watchAddress = QLatin1String(" (") + tr("watch-only") + QLatin1String(")");

    switch (wtx->type) {
    case TransactionRecord::RecvFromOther:
    case TransactionRecord::SendToOther:
        // These two types show the stored text as it is, without asking for a label; addressColor
        // leaves out the same types, so they are not greyed for lacking one.
        return QString::fromStdString(wtx->address) + watchAddress;
    case TransactionRecord::RecvWithAddress:
    case TransactionRecord::SendToAddress:
    case TransactionRecord::Generated:
    case TransactionRecord::SendToSelf:
        return lookupAddress(wtx->address, tooltip) + watchAddress;
    case TransactionRecord::Other:
        break;
    }
    return tr("(n/a)") + watchAddress;
}

QVariant TransactionTableModel::addressColor(const TransactionRecord* wtx) const
{
    switch (wtx->type) {
    case TransactionRecord::RecvWithAddress:
    case TransactionRecord::SendToAddress:
    case TransactionRecord::Generated:
    case TransactionRecord::SendToSelf:
        // For a joined list one labelled address is enough to keep the normal colour, since
        // labelFor is empty only when none has a label.
        if (labelFor(wtx->address).isEmpty()) return COLOR_BAREADDRESS;
        break;
    default:
        break;
    }
    // An invalid variant leaves the choice of colour to the view.
    return QVariant();
}

QString TransactionTableModel::formatTxAmount(const TransactionRecord* wtx, bool showUnconfirmed,
                                              int separators) const
{
    // The two are added, not subtracted: debit carries its own minus sign, so an outgoing payment
    // gives a negative net amount.
    QString str = ZelnoUnits::format(displayUnit(), wtx->credit + wtx->debit,
                                     false, static_cast<ZelnoUnits::SeparatorStyle>(separators));
    // Square brackets mark an amount that is not part of the balance. Callers that need a bare
    // number, such as FormattedAmountRole, pass false.
    if (showUnconfirmed && !wtx->status.countsForBalance) str = QString("[") + str + QString("]");
    return str;
}

QVariant TransactionTableModel::txStatusDecoration(const TransactionRecord* wtx) const
{
    switch (wtx->status.status) {
    case TransactionStatus::OpenUntilBlock:
    case TransactionStatus::OpenUntilDate:
        return COLOR_TX_STATUS_OPENUNTILDATE;
    case TransactionStatus::Unconfirmed:
    case TransactionStatus::NotAccepted:
        return ResourceIcon(":/icons/transaction_0");
    case TransactionStatus::Abandoned:
        return ResourceIcon(":/icons/transaction_abandoned");
    case TransactionStatus::Confirming:
        switch (wtx->status.depth) {
        case 1:
            return ResourceIcon(":/icons/transaction_1");
        case 2:
            return ResourceIcon(":/icons/transaction_2");
        case 3:
            return ResourceIcon(":/icons/transaction_3");
        case 4:
            return ResourceIcon(":/icons/transaction_4");
        default:
            // Any further depth that still counts as confirming keeps this icon until the status
            // itself becomes Confirmed.
            return ResourceIcon(":/icons/transaction_5");
        }
    case TransactionStatus::Confirmed:
        return ResourceIcon(":/icons/transaction_confirmed");
    case TransactionStatus::Conflicted:
    case TransactionStatus::Replaced:
        return ResourceIcon(":/icons/transaction_conflicted");
    case TransactionStatus::Immature: {
        const int total = static_cast<int>(wtx->status.depth + wtx->status.maturesIn);
        // Maps progress to maturity onto icons 1 to 4, one per quarter: with a total of 100, depth
        // 20 gives 80 / 100 + 1 = 1 and depth 50 gives 200 / 100 + 1 = 3. The multiplication comes
        // before the integer division, which would otherwise give 0 for any depth below the total.
        // The test of total avoids dividing by zero.
        const int part = total > 0 ? static_cast<int>(wtx->status.depth) * 4 / total + 1 : 1;
        return ResourceIcon(QString(":/icons/transaction_%1").arg(part));
    }
    }
    return COLOR_BLACK;
}

QVariant TransactionTableModel::txWatchonlyDecoration(const TransactionRecord* wtx) const
{
    if (wtx->involvesWatchAddress) return ResourceIcon(":/icons/eye");
    return QVariant();
}

QString TransactionTableModel::formatTooltip(const TransactionRecord* rec) const
{
    // The history shortens a long label column (the joined addresses of a payment
    // to yourself): every row tells it whole here.
    return formatTxStatus(rec) + QString("\n") + formatTxType(rec) + QString(" ") + formatTxToAddress(rec, true);
}

// Builds one line: the date, then for example "Confirmed (12 confirmations). Sent to (Rent) abc",
// then the amount without brackets or separators. The type and the address are each left out
// together with their trailing space when empty.
QString TransactionTableModel::formatTxPlainText(const TransactionRecord* rec) const
{
    QString details;
    details.append(QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(rec->time)).toString("M/d/yy HH:mm"));
    details.append(" ");
    details.append(formatTxStatus(rec));
    details.append(". ");
    if (!formatTxType(rec).isEmpty()) {
        details.append(formatTxType(rec));
        details.append(" ");
    }
    if (!rec->address.empty()) {
        const QString label = labelFor(rec->address);
        if (label.isEmpty()) {
            details.append(tr("(no label)") + " ");
        } else {
            details.append("(" + label + ") ");
        }
        details.append(QString::fromStdString(rec->address));
        details.append(" ");
    }
    details.append(formatTxAmount(rec, false, static_cast<int>(ZelnoUnits::SeparatorStyle::NEVER)));
    return details;
}

QVariant TransactionTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return QVariant();
    // The pointer was put in the index by this model's index(), so an index of a sorting or
    // filtering proxy has to be mapped to this model first, and the record must still exist.
    const TransactionRecord* rec = static_cast<const TransactionRecord*>(index.internalPointer());
    const int column = index.column();
    if (column < 0 || column >= columns.size()) return QVariant();

    switch (role) {
    case RawDecorationRole:
        switch (column) {
        case Status:
            return txStatusDecoration(rec);
        case Watchonly:
            return txWatchonlyDecoration(rec);
        case ToAddress:
            return txAddressDecoration(rec);
        }
        break;
    case Qt::DecorationRole: {
        // Goes back through data() with the raw role, so that the choice of icon per column is
        // made in one place.
        const QIcon icon = qvariant_cast<QIcon>(index.data(RawDecorationRole));
        // A cell whose raw decoration is a colour or nothing ends up here, because the cast finds
        // no icon in it. Null icons stay out of the cache of tinted ones.
        if (icon.isNull()) return platformStyle->TextColorIcon(icon);
        return TintedIcon(icon);
    }
    case Qt::DisplayRole:
        switch (column) {
        case Date:
            return formatTxDate(rec);
        case Type:
            return formatTxType(rec);
        case ToAddress:
            return formatTxToAddress(rec, false);
        case Amount:
            return formatTxAmount(rec, true, static_cast<int>(ZelnoUnits::SeparatorStyle::ALWAYS));
        }
        break;
    case Qt::EditRole:
        // The sort values.
        switch (column) {
        case Status:
            return QString::fromStdString(rec->status.sortKey);
        case Watchonly:
            return rec->involvesWatchAddress ? 1 : 0;
        case Date:
            // The raw seconds sort by time, which the formatted date text would not do.
            return static_cast<qint64>(rec->time);
        case Type:
            return formatTxType(rec);
        case ToAddress:
            // The long form includes the address, so rows with the same label still sort by
            // address.
            return formatTxToAddress(rec, true);
        case Amount:
            return static_cast<qint64>(rec->credit + rec->debit);
        }
        break;
    case Qt::ToolTipRole:
        return formatTooltip(rec);
    case Qt::TextAlignmentRole:
        return column_alignments[column];
    case Qt::FontRole:
        // A replaced payment's amount is struck out: it will not arrive, nor leave.
        if (column == Amount && rec->status.status == TransactionStatus::Replaced) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        break;
    case Qt::ForegroundRole:
        // Tested before the balance: an abandoned row that does not count would otherwise be
        // caught by the next test and turn grey.
        if (rec->status.status == TransactionStatus::Abandoned) return COLOR_TX_STATUS_DANGER;
        // Immature rows do not turn grey but go on to the amount and address colours below. For
        // the rest, a negative amount is red only once it counts.
        if (!rec->status.countsForBalance && rec->status.status != TransactionStatus::Immature) {
            return COLOR_UNCONFIRMED;
        }
        if (column == Amount && (rec->credit + rec->debit) < 0) return COLOR_NEGATIVE;
        if (column == ToAddress) return addressColor(rec);
        break;
    case TypeRole:
        return rec->type;
    case DateRole:
        return QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(rec->time));
    case WatchonlyRole:
        return rec->involvesWatchAddress;
    case WatchonlyDecorationRole:
        return txWatchonlyDecoration(rec);
    case LongDescriptionRole:
        // toHTML takes a non-const record, while this method sees its rows as const, hence the
        // cast. The page is built anew at each request.
        return TransactionDesc::toHTML(walletModel->node(), walletModel->wallet(), const_cast<TransactionRecord*>(rec),
                                       displayUnit());
    case AddressRole:
        return QString::fromStdString(rec->address);
    case LabelRole:
        return labelFor(rec->address);
    case AmountRole:
        return static_cast<qint64>(rec->credit + rec->debit);
    case TxHashRole:
        return rec->getTxHash();
    case TxHexRole: {
        const CTransactionRef tx = walletModel->wallet().getTx(rec->hash);
        // The wallet is asked by hash at each request, as the record does not hold the transaction
        // itself; a null answer becomes an empty string.
        return tx ? QString::fromStdString(EncodeHexTx(*tx)) : QString();
    }
    case TxPlainTextRole:
        return formatTxPlainText(rec);
    case ConfirmedRole:
        // Already true at the first confirmation, not only past the recommended depth; immature
        // rows give false.
        return rec->status.status == TransactionStatus::Confirming ||
               rec->status.status == TransactionStatus::Confirmed;
    case FormattedAmountRole:
        return formatTxAmount(rec, false, static_cast<int>(ZelnoUnits::SeparatorStyle::NEVER));
    case StatusRole:
        return rec->status.status;
    }
    return QVariant();
}

QVariant TransactionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return QVariant();
    // Guards both lookups by section below, the titles and the alignments.
    if (section < 0 || section >= columns.size()) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return columns[section];
    case Qt::TextAlignmentRole:
        return column_alignments[section];
    case Qt::ToolTipRole:
        switch (section) {
        case Status:
            return tr("Transaction status. Hover over this field to show number of confirmations.");
        case Watchonly:
            return tr("Whether or not a watch-only address is involved in this transaction.");
        case Date:
            return tr("Date and time that the transaction was received.");
        case Type:
            return tr("Type of transaction.");
        case ToAddress:
            return tr("User-defined intent/purpose of the transaction.");
        case Amount:
            return tr("Amount removed from or added to balance.");
        }
    }
    return QVariant();
}
