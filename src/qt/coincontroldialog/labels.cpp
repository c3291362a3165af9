// The coin control figures: quantity, size, fee, amount after fee, dust and
// change of the selected coins against the send page's recipients. A guide for
// the user while picking coins; the wallet sizes and prices the transaction
// itself when it builds it.
#include <qt/coincontroldialog.h>
#include <qt/coincontroldialog/outputbytes.h>

#include <crypto/pq/mldsa65.h>
#include <crypto/pq/sphincs128s.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <policy/policy.h>
#include <pubkey.h>
#include <script/script.h>
#include <script/standard.h>
#include <serialize.h>
#include <qt/optionsmodel.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>
#include <wallet/coincontrol.h>
#include <wallet/types.h>

#include <QLabel>
#include <QString>

#include <vector>

QList<CAmount> CoinControlDialog::payAmounts;
QList<CScript> CoinControlDialog::payScripts;
bool CoinControlDialog::fSubtractFeeFromAmount = false;

namespace {

/** A recipient whose address does not decode (yet): a key-hash output's size. */
constexpr unsigned int UNKNOWN_OUTPUT_BYTES = 34;
constexpr CAmount CHANGE_DUST_LIMIT = 1000000;

/** The virtual size of an input whose witness carries one signature and one
 *  public key: 41 bytes outside the witness (outpoint, empty script, sequence)
 *  and a quarter, rounded up, of the item count and the two items. */
constexpr unsigned int WitnessInputBytes(size_t sig_size, size_t pubkey_size)
{
    const size_t witness = 1 + CompactSizeLength(sig_size) + sig_size + CompactSizeLength(pubkey_size) +
                           pubkey_size;
    return static_cast<unsigned int>(41 + (witness + 3) / 4);
}

/** The estimated size of an input spending a witness program of the version. The
 *  post-quantum signatures are large enough to dominate the fee. */
unsigned int WitnessProgramInputBytes(int version)
{
    if (version == 2) return WitnessInputBytes(pq::MLDSA65::SIGNATURE_SIZE, pq::MLDSA65::PUBLIC_KEY_SIZE);
    if (version == 3) return WitnessInputBytes(pq::SPHINCS128s::SIGNATURE_SIZE, pq::SPHINCS128s::PUBLIC_KEY_SIZE);
    return 67;
}

static_assert(WitnessInputBytes(pq::MLDSA65::SIGNATURE_SIZE, pq::MLDSA65::PUBLIC_KEY_SIZE) == 1358);
static_assert(WitnessInputBytes(pq::SPHINCS128s::SIGNATURE_SIZE, pq::SPHINCS128s::PUBLIC_KEY_SIZE) == 2015);

/** The script amounts are tested for dust with: one push of 24 zero bytes. */
const CScript& ProbeScript()
{
    static const CScript script = CScript() << std::vector<unsigned char>(24, 0);
    return script;
}

/** The bytes of the change output: to the coin control's change address, else
 *  of the type the wallet picks for these recipients. */
unsigned int ChangeOutputBytes(const wallet::CCoinControl& coin_control, interfaces::Wallet& wallet,
                               const std::vector<wallet::CRecipient>& recipients)
{
    if (!std::holds_alternative<CNoDestination>(coin_control.m_change_destination)) {
        return OutputBytes(GetScriptForDestination(coin_control.m_change_destination));
    }
    return OutputBytes(wallet.getChangeType(recipients, coin_control));
}

bool IsDustAmount(interfaces::Node& node, CAmount amount)
{
    return IsDust(CTxOut(amount, ProbeScript()), node.getDustRelayFee());
}

QLabel* Find(QDialog* dialog, const char* name) { return dialog->findChild<QLabel*>(name); }

} // namespace

