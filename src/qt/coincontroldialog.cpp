/*
 * Lets the user pick which of the wallet's unspent coins to spend, as a flat list or grouped under
 * addresses. updateView rebuilds the rows from the wallet and ticks those already in the shared
 * coin control object; from then on each tick passes through viewItemChanged, which writes it back
 * there and recomputes the figures. Coin rows carry their outpoint in the address column, and that
 * alone tells them from address rows. While the tree widget is disabled, viewItemChanged skips
 * recomputing the figures, so bulk changes disable it first. Mode and sort order are kept in the
 * settings between dialogs.
 */
#include <qt/coincontroldialog.h>

#include <interfaces/wallet.h>
#include <key_io.h>
#include <qt/addresstablemodel.h>
#include <qt/coincontroldialog/form.h>
#include <qt/coincontroltreewidget.h>
#include <qt/guiutil.h>
#include <qt/guiutil/stored.h>
#include <qt/guiutil/views.h>
#include <qt/guiutil/windows.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>
#include <script/standard.h>
#include <uint256.h>
#include <wallet/coincontrol.h>

#include <QAbstractButton>
#include <QAction>
#include <QCursor>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QString>
#include <QTreeWidget>

#include <vector>

namespace {
// Marks estimated figures in the labels; the clipboard slots strip it so that the pasted text is a
// plain number.
const QChar APPROX_SIGN(0x2248);
const QChar THIN_SPACE(0x2009);

/** The address book's label of an address, or "(no label)". */
QString LabelOrNone(const AddressTableModel& book, const QString& address)
{
    // A free function has no translation context of its own, so the fallback text borrows the
    // dialog's tr.
    const QString label = book.labelForAddress(address);
    return label.isEmpty() ? CoinControlDialog::tr("(no label)") : label;
}
} // namespace

bool CCoinControlWidgetItem::operator<(const QTreeWidgetItem& other) const
{
    const int column = treeWidget()->sortColumn();
    if (column == CoinControlDialog::COLUMN_AMOUNT || column == CoinControlDialog::COLUMN_DATE ||
        column == CoinControlDialog::COLUMN_CONFIRMATIONS) {
        // These columns compare the raw numbers that updateView stores beside the text; as text,
        // "10" would sort before "9". Address rows store only an amount, so by date or
        // confirmations they read as 0 and tie with each other.
        return data(column, Qt::UserRole).toLongLong() < other.data(column, Qt::UserRole).toLongLong();
    }
    return QTreeWidgetItem::operator<(other);
}

