// The send page's coin-control section: the feature switch, the coin control
// dialog on the page's CCoinControl, the figures of the selection, their copy
// actions, and the custom change address checked against the wallet.

#include <qt/sendcoinsdialog.h>

#include <interfaces/wallet.h>
#include <key_io.h>
#include <qt/addresstablemodel.h>
#include <qt/coincontroldialog.h>
#include <qt/guiutil/views.h>
#include <qt/optionsmodel.h>
#include <qt/qvalidatedlineedit.h>
#include <qt/sendcoinsdialog/form.h>
#include <qt/sendcoinsentry.h>
#include <script/standard.h>
#include <wallet/coincontrol.h>

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Red is the starting style of each check of the change address; black is set once the address is
// the wallet's own or the user has declined a foreign one.
const char* const STYLE_UNCONFIRMED = "QLabel{color:red;}";
const char* const STYLE_ACCEPTED = "QLabel{color:black;}";
} // namespace

void SendCoinsDialog::setupCoinControlSection()
{
    connect(ui->pushButtonCoinControl, &QPushButton::clicked, this, &SendCoinsDialog::coinControlButtonClicked);
    connect(ui->checkBoxCoinControlChange, &QCheckBox::stateChanged, this,
            &SendCoinsDialog::coinControlChangeChecked);
    // textEdited, not textChanged: texts the page sets itself are not checked again.
    connect(ui->lineEditCoinControlChange, &QLineEdit::textEdited, this, &SendCoinsDialog::coinControlChangeEdited);

    // One line for each figure. QT_TR_NOOP only marks the texts for translation; the tr call in
    // the loop looks them up at run time.
    const struct {
        const char* text;
        QLabel* label;
        void (SendCoinsDialog::*slot)();
    } copy_actions[] = {
        {QT_TR_NOOP("Copy quantity"), ui->labelCoinControlQuantity, &SendCoinsDialog::coinControlClipboardQuantity},
        {QT_TR_NOOP("Copy amount"), ui->labelCoinControlAmount, &SendCoinsDialog::coinControlClipboardAmount},
        {QT_TR_NOOP("Copy fee"), ui->labelCoinControlFee, &SendCoinsDialog::coinControlClipboardFee},
        {QT_TR_NOOP("Copy after fee"), ui->labelCoinControlAfterFee, &SendCoinsDialog::coinControlClipboardAfterFee},
        {QT_TR_NOOP("Copy bytes"), ui->labelCoinControlBytes, &SendCoinsDialog::coinControlClipboardBytes},
        {QT_TR_NOOP("Copy dust"), ui->labelCoinControlLowOutput, &SendCoinsDialog::coinControlClipboardLowOutput},
        {QT_TR_NOOP("Copy change"), ui->labelCoinControlChange, &SendCoinsDialog::coinControlClipboardChange},
    };
    for (const auto& entry : copy_actions) {
        auto* action = new QAction(tr(entry.text), this);
        connect(action, &QAction::triggered, this, entry.slot);
        entry.label->addAction(action);
    }
}

// Runs from setModel, after model and its options model have been found to be set.
void SendCoinsDialog::setModelCoinControlSection()
{
    connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
            &SendCoinsDialog::coinControlUpdateLabels);
    connect(model->getOptionsModel(), &OptionsModel::coinControlFeaturesChanged, this,
            &SendCoinsDialog::coinControlFeatureChanged);
    // The signal reports later switches only, so the stored setting is applied here.
    ui->frameCoinControl->setVisible(model->getOptionsModel()->getCoinControlFeatures());
    coinControlUpdateLabels();
}

void SendCoinsDialog::coinControlFeatureChanged(bool checked)
{
    ui->frameCoinControl->setVisible(checked);
    // Hiding the frame alone would leave picked coins and a change address in force where the user
    // cannot see them. The coin control is replaced rather than emptied, so no reference to the
    // old object may be kept across this call.
    if (!checked && model) {
        // The selection, the change destination and the fee fields go; the fee
        // fields are written again before the next use.
        m_coin_control = std::make_unique<wallet::CCoinControl>();
        // The fresh coin control has no change destination, so the page must not
        // show one either: switched on again, the user starts from an empty box.
        ui->checkBoxCoinControlChange->setChecked(false);
        // A text cleared by the program does not emit textEdited, so no address check runs.
        ui->lineEditCoinControlChange->clear();
    }
    // Also writes the fee choice into the fresh coin control, through updateCoinControlState.
    coinControlUpdateLabels();
}

void SendCoinsDialog::coinControlButtonClicked()
{
    // The dialog lists the wallet's coins: without a wallet there is nothing to pick.
    if (!model) return;
    // The dialog's figures use the fee the page will pay.
    updateCoinControlState();
    CoinControlDialog dlg(*m_coin_control, model, platformStyle, this);
    // Blocks until the dialog closes. Its result is not used: the dialog works on the page's own
    // coin control, so the figures are refreshed however it was closed.
    dlg.exec();
    coinControlUpdateLabels();
}

void SendCoinsDialog::coinControlChangeChecked(int state)
{
    if (state != Qt::Unchecked) {
        // The box may still hold text from before, so it is checked as if just typed, and for a
        // foreign address the question is asked again.
        coinControlChangeEdited(ui->lineEditCoinControlChange->text());
    } else {
        // With no destination set, the wallet picks the change address itself. The text stays in
        // the disabled box for the next time it is checked.
        m_coin_control->m_change_destination = CNoDestination();
        ui->labelCoinControlChangeLabel->clear();
    }
    ui->lineEditCoinControlChange->setEnabled(state == Qt::Checked);
}