void CoinControlDialog::updateLabels(wallet::CCoinControl& coin_control, WalletModel* model, QDialog* dialog)
{
    if (!model) return;

    CAmount nPayAmount = 0;
    bool fDust = false;
    // Each recipient's output at its own size; rows without a script at a guess.
    unsigned int nBytesOutputs = 0;
    std::vector<wallet::CRecipient> recipients;
    for (int row = 0; row < CoinControlDialog::payAmounts.size(); ++row) {
        const CAmount amount = CoinControlDialog::payAmounts[row];
        nPayAmount += amount;
        if (amount > 0 && IsDustAmount(model->node(), amount)) fDust = true;
        const QList<CScript>& scripts = CoinControlDialog::payScripts;
        const CScript script = row < scripts.size() ? scripts[row] : CScript();
        if (script.empty()) {
            nBytesOutputs += UNKNOWN_OUTPUT_BYTES;
        } else {
            nBytesOutputs += OutputBytes(script);
            recipients.push_back({script, amount, CoinControlDialog::fSubtractFeeFromAmount});
        }
    }
    // Without rows the figures still count one recipient.
    if (CoinControlDialog::payAmounts.empty()) nBytesOutputs += UNKNOWN_OUTPUT_BYTES;

    CAmount nAmount = 0;
    CAmount nPayFee = 0;
    CAmount nAfterFee = 0;
    CAmount nChange = 0;
    unsigned int nBytes = 0;
    unsigned int nBytesInputs = 0;
    unsigned int nQuantity = 0;
    bool fWitness = false;

    std::vector<COutPoint> vCoinControl;
    coin_control.ListSelectedInputs(vCoinControl);

    size_t i = 0;
    for (const interfaces::WalletTxOut& out : model->wallet().getCoins(vCoinControl)) {
        const COutPoint& outpt = vCoinControl[i++];
        // An unknown or conflicted transaction: left out, kept selected.
        if (out.depth_in_main_chain < 0) continue;
        // Spent since it was selected.
        if (out.is_spent) {
            coin_control.UnselectInput(outpt);
            continue;
        }
        nQuantity++;
        nAmount += out.txout.nValue;

        int witnessversion = 0;
        std::vector<unsigned char> witnessprogram;
        CTxDestination address;
        if (out.txout.scriptPubKey.IsWitnessProgram(witnessversion, witnessprogram)) {
            nBytesInputs += WitnessProgramInputBytes(witnessversion);
            fWitness = true;
        } else if (ExtractDestination(out.txout.scriptPubKey, address)) {
            CPubKey pubkey;
            const PKHash* pkhash = std::get_if<PKHash>(&address);
            if (pkhash && model->wallet().getPubKey(out.txout.scriptPubKey, ToKeyID(*pkhash), pubkey)) {
                nBytesInputs += (pubkey.IsCompressed() ? 148 : 180);
            } else {
                nBytesInputs += 148;
            }
        } else {
            nBytesInputs += 148;
        }
    }

    if (nQuantity > 0) {
        const unsigned int nBytesChange = ChangeOutputBytes(coin_control, model->wallet(), recipients);
        nBytes = nBytesInputs + nBytesOutputs + nBytesChange + 10;
        if (fWitness) nBytes += 2 + nQuantity;

        // Nothing can be left over: no change output.
        if (CoinControlDialog::fSubtractFeeFromAmount && nAmount == nPayAmount) nBytes -= nBytesChange;

        nPayFee = model->wallet().getMinimumFee(nBytes, coin_control, /*returned_target=*/nullptr, /*reason=*/nullptr);

        if (nPayAmount > 0) {
            nChange = nAmount - nPayAmount;
            if (!CoinControlDialog::fSubtractFeeFromAmount) nChange -= nPayFee;

            // Small change that is dust goes to the fee.
            if (nChange > 0 && nChange < CHANGE_DUST_LIMIT && IsDustAmount(model->node(), nChange)) {
                nPayFee += nChange;
                nChange = 0;
                if (CoinControlDialog::fSubtractFeeFromAmount) nBytes -= nBytesChange;
            }
            if (nChange == 0 && !CoinControlDialog::fSubtractFeeFromAmount) nBytes -= nBytesChange;
        }

        nAfterFee = std::max<CAmount>(nAmount - nPayFee, 0);
    }

    int nDisplayUnit = ZelnoUnits::ZLN;
    if (model->getOptionsModel()) nDisplayUnit = model->getOptionsModel()->getDisplayUnit();

    QLabel* l1 = Find(dialog, "labelCoinControlQuantity");
    QLabel* l2 = Find(dialog, "labelCoinControlAmount");
    QLabel* l3 = Find(dialog, "labelCoinControlFee");
    QLabel* l4 = Find(dialog, "labelCoinControlAfterFee");
    QLabel* l5 = Find(dialog, "labelCoinControlBytes");
    QLabel* l7 = Find(dialog, "labelCoinControlLowOutput");
    QLabel* l8 = Find(dialog, "labelCoinControlChange");

    const bool have_pay_amount = nPayAmount > 0;
    Find(dialog, "labelCoinControlLowOutputText")->setEnabled(have_pay_amount);
    Find(dialog, "labelCoinControlLowOutput")->setEnabled(have_pay_amount);
    Find(dialog, "labelCoinControlChangeText")->setEnabled(have_pay_amount);
    Find(dialog, "labelCoinControlChange")->setEnabled(have_pay_amount);

    const auto separators = ZelnoUnits::SeparatorStyle::STANDARD;
    l1->setText(QString::number(nQuantity));
    l2->setText(ZelnoUnits::formatWithUnit(nDisplayUnit, nAmount, false, separators));
    l3->setText(ZelnoUnits::formatWithUnit(nDisplayUnit, nPayFee, false, separators));
    l4->setText(ZelnoUnits::formatWithUnit(nDisplayUnit, nAfterFee, false, separators));
    l5->setText(((nBytes > 0) ? QString(QChar(0x2248)) : QString()) + QString::number(nBytes));
    l7->setText(fDust ? tr("yes") : tr("no"));
    l8->setText(ZelnoUnits::formatWithUnit(nDisplayUnit, nChange, false, separators));
    if (nPayFee > 0) {
        l3->setText(QChar(0x2248) + l3->text());
        l4->setText(QChar(0x2248) + l4->text());
        if (nChange > 0 && !CoinControlDialog::fSubtractFeeFromAmount) l8->setText(QChar(0x2248) + l8->text());
    }

    l7->setStyleSheet(fDust ? "color:red;" : "");

    const QString toolTipDust =
        tr("This label turns red if any recipient receives an amount smaller than the current dust threshold.");
    const double dFeeVary = nBytes > 0 ? static_cast<double>(nPayFee) / nBytes : 0;
    const QString toolTip4 = tr("Can vary +/- %1 zelnit(s) per input.").arg(dFeeVary);

    l3->setToolTip(toolTip4);
    l4->setToolTip(toolTip4);
    l7->setToolTip(toolTipDust);
    l8->setToolTip(toolTip4);
    Find(dialog, "labelCoinControlFeeText")->setToolTip(l3->toolTip());
    Find(dialog, "labelCoinControlAfterFeeText")->setToolTip(l4->toolTip());
    Find(dialog, "labelCoinControlBytesText")->setToolTip(l5->toolTip());
    Find(dialog, "labelCoinControlLowOutputText")->setToolTip(l7->toolTip());
    Find(dialog, "labelCoinControlChangeText")->setToolTip(l8->toolTip());

    if (QLabel* label = Find(dialog, "labelCoinControlInsuffFunds")) label->setVisible(nChange < 0);
}