CoinControlDialog::CoinControlDialog(wallet::CCoinControl& coin_control, WalletModel* _model,
                                     const PlatformStyle* _platformStyle, QWidget* parent)
    : QDialog(parent, GUIUtil::dialog_flags), ui(new Ui_CoinControlDialog), m_coin_control(coin_control),
      model(_model), platformStyle(_platformStyle)
{
    ui->setupUi(this);
    // Its default size is for a common screen; a smaller one gets it shrunk.
    GUIUtil::FitDialog(this);

    contextMenu = new QMenu(this);
    contextMenu->addAction(tr("&Copy address"), this, &CoinControlDialog::copyAddress);
    contextMenu->addAction(tr("Copy &label"), this, &CoinControlDialog::copyLabel);
    contextMenu->addAction(tr("Copy &amount"), this, &CoinControlDialog::copyAmount);
    // This action and the lock and unlock ones are kept in members because showMenu enables them
    // to suit the row; the other copy actions work on every row.
    copyTransactionHashAction =
        contextMenu->addAction(tr("Copy transaction &ID"), this, &CoinControlDialog::copyTransactionHash);
    contextMenu->addSeparator();
    lockAction = contextMenu->addAction(tr("L&ock unspent"), this, &CoinControlDialog::lockCoin);
    unlockAction = contextMenu->addAction(tr("&Unlock unspent"), this, &CoinControlDialog::unlockCoin);
    connect(ui->treeWidget, &QWidget::customContextMenuRequested, this, &CoinControlDialog::showMenu);

    const struct {
        const char* text;
        QLabel* label;
        void (CoinControlDialog::*slot)();
    } label_actions[] = {
        {"Copy quantity", ui->labelCoinControlQuantity, &CoinControlDialog::clipboardQuantity},
        {"Copy amount", ui->labelCoinControlAmount, &CoinControlDialog::clipboardAmount},
        {"Copy fee", ui->labelCoinControlFee, &CoinControlDialog::clipboardFee},
        {"Copy after fee", ui->labelCoinControlAfterFee, &CoinControlDialog::clipboardAfterFee},
        {"Copy bytes", ui->labelCoinControlBytes, &CoinControlDialog::clipboardBytes},
        {"Copy dust", ui->labelCoinControlLowOutput, &CoinControlDialog::clipboardLowOutput},
        {"Copy change", ui->labelCoinControlChange, &CoinControlDialog::clipboardChange},
    };
    // Each action becomes the summary label's own, so one table row ties a figure to its menu text
    // and its copy slot.
    for (const auto& entry : label_actions) {
        auto* action = new QAction(tr(entry.text), this);
        connect(action, &QAction::triggered, this, entry.slot);
        entry.label->addAction(action);
    }

    connect(ui->radioTreeMode, &QRadioButton::toggled, this, &CoinControlDialog::radioTreeMode);
    connect(ui->radioListMode, &QRadioButton::toggled, this, &CoinControlDialog::radioListMode);
    // Connected before the first updateView, so ticks set while filling the tree reach the handler
    // too.
    connect(ui->treeWidget, &QTreeWidget::itemChanged, this, &CoinControlDialog::viewItemChanged);
    ui->treeWidget->header()->setSectionsClickable(true);
    connect(ui->treeWidget->header(), &QHeaderView::sectionClicked, this, &CoinControlDialog::headerSectionClicked);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &CoinControlDialog::buttonBoxClicked);
    connect(ui->pushButtonSelectAll, &QPushButton::clicked, this, &CoinControlDialog::buttonSelectAllClicked);

    // A post-quantum address is long: where the view is too narrow, it is shortened in its middle (whole
    // in its tool tip) before any other column is cut or the view scrolls.
    ui->treeWidget->setTextElideMode(Qt::ElideMiddle);
    GUIUtil::FitColumnsToContent(ui->treeWidget->header(), COLUMN_LABEL, GUIUtil::StretchColumn::KeepWhole,
                                 COLUMN_ADDRESS);

    // The default order, set before the stored one is read so that a missing or unusable setting
    // leaves a valid sort in place.
    sortView(COLUMN_AMOUNT, Qt::DescendingOrder);

    QSettings settings;
    // The destructor stores true for list mode, so false means tree mode. With nothing stored, the
    // form's own choice stands.
    if (settings.contains("nCoinControlMode") && !settings.value("nCoinControlMode").toBool()) {
        ui->radioTreeMode->click();
    }
    // A value that names no column or order is left at the default.
    const auto column = GUIUtil::StoredNumber(settings, "nCoinControlSortColumn", COLUMN_CHECKBOX, COLUMN_CONFIRMATIONS, -1);
    const auto order = GUIUtil::StoredNumber(settings, "nCoinControlSortOrder", Qt::AscendingOrder, Qt::DescendingOrder, -1);
    // Both must be usable: a stored column 2 with an order of 7 is ignored as a pair, and amount
    // descending stays.
    if (column >= 0 && order >= 0) sortView(static_cast<int>(column), static_cast<Qt::SortOrder>(order));

    GUIUtil::handleCloseWindowShortcut(this);

    // Without a model and its two tables the dialog opens with an empty view.
    if (model && model->getOptionsModel() && model->getAddressTableModel()) {
        updateView();
        updateLabelLocked();
        // Needed after updateView, which ticks the selected coins with the tree disabled and so
        // leaves the figures uncomputed.
        CoinControlDialog::updateLabels(m_coin_control, model, this);
    }
}

CoinControlDialog::~CoinControlDialog()
{
    // The widgets hold the mode, so it must be read before ui is deleted.
    QSettings settings;
    settings.setValue("nCoinControlMode", ui->radioListMode->isChecked());
    settings.setValue("nCoinControlSortColumn", sortColumn);
    settings.setValue("nCoinControlSortOrder", static_cast<int>(sortOrder));
    delete ui;
}

bool CoinControlDialog::IsCoinRow(const QTreeWidgetItem* item)
{
    // A transaction hash is 64 hexadecimal digits. Address rows never set this role and give an
    // empty string, length 0.
    return item->data(COLUMN_ADDRESS, TxHashRole).toString().length() == 64;
}

