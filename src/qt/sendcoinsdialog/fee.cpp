// The send page's fee section: the recommended fee for one of nine confirmation
// targets, or a custom rate per 1,000 virtual bytes; the choice is kept in the
// GUI settings as the user makes it and written into the page's coin control
// before every use.

#include <qt/sendcoinsdialog.h>

#include <chainparams.h>
#include <consensus/amount.h>
#include <interfaces/wallet.h>
#include <interfaces/node.h> // the message styles
#include <policy/feerate.h>
#include <qt/clientmodel.h>
#include <qt/guiutil.h>
#include <qt/guiutil/stored.h>
#include <qt/optionsmodel.h>
#include <qt/sendcoinsdialog/form.h>
#include <qt/zelnoamountfield.h>
#include <qt/zelnounits.h>
#include <util/fees.h>
#include <wallet/coincontrol.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>

#include <array>

namespace {
constexpr std::array<int, 9> confTargets{2, 4, 6, 12, 24, 48, 144, 504, 1008};
} // namespace

int getConfTargetForIndex(int index)
{
    if (index + 1 > static_cast<int>(confTargets.size())) return confTargets.back();
    if (index < 0) return confTargets[0];
    return confTargets[index];
}

int getIndexForConfTarget(int target)
{
    for (unsigned int i = 0; i < confTargets.size(); i++) {
        if (confTargets[i] >= target) return i;
    }
    return confTargets.size() - 1;
}

StoredFeeChoice ReadStoredFeeChoice(QSettings& settings)
{
    const auto custom_fee = [&] { return GUIUtil::StoredNumber(settings, "nTransactionFee", 0, MAX_MONEY, 0); };
    if (!settings.contains("fFeeSectionMinimized")) settings.setValue("fFeeSectionMinimized", true);
    // A custom fee stored by an older version selects the custom mode.
    if (!settings.contains("nFeeRadio") && custom_fee() > 0) settings.setValue("nFeeRadio", 1);
    if (!settings.contains("nFeeRadio")) settings.setValue("nFeeRadio", 0);
    if (!settings.contains("nTransactionFee")) settings.setValue("nTransactionFee", (qint64)0);
    // The slider of older versions counted from the slowest of 24 targets (25 blocks).
    if (settings.contains("nSmartFeeSliderPosition")) {
        const auto position = GUIUtil::StoredNumber(settings, "nSmartFeeSliderPosition", 0, 23, 0);
        if (position != 0) settings.setValue("nConfTarget", static_cast<int>(25 - position));
        settings.remove("nSmartFeeSliderPosition");
    }

    StoredFeeChoice choice;
    choice.fee_radio = static_cast<int>(GUIUtil::StoredNumber(settings, "nFeeRadio", 0, 1, 0));
    choice.custom_fee = custom_fee();
    choice.conf_target = static_cast<int>(GUIUtil::StoredNumber(settings, "nConfTarget", 1, confTargets.back(), 0));
    choice.minimized = settings.value("fFeeSectionMinimized").toBool();
    return choice;
}

void SendCoinsDialog::setupFeeSection()
{
    QSettings settings;
    const StoredFeeChoice choice = ReadStoredFeeChoice(settings);
    ui->groupFee->setId(ui->radioSmartFee, 0);
    ui->groupFee->setId(ui->radioCustomFee, 1);
    ui->groupFee->button(choice.fee_radio)->setChecked(true);
    ui->customFee->SetAllowEmpty(false);
    ui->customFee->setValue(choice.custom_fee);
    minimizeFeeSection(choice.minimized);
}

