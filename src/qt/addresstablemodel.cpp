/*
 * Keeps a copy of the wallet's address book in a list sorted by address and serves Qt's model
 * calls from it. Model indexes carry a raw pointer to a list element, so data(), setData() and
 * flags() reach their row without a search. Writes take the other direction: setData(), addRow()
 * and removeRows() check the request and call the wallet but leave the list alone. updateEntry()
 * changes the list, finding the place by binary search, which depends on the order set up by the
 * first fill.
 */
#include <qt/addresstablemodel.h>

#include <interfaces/wallet.h>
#include <key_io.h>
#include <outputtype.h>
#include <qt/guiutil.h>
#include <qt/walletmodel.h>
#include <wallet/wallet.h>

#include <QFont>
#include <QList>
#include <QtDebug>

#include <algorithm>
#include <variant>

const QString AddressTableModel::Send = "S";
const QString AddressTableModel::Receive = "R";

namespace {

struct AddressTableEntry {
    enum Type {
        Sending,
        Receiving,
        Hidden,
    };

    Type type;
    QString label;
    QString address;
};

// Compares the address alone, so a probe entry with any type and label finds its row.
bool AddressTableEntryLessThan(const AddressTableEntry& a, const AddressTableEntry& b) { return a.address < b.address; }

// An explicit purpose wins over ownership: "send" is Sending even when is_mine is true. Ownership
// decides just for "unknown" or an empty purpose, so "unknown" gives Receiving when is_mine is
// true and Sending when not. Any other text gives Hidden.
AddressTableEntry::Type TranslateTransactionType(const QString& purpose, bool is_mine)
{
    if (purpose == "send") return AddressTableEntry::Sending;
    if (purpose == "receive") return AddressTableEntry::Receiving;
    if (purpose == "unknown" || purpose.isEmpty()) return is_mine ? AddressTableEntry::Receiving : AddressTableEntry::Sending;
    return AddressTableEntry::Hidden;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

} // namespace

class AddressTablePriv
{
public:
    explicit AddressTablePriv(AddressTableModel& parent) : m_parent(parent) {}

    // Rebuilds the list without any model signals, which fits its one call in the model's
    // constructor, before a view can be attached; later, views would be left with stale indexes.
    void refreshAddressTable(interfaces::Wallet& wallet, bool pk_hash_only)
    {
        m_rows.clear();
        for (const interfaces::WalletAddress& entry : wallet.getAddresses()) {
            if (pk_hash_only && !std::holds_alternative<PKHash>(entry.dest)) continue;
            m_rows.append({TranslateTransactionType(QString::fromStdString(entry.purpose), entry.is_mine != wallet::ISMINE_NO),
                           QString::fromStdString(entry.label), QString::fromStdString(EncodeDestination(entry.dest))});
        }
        // updateEntry() searches with lower_bound and upper_bound, which give wrong positions on
        // an unsorted list.
        std::sort(m_rows.begin(), m_rows.end(), AddressTableEntryLessThan);
    }

    void updateEntry(const QString& address, const QString& label, bool is_mine, const QString& purpose, int status)
    {
        const AddressTableEntry key{AddressTableEntry::Hidden, QString(), address};
        const auto lower = std::lower_bound(m_rows.begin(), m_rows.end(), key, AddressTableEntryLessThan);
        const auto upper = std::upper_bound(m_rows.begin(), m_rows.end(), key, AddressTableEntryLessThan);
        // With rows A, C and E, address C gives first 1 and last 2, so one row matches. Address D
        // gives 2 for both: it is not in the list, and 2 is the place where inserting it keeps the
        // order.
        const int first = lower - m_rows.begin();
        const int last = upper - m_rows.begin();
        const bool in_model = lower != upper;
        const AddressTableEntry::Type type = TranslateTransactionType(purpose, is_mine);

        switch (status) {
        case wallet::CT_NEW:
            if (in_model) {
                qWarning() << "AddressTablePriv::updateEntry: Warning: Got CT_NEW, but entry is already in model";
                return;
            }
            // Qt wants the change between the begin and end calls, with first and last row
            // inclusive; the same number twice announces one row.
            m_parent.beginInsertRows(QModelIndex(), first, first);
            m_rows.insert(first, {type, label, address});
            m_parent.endInsertRows();
            return;
        case wallet::CT_UPDATED:
            if (!in_model) {
                qWarning() << "AddressTablePriv::updateEntry: Warning: Got CT_UPDATED, but entry is not in model";
                return;
            }
            // The address, which is the sort key, stays as it is, so the row keeps its position.
            m_rows[first].type = type;
            m_rows[first].label = label;
            m_parent.emitDataChanged(first);
            return;
        case wallet::CT_DELETED:
            if (!in_model) {
                qWarning() << "AddressTablePriv::updateEntry: Warning: Got CT_DELETED, but entry is not in model";
                return;
            }
            // last is one past the final match while Qt takes an inclusive range, hence the minus
            // one: first 1 and last 2 remove row 1 alone.
            m_parent.beginRemoveRows(QModelIndex(), first, last - 1);
            m_rows.erase(lower, upper);
            m_parent.endRemoveRows();
            return;
        }
    }