COutPoint CoinControlDialog::OutPointOf(const QTreeWidgetItem* item)
{
    // Reverses what updateView stored in the row. Callers check IsCoinRow first, since an address
    // row has no hash or index to read.
    uint256 txid;
    txid.SetHex(item->data(COLUMN_ADDRESS, TxHashRole).toString().toStdString());
    return COutPoint(txid, item->data(COLUMN_ADDRESS, VOutRole).toUInt());
}

QString CoinControlDialog::figureClipboardText(const QString& text, bool number_only, bool strip_approx)
{
    // Cuts at the first ordinary space: "≈0.002 UNIT" becomes "≈0.002" with number_only, then
    // "0.002" with strip_approx. Text without a space is kept whole, because left returns the full
    // string for a negative length.
    QString result = number_only ? text.left(text.indexOf(' ')) : text;
    if (strip_approx) result.remove(APPROX_SIGN);
    return result;
}

void CoinControlDialog::buttonBoxClicked(QAbstractButton* button)
{
    // Only a button with the accept role closes the dialog here. The selection needs no saving, as
    // each tick was written to the coin control object when it was made.
    if (ui->buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole) done(QDialog::Accepted);
}

void CoinControlDialog::buttonSelectAllClicked()
{
    // Works as a toggle: if even one top row is ticked or partly ticked, everything is cleared;
    // only a fully unticked tree gets ticked. With one of three rows ticked, the first click
    // clears and the second selects all.
    Qt::CheckState state = Qt::Checked;
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); i++) {
        if (ui->treeWidget->topLevelItem(i)->checkState(COLUMN_CHECKBOX) != Qt::Unchecked) {
            state = Qt::Unchecked;
            break;
        }
    }
    // Disabled, the tree's rows change the selection without recomputing the figures each.
    ui->treeWidget->setEnabled(false);
    // Top rows are enough: in tree mode the auto-tristate flag passes an address row's state on to
    // its coins. Locked coins ticked this way are unticked again by viewItemChanged.
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); i++) {
        QTreeWidgetItem* item = ui->treeWidget->topLevelItem(i);
        if (item->checkState(COLUMN_CHECKBOX) != state) item->setCheckState(COLUMN_CHECKBOX, state);
    }
    ui->treeWidget->setEnabled(true);
    if (state == Qt::Unchecked) m_coin_control.UnselectAllInputs();
    // One recomputation stands in for those skipped while the tree was disabled.
    CoinControlDialog::updateLabels(m_coin_control, model, this);
}

void CoinControlDialog::showMenu(const QPoint& point)
{
    QTreeWidgetItem* item = ui->treeWidget->itemAt(point);
    if (!item) return;
    // The copy and lock slots take no argument and act on the row remembered here.
    contextMenuItem = item;
    if (IsCoinRow(item)) {
        copyTransactionHashAction->setEnabled(true);
        // Exactly one of lock and unlock is offered for a coin, according to the wallet's present
        // state and not the row's icon.
        const bool locked = model->wallet().isLockedCoin(OutPointOf(item));
        lockAction->setEnabled(!locked);
        unlockAction->setEnabled(locked);
    } else {
        copyTransactionHashAction->setEnabled(false);
        lockAction->setEnabled(false);
        unlockAction->setEnabled(false);
    }
    contextMenu->exec(QCursor::pos());
}

void CoinControlDialog::copyAmount()
{
    if (!contextMenuItem) return;
    QString amount = contextMenuItem->text(COLUMN_AMOUNT);
    // Both kinds of space are removed, so that an amount with grouped digits pastes as one
    // unbroken number.
    amount.remove(' ');
    amount.remove(THIN_SPACE);
    GUIUtil::setClipboard(amount);
}

void CoinControlDialog::copyColumn(int column)
{
    if (!contextMenuItem) return;
    // In tree mode updateView leaves a coin's label and address blank when they match the address
    // row above it, so a blank cell is copied from the parent.
    if (ui->radioTreeMode->isChecked() && contextMenuItem->text(column).isEmpty() && contextMenuItem->parent()) {
        GUIUtil::setClipboard(contextMenuItem->parent()->text(column));
    } else {
        GUIUtil::setClipboard(contextMenuItem->text(column));
    }
}

