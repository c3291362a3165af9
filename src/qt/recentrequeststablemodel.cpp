/*
 * Backs the payment request table with an in-memory list that mirrors what the wallet stores.
 * Stored values are deserialized once at construction. A new request is given an id, serialized
 * and stored before it enters the list, and a deletion erases the stored values before the rows
 * go, so the wallet is written first and the list follows. Loaded and new requests both end in the
 * overload that takes an entry, which prepends it. Sorting reorders the list and leaves the wallet
 * alone.
 */
#include <qt/recentrequeststablemodel.h>

#include <interfaces/wallet.h>
#include <key_io.h>
#include <logging.h>
#include <qt/guiutil.h>
#include <qt/optionsmodel.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <algorithm>
#include <exception>

namespace {

/** The wallet's answer to storing or erasing a request; false also when it
 *  throws (an address that lost its address-book entry). */
bool StoreRequest(WalletModel& model, const RecentRequestEntry& entry, const std::string& value)
{
    // The address and the id as decimal text name the stored value, so erasing needs the same pair
    // that storing used. An empty value is what removeRows passes to erase.
    try {
        return model.wallet().setAddressReceiveRequest(DecodeDestination(entry.recipient.address.toStdString()),
                                                       ToString(entry.id), value);
    } catch (const std::exception& e) {
        LogPrintf("Could not store payment request %d: %s\n", entry.id, e.what());
        return false;
    }
}

} // namespace

RecentRequestsTableModel::RecentRequestsTableModel(WalletModel* parent) : QAbstractTableModel(parent), walletModel(parent)
{
    // Each value is prepended as it is read, so the last one the wallet returns ends up as row 0.
    for (const std::string& request : parent->wallet().getAddressReceiveRequests()) {
        try {
            addNewRequest(request);
        } catch (const std::exception& e) {
            // The value stays in the wallet as it is; the other requests are still shown.
            LogPrintf("Warning: skipped a stored payment request that cannot be read: %s\n", e.what());
        }
    }

    // The order must match ColumnIndex, because headerData and updateAmountColumnTitle index this
    // list by those values. Its length is also the column count.
    columns << tr("Date") << tr("Label") << tr("Message") << getAmountTitle();

    if (OptionsModel* options = walletModel->getOptionsModel()) {
        connect(options, &OptionsModel::displayUnitChanged, this, &RecentRequestsTableModel::updateDisplayUnit);
    }
}

int RecentRequestsTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children; the rows hang under the invalid root
    // index.
    if (parent.isValid()) return 0;
    return list.length();
}

int RecentRequestsTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return columns.length();
}

QVariant RecentRequestsTableModel::data(const QModelIndex& index, int role) const
{
    // index() builds indexes without a range check, so the row is checked here before the list is
    // read.
    if (!index.isValid() || index.row() < 0 || index.row() >= list.length()) return QVariant();

    const RecentRequestEntry& rec = list[index.row()];
    // The edit role yields plain values: empty fields stay empty and a zero amount is formatted as
    // a number without separators. The placeholder texts belong to the display role.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case Date:
            return GUIUtil::dateTimeStr(rec.date);
        case Label:
            if (rec.recipient.label.isEmpty() && role == Qt::DisplayRole) return tr("(no label)");
            return rec.recipient.label;
        case Message:
            if (rec.recipient.message.isEmpty() && role == Qt::DisplayRole) return tr("(no message)");
            return rec.recipient.message;
        case Amount: {
            if (rec.recipient.amount == 0 && role == Qt::DisplayRole) return tr("(no amount requested)");
            const int unit = walletModel->getOptionsModel() ? walletModel->getOptionsModel()->getDisplayUnit() : ZelnoUnits::ZLN;
            const auto style = role == Qt::EditRole ? ZelnoUnits::SeparatorStyle::NEVER : ZelnoUnits::SeparatorStyle::STANDARD;
            return ZelnoUnits::format(unit, rec.recipient.amount, false, style);
        }
        }
    } else if (role == Qt::ToolTipRole) {
        // The column may shorten it; as text, not markup, wrapped.
        if (index.column() == Message && !rec.recipient.message.isEmpty()) {
            return "<qt>" + GUIUtil::HtmlEscape(rec.recipient.message, true) + "</qt>";
        }
    } else if (role == Qt::TextAlignmentRole) {
        if (index.column() == Amount) return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QVariant();
}

bool RecentRequestsTableModel::setData(const QModelIndex&, const QVariant&, int) { return true; }

QVariant RecentRequestsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size()) {
        return columns[section];
    }
    return QVariant();
}

