// What the transaction list does with its selected rows: the context menu and
// its copies, details, fee bump, abandon, label editing and outside links, and
// the CSV export of the rows the filters show.

#include <qt/transactionview.h>

#include <qt/addresstablemodel.h>
#include <qt/csvmodelwriter.h>
#include <qt/editaddressdialog.h>
#include <qt/exceptionsafeconnect.h>
#include <qt/guiutil/dialogs.h>
#include <qt/guiutil/views.h>
#include <qt/guiutil/windows.h>
#include <qt/optionsmodel.h>
#include <qt/transactiondescdialog.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionview/thirdpartylinks.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>

#include <interfaces/wallet.h>
#include <interfaces/node.h> // the message styles
#include <wallet/wallet.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStringList>
#include <QTableView>
#include <QUrl>

// Runs once, from the constructor. The menu owns its actions; pointers are kept just for those
// four that contextualMenu enables or disables by the selected row.
void TransactionView::buildContextMenu()
{
    contextMenu = new QMenu(this);
    contextMenu->setObjectName("contextMenu");
    copyAddressAction = contextMenu->addAction(tr("&Copy address"), this, &TransactionView::copyAddress);
    copyLabelAction = contextMenu->addAction(tr("Copy &label"), this, &TransactionView::copyLabel);
    contextMenu->addAction(tr("Copy &amount"), this, &TransactionView::copyAmount);
    contextMenu->addAction(tr("Copy transaction &ID"), this, &TransactionView::copyTxID);
    contextMenu->addAction(tr("Copy &raw transaction"), this, &TransactionView::copyTxHex);
    contextMenu->addAction(tr("Copy full transaction &details"), this, &TransactionView::copyTxPlainText);
    contextMenu->addAction(tr("&Show transaction details"), this, &TransactionView::showDetails);
    contextMenu->addSeparator();
    bumpFeeAction = contextMenu->addAction(tr("Increase transaction &fee"));
    bumpFeeAction->setObjectName("bumpFeeAction");
    // An exception must not leave a slot, which Qt does not support, so this action is not
    // connected through addAction like its neighbours. The signal's checked flag is the reason for
    // bumpFee's unused parameter.
    GUIUtil::ExceptionSafeConnect(bumpFeeAction, &QAction::triggered, this, &TransactionView::bumpFee);
    abandonAction = contextMenu->addAction(tr("A&bandon transaction"), this, &TransactionView::abandonTx);
    contextMenu->addAction(tr("&Edit address label"), this, &TransactionView::editLabel);
}

void TransactionView::addThirdPartyLinks(const QString& setting)
{
    for (const ThirdPartyTxLink& link : ThirdPartyTxLinks(setting)) {
        if (link.piece == 0) contextMenu->addSeparator();
        QAction* action = contextMenu->addAction(link.host);
        // The lambda outlives the list of links, which is gone when the loop ends, so it has to
        // hold its own copy of the template.
        const QString url = link.url;
        connect(action, &QAction::triggered, this, [this, url] { openThirdPartyTxUrl(url); });
    }
}

// With several rows selected the first one counts. txid is written only when the result is true,
// so callers must test the result before using it.
bool TransactionView::selectedTxid(uint256& txid) const
{
    const QModelIndexList selection = GUIUtil::getEntryData(transactionView, 0);
    if (selection.isEmpty()) return false;
    txid.SetHex(selection.at(0).data(TransactionTableModel::TxHashRole).toString().toStdString());
    return true;
}