void CoinControlDialog::copyLabel() { copyColumn(COLUMN_LABEL); }

void CoinControlDialog::copyAddress() { copyColumn(COLUMN_ADDRESS); }

void CoinControlDialog::copyTransactionHash()
{
    if (!contextMenuItem) return;
    GUIUtil::setClipboard(contextMenuItem->data(COLUMN_ADDRESS, TxHashRole).toString());
}

void CoinControlDialog::lockCoin()
{
    // The menu already disables this for address rows; the check keeps OutPointOf from reading a
    // row without an outpoint.
    if (!contextMenuItem || !IsCoinRow(contextMenuItem)) return;
    // Unticking comes first and goes through viewItemChanged, which drops the coin from the
    // selection and updates the figures, so a locked coin does not stay selected.
    if (contextMenuItem->checkState(COLUMN_CHECKBOX) == Qt::Checked) {
        contextMenuItem->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);
    }
    model->wallet().lockCoin(OutPointOf(contextMenuItem));
    // A disabled row cannot be ticked by the user, and viewItemChanged reads the same flag to tell
    // locked coins apart.
    contextMenuItem->setFlags(contextMenuItem->flags() & ~Qt::ItemIsEnabled);
    contextMenuItem->setIcon(COLUMN_CHECKBOX, platformStyle->SingleColorIcon(":/icons/lock_closed"));
    updateLabelLocked();
}

void CoinControlDialog::unlockCoin()
{
    if (!contextMenuItem || !IsCoinRow(contextMenuItem)) return;
    model->wallet().unlockCoin(OutPointOf(contextMenuItem));
    // Makes the row tickable again but does not tick it: a selection dropped on locking is not
    // restored.
    contextMenuItem->setFlags(contextMenuItem->flags() | Qt::ItemIsEnabled);
    contextMenuItem->setIcon(COLUMN_CHECKBOX, QIcon());
    updateLabelLocked();
}

void CoinControlDialog::clipboardQuantity()
{
    GUIUtil::setClipboard(figureClipboardText(ui->labelCoinControlQuantity->text(), false, false));
}

void CoinControlDialog::clipboardAmount()
{
    GUIUtil::setClipboard(figureClipboardText(ui->labelCoinControlAmount->text(), true, false));
}

void CoinControlDialog::clipboardFee()
{
    GUIUtil::setClipboard(figureClipboardText(ui->labelCoinControlFee->text(), true, true));
}

void CoinControlDialog::clipboardAfterFee()
{
    GUIUtil::setClipboard(figureClipboardText(ui->labelCoinControlAfterFee->text(), true, true));
}

void CoinControlDialog::clipboardBytes()
{
    GUIUtil::setClipboard(figureClipboardText(ui->labelCoinControlBytes->text(), false, true));
}

void CoinControlDialog::clipboardLowOutput()
{
    GUIUtil::setClipboard(figureClipboardText(ui->labelCoinControlLowOutput->text(), false, false));
}

void CoinControlDialog::clipboardChange()
{
    GUIUtil::setClipboard(figureClipboardText(ui->labelCoinControlChange->text(), true, true));
}

void CoinControlDialog::sortView(int column, Qt::SortOrder order)
{
    // Remembered so that updateView can sort a rebuilt tree the same way and the destructor can
    // store the choice.
    sortColumn = column;
    sortOrder = order;
    ui->treeWidget->sortItems(column, order);
    ui->treeWidget->header()->setSortIndicator(sortColumn, sortOrder);
}

void CoinControlDialog::headerSectionClicked(int logicalIndex)
{
    // Clicking the tick column does not sort. The header may have moved its arrow on the click, so
    // the arrow is put back on the real sort column.
    if (logicalIndex == COLUMN_CHECKBOX) {
        ui->treeWidget->header()->setSortIndicator(sortColumn, sortOrder);
        return;
    }
    // A second click on the same column reverses it. A new column starts ascending for label and
    // address and descending for the rest, so a first click on amount puts the largest on top and
    // on date the newest.
    if (sortColumn == logicalIndex) {
        sortOrder = sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        sortColumn = logicalIndex;
        sortOrder = (sortColumn == COLUMN_LABEL || sortColumn == COLUMN_ADDRESS) ? Qt::AscendingOrder
                                                                                 : Qt::DescendingOrder;
    }
    sortView(sortColumn, sortOrder);
}

