/*
 * Runs the receive form and the table of earlier requests against one WalletModel. The constructor
 * sets up what needs no wallet; setModel then ties the table, the amount unit and the address
 * types to the model and its signals. The receive button has the address table model create an
 * address, opens a ReceiveRequestDialog for it and adds the request to the history. The context
 * menu and its copy actions find their row through selectedRow.
 */
#include <qt/receivecoinsdialog.h>
#include "ui_receivecoinsdialog.h"

#include <chainparams.h>
#include <interfaces/wallet.h>
#include <outputtype.h>
#include <qt/addresstablemodel.h>
#include <qt/clientmodel.h>
#include <qt/guiutil/uri.h>
#include <qt/guiutil/views.h>
#include <qt/guiutil/windows.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/receiverequestdialog.h>
#include <qt/recentrequeststablemodel.h>
#include <qt/walletmodel.h>

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStandardItemModel>

#include <cassert>

namespace {
const char* const HEADER_STATE_KEY = "RecentRequestsViewHeaderState";
} // namespace

ReceiveCoinsDialog::ReceiveCoinsDialog(const PlatformStyle* _platformStyle, QWidget* parent)
    : QDialog(parent, GUIUtil::dialog_flags), ui(new Ui::ReceiveCoinsDialog), platformStyle(_platformStyle)
{
    ui->setupUi(this);
    // Each type named with how this network's addresses of it begin.
    const QString hrp = QString::fromStdString(Params().Bech32HRP());
    // In a Bech32 address the "1" ends the network prefix and the next character carries the
    // witness version: q is 0, z is 2, r is 3. With the prefix "xy" the second item reads "ML-DSA
    // (xy1z...)". The order of the items matters, since other methods go by index.
    ui->addressType->setItemText(0, tr("Standard (%1...)").arg(hrp + "1q"));
    ui->addressType->setItemText(1, tr("ML-DSA (%1...)").arg(hrp + "1z"));
    ui->addressType->setItemText(2, tr("SLH-DSA (%1...)").arg(hrp + "1r"));

    if (!_platformStyle->buttonImages()) {
        ui->clearButton->setIcon(QIcon());
        ui->receiveButton->setIcon(QIcon());
        ui->showRequestButton->setIcon(QIcon());
        ui->removeRequestButton->setIcon(QIcon());
    } else {
        ui->clearButton->setIcon(_platformStyle->SingleColorIcon(":/icons/remove"));
        ui->receiveButton->setIcon(_platformStyle->SingleColorIcon(":/icons/receiving_addresses"));
        ui->showRequestButton->setIcon(_platformStyle->SingleColorIcon(":/icons/edit"));
        ui->removeRequestButton->setIcon(_platformStyle->SingleColorIcon(":/icons/remove"));
    }

    contextMenu = new QMenu(this);
    contextMenu->addAction(tr("Copy &URI"), this, &ReceiveCoinsDialog::copyURI);
    contextMenu->addAction(tr("&Copy address"), this, &ReceiveCoinsDialog::copyAddress);
    copyLabelAction = contextMenu->addAction(tr("Copy &label"), this, &ReceiveCoinsDialog::copyLabel);
    copyMessageAction = contextMenu->addAction(tr("Copy &message"), this, &ReceiveCoinsDialog::copyMessage);
    copyAmountAction = contextMenu->addAction(tr("Copy &amount"), this, &ReceiveCoinsDialog::copyAmount);
    connect(ui->recentRequestsView, &QWidget::customContextMenuRequested, this, &ReceiveCoinsDialog::showMenu);

    connect(ui->clearButton, &QPushButton::clicked, this, &ReceiveCoinsDialog::clear);

    QTableView* tableView = ui->recentRequestsView;
    tableView->verticalHeader()->hide();
    tableView->setAlternatingRowColors(true);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // on_removeRequestButton_clicked removes one run of rows given by a start and a count; a mode
    // that allows gaps would make it remove rows that are not selected.
    tableView->setSelectionMode(QAbstractItemView::ContiguousSelection);

    QSettings settings;
    // restoreState returns false when nothing usable is stored, as on a first start, and only then
    // do these default widths apply.
    if (!tableView->horizontalHeader()->restoreState(settings.value(HEADER_STATE_KEY).toByteArray())) {
        tableView->setColumnWidth(RecentRequestsTableModel::Date, 130);
        tableView->setColumnWidth(RecentRequestsTableModel::Label, 120);
        tableView->setColumnWidth(RecentRequestsTableModel::Amount, 180);
        tableView->horizontalHeader()->setMinimumSectionSize(130);
        tableView->horizontalHeader()->setStretchLastSection(true);
    }
}

