/*
 * Builds the dialog around a table of addresses and links its buttons, search field and context
 * menu to it. The constructor fixes the texts and the available actions from mode and tab;
 * setModel later puts a filtering and sorting proxy between the address model and the view. Row
 * numbers taken from the view are therefore proxy rows and must be mapped before they are used on
 * the model itself. Additions and edits go through EditAddressDialog, removals through the proxy,
 * and closing goes through done, which picks up the selected address.
 */
#include <qt/addressbookpage.h>

#include <qt/addresstablemodel.h>
#include <qt/csvmodelwriter.h>
#include <qt/editaddressdialog.h>
#include <qt/guiutil/dialogs.h>
#include <qt/guiutil/views.h>
#include <qt/guiutil/windows.h>
#include <qt/platformstyle.h>

#include "ui_addressbookpage.h"

#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QRegExp>
#include <QSortFilterProxyModel>

/** Admits the rows of one type (AddressTableModel::Send or ::Receive) whose
 *  address or shown label holds the filter pattern. */
class AddressBookSortFilterProxyModel final : public QSortFilterProxyModel
{
public:
    AddressBookSortFilterProxyModel(const QString& type, QObject* parent) : QSortFilterProxyModel(parent), m_type(type)
    {
        // Filters and sorts again whenever the source data changes, so a renamed label moves to
        // its new place by itself.
        setDynamicSortFilter(true);
        setFilterCaseSensitivity(Qt::CaseInsensitive);
        setSortCaseSensitivity(Qt::CaseInsensitive);
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const QModelIndex label = sourceModel()->index(row, AddressTableModel::Label, parent);
        const QModelIndex address = sourceModel()->index(row, AddressTableModel::Address, parent);
        // The type is tested apart from the search text, so no search can bring up addresses of
        // the other tab.
        if (label.data(AddressTableModel::TypeRole).toString() != m_type) return false;
        // The pattern is the search text, set through setFilterWildcard. It may match anywhere in
        // the text: a?c finds xABCx, and an empty pattern admits every row of the type.
        const QRegExp pattern = filterRegExp();
        return address.data(Qt::DisplayRole).toString().contains(pattern) ||
               label.data(Qt::DisplayRole).toString().contains(pattern);
    }

private:
    const QString m_type;
};

AddressBookPage::AddressBookPage(const PlatformStyle* platformStyle, Mode mode, Tabs tab, QWidget* parent)
    : QDialog(parent, GUIUtil::dialog_flags), ui(new Ui::AddressBookPage), m_mode(mode), m_tab(tab)
{
    // Also connects slots by name, which is how the on_..._clicked slots receive their buttons'
    // signals. Renaming such a slot or its widget cuts the link without a compile error.
    ui->setupUi(this);

    if (platformStyle->buttonImages()) {
        ui->newAddress->setIcon(platformStyle->SingleColorIcon(":/icons/add"));
        ui->copyAddress->setIcon(platformStyle->SingleColorIcon(":/icons/editcopy"));
        ui->deleteAddress->setIcon(platformStyle->SingleColorIcon(":/icons/remove"));
        ui->exportButton->setIcon(platformStyle->SingleColorIcon(":/icons/export"));
    } else {
        ui->newAddress->setIcon(QIcon());
        ui->copyAddress->setIcon(QIcon());
        ui->deleteAddress->setIcon(QIcon());
        ui->exportButton->setIcon(QIcon());
    }

    switch (m_mode) {
    case ChooseAddress:
        setWindowTitle(m_tab == SendingAddresses ? tr("Choose the address to send coins to")
                                                 : tr("Choose the address to receive coins with"));
        connect(ui->tableView, &QTableView::doubleClicked, this, &QDialog::accept);
        // A double click accepts the dialog in this mode, so it must not open a cell editor as
        // well.
        ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->tableView->setFocus();
        ui->closeButton->setText(tr("C&hoose"));
        ui->exportButton->hide();
        break;
    case ManageAddresses:
        setWindowTitle(m_tab == SendingAddresses ? tr("Sending addresses") : tr("Receiving addresses"));
        break;
    }
    switch (m_tab) {
    case SendingAddresses:
        ui->labelExplanation->setText(tr("These are your Zelno addresses for sending payments. Always check the amount "
                                         "and the receiving address before sending coins."));
        ui->deleteAddress->setVisible(true);
        ui->newAddress->setVisible(true);
        break;
    case ReceivingAddresses:
        ui->labelExplanation->setText(tr("These are your Zelno addresses for receiving payments. Use the 'Create new "
                                         "receiving address' button in the receive tab to create new addresses.") +
                                      "\n" + tr("Signing is only possible with addresses of the type 'legacy'."));
        ui->deleteAddress->setVisible(false);
        ui->newAddress->setVisible(false);
        break;
    }

    // Owned by the dialog through its Qt parent, unlike ui, which the destructor deletes.
    m_context_menu = new QMenu(this);
    m_context_menu->addAction(tr("&Copy Address"), this, &AddressBookPage::on_copyAddress_clicked);
    m_context_menu->addAction(tr("Copy &Label"), this, &AddressBookPage::onCopyLabelAction);
    m_context_menu->addAction(tr("&Edit"), this, &AddressBookPage::onEditAction);
    // The receiving tab gets no delete entry, in line with its hidden delete button.
    if (m_tab == SendingAddresses) {
        m_context_menu->addAction(tr("&Delete"), this, &AddressBookPage::on_deleteAddress_clicked);
    }

    connect(ui->tableView, &QWidget::customContextMenuRequested, this, &AddressBookPage::contextualMenu);
    // The button accepts in both modes; done turns that into a rejection when there is no address
    // to return.
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
    GUIUtil::handleCloseWindowShortcut(this);
}