void CoinControlDialog::radioTreeMode(bool checked)
{
    // Switching modes toggles both radio buttons; acting only on the one that became checked
    // rebuilds the view once.
    if (checked && model) updateView();
}

void CoinControlDialog::radioListMode(bool checked)
{
    if (checked && model) updateView();
}

void CoinControlDialog::viewItemChanged(QTreeWidgetItem* item, int column)
{
    // A tick on an address row is ignored here because auto-tristate changes its coin rows, and
    // each of those arrives as a call of its own.
    if (column != COLUMN_CHECKBOX || !IsCoinRow(item)) return;
    const COutPoint outpt = OutPointOf(item);
    if (item->checkState(COLUMN_CHECKBOX) == Qt::Unchecked) {
        m_coin_control.UnselectInput(outpt);
    } else if (item->flags() & Qt::ItemIsEnabled) {
        m_coin_control.SelectInput(outpt);
    } else {
        // A locked coin ticked through its address row.
        item->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);
    }
    // Unticking a locked coin above re-enters this method, and the inner call removes the input.
    // The figures are skipped during bulk changes, whose caller recomputes them if needed.
    if (ui->treeWidget->isEnabled()) CoinControlDialog::updateLabels(m_coin_control, model, this);
}

void CoinControlDialog::updateLabelLocked()
{
    std::vector<COutPoint> locked;
    // The count comes from the wallet, not from the rows, so it does not depend on how the tree is
    // filled.
    model->wallet().listLockedCoins(locked);
    if (locked.empty()) {
        ui->labelLocked->setVisible(false);
    } else {
        ui->labelLocked->setText(tr("(%1 locked)").arg(locked.size()));
        ui->labelLocked->setVisible(true);
    }
}

void CoinControlDialog::changeEvent(QEvent* e)
{
    // The lock icons are made in updateView, so a palette change rebuilds the rows to get new
    // ones.
    if (e->type() == QEvent::PaletteChange && ui->treeWidget) updateView();
    QDialog::changeEvent(e);
}