ReceiveCoinsDialog::~ReceiveCoinsDialog()
{
    QSettings settings;
    settings.setValue(HEADER_STATE_KEY, ui->recentRequestsView->horizontalHeader()->saveState());
    delete ui;
}

void ReceiveCoinsDialog::setModel(WalletModel* _model)
{
    this->model = _model;
    if (!_model || !_model->getOptionsModel()) return;

    RecentRequestsTableModel* requests = _model->getRecentRequestsTableModel();
    if (requests) requests->sort(RecentRequestsTableModel::Date, Qt::DescendingOrder);
    connect(_model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &ReceiveCoinsDialog::updateDisplayUnit);
    updateDisplayUnit();

    QTableView* tableView = ui->recentRequestsView;
    tableView->setModel(requests);
    // Whatever widths a stored state brought, the columns fit their texts and
    // the message, the longest text, takes the rest: shortened where it is longer
    // (whole in its tool tip), so that the amount is never scrolled out of sight.
    if (requests) {
        GUIUtil::FitColumnsToContent(tableView->horizontalHeader(), RecentRequestsTableModel::Message,
                                     GUIUtil::StretchColumn::Elide);
    }
    tableView->sortByColumn(RecentRequestsTableModel::Date, Qt::DescendingOrder);
    // The view gets a new selection model in setModel, so this connection has to come after that
    // call.
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ReceiveCoinsDialog::recentRequestsView_selectionChanged);

    ui->addressType->setCurrentIndex(0);
    updateAddressTypeAvailability();
    if (ClientModel* client = _model->getClientModel()) {
        // A new block can change the deployment's state, so the types are checked again whenever
        // the block count changes.
        connect(client, &ClientModel::numBlocksChanged, this, [this] { updateAddressTypeAvailability(); });
    }

    ui->receiveButton->setEnabled(_model->wallet().canGetAddresses());
    // The direct connection runs the lambda inside the emit, so the button is already updated when
    // the signal returns.
    connect(_model, &WalletModel::canGetAddressesChanged, this,
            [this] { ui->receiveButton->setEnabled(model->wallet().canGetAddresses()); }, Qt::DirectConnection);
}

void ReceiveCoinsDialog::updateAddressTypeAvailability()
{
    if (!model) return;
    const bool active = model->wallet().isPostQuantumActive();
    // Single items are disabled through QStandardItemModel, which a QComboBox has by default; with
    // another model the cast gives null and the choice is left alone.
    auto* items = qobject_cast<QStandardItemModel*>(ui->addressType->model());
    if (!items) return;
    for (int row : {1, 2}) {
        if (QStandardItem* item = items->item(row, 0)) item->setEnabled(active);
    }
    if (active) {
        ui->addressType->setToolTip(tr("Select the type of receiving address to generate."));
    } else {
        // Disabling an item does not deselect it, so a post-quantum choice is moved back to the
        // standard type here.
        if (ui->addressType->currentIndex() != 0) ui->addressType->setCurrentIndex(0);
        ui->addressType->setToolTip(tr("Quantum-resistant address types become available when PQR activates at block 6000."));
    }
}

