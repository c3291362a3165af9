#ifndef ZELNO_QT_ADDRESSTABLEMODEL_H
#define ZELNO_QT_ADDRESSTABLEMODEL_H

// One wallet's address book as a two-column table (label, address), sorted by
// address text. Rows are sending entries (somebody else's addresses the user
// pays), receiving entries (the wallet's own) or hidden ones (any other purpose).
// The table is filled once when it is built; afterwards only the wallet's
// address-book notifications, which the wallet model forwards to updateEntry,
// change its rows. Edits made through the table go to the wallet, so right after
// one the rows are still the old ones while labelForAddress and
// purposeForAddress, which ask the wallet, already see the change.

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>
#include <string>

enum class OutputType;

class AddressTablePriv;
class WalletModel;

namespace interfaces {
class Wallet;
}

class AddressTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    /** With pk_hash_only the table lists key-hash addresses only (the ones that
     *  can sign messages) and ignores notifications about any other. */
    explicit AddressTableModel(WalletModel* parent, bool pk_hash_only = false);
    ~AddressTableModel() override;

    enum ColumnIndex {
        Label = 0,
        Address = 1,
    };

    enum RoleIndex {
        /** The row's type: Send or Receive; nothing for a hidden row. */
        TypeRole = Qt::UserRole,
    };

    /** The outcome of the last setData or addRow. */
    enum EditStatus {
        OK,
        NO_CHANGES,
        INVALID_ADDRESS,
        DUPLICATE_ADDRESS,
        WALLET_UNLOCK_FAILURE,
        KEY_GENERATION_FAILURE,
    };

    static const QString Send;    /**< "S": a sending row, and addRow's type for one */
    static const QString Receive; /**< "R": a receiving row, and addRow's type for one */

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /** Edits a label (any row but a hidden one writes it) or a sending row's
     *  address; the rows follow when the wallet's notification comes back. */
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    /** Asks the wallet to delete one sending or hidden row; receiving rows, other
     *  counts and rows out of range are refused. */
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /** Adds a sending address with its label, or asks the wallet for a new
     *  receiving address of the output type (unlocking it once when needed).
     *  Returns the address, or a null text with the reason in the edit status. */
    QString addRow(const QString& type, const QString& label, const QString& address, const OutputType address_type);

    /** The address book's label and purpose of an address, read from the wallet;
     *  empty when the book does not hold it. */
    QString labelForAddress(const QString& address) const;
    QString purposeForAddress(const QString& address) const;

    /** The row of the address, or -1. */
    int lookupAddress(const QString& address) const;

    EditStatus getEditStatus() const { return m_edit_status; }
    /** The same status as a number, as the pages read it. */
    int lastEditStatus() const { return m_edit_status; }

    OutputType GetDefaultAddressType() const;

    bool keyHashOnly() const { return m_pk_hash_only; }

public Q_SLOTS:
    /** Applies one address-book notification (status is a ChangeType). */
    void updateEntry(const QString& address, const QString& label, bool isMine, const QString& purpose, int status);

private:
    friend class AddressTablePriv;

    interfaces::Wallet& wallet() const;
    /** The wallet's entry for the address: whether it holds one, and its label and purpose. */
    bool getAddressData(const QString& address, std::string* name, std::string* purpose) const;
    void emitDataChanged(int row);

    WalletModel* const m_wallet_model;
    const bool m_pk_hash_only;
    const std::unique_ptr<AddressTablePriv> m_priv;
    QStringList m_columns;
    EditStatus m_edit_status{OK};
};

#endif // ZELNO_QT_ADDRESSTABLEMODEL_H
