/*
 * Shows a wallet's balances, its latest transactions and the current warnings on one page. The
 * wallet model's balances go to setBalance, which keeps a copy so that a change of privacy mode or
 * display unit can redraw the amounts without asking the wallet again; its transactions reach the
 * list through a sorting and limiting filter. The client model supplies the alerts and, through
 * its options, the font choice. setBalance uses the wallet model unchecked, so one must be set
 * first; a balance of -1 means that none has arrived yet and holds the redraws back.
 */
#include <qt/overviewpage.h>

#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/optionsmodel.h>
#include <qt/overviewpage/txviewdelegate.h>
#include <qt/platformstyle.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>

#include "ui_overviewpage.h"

#include <QApplication>
#include <QEvent>
#include <QStatusTipEvent>


OverviewPage::OverviewPage(const PlatformStyle* platformStyle, QWidget* parent)
    : QWidget(parent), ui(new Ui::OverviewPage), m_platform_style{platformStyle},
      txdelegate(new TxViewDelegate(platformStyle, this))
{
    ui->setupUi(this);

    m_balances.balance = -1;

    const QIcon icon = m_platform_style->SingleColorIcon(QStringLiteral(":/icons/warning"));
    ui->labelTransactionsStatus->setIcon(icon);
    ui->labelWalletStatus->setIcon(icon);

    // The view does not take ownership of a delegate; this one was given the page as its parent
    // when it was constructed.
    ui->listTransactions->setItemDelegate(txdelegate);
    ui->listTransactions->setIconSize(QSize(TxViewDelegate::DECORATION_SIZE, TxViewDelegate::DECORATION_SIZE));
    ui->listTransactions->setMinimumHeight(280);
    ui->listTransactions->setAttribute(Qt::WA_MacShowFocusRect, false);

    connect(ui->listTransactions, &TransactionOverviewWidget::clicked, this, &OverviewPage::handleTransactionClicked);

    // Out of sync until the client model tells otherwise.
    showOutOfSyncWarning(true);
    connect(ui->labelWalletStatus, &QPushButton::clicked, this, &OverviewPage::outOfSyncWarningClicked);
    connect(ui->labelTransactionsStatus, &QPushButton::clicked, this, &OverviewPage::outOfSyncWarningClicked);
}

OverviewPage::~OverviewPage()
{
    // This frees only the structure of pointers; the widgets are children of the page and go with
    // QWidget's destructor.
    delete ui;
}

void OverviewPage::handleTransactionClicked(const QModelIndex& index)
{
    // The index belongs to the filter, whose rows are sorted and limited, so it is mapped to the
    // transaction table's own row before it leaves the page. There is no filter until a wallet
    // model is set.
    if (filter) Q_EMIT transactionClicked(filter->mapToSource(index));
}

void OverviewPage::setPrivacy(bool privacy)
{
    m_privacy = privacy;
    // m_privacy has to be set by now, since setBalance reads it when it formats the amounts.
    if (m_balances.balance != -1) setBalance(m_balances);

    ui->listTransactions->setVisible(!m_privacy);

    const QString status_tip = m_privacy ? tr("Privacy mode activated for the Overview tab. To unmask the values, "
                                              "uncheck Settings->Mask values.")
                                         : QString();
    setStatusTip(status_tip);
    // A status tip alone appears only when the mouse enters the widget; sending the event shows
    // the text at once, or clears it with an empty one.
    QStatusTipEvent event(status_tip);
    QApplication::sendEvent(this, &event);
}

void OverviewPage::setBalance(const interfaces::WalletBalances& balances)
{
    const int unit = walletModel->getOptionsModel()->getDisplayUnit();
    // The redraws pass m_balances itself, and then this assigns the copy to itself and changes
    // nothing.
    m_balances = balances;
    const auto text = [&](CAmount amount) {
        return ZelnoUnits::formatWithPrivacy(unit, amount, ZelnoUnits::SeparatorStyle::ALWAYS, m_privacy);
    };
    interfaces::Wallet& wallet = walletModel->wallet();
    const bool keys_disabled = wallet.privateKeysDisabled();
    // A legacy wallet without private keys has its funds in the watch-only amounts, so these fill
    // the main column. The watch-only column is not written then, and setWalletModel keeps it
    // hidden.
    if (wallet.isLegacy() && keys_disabled) {
        ui->labelBalance->setText(text(balances.watch_only_balance));
        ui->labelUnconfirmed->setText(text(balances.unconfirmed_watch_only_balance));
        ui->labelImmature->setText(text(balances.immature_watch_only_balance));
        ui->labelTotal->setText(text(balances.watch_only_balance + balances.unconfirmed_watch_only_balance +
                                     balances.immature_watch_only_balance));
    } else {
        ui->labelBalance->setText(text(balances.balance));
        ui->labelUnconfirmed->setText(text(balances.unconfirmed_balance));
        ui->labelImmature->setText(text(balances.immature_balance));
        // The total includes the immature amount: 5 available, 1 unconfirmed and 2 immature give
        // 8.
        ui->labelTotal->setText(
            text(balances.balance + balances.unconfirmed_balance + balances.immature_balance));
        if (wallet.isLegacy()) {
            ui->labelWatchAvailable->setText(text(balances.watch_only_balance));
            ui->labelWatchPending->setText(text(balances.unconfirmed_watch_only_balance));
            ui->labelWatchImmature->setText(text(balances.immature_watch_only_balance));
            ui->labelWatchTotal->setText(text(balances.watch_only_balance + balances.unconfirmed_watch_only_balance +
                                              balances.immature_watch_only_balance));
        }
    }
    // The immature row only when something matures.
    const bool showImmature = balances.immature_balance != 0;
    const bool showWatchOnlyImmature = balances.immature_watch_only_balance != 0;
    // Either amount brings up the main immature label and its caption: with 0 of its own and 3
    // watch-only, the wallet shows a zero here beside the 3, so the second column never stands
    // without its caption.
    ui->labelImmature->setVisible(showImmature || showWatchOnlyImmature);
    ui->labelImmatureText->setVisible(showImmature || showWatchOnlyImmature);
    ui->labelWatchImmature->setVisible(!keys_disabled && showWatchOnlyImmature);
}

