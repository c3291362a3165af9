// The send page's coin-control section. Until the coin control dialog exists the
// section stays as its option leaves it (hidden by default) and a refresh of its
// figures only brings the coin control's fee fields up to date; the page's
// CCoinControl, the frame's widgets and these slots are where the section hooks in.

#include <qt/sendcoinsdialog.h>

#include <qt/optionsmodel.h>
#include <qt/sendcoinsdialog/form.h>
#include <wallet/coincontrol.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

void SendCoinsDialog::setupCoinControlSection()
{
    connect(ui->pushButtonCoinControl, &QPushButton::clicked, this, &SendCoinsDialog::coinControlButtonClicked);
}

void SendCoinsDialog::setModelCoinControlSection()
{
    connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
            &SendCoinsDialog::coinControlUpdateLabels);
    connect(model->getOptionsModel(), &OptionsModel::coinControlFeaturesChanged, this,
            &SendCoinsDialog::coinControlFeatureChanged);
    ui->frameCoinControl->setVisible(model->getOptionsModel()->getCoinControlFeatures());
    coinControlUpdateLabels();
}

void SendCoinsDialog::coinControlFeatureChanged(bool checked)
{
    ui->frameCoinControl->setVisible(checked);
    // Switched off: the selection, the change destination and the fee fields go.
    if (!checked && model) m_coin_control = std::make_unique<wallet::CCoinControl>();
    coinControlUpdateLabels();
}

void SendCoinsDialog::coinControlButtonClicked()
{
    coinControlUpdateLabels();
}

void SendCoinsDialog::coinControlChangeChecked(int) {}

void SendCoinsDialog::coinControlChangeEdited(const QString&) {}

void SendCoinsDialog::coinControlUpdateLabels()
{
    if (!model || !model->getOptionsModel()) return;
    updateCoinControlState();
    ui->labelCoinControlAutomaticallySelected->show();
    ui->widgetCoinControl->hide();
    ui->labelCoinControlInsuffFunds->hide();
}

void SendCoinsDialog::coinControlClipboardQuantity() {}
void SendCoinsDialog::coinControlClipboardAmount() {}
void SendCoinsDialog::coinControlClipboardFee() {}
void SendCoinsDialog::coinControlClipboardAfterFee() {}
void SendCoinsDialog::coinControlClipboardBytes() {}
void SendCoinsDialog::coinControlClipboardLowOutput() {}
void SendCoinsDialog::coinControlClipboardChange() {}