void RecentRequestsTableModel::updateAmountColumnTitle()
{
    // The title is replaced before the signal, since views answer it by asking headerData again.
    columns[Amount] = getAmountTitle();
    Q_EMIT headerDataChanged(Qt::Horizontal, Amount, Amount);
}

QString RecentRequestsTableModel::getAmountTitle()
{
    if (!walletModel->getOptionsModel()) return QString();
    return tr("Requested") + QLatin1String(" (") + ZelnoUnits::shortName(walletModel->getOptionsModel()->getDisplayUnit()) +
           QLatin1String(")");
}

QModelIndex RecentRequestsTableModel::index(int row, int column, const QModelIndex&) const
{
    return createIndex(row, column);
}

bool RecentRequestsTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // With 5 rows, row 3 and count 3 reach 6 and are refused.
    if (count <= 0 || row < 0 || row + count > list.size()) return false;

    // The wallet comes before beginRemoveRows, so a refusal can return without a removal having
    // been announced to the views.
    for (int i = 0; i < count; ++i) {
        if (!StoreRequest(*walletModel, list[row + i], "")) return false;
    }

    // Qt wants the last row inclusive: row 2 with count 3 announces rows 2 to 4, while the erased
    // range ends before row 5.
    beginRemoveRows(parent, row, row + count - 1);
    list.erase(list.begin() + row, list.begin() + row + count);
    endRemoveRows();
    return true;
}

Qt::ItemFlags RecentRequestsTableModel::flags(const QModelIndex&) const { return Qt::ItemIsSelectable | Qt::ItemIsEnabled; }

void RecentRequestsTableModel::addNewRequest(const SendCoinsRecipient& recipient)
{
    RecentRequestEntry newEntry;
    newEntry.id = ++nReceiveRequestsMaxId;
    newEntry.date = QDateTime::currentDateTime();
    newEntry.recipient = recipient;

    // The whole entry is serialized, id and date included, so that the string overload can rebuild
    // it when the model is next constructed.
    CDataStream ss(SER_STORAGE, CLIENT_VERSION);
    ss << newEntry;

    if (!StoreRequest(*walletModel, newEntry, ss.str())) return;

    addNewRequest(newEntry);
}

void RecentRequestsTableModel::addNewRequest(const std::string& recipient)
{
    std::vector<unsigned char> data(recipient.begin(), recipient.end());
    CDataStream ss(data, SER_STORAGE, CLIENT_VERSION);

    RecentRequestEntry entry;
    ss >> entry;

    if (entry.id == 0) return;

    // Keeps the highest id seen, whatever order the wallet returns them in: reading 7 and then 3
    // leaves 7, and the next new request gets 8.
    if (entry.id > nReceiveRequestsMaxId) nReceiveRequestsMaxId = entry.id;

    addNewRequest(entry);
}

void RecentRequestsTableModel::addNewRequest(RecentRequestEntry& recipient)
{
    // The insertion must be announced around the change, or attached views would lose track of
    // their rows.
    beginInsertRows(QModelIndex(), 0, 0);
    list.prepend(recipient);
    endInsertRows();
}

void RecentRequestsTableModel::sort(int column, Qt::SortOrder order)
{
    // The list itself is reordered, so a row number from before may now name another entry. Later
    // additions still go to row 0, whatever the sort order.
    std::sort(list.begin(), list.end(), RecentRequestEntryLessThan(column, order));
    Q_EMIT dataChanged(index(0, 0, QModelIndex()), index(list.size() - 1, NUMBER_OF_COLUMNS - 1, QModelIndex()));
}

void RecentRequestsTableModel::updateDisplayUnit() { updateAmountColumnTitle(); }

bool RecentRequestEntryLessThan::operator()(const RecentRequestEntry& left, const RecentRequestEntry& right) const
{
    const RecentRequestEntry* pLeft = &left;
    const RecentRequestEntry* pRight = &right;
    // Descending order swaps the operands instead of negating the result. Negation would make an
    // entry come before itself, and std::sort needs a strict ordering.
    if (order == Qt::DescendingOrder) std::swap(pLeft, pRight);

    switch (column) {
    case RecentRequestsTableModel::Date:
        // Whole seconds are compared, as in the stored form, so requests made within the same
        // second count as equal.
        return static_cast<uint32_t>(pLeft->date.toSecsSinceEpoch()) < static_cast<uint32_t>(pRight->date.toSecsSinceEpoch());
    case RecentRequestsTableModel::Label:
        return pLeft->recipient.label < pRight->recipient.label;
    case RecentRequestsTableModel::Message:
        return pLeft->recipient.message < pRight->recipient.message;
    case RecentRequestsTableModel::Amount:
        return pLeft->recipient.amount < pRight->recipient.amount;
    default:
        return pLeft->id < pRight->id;
    }
}
