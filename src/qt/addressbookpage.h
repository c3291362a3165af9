#ifndef ZELNO_QT_ADDRESSBOOKPAGE_H
#define ZELNO_QT_ADDRESSBOOKPAGE_H

// One half of a wallet's address book, the sending or the receiving addresses.
// As a chooser it is a modal dialog that returns the selected row's address
// (chosenAddress after an accepted exec); as a manager it is the window in which
// the user searches (wildcards, any letter case), copies, adds, edits, deletes
// and exports entries. It works on the entries only through the AddressTableModel.

#include <QDialog>
#include <QString>

class AddressBookSortFilterProxyModel;
class AddressTableModel;
class PlatformStyle;

namespace Ui {
class AddressBookPage;
}

QT_BEGIN_NAMESPACE
class QMenu;
class QModelIndex;
QT_END_NAMESPACE

class AddressBookPage : public QDialog
{
    Q_OBJECT

public:
    enum Tabs {
        SendingAddresses = 0,
        ReceivingAddresses = 1,
    };

    enum Mode {
        ChooseAddress = 0,   /**< pick an address and close */
        ManageAddresses = 1, /**< list, edit and export */
    };

    AddressBookPage(const PlatformStyle* platformStyle, Mode mode, Tabs tab, QWidget* parent = nullptr);
    ~AddressBookPage() override;

    /** The list shown; null shows nothing. Not owned. */
    void setModel(AddressTableModel* model);
    /** The chosen address once the dialog has closed as accepted. */
    const QString& chosenAddress() const { return m_chosen_address; }

public Q_SLOTS:
    /** Every end of the dialog: takes the selected row's address; closes as
     *  rejected when there is none. */
    void done(int retval) override;

private:
    Ui::AddressBookPage* ui;
    AddressTableModel* m_model{nullptr};
    const Mode m_mode;
    const Tabs m_tab;
    QString m_chosen_address;
    AddressBookSortFilterProxyModel* m_proxy{nullptr};
    QMenu* m_context_menu;
    /** The address added through New whose row is to be selected once it appears. */
    QString m_new_address_to_select;

private Q_SLOTS:
    void on_deleteAddress_clicked();
    void on_newAddress_clicked();
    void on_copyAddress_clicked();
    void onCopyLabelAction();
    void onEditAction();
    void on_exportButton_clicked();
    /** Enables the buttons that need a selected row. */
    void selectionChanged();
    void contextualMenu(const QPoint& point);
    /** Selects the row of the address just added, once. */
    void selectNewAddress(const QModelIndex& parent, int begin, int end);
};

#endif // ZELNO_QT_ADDRESSBOOKPAGE_H