    int size() const { return m_rows.size(); }
    // Null for a row out of range; AddressTableModel::index() turns that into an invalid index and
    // removeRows() into a refusal. Otherwise the pointer leads into m_rows and must not be used
    // after that row is erased.
    AddressTableEntry* index(int row) { return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr; }

private:
    AddressTableModel& m_parent;
    QList<AddressTableEntry> m_rows;
};

AddressTableModel::AddressTableModel(WalletModel* parent, bool pk_hash_only)
    : QAbstractTableModel(parent), m_wallet_model(parent), m_pk_hash_only(pk_hash_only),
      m_priv(std::make_unique<AddressTablePriv>(*this))
{
    m_columns << tr("Label") << tr("Address");
    m_priv->refreshAddressTable(wallet(), m_pk_hash_only);
}

AddressTableModel::~AddressTableModel() = default;

interfaces::Wallet& AddressTableModel::wallet() const { return m_wallet_model->wallet(); }

int AddressTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_priv->size(); }

int AddressTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns.size(); }

QVariant AddressTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return QVariant();
    const auto* rec = static_cast<const AddressTableEntry*>(index.internalPointer());
    const bool label_column = index.column() == Label;
    switch (role) {
    case Qt::DisplayRole:
        if (label_column) return rec->label.isEmpty() ? tr("(no label)") : rec->label;
        return rec->address;
    // Editing gets the stored label, not the "(no label)" text shown for an empty one; otherwise
    // the placeholder could be saved as a label.
    case Qt::EditRole:
        return label_column ? rec->label : rec->address;
    case Qt::FontRole:
        return label_column ? QFont() : GUIUtil::fixedPitchFont(false);
    case TypeRole:
        switch (rec->type) {
        case AddressTableEntry::Sending: return Send;
        case AddressTableEntry::Receiving: return Receive;
        case AddressTableEntry::Hidden: return QVariant();
        }
    }
    return QVariant();
}

bool AddressTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid()) return false;
    auto* rec = static_cast<AddressTableEntry*>(index.internalPointer());
    const std::string purpose = rec->type == AddressTableEntry::Sending ? "send" : "receive";
    // Cleared before the role check, so a reason left by an earlier edit does not outlive this
    // call. An invalid index returns before this point and keeps the old status.
    m_edit_status = OK;
    if (role != Qt::EditRole) return false;

    // The row's text is the wallet's own: an entry an earlier version stored
    // under an address refused today is still reached.
    const CTxDestination current = DecodeStoredDestination(Utf8(rec->address));
    if (index.column() == Label) {
        if (rec->label == value.toString()) {
            m_edit_status = NO_CHANGES;
            return false;
        }
        return wallet().setAddressBook(current, Utf8(value.toString()), purpose);
    }
    if (index.column() != Address) return true;

    const CTxDestination replacement = DecodeDestination(Utf8(value.toString()));
    if (!IsValidDestination(replacement)) {
        m_edit_status = INVALID_ADDRESS;
        return false;
    }
    // Tested before the duplicate lookup: the current address is in the book itself, so an
    // unchanged edit would otherwise be reported as DUPLICATE_ADDRESS. Decoded destinations are
    // compared, not their texts.
    if (replacement == current) {
        m_edit_status = NO_CHANGES;
        return false;
    }
    // The null outputs make this a plain test of presence. Without it, the write below could land
    // on an entry the book already holds.
    if (wallet().getAddress(replacement, nullptr, nullptr, nullptr)) {
        m_edit_status = DUPLICATE_ADDRESS;
        return false;
    }
    if (rec->type != AddressTableEntry::Sending) return true;

    // The label comes from the wallet, not the row: the edit dialog writes the
    // label column just before this one, and its notification has not come back
    // yet. The new entry is written first and the old one dropped only then, so
    // a failed write never loses the label.
    std::string label;
    wallet().getAddress(current, &label, nullptr, nullptr);
    if (!wallet().setAddressBook(replacement, label, "send")) return false;
    return wallet().delAddressBook(current);
}