void CoinControlDialog::updateView()
{
    if (!model || !model->getOptionsModel() || !model->getAddressTableModel()) return;
    const AddressTableModel& book = *model->getAddressTableModel();

    const bool treeMode = ui->radioTreeMode->isChecked();
    ui->treeWidget->clear();
    // Every tick set below fires itemChanged; disabled, the tree does not recompute the figures
    // for each coin.
    ui->treeWidget->setEnabled(false);
    ui->treeWidget->setAlternatingRowColors(!treeMode);
    const Qt::ItemFlags flgCheckbox = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    // Address rows derive their tick from their coins: all, none or partly ticked.
    const Qt::ItemFlags flgTristate = flgCheckbox | Qt::ItemIsAutoTristate;
    const int nDisplayUnit = model->getOptionsModel()->getDisplayUnit();
    const QIcon lock_icon = platformStyle->SingleColorIcon(":/icons/lock_closed");

    for (const auto& [destination, coins] : model->wallet().listCoins()) {
        // Stays null in list mode, where the coins are top-level rows and have no address row.
        CCoinControlWidgetItem* itemWalletAddress{nullptr};
        const QString sWalletAddress = QString::fromStdString(EncodeDestination(destination));
        const QString sWalletLabel = LabelOrNone(book, sWalletAddress);

        if (treeMode) {
            itemWalletAddress = new CCoinControlWidgetItem(ui->treeWidget);
            itemWalletAddress->setFlags(flgTristate);
            itemWalletAddress->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);
            itemWalletAddress->setText(COLUMN_LABEL, sWalletLabel);
            itemWalletAddress->setText(COLUMN_ADDRESS, sWalletAddress);
            itemWalletAddress->setToolTip(COLUMN_ADDRESS, sWalletAddress);
        }

        CAmount nSum = 0;
        int nChildren = 0;
        for (const auto& [output, out] : coins) {
            nSum += out.txout.nValue;
            nChildren++;

            CCoinControlWidgetItem* itemOutput = treeMode ? new CCoinControlWidgetItem(itemWalletAddress)
                                                          : new CCoinControlWidgetItem(ui->treeWidget);
            itemOutput->setFlags(flgCheckbox);
            // The row has no hash yet, so viewItemChanged ignores this untick. Were the outpoint
            // stored first, it would deselect the coin before the check at the end of the loop
            // could restore its tick.
            itemOutput->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);

            QString sAddress;
            CTxDestination outputAddress;
            // On failure sAddress stays empty.
            if (ExtractDestination(out.txout.scriptPubKey, outputAddress)) {
                sAddress = QString::fromStdString(EncodeDestination(outputAddress));
            }
            // In tree mode an address equal to the parent's is left out as a repeat; copyColumn
            // relies on the blank and falls back to the parent.
            if (!treeMode || sAddress != sWalletAddress) {
                itemOutput->setText(COLUMN_ADDRESS, sAddress);
                itemOutput->setToolTip(COLUMN_ADDRESS, sAddress);
            }

            if (sAddress != sWalletAddress) {
                // Change is listed under the address whose funds it returns.
                itemOutput->setToolTip(COLUMN_LABEL, tr("change from %1 (%2)").arg(sWalletLabel, sWalletAddress));
                itemOutput->setText(COLUMN_LABEL, tr("(change)"));
            } else if (!treeMode) {
                itemOutput->setText(COLUMN_LABEL, LabelOrNone(book, sAddress));
            }

            itemOutput->setText(COLUMN_AMOUNT, ZelnoUnits::format(nDisplayUnit, out.txout.nValue));
            // The raw amount is what operator< compares; the formatted text beside it changes with
            // the display unit.
            itemOutput->setData(COLUMN_AMOUNT, Qt::UserRole, QVariant(static_cast<qlonglong>(out.txout.nValue)));
            itemOutput->setText(COLUMN_DATE, GUIUtil::dateTimeStr(out.time));
            itemOutput->setData(COLUMN_DATE, Qt::UserRole, QVariant(static_cast<qlonglong>(out.time)));
            itemOutput->setText(COLUMN_CONFIRMATIONS, QString::number(out.depth_in_main_chain));
            itemOutput->setData(COLUMN_CONFIRMATIONS, Qt::UserRole,
                                QVariant(static_cast<qlonglong>(out.depth_in_main_chain)));
            // The outpoint goes in before any tick, so the selection handler sees a coin row.
            itemOutput->setData(COLUMN_ADDRESS, TxHashRole, QString::fromStdString(output.hash.GetHex()));
            itemOutput->setData(COLUMN_ADDRESS, VOutRole, output.n);

            if (model->wallet().isLockedCoin(output)) {
                // A coin may have been locked since it was selected. Dropping it before the check
                // below keeps its row unticked.
                m_coin_control.UnselectInput(output);
                itemOutput->setFlags(itemOutput->flags() & ~Qt::ItemIsEnabled);
                itemOutput->setIcon(COLUMN_CHECKBOX, lock_icon);
            }
            if (m_coin_control.IsInputSelected(output)) itemOutput->setCheckState(COLUMN_CHECKBOX, Qt::Checked);
        }

        if (treeMode) {
            // The tick column of an address row shows its number of coins. Coins of 2 and 3 give
            // "(2)" and a sum of 5, with locked coins counted in both.
            itemWalletAddress->setText(COLUMN_CHECKBOX, "(" + QString::number(nChildren) + ")");
            itemWalletAddress->setText(COLUMN_AMOUNT, ZelnoUnits::format(nDisplayUnit, nSum));
            itemWalletAddress->setData(COLUMN_AMOUNT, Qt::UserRole, QVariant(static_cast<qlonglong>(nSum)));
        }
    }

    if (treeMode) {
        for (int i = 0; i < ui->treeWidget->topLevelItemCount(); i++) {
            QTreeWidgetItem* item = ui->treeWidget->topLevelItem(i);
            // Only partly ticked addresses are opened, to show which of their coins are selected;
            // a fully ticked or unticked row says so itself.
            if (item->checkState(COLUMN_CHECKBOX) == Qt::PartiallyChecked) item->setExpanded(true);
        }
    }

    // Rows were added in the wallet's order, so the remembered sort is applied again after each
    // rebuild.
    sortView(sortColumn, sortOrder);
    ui->treeWidget->setEnabled(true);
    // Refilled whole: the columns fit the new rows before anything is shown.
    GUIUtil::RefitColumnsToContent(ui->treeWidget->header());
}