// The entries are enabled by the first selected row, while the position under the pointer decides
// just whether the menu opens: a click below the last row gives an invalid index and no menu.
void TransactionView::contextualMenu(const QPoint& point)
{
    const QModelIndex index = transactionView->indexAt(point);
    uint256 hash;
    if (!model || !selectedTxid(hash)) return;

    // Asked anew each time the menu is requested, because the answer changes during a
    // transaction's life; one that has been confirmed since, for example, can no longer be
    // abandoned.
    abandonAction->setEnabled(model->wallet().transactionCanBeAbandoned(hash));
    bumpFeeAction->setEnabled(model->wallet().transactionCanBeBumped(hash));
    copyAddressAction->setEnabled(GUIUtil::hasEntryData(transactionView, 0, TransactionTableModel::AddressRole));
    copyLabelAction->setEnabled(GUIUtil::hasEntryData(transactionView, 0, TransactionTableModel::LabelRole));

    // The point comes in the coordinates of the viewport, not of the whole table. Mapping it from
    // the table would put the menu off by the height of the header.
    if (index.isValid()) GUIUtil::PopupMenu(contextMenu, transactionView->viewport()->mapToGlobal(point));
}

void TransactionView::showDetails()
{
    const QModelIndexList selection = GUIUtil::getEntryData(transactionView, 0);
    if (selection.isEmpty()) return;
    // The dialog has no parent and does not block, so details of several transactions can stand
    // side by side. No pointer to it is kept; WA_DeleteOnClose is what frees it.
    auto* dlg = new TransactionDescDialog(selection.at(0));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
}

// The copy slots differ in the role alone. They pass column 0 because the role, not the column,
// picks the value.
void TransactionView::copyAddress()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::AddressRole);
}

void TransactionView::copyLabel() { GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::LabelRole); }

void TransactionView::copyAmount()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::FormattedAmountRole);
}

void TransactionView::copyTxID() { GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::TxHashRole); }

void TransactionView::copyTxHex() { GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::TxHexRole); }

void TransactionView::copyTxPlainText()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::TxPlainTextRole);
}

// Edits the label of the first selected row's address through the address book. An address already
// in the book opens its existing entry; another is offered as a new one.
void TransactionView::editLabel()
{
    if (!model || !model->getAddressTableModel()) return;
    const QModelIndexList selection = GUIUtil::getEntryData(transactionView, 0);
    if (selection.isEmpty()) return;
    const QString address = selection.at(0).data(TransactionTableModel::AddressRole).toString();
    // A row without an address has nothing that a label could be attached to.
    if (address.isEmpty()) return;

    AddressTableModel* addressBook = model->getAddressTableModel();
    const int idx = addressBook->lookupAddress(address);
    if (idx < 0) {
        // Not in the book yet: offer it as a new sending entry.
        EditAddressDialog dlg(EditAddressDialog::AddSending, this);
        dlg.setModel(addressBook);
        dlg.setAddress(address);
        dlg.exec();
        return;
    }
    // The entry's type picks the form of the dialog: a receiving entry opens as such, and anything
    // else is treated as a sending one.
    const QString type = addressBook->index(idx, 0).data(AddressTableModel::TypeRole).toString();
    EditAddressDialog dlg(type == AddressTableModel::Receive ? EditAddressDialog::EditReceiving
                                                             : EditAddressDialog::EditSending,
                          this);
    // The model goes in before loadRow, since idx is a row number of that model. exec then blocks
    // until the dialog closes, so it can live on the stack.
    dlg.setModel(addressBook);
    dlg.loadRow(idx);
    dlg.exec();
}

void TransactionView::openThirdPartyTxUrl(const QString& url)
{
    const QModelIndexList selection = GUIUtil::getEntryData(transactionView, 0);
    if (selection.isEmpty()) return;
    // Every "%s" in the template becomes the transaction id; a template without one opens the same
    // page for any row. The scheme is tested again on the finished address, and an empty result
    // means it is not http or https, so nothing is opened.
    const QUrl target = ThirdPartyTxTarget(url, selection.at(0).data(TransactionTableModel::TxHashRole).toString());
    if (!target.isEmpty()) QDesktopServices::openUrl(target);
}