// Empties amount, label and message but leaves the address type, so consecutive requests keep the
// type last chosen.
void ReceiveCoinsDialog::clear()
{
    ui->reqAmount->clear();
    ui->reqLabel->setText("");
    ui->reqMessage->setText("");
    updateDisplayUnit();
}

// Without this override Escape would reach QDialog::reject, which hides the dialog and so would
// take the page out of view.
void ReceiveCoinsDialog::reject() { clear(); }

void ReceiveCoinsDialog::accept() { clear(); }

void ReceiveCoinsDialog::updateDisplayUnit()
{
    if (model && model->getOptionsModel()) ui->reqAmount->setDisplayUnit(model->getOptionsModel()->getDisplayUnit());
}

void ReceiveCoinsDialog::on_receiveButton_clicked()
{
    if (!model || !model->getOptionsModel() || !model->getAddressTableModel() || !model->getRecentRequestsTableModel()) return;

    const QString label = ui->reqLabel->text();
    OutputType address_type = OutputType::BECH32;
    const int type_index = ui->addressType->currentIndex();
    if (type_index == 1 || type_index == 2) {
        // The deployment may have changed since the items were last enabled.
        if (!model->wallet().isPostQuantumActive()) {
            QMessageBox::warning(this, windowTitle(),
                                 tr("Quantum-resistant addresses will become available when PQR activates at block 6000."),
                                 QMessageBox::Ok, QMessageBox::Ok);
            return;
        }
        // Index 1 is ML-DSA and 2 is SLH-DSA, in the order the constructor labels the items; index
        // 0 keeps BECH32.
        address_type = type_index == 1 ? OutputType::MLDSA : OutputType::SLHDSA;
    }

    // Creates the address and files it under the label. Success is judged by getEditStatus right
    // afterwards, not by the returned string.
    const QString address = model->getAddressTableModel()->addRow(AddressTableModel::Receive, label, "", address_type);

    switch (model->getAddressTableModel()->getEditStatus()) {
    case AddressTableModel::OK: {
        const SendCoinsRecipient info(address, label, ui->reqAmount->value(), ui->reqMessage->text());
        // The dialog is shown without blocking and deletes itself when closed, so several can be
        // open at once. setModel comes before setInfo, which reads the wallet name, the amount
        // unit and the external signer from the model.
        auto* dialog = new ReceiveRequestDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setModel(model);
        dialog->setInfo(info);
        dialog->show();
        model->getRecentRequestsTableModel()->addNewRequest(info);
        break;
    }
    case AddressTableModel::WALLET_UNLOCK_FAILURE:
        QMessageBox::critical(this, windowTitle(), tr("Could not unlock wallet."), QMessageBox::Ok, QMessageBox::Ok);
        break;
    case AddressTableModel::KEY_GENERATION_FAILURE:
        QMessageBox::critical(this, windowTitle(),
                              tr("Could not generate new %1 address").arg(QString::fromStdString(FormatOutputType(address_type))),
                              QMessageBox::Ok, QMessageBox::Ok);
        break;
    // A receiving row never reports these.
    case AddressTableModel::INVALID_ADDRESS:
    case AddressTableModel::DUPLICATE_ADDRESS:
    case AddressTableModel::NO_CHANGES:
        assert(false);
    }
    // Also reached after the two reported failures, which empty the form as well; the early
    // returns above keep what was typed.
    clear();
}