AddressBookPage::~AddressBookPage() { delete ui; }

void AddressBookPage::setModel(AddressTableModel* model)
{
    m_model = model;
    if (!model) return;

    const QString type = m_tab == ReceivingAddresses ? AddressTableModel::Receive : AddressTableModel::Send;
    m_proxy = new AddressBookSortFilterProxyModel(type, this);
    m_proxy->setSourceModel(model);
    connect(ui->searchLineEdit, &QLineEdit::textChanged, m_proxy, &QSortFilterProxyModel::setFilterWildcard);

    // The view gets a new selection model here, so the connection to its selectionChanged signal
    // has to be made after this call.
    ui->tableView->setModel(m_proxy);
    ui->tableView->sortByColumn(AddressTableModel::Label, Qt::AscendingOrder);
    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::Label, QHeaderView::Stretch);
    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::Address, QHeaderView::ResizeToContents);

    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AddressBookPage::selectionChanged);
    // The proxy connected to the model earlier, in setSourceModel, and Qt runs slots in the order
    // of connection. The proxy has thus taken in the new row before selectNewAddress asks for its
    // position.
    connect(model, &AddressTableModel::rowsInserted, this, &AddressBookPage::selectNewAddress);
    // No selection signal has come yet, so the buttons get their first state from this direct
    // call.
    selectionChanged();
}

// The model's column numbers also hold in the view, because the proxy drops and reorders rows
// only.
void AddressBookPage::on_copyAddress_clicked() { GUIUtil::copyEntryData(ui->tableView, AddressTableModel::Address); }

void AddressBookPage::onCopyLabelAction() { GUIUtil::copyEntryData(ui->tableView, AddressTableModel::Label); }

void AddressBookPage::onEditAction()
{
    // The view has no selection model until setModel has given it a model.
    if (!m_model || !ui->tableView->selectionModel()) return;
    const QModelIndexList rows = ui->tableView->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;

    EditAddressDialog dlg(m_tab == SendingAddresses ? EditAddressDialog::EditSending : EditAddressDialog::EditReceiving,
                          this);
    dlg.setModel(m_model);
    // The edit dialog works on the source model: the top row on screen may be row 7 there, and
    // without the mapping another entry would be edited.
    dlg.loadRow(m_proxy->mapToSource(rows.at(0)).row());
    dlg.exec();
}