void OverviewPage::updateWatchOnlyLabels(bool showWatchOnly)
{
    ui->labelSpendable->setVisible(showWatchOnly);
    ui->labelWatchonly->setVisible(showWatchOnly);
    ui->lineWatchBalance->setVisible(showWatchOnly);
    ui->labelWatchAvailable->setVisible(showWatchOnly);
    ui->labelWatchPending->setVisible(showWatchOnly);
    ui->labelWatchTotal->setVisible(showWatchOnly);
    // The immature label is only hidden here, never shown, because showing it also depends on its
    // amount, which setBalance checks.
    if (!showWatchOnly) ui->labelWatchImmature->hide();
}

void OverviewPage::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (!model) return;
    connect(model, &ClientModel::alertsChanged, this, &OverviewPage::updateAlerts);
    // The signal reports later changes only, so the present warnings are fetched once by hand; the
    // font below is handled the same way.
    updateAlerts(model->getStatusBarWarnings());
    connect(model->getOptionsModel(), &OptionsModel::useEmbeddedMonospacedFontChanged, this,
            &OverviewPage::setMonospacedFont);
    setMonospacedFont(model->getOptionsModel()->getUseEmbeddedMonospacedFont());
}

void OverviewPage::setWalletModel(WalletModel* model)
{
    // Set before anything else, because setBalance below reads the member and not the parameter.
    walletModel = model;
    if (model && model->getOptionsModel()) {
        filter.reset(new TransactionFilterProxy());
        filter->setSourceModel(model->getTransactionTableModel());
        filter->setLimit(5);
        filter->setDynamicSortFilter(true);
        filter->setSortRole(Qt::EditRole);
        filter->setShowInactive(false);
        // Newest first, so that the limit of 5 leaves the latest transactions; the dynamic sort
        // keeps this order as rows arrive or change.
        filter->sort(TransactionTableModel::Date, Qt::DescendingOrder);

        ui->listTransactions->setModel(filter.get());
        ui->listTransactions->setModelColumn(TransactionTableModel::ToAddress);

        interfaces::Wallet& wallet = model->wallet();
        setBalance(wallet.getBalances());
        connect(model, &WalletModel::balanceChanged, this, &OverviewPage::setBalance);
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &OverviewPage::updateDisplayUnit);

        // Runs after setBalance, so that without a watch-only column it also hides the immature
        // label that setBalance may just have shown.
        updateWatchOnlyLabels(wallet.haveWatchOnly() && !wallet.privateKeysDisabled());
        connect(model, &WalletModel::notifyWatchonlyChanged, this, [this](bool showWatchOnly) {
            updateWatchOnlyLabels(showWatchOnly && !walletModel->wallet().privateKeysDisabled());
        });
    }
    // Also reached with a null model, where it returns at once; otherwise it gives the delegate
    // its unit, which nothing above has done.
    updateDisplayUnit();
}

void OverviewPage::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange) {
        // The icon was coloured when it was made and does not follow the palette, so it is made
        // anew.
        const QIcon icon = m_platform_style->SingleColorIcon(QStringLiteral(":/icons/warning"));
        ui->labelTransactionsStatus->setIcon(icon);
        ui->labelWalletStatus->setIcon(icon);
    }
    QWidget::changeEvent(e);
}

void OverviewPage::updateDisplayUnit()
{
    if (!walletModel || !walletModel->getOptionsModel()) return;
    if (m_balances.balance != -1) setBalance(m_balances);
    // The delegate paints with its own copy of the unit, so the list needs this and a repaint
    // besides the new balance texts.
    txdelegate->unit = walletModel->getOptionsModel()->getDisplayUnit();
    ui->listTransactions->update();
}

void OverviewPage::updateAlerts(const QString& warnings)
{
    ui->labelAlerts->setVisible(!warnings.isEmpty());
    ui->labelAlerts->setText(warnings);
}

void OverviewPage::showOutOfSyncWarning(bool fShow)
{
    ui->labelWalletStatus->setVisible(fShow);
    ui->labelTransactionsStatus->setVisible(fShow);
}

void OverviewPage::setMonospacedFont(bool use_embedded_font)
{
    QFont f = GUIUtil::fixedPitchFont(use_embedded_font);
    f.setWeight(QFont::Bold);
    for (QLabel* label : {ui->labelBalance, ui->labelUnconfirmed, ui->labelImmature, ui->labelTotal,
                          ui->labelWatchAvailable, ui->labelWatchPending, ui->labelWatchImmature,
                          ui->labelWatchTotal}) {
        label->setFont(f);
    }
}