// Checks nothing itself: both callers make sure of the model and its request list first. The
// dialog keeps its own copy of the recipient, so it goes on showing the request after the row is
// removed.
void ReceiveCoinsDialog::showRequest(const QModelIndex& index)
{
    const RecentRequestsTableModel* submodel = model->getRecentRequestsTableModel();
    auto* dialog = new ReceiveRequestDialog(this);
    dialog->setModel(model);
    dialog->setInfo(submodel->entry(index.row()).recipient);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void ReceiveCoinsDialog::on_recentRequestsView_doubleClicked(const QModelIndex& index)
{
    if (!model || !model->getRecentRequestsTableModel()) return;
    showRequest(index);
}

void ReceiveCoinsDialog::recentRequestsView_selectionChanged(const QItemSelection&, const QItemSelection&)
{
    const bool enable = !ui->recentRequestsView->selectionModel()->selectedRows().isEmpty();
    ui->showRequestButton->setEnabled(enable);
    ui->removeRequestButton->setEnabled(enable);
}

void ReceiveCoinsDialog::on_showRequestButton_clicked()
{
    if (!model || !model->getRecentRequestsTableModel() || !ui->recentRequestsView->selectionModel()) return;
    for (const QModelIndex& index : ui->recentRequestsView->selectionModel()->selectedRows()) {
        showRequest(index);
    }
}

void ReceiveCoinsDialog::on_removeRequestButton_clicked()
{
    if (!model || !model->getRecentRequestsTableModel() || !ui->recentRequestsView->selectionModel()) return;
    const QModelIndexList selection = ui->recentRequestsView->selectionModel()->selectedRows();
    if (selection.empty()) return;
    // The contiguous selection mode makes the selected rows one block.
    const QModelIndex first = selection.at(0);
    // With rows 3 to 5 selected and row 3 listed first, this calls removeRows with start 3 and
    // count 3.
    model->getRecentRequestsTableModel()->removeRows(first.row(), selection.length(), first.parent());
}

// Gives the first selected row, or an invalid index when there is no model, no request list or no
// selection. Callers that get a valid index therefore use the model without checking it again.
QModelIndex ReceiveCoinsDialog::selectedRow()
{
    if (!model || !model->getRecentRequestsTableModel() || !ui->recentRequestsView->selectionModel()) return {};
    const QModelIndexList selection = ui->recentRequestsView->selectionModel()->selectedRows();
    if (selection.empty()) return {};
    return selection.at(0);
}

void ReceiveCoinsDialog::copyColumnToClipboard(int column)
{
    const QModelIndex first = selectedRow();
    if (!first.isValid()) return;
    GUIUtil::setClipboard(model->getRecentRequestsTableModel()->index(first.row(), column).data(Qt::EditRole).toString());
}

void ReceiveCoinsDialog::showMenu(const QPoint&)
{
    const QModelIndex sel = selectedRow();
    if (!sel.isValid()) return;

    // The reference points into the request list, so it is used only before exec, whose event loop
    // may let the list change. The copy slots look their row up again for the same reason.
    const SendCoinsRecipient& recipient = model->getRecentRequestsTableModel()->entry(sel.row()).recipient;
    copyLabelAction->setDisabled(recipient.label.isEmpty());
    copyMessageAction->setDisabled(recipient.message.isEmpty());
    copyAmountAction->setDisabled(recipient.amount == 0);

    contextMenu->exec(QCursor::pos());
}

void ReceiveCoinsDialog::copyURI()
{
    const QModelIndex sel = selectedRow();
    if (!sel.isValid()) return;
    const RecentRequestsTableModel* submodel = model->getRecentRequestsTableModel();
    GUIUtil::setClipboard(GUIUtil::formatZelnoURI(submodel->entry(sel.row()).recipient));
}

void ReceiveCoinsDialog::copyAddress()
{
    const QModelIndex sel = selectedRow();
    if (!sel.isValid()) return;
    const RecentRequestsTableModel* submodel = model->getRecentRequestsTableModel();
    GUIUtil::setClipboard(submodel->entry(sel.row()).recipient.address);
}

void ReceiveCoinsDialog::copyLabel() { copyColumnToClipboard(RecentRequestsTableModel::Label); }

void ReceiveCoinsDialog::copyMessage() { copyColumnToClipboard(RecentRequestsTableModel::Message); }

// Copies the column's edit value even when the request has no amount; it is showMenu that disables
// the action for an amount of 0.
void ReceiveCoinsDialog::copyAmount() { copyColumnToClipboard(RecentRequestsTableModel::Amount); }