void AddressBookPage::on_newAddress_clicked()
{
    if (!m_model || m_tab == ReceivingAddresses) return;

    EditAddressDialog dlg(EditAddressDialog::AddSending, this);
    dlg.setModel(m_model);
    // A cancelled dialog leaves nothing to wait for. After an accepted one, selectNewAddress
    // compares this address with rows as they are inserted.
    if (dlg.exec()) m_new_address_to_select = dlg.getAddress();
}

void AddressBookPage::on_deleteAddress_clicked()
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel()) return;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    // The row is a proxy row, so the removal is asked of the view's model, which maps it to the
    // source. The same number passed to m_model could delete a different entry.
    if (!rows.isEmpty()) table->model()->removeRow(rows.at(0).row());
}

void AddressBookPage::selectionChanged()
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel()) return;

    if (table->selectionModel()->hasSelection()) {
        switch (m_tab) {
        case SendingAddresses:
            ui->deleteAddress->setEnabled(true);
            ui->deleteAddress->setVisible(true);
            break;
        case ReceivingAddresses:
            // A selected receiving address can be copied but not deleted, so the button stays off
            // even with a selection.
            ui->deleteAddress->setEnabled(false);
            ui->deleteAddress->setVisible(false);
            break;
        }
        ui->copyAddress->setEnabled(true);
    } else {
        ui->deleteAddress->setEnabled(false);
        ui->copyAddress->setEnabled(false);
    }
}

void AddressBookPage::done(int retval)
{
    QTableView* table = ui->tableView;
    if (table->selectionModel() && table->model()) {
        const QModelIndexList rows = table->selectionModel()->selectedRows(AddressTableModel::Address);
        // Taken whatever retval is, so closing by cancel with a row selected also sets the
        // address; the result code tells the two apart.
        if (!rows.isEmpty()) m_chosen_address = rows.at(0).data(Qt::DisplayRole).toString();
    }
    // Guarantees that a caller who sees Accepted also finds a non-empty address.
    if (m_chosen_address.isEmpty()) retval = Rejected;
    QDialog::done(retval);
}

void AddressBookPage::on_exportButton_clicked()
{
    if (!m_model) return;
    const QString filename = GUIUtil::getSaveFileName(this, tr("Export Address List"), QString(),
                                                      tr("Comma separated file") + QLatin1String(" (*.csv)"), nullptr);
    // With no file name the export ends quietly, without an error message.
    if (filename.isEmpty()) return;

    CSVModelWriter writer(filename);
    // The proxy: exactly the rows the search admits, in the table's order.
    writer.setModel(m_proxy);
    // The column titles are not passed through tr, so the file has the same header in every
    // language. The cells come from the edit role, while the search looks at the display role.
    writer.addColumn("Label", AddressTableModel::Label, Qt::EditRole);
    writer.addColumn("Address", AddressTableModel::Address, Qt::EditRole);
    if (!writer.write()) {
        QMessageBox::critical(this, tr("Exporting Failed"),
                              tr("There was an error trying to save the address list to %1. Please try again.").arg(filename));
    }
}

void AddressBookPage::contextualMenu(const QPoint& point)
{
    // Opens only over a row. point is relative to the table, but exec needs a screen position,
    // hence the cursor's. The actions then work on the selected row, not on point.
    if (ui->tableView->indexAt(point).isValid()) m_context_menu->exec(QCursor::pos());
}

void AddressBookPage::selectNewAddress(const QModelIndex& parent, int begin, int /*end*/)
{
    if (!m_proxy || m_new_address_to_select.isEmpty()) return;
    // begin counts rows of the source model. The mapped index is invalid when the proxy hides the
    // row, for example because the search text does not match it; the address then stays pending.
    const QModelIndex idx = m_proxy->mapFromSource(m_model->index(begin, AddressTableModel::Address, parent));
    if (idx.isValid() && idx.data(Qt::EditRole).toString() == m_new_address_to_select) {
        ui->tableView->setFocus();
        ui->tableView->selectRow(idx.row());
        // Cleared once found, so that later insertions do not take the selection away from the
        // user.
        m_new_address_to_select.clear();
    }
}