void SendCoinsDialog::setModelFeeSection()
{
    const int64_t spacing = Params().GetConsensus().nTargetSpacing;
    for (const int n : confTargets) {
        ui->confTargetSelector->addItem(
            tr("%1 (%2 blocks)").arg(GUIUtil::formatNiceTimeOffset(n * spacing)).arg(n));
    }
    connect(ui->confTargetSelector, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SendCoinsDialog::updateSmartFeeLabel);
    connect(ui->confTargetSelector, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SendCoinsDialog::coinControlUpdateLabels);
    connect(ui->groupFee, &QButtonGroup::idClicked, this, &SendCoinsDialog::updateFeeSectionControls);
    connect(ui->groupFee, &QButtonGroup::idClicked, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(ui->customFee, &ZelnoAmountField::valueChanged, this, &SendCoinsDialog::coinControlUpdateLabels);

    const CAmount requiredFee = model->wallet().getRequiredFee(1000);
    ui->customFee->SetMinValue(requiredFee);
    if (ui->customFee->value() < requiredFee) {
        // The stored rate is below what the wallet pays at least: the store is corrected now.
        ui->customFee->setValue(requiredFee);
        storeFeeChoice("nTransactionFee", static_cast<qint64>(requiredFee));
    }
    ui->customFee->setSingleStep(requiredFee);
    m_shown_custom_fee = ui->customFee->value();

    // Stored as each choice is made, never at exit: with several wallets open, a
    // page left untouched would otherwise overwrite the choice made on another
    // one. The target is connected once the stored one is shown (applyStoredConfTarget).
    connect(ui->groupFee, &QButtonGroup::idClicked, this, [this](int id) { storeFeeChoice("nFeeRadio", id); });
    connect(ui->customFee, &ZelnoAmountField::valueChanged, this, [this] {
        const CAmount value = ui->customFee->value();
        if (value == m_shown_custom_fee) return;
        m_shown_custom_fee = value;
        storeFeeChoice("nTransactionFee", static_cast<qint64>(value));
    });
    updateFeeSectionControls();
    updateSmartFeeLabel();
}

void SendCoinsDialog::applyStoredConfTarget()
{
    QSettings settings;
    const int target = ReadStoredFeeChoice(settings).conf_target;
    ui->confTargetSelector->setCurrentIndex(getIndexForConfTarget(target == 0 ? model->wallet().getConfirmTarget() : target));
    connect(ui->confTargetSelector, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { storeFeeChoice("nConfTarget", getConfTargetForIndex(index)); });
}

void SendCoinsDialog::storeFeeChoice(const char* key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(key, value);
}

void SendCoinsDialog::minimizeFeeSection(bool fMinimize)
{
    ui->labelFeeMinimized->setVisible(fMinimize);
    ui->buttonChooseFee->setVisible(fMinimize);
    ui->buttonMinimizeFee->setVisible(!fMinimize);
    ui->frameFeeSelection->setVisible(!fMinimize);
    ui->horizontalLayoutSmartFee->setContentsMargins(0, (fMinimize ? 0 : 6), 0, 0);
    fFeeMinimized = fMinimize;
}

void SendCoinsDialog::on_buttonChooseFee_clicked()
{
    minimizeFeeSection(false);
    storeFeeChoice("fFeeSectionMinimized", false);
    // The focus stays in the section, on the choice it opened for, rather than
    // passing on from the hidden button; the page scrolls the section into view
    // once the contents have grown by it.
    if (QAbstractButton* choice = ui->groupFee->checkedButton()) choice->setFocus(Qt::OtherFocusReason);
    ui->scrollAreaWidgetContents->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ui->scrollArea->ensureWidgetVisible(ui->frameFee, 0, 0);
}

void SendCoinsDialog::on_buttonMinimizeFee_clicked()
{
    updateFeeMinimizedLabel();
    minimizeFeeSection(true);
    storeFeeChoice("fFeeSectionMinimized", true);
    ui->buttonChooseFee->setFocus(Qt::OtherFocusReason);
}

void SendCoinsDialog::updateFeeSectionControls()
{
    const bool smart = ui->radioSmartFee->isChecked();
    ui->confTargetSelector->setEnabled(smart);
    ui->labelSmartFee->setEnabled(smart);
    ui->labelSmartFee2->setEnabled(smart);
    ui->labelSmartFee3->setEnabled(smart);
    ui->labelFeeEstimation->setEnabled(smart);
    ui->labelCustomFeeWarning->setEnabled(!smart);
    ui->labelCustomPerKilobyte->setEnabled(!smart);
    ui->customFee->setEnabled(!smart);
}

void SendCoinsDialog::updateFeeMinimizedLabel()
{
    if (!model || !model->getOptionsModel()) return;
    if (ui->radioSmartFee->isChecked()) {
        ui->labelFeeMinimized->setText(ui->labelSmartFee->text());
    } else {
        ui->labelFeeMinimized->setText(
            ZelnoUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), ui->customFee->value()) + "/kvB");
    }
}

void SendCoinsDialog::updateCoinControlState()
{
    if (ui->radioCustomFee->isChecked()) {
        m_coin_control->m_fee_rate = CFeeRate(ui->customFee->value());
    } else {
        m_coin_control->m_fee_rate.reset();
    }
    // The page's own target, never the wallet's default.
    m_coin_control->m_conf_target = getConfTargetForIndex(ui->confTargetSelector->currentIndex());
    // The page never signals replaceability, whatever the wallet's default.
    m_coin_control->m_replaceable = false;
    // A watch-only wallet spends its watched coins; an external signer's are its own.
    m_coin_control->m_include_watching = unsignedMode();
    // A wallet without private keys pays through a PSBT, which cannot carry a post-quantum coin.
    m_coin_control->m_for_psbt = model && model->wallet().privateKeysDisabled();
}

void SendCoinsDialog::setClientModel(ClientModel* _clientModel)
{
    this->clientModel = _clientModel;
    if (_clientModel) {
        connect(_clientModel, &ClientModel::numBlocksChanged, this, &SendCoinsDialog::updateNumberOfBlocks);
    }
}

void SendCoinsDialog::updateNumberOfBlocks(int, const QDateTime&, double, bool, SynchronizationState sync_state)
{
    if (sync_state == SynchronizationState::POST_INIT) updateSmartFeeLabel();
}

void SendCoinsDialog::updateSmartFeeLabel()
{
    if (!model || !model->getOptionsModel()) return;
    updateCoinControlState();
    // The estimate ignores a custom rate; the page's coin control keeps it, since
    // the coin control figures and the payment use that one.
    wallet::CCoinControl estimate(*m_coin_control);
    estimate.m_fee_rate.reset();
    int returned_target;
    FeeReason reason;
    const CFeeRate feeRate(model->wallet().getMinimumFee(1000, estimate, &returned_target, &reason));

    ui->labelSmartFee->setText(
        ZelnoUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), feeRate.GetFee(1000)) + "/kvB");

    if (reason == FeeReason::FALLBACK_FEE) {
        ui->labelSmartFee2->setText(tr("(Using Zelno recommended fallback fee)"));
        ui->labelSmartFee2->show();
        ui->labelFeeEstimation->setText(tr("Recommended fee is being used automatically."));
    } else {
        ui->labelSmartFee2->hide();
        ui->labelFeeEstimation->setText(
            tr("Estimated to begin confirmation within %n block(s).", "", returned_target));
    }
    // The fallback is said by the texts above; the form's warning never shows.
    ui->fallbackFeeWarningLabel->setVisible(false);
    updateFeeMinimizedLabel();
}