QVariant AddressTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()) {
        return m_columns[section];
    }
    return QVariant();
}

Qt::ItemFlags AddressTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    const auto* rec = static_cast<const AddressTableEntry*>(index.internalPointer());
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A sending row can be edited in both columns, a receiving row in its label alone, a hidden
    // row in neither.
    if (rec->type == AddressTableEntry::Sending || (rec->type == AddressTableEntry::Receiving && index.column() == Label)) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

QModelIndex AddressTableModel::index(int row, int column, const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    if (AddressTableEntry* rec = m_priv->index(row)) return createIndex(row, column, rec);
    return QModelIndex();
}

void AddressTableModel::updateEntry(const QString& address, const QString& label, bool isMine, const QString& purpose,
                                    int status)
{
    // The same filter as in the first fill. Without it, a CT_NEW for another kind of address would
    // insert a row which that fill had left out.
    if (m_pk_hash_only && !std::holds_alternative<PKHash>(DecodeDestination(Utf8(address)))) return;
    m_priv->updateEntry(address, label, isMine, purpose, status);
}

QString AddressTableModel::addRow(const QString& type, const QString& label, const QString& address,
                                  const OutputType address_type)
{
    const std::string str_label = Utf8(label);
    const std::string str_address = Utf8(address);
    m_edit_status = OK;

    if (type == Send) {
        if (!m_wallet_model->validateAddress(address)) {
            m_edit_status = INVALID_ADDRESS;
            return QString();
        }
        const CTxDestination dest = DecodeDestination(str_address);
        if (wallet().getAddress(dest, nullptr, nullptr, nullptr)) {
            m_edit_status = DUPLICATE_ADDRESS;
            return QString();
        }
        wallet().setAddressBook(dest, str_label, "send");
        return address;
    }
    if (type == Receive) {
        CTxDestination dest;
        if (!wallet().getNewDestination(address_type, str_label, dest)) {
            // A locked wallet cannot derive a key: ask once to unlock, then retry;
            // the context locks the wallet again when this attempt ends.
            WalletModel::UnlockContext ctx(m_wallet_model->requestUnlock());
            if (!ctx.isValid()) {
                m_edit_status = WALLET_UNLOCK_FAILURE;
                return QString();
            }
            if (!wallet().getNewDestination(address_type, str_label, dest)) {
                m_edit_status = KEY_GENERATION_FAILURE;
                return QString();
            }
        }
        return QString::fromStdString(EncodeDestination(dest));
    }
    return QString();
}

// Sends the deletion to the wallet and leaves the list untouched, so no beginRemoveRows() is
// called here: the row goes when CT_DELETED reaches updateEntry(). A return of true means that the
// request was passed on.
bool AddressTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    Q_UNUSED(parent);
    const AddressTableEntry* rec = m_priv->index(row);
    if (count != 1 || !rec || rec->type == AddressTableEntry::Receiving) return false;
    wallet().delAddressBook(DecodeStoredDestination(Utf8(rec->address)));
    return true;
}

bool AddressTableModel::getAddressData(const QString& address, std::string* name, std::string* purpose) const
{
    return wallet().getAddress(DecodeDestination(Utf8(address)), name, nullptr, purpose);
}

QString AddressTableModel::labelForAddress(const QString& address) const
{
    std::string name;
    return getAddressData(address, &name, nullptr) ? QString::fromStdString(name) : QString();
}

QString AddressTableModel::purposeForAddress(const QString& address) const
{
    std::string purpose;
    return getAddressData(address, nullptr, &purpose) ? QString::fromStdString(purpose) : QString();
}

int AddressTableModel::lookupAddress(const QString& address) const
{
    // Scans from row 0 and stops at the first hit. EditRole on this column gives the plain address
    // text. In an empty table the start index is invalid and match() finds nothing, which gives
    // -1.
    const QModelIndexList hits = match(index(0, Address, QModelIndex()), Qt::EditRole, address, 1, Qt::MatchExactly);
    return hits.isEmpty() ? -1 : hits.at(0).row();
}

OutputType AddressTableModel::GetDefaultAddressType() const { return wallet().getDefaultAddressType(); }

// Reports the whole row, columns 0 to 1, since an update may change the label and also the type,
// which both columns return for TypeRole.
void AddressTableModel::emitDataChanged(int row)
{
    Q_EMIT dataChanged(index(row, 0, QModelIndex()), index(row, m_columns.length() - 1, QModelIndex()));
}