// Runs on every edit by the user and sets the destination in two cases only: the address belongs
// to the wallet, or the user confirms a foreign one. Empty or invalid text and a declined question
// leave it unset.
void SendCoinsDialog::coinControlChangeEdited(const QString& text)
{
    if (!model || !model->getAddressTableModel()) return;

    // Every edit starts from no destination, so a half-typed address never stays.
    m_coin_control->m_change_destination = CNoDestination();
    QLabel* status = ui->labelCoinControlChangeLabel;
    status->setStyleSheet(STYLE_UNCONFIRMED);

    const CTxDestination dest = DecodeDestination(text.toStdString());
    // Tested before validity, since empty text does not decode to a valid address either and would
    // show a warning in an untouched box.
    if (text.isEmpty()) {
        status->setText(QString());
    } else if (!IsValidDestination(dest)) {
        status->setText(tr("Warning: Invalid Zelno address"));
    } else if (!model->wallet().isSpendable(dest)) {
        status->setText(tr("Warning: Unknown change address"));
        // Cancel is the default button, so pressing Enter without reading does not accept the
        // foreign address.
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Confirm custom change address"),
            tr("The address you selected for change is not part of this wallet. Any or all funds in your wallet "
               "may be sent to this address. Are you sure?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            // The status keeps its red warning after Yes, as a reminder that the change leaves the
            // wallet.
            m_coin_control->m_change_destination = dest;
        } else {
            // setText does not emit textEdited, so this does not start another check. The
            // destination was already reset above.
            ui->lineEditCoinControlChange->setText(QString());
            status->setStyleSheet(STYLE_ACCEPTED);
            status->setText(QString());
        }
    } else {
        status->setStyleSheet(STYLE_ACCEPTED);
        const QString label = model->getAddressTableModel()->labelForAddress(text);
        status->setText(label.isEmpty() ? tr("(no label)") : label);
        m_coin_control->m_change_destination = dest;
    }
}

// Gathers the shown rows into static fields of CoinControlDialog and then refreshes the figures.
// The statics belong to the class, not to one page, so they are emptied and filled anew on each
// call.
void SendCoinsDialog::coinControlUpdateLabels()
{
    if (!model || !model->getOptionsModel()) return;

    // Comes first so that the figures are worked out with the fee now chosen on the page.
    updateCoinControlState();

    CoinControlDialog::payAmounts.clear();
    CoinControlDialog::payScripts.clear();
    CoinControlDialog::fSubtractFeeFromAmount = false;
    for (int i = 0; i < ui->entries->count(); ++i) {
        auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget());
        // A row being removed is hidden until it is deleted and no longer counts.
        if (!entry || entry->isHidden()) continue;
        const SendCoinsRecipient rcp = entry->getValue();
        CoinControlDialog::payAmounts.append(rcp.amount);
        const CTxDestination dest = DecodeDestination(rcp.address.toStdString());
        // Both lists must keep the same length and order, as one index stands for one row. A row
        // whose address is missing or invalid therefore adds an empty script instead of being
        // skipped.
        CoinControlDialog::payScripts.append(IsValidDestination(dest) ? GetScriptForDestination(dest) : CScript());
        // One flag serves all rows: with three rows and the option ticked in just one, it is true.
        if (rcp.subtractFeeFromAmount) CoinControlDialog::fSubtractFeeFromAmount = true;
    }

    // Figures are shown only for coins picked by hand; otherwise the wallet selects the inputs and
    // the page says so.
    if (m_coin_control->HasSelectedInputs()) {
        CoinControlDialog::updateLabels(*m_coin_control, model, this);
        ui->labelCoinControlAutomaticallySelected->hide();
        ui->widgetCoinControl->show();
    } else {
        ui->labelCoinControlAutomaticallySelected->show();
        ui->widgetCoinControl->hide();
        // updateLabels does not run in this branch, so a warning left by an earlier selection has
        // to be hidden here.
        ui->labelCoinControlInsuffFunds->hide();
    }
}

void SendCoinsDialog::coinControlClipboardQuantity()
{
    // The copy slots take the text from the label, so the clipboard follows what the page shows.
    // The first flag is set for the figures that are amounts of money, the second for those that
    // depend on the transaction's size or fee.
    GUIUtil::setClipboard(CoinControlDialog::figureClipboardText(ui->labelCoinControlQuantity->text(), false, false));
}

void SendCoinsDialog::coinControlClipboardAmount()
{
    // The sum of the picked coins is money but does not depend on the fee, so only the first flag
    // is set.
    GUIUtil::setClipboard(CoinControlDialog::figureClipboardText(ui->labelCoinControlAmount->text(), true, false));
}

void SendCoinsDialog::coinControlClipboardFee()
{
    GUIUtil::setClipboard(CoinControlDialog::figureClipboardText(ui->labelCoinControlFee->text(), true, true));
}

void SendCoinsDialog::coinControlClipboardAfterFee()
{
    GUIUtil::setClipboard(CoinControlDialog::figureClipboardText(ui->labelCoinControlAfterFee->text(), true, true));
}

void SendCoinsDialog::coinControlClipboardBytes()
{
    // The size is a plain number, not an amount, so only the second flag is set.
    GUIUtil::setClipboard(CoinControlDialog::figureClipboardText(ui->labelCoinControlBytes->text(), false, true));
}

void SendCoinsDialog::coinControlClipboardLowOutput()
{
    GUIUtil::setClipboard(CoinControlDialog::figureClipboardText(ui->labelCoinControlLowOutput->text(), false, false));
}

void SendCoinsDialog::coinControlClipboardChange()
{
    // Change is what remains after payments and fee, so it takes both flags, like the fee and the
    // after-fee amount.
    GUIUtil::setClipboard(CoinControlDialog::figureClipboardText(ui->labelCoinControlChange->text(), true, true));
}