void TransactionView::abandonTx()
{
    uint256 hash;
    if (!model || !selectedTxid(hash)) return;
    if (!model->wallet().abandonTransaction(hash)) {
        // Nothing changed, so the row stays as it is. The menu offers only what
        // can be abandoned: a false answer for what still can is the file's
        // refusal, and the user must not think the coins are free.
        if (model->wallet().transactionCanBeAbandoned(hash)) {
            Q_EMIT message(tr("Abandon transaction"),
                           tr("The wallet file could not be written, so the transaction is not abandoned."),
                           CClientUIInterface::STYLE_ERROR);
        }
        return;
    }
    // Reached only after the wallet has abandoned the transaction; the table is then told to
    // update the rows it shows for it.
    model->getTransactionTableModel()->updateTransaction(QString::fromStdString(hash.GetHex()), wallet::CT_UPDATED,
                                                         false);
}

// Replaces the selected transaction by one with a higher fee and moves the selection to the
// replacement. hash is taken before the selection is cleared, as the old id is still needed to
// update its row.
void TransactionView::bumpFee(bool /*checked*/)
{
    uint256 hash;
    if (!model || !selectedTxid(hash)) return;
    uint256 newHash;
    // The wallet model asks for confirmation and reports every failure itself.
    if (!model->bumpFee(hash, newHash)) return;
    transactionView->selectionModel()->clearSelection();
    model->getTransactionTableModel()->updateTransaction(QString::fromStdString(hash.GetHex()), wallet::CT_UPDATED,
                                                         true);
    // Lets the replacement's row arrive before it is selected.
    QCoreApplication::processEvents();
    // The constructor connects this to focusTransaction, which searches the table for newHash. If
    // its row were not there yet, the search would find nothing and the selection would stay
    // empty.
    Q_EMIT bumpedFee(newHash);
}

// Exports the rows that pass the filters, whatever is selected. The options are required because
// the amount's heading names the display unit.
void TransactionView::exportClicked()
{
    if (!model || !model->getOptionsModel()) return;

    const QString filename =
        GUIUtil::getSaveFileName(this, tr("Export Transaction History"), QString(),
                                 tr("Comma separated file") + QLatin1String(" (*.csv)"), nullptr);
    // An empty name means the user cancelled, which is no failure and needs no message.
    if (filename.isEmpty()) return;

    CSVModelWriter writer(filename);
    // The proxy: the rows the filters show, in the table's order.
    writer.setModel(transactionProxyModel);
    writer.addColumn(tr("Confirmed"), 0, TransactionTableModel::ConfirmedRole);
    // The file has seven columns, or eight for a wallet with watch-only entries. In the latter
    // case Date moves from second to third place, so a reader of the file should go by the
    // headings.
    if (model->wallet().haveWatchOnly()) {
        writer.addColumn(tr("Watch-only"), TransactionTableModel::Watchonly);
    }
    writer.addColumn(tr("Date"), 0, TransactionTableModel::DateRole);
    writer.addColumn(tr("Type"), TransactionTableModel::Type, Qt::EditRole);
    writer.addColumn(tr("Label"), 0, TransactionTableModel::LabelRole);
    writer.addColumn(tr("Address"), 0, TransactionTableModel::AddressRole);
    writer.addColumn(ZelnoUnits::getAmountColumnTitle(model->getOptionsModel()->getDisplayUnit()), 0,
                     TransactionTableModel::FormattedAmountRole, CSVModelWriter::Field::Number);
    writer.addColumn(tr("ID"), 0, TransactionTableModel::TxHashRole);

    // Either outcome is reported by a message that names the chosen file.
    if (!writer.write()) {
        Q_EMIT message(tr("Exporting Failed"),
                       tr("There was an error trying to save the transaction history to %1.").arg(filename),
                       CClientUIInterface::STYLE_ERROR);
    } else {
        Q_EMIT message(tr("Exporting Successful"),
                       tr("The transaction history was successfully saved to %1.").arg(filename),
                       CClientUIInterface::STYLE_INFORMATION);
    }
}
