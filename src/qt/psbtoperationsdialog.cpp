/*
 * Takes one PSBT through loading, signing and sending. openWithPSBT() stores it, has the wallet
 * fill it in and sets the buttons; signTransaction() fills it again with signatures;
 * broadcastTransaction() extracts the final transaction and hands it to the node. These steps
 * share m_transaction_data, which the wallet fills in place, and one status line, where the last
 * message wins. After opening or signing, the description and status are rebuilt from the held
 * PSBT, while copying and saving only serialise it.
 */
#include <qt/psbtoperationsdialog.h>

#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <key_io.h>
#include <node/psbt.h>
#include <node/transaction.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <qt/clientmodel.h>
#include <qt/guiutil/dialogs.h>
#include <qt/guiutil/views.h>
#include <qt/guiutil/windows.h>
#include <qt/optionsmodel.h>
#include <qt/psbtoperationsdialog/form.h>
#include <qt/walletmodel.h>
#include <qt/zelnounits.h>
#include <script/interpreter.h>
#include <script/standard.h>
#include <streams.h>
#include <util/error.h>
#include <util/strencodings.h>
#include <util/translation.h>
#include <version.h>
#include <wallet/types.h>

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>

#include <fstream>
#include <string>

namespace {

QString ErrorText(TransactionError error) { return QString::fromStdString(TransactionErrorString(error).translated); }

/** The held PSBT in its binary form; the stream wipes its buffer when released. */
CDataStream Serialized(const PartiallySignedTransaction& psbtx)
{
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    stream << psbtx;
    return stream;
}

} // namespace

PSBTOperationsDialog::PSBTOperationsDialog(QWidget* parent, WalletModel* wallet_model, ClientModel* client_model)
    : QDialog(parent, GUIUtil::dialog_flags), m_ui(new Ui_PSBTOperationsDialog), m_wallet_model(wallet_model),
      m_client_model(client_model)
{
    // Must run first: it creates the widgets that the connections and button states below use.
    m_ui->setupUi(this);
    GUIUtil::FitDialog(this);
    // Replaces the placeholder title that setupUi() has just set, so it has to come after it.
    setWindowTitle("PSBT Operations");

    connect(m_ui->signTransactionButton, &QPushButton::clicked, this, &PSBTOperationsDialog::signTransaction);
    connect(m_ui->broadcastTransactionButton, &QPushButton::clicked, this,
            &PSBTOperationsDialog::broadcastTransaction);
    connect(m_ui->copyToClipboardButton, &QPushButton::clicked, this, &PSBTOperationsDialog::copyToClipboard);
    connect(m_ui->saveButton, &QPushButton::clicked, this, &PSBTOperationsDialog::saveTransaction);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &PSBTOperationsDialog::close);

    // Neither action is offered until openWithPSBT() has found out what the PSBT allows.
    m_ui->signTransactionButton->setEnabled(false);
    m_ui->broadcastTransactionButton->setEnabled(false);
}

// Frees only the object that holds the widget pointers; the widgets are children of the dialog,
// and QWidget's destructor deletes them.
PSBTOperationsDialog::~PSBTOperationsDialog() { delete m_ui; }

void PSBTOperationsDialog::openWithPSBT(PartiallySignedTransaction psbtx)
{
    m_transaction_data = std::move(psbtx);

    bool complete = false;
    size_t n_could_sign = 0;
    // With sign=false the wallet is not asked to sign, but it still reports whether the PSBT is
    // complete and how many inputs it could sign.
    const TransactionError err = m_wallet_model->wallet().fillPSBT(SIGHASH_ALL, /*sign=*/false,
                                                                   /*zlp32derivs=*/true, &n_could_sign,
                                                                   m_transaction_data, complete);
    // Returning here leaves both buttons as they were, which in a new dialog means disabled.
    if (err != TransactionError::NONE) {
        showStatus(tr("Failed to load transaction: %1").arg(ErrorText(err)), StatusLevel::Error);
        return;
    }

    // At most one of the two is enabled. A complete PSBT can be broadcast; an incomplete one can
    // be signed if the wallet has private keys enabled and could sign at least one input. With
    // neither enabled, the user can still copy or save it.
    m_ui->broadcastTransactionButton->setEnabled(complete);
    m_ui->signTransactionButton->setEnabled(!complete && !m_wallet_model->wallet().privateKeysDisabled() &&
                                            n_could_sign > 0);

    updateTransactionDisplay();
}

void PSBTOperationsDialog::signTransaction()
{
    // A locked wallet signs nothing: ask for the passphrase first, as the send
    // page does. The wallet locks again when the context ends.
    WalletModel::UnlockContext ctx(m_wallet_model->requestUnlock());
    // An invalid context means the wallet was not unlocked: the PSBT, the buttons and the status
    // line stay as they are.
    if (!ctx.isValid()) return;

    bool complete = false;
    size_t n_signed = 0;
    const TransactionError err = m_wallet_model->wallet().fillPSBT(SIGHASH_ALL, /*sign=*/true,
                                                                   /*zlp32derivs=*/true, &n_signed,
                                                                   m_transaction_data, complete);
    if (err != TransactionError::NONE) {
        showStatus(tr("Failed to sign transaction: %1").arg(ErrorText(err)), StatusLevel::Error);
        return;
    }

    // Has to precede the messages below: it writes a status of its own, which would otherwise
    // replace the result of this signing.
    updateTransactionDisplay();

    if (complete) {
        showStatus(tr("Signed transaction successfully. Transaction is ready to broadcast."), StatusLevel::Info);
        // Nothing is left to sign.
        m_ui->signTransactionButton->setEnabled(false);
        m_ui->broadcastTransactionButton->setEnabled(true);
    } else if (n_signed > 0) {
        // The note brings its own leading blank, so it can follow the sentence directly; when it
        // is empty, the partial success stays at Info.
        const QString note = postQuantumNote();
        showStatus(tr("Signed %1 inputs, but more signatures are still required.").arg(n_signed) + note,
                   note.isEmpty() ? StatusLevel::Info : StatusLevel::Warning);
    } else {
        showStatus(tr("Could not sign any more inputs.") + postQuantumNote(), StatusLevel::Warning);
    }
}

QString PSBTOperationsDialog::postQuantumNote() const
{
    // The numbers are shown just as the call returns them: a result of {2} reads as Input 2
    // spends, and {0, 2} as Inputs 0, 2 spend.
    const std::vector<unsigned int> inputs = PostQuantumPSBTInputs(m_transaction_data);
    if (inputs.empty()) return {};
    QStringList numbers;
    for (const unsigned int i : inputs) numbers << QString::number(i);
    const QString text = inputs.size() == 1
                             ? tr("Input %1 spends a post-quantum coin, which cannot be signed here: a PSBT has no "
                                  "fields for post-quantum keys and signatures.")
                             : tr("Inputs %1 spend post-quantum coins, which cannot be signed here: a PSBT has no "
                                  "fields for post-quantum keys and signatures.");
    return " " + text.arg(numbers.join(", "));
}

void PSBTOperationsDialog::broadcastTransaction()
{
    CMutableTransaction mtx;
    // Fails while the PSBT cannot be turned into a final transaction; nothing has been sent at
    // that point.
    if (!FinalizeAndExtractPSBT(m_transaction_data, mtx)) {
        showStatus(tr("Unknown error processing transaction."), StatusLevel::Error);
        return;
    }

    const CTransactionRef tx = MakeTransactionRef(mtx);
    std::string err_string;
    // The second argument is an absolute fee limit, what the default maximum rate charges for 1000
    // bytes, whatever the size of this transaction. err_string decides between the two failure
    // messages below: the node's reason if there is one, else the general text for the error code.
    const TransactionError error =
        m_client_model->node().broadcastTransaction(tx, DEFAULT_MAX_RAW_TX_FEE_RATE.GetFee(1000), err_string);

    if (error == TransactionError::NONE) {
        // Sent once: a second press could only be refused.
        m_ui->broadcastTransactionButton->setEnabled(false);
        showStatus(tr("Transaction broadcast successfully! Transaction ID: %1")
                       .arg(QString::fromStdString(tx->GetHash().GetHex())),
                   StatusLevel::Info);
    } else if (!err_string.empty()) {
        // The node's own reason, as the send page gives it.
        showStatus(tr("The node refused the transaction, so it was not broadcast: %1")
                       .arg(QString::fromStdString(err_string)),
                   StatusLevel::Error);
    } else {
        showStatus(tr("Transaction broadcast failed: %1").arg(ErrorText(error)), StatusLevel::Error);
    }
}

void PSBTOperationsDialog::copyToClipboard()
{
    // tx is empty until a PSBT has been opened, and then there is nothing to serialise.
    if (!m_transaction_data.tx) return;
    const CDataStream stream = Serialized(m_transaction_data);
    // Base64 carries the same bytes as the saved file in a form that can be pasted as text.
    GUIUtil::setClipboard(QString::fromStdString(EncodeBase64(MakeUCharSpan(stream))));
    showStatus(tr("PSBT copied to clipboard."), StatusLevel::Info);
}

void PSBTOperationsDialog::saveTransaction()
{
    if (!m_transaction_data.tx) return;
    // Serialised before the file prompt opens, so the file holds the PSBT as it was when saving
    // was asked for.
    const CDataStream stream = Serialized(m_transaction_data);

    const int unit =
        m_wallet_model->getOptionsModel() ? m_wallet_model->getOptionsModel()->getDisplayUnit() : ZelnoUnits::ZLN;
    QString selected_filter;
    QString filename_suggestion;
    bool first = true;
    // Builds address-amount pairs joined by hyphens: outputs paying x to A and y to B suggest
    // A-x-B-y.psbt.
    for (const CTxOut& out : m_transaction_data.tx->vout) {
        if (!first) filename_suggestion.append("-");
        CTxDestination address;
        ExtractDestination(out.scriptPubKey, address);
        const QString amount = ZelnoUnits::format(unit, out.nValue);
        const QString address_str = QString::fromStdString(EncodeDestination(address));
        filename_suggestion.append(address_str + "-" + amount);
        first = false;
    }
    filename_suggestion.append(".psbt");
    const QString filename = GUIUtil::getSaveFileName(
        this, tr("Save Transaction Data"), filename_suggestion,
        tr("Partially Signed Transaction (Binary)") + QLatin1String(" (*.psbt)"), &selected_filter);
    // An empty name means the prompt was cancelled, so the status line is left alone.
    if (filename.isEmpty()) return;

    // trunc replaces the content of an existing file, and binary keeps Windows from writing each
    // 0x0A byte of the PSBT as two bytes.
    std::ofstream out{filename.toLocal8Bit().data(), std::ofstream::out | std::ofstream::binary | std::ofstream::trunc};
    bool written = out.is_open();
    if (written) {
        out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        // close() flushes what is still buffered, so the stream is checked after it: a full disk
        // may show up only here.
        out.close();
        written = !out.fail();
    }
    if (!written) {
        showStatus(tr("Failed to save the PSBT to %1.").arg(filename), StatusLevel::Error);
        return;
    }
    showStatus(tr("PSBT saved to disk."), StatusLevel::Info);
}

std::string PSBTOperationsDialog::renderTransaction(const PartiallySignedTransaction& psbtx)
{
    QString tx_description;
    if (!psbtx.tx) return {};
    // The total is what the transaction pays, to others or to the wallet's own
    // receiving addresses; only the wallet's change is apart from it.
    interfaces::Wallet& own = m_wallet_model->wallet();
    // Example: inputs of 10, with 6 going to someone else and 3 back as change. paid is 6, change
    // is 3 and the fee 1, so the total below is 7 and the change line shows 3.
    CAmount paid = 0;
    CAmount change = 0;
    for (const CTxOut& out : psbtx.tx->vout) {
        CTxDestination address;
        ExtractDestination(out.scriptPubKey, address);
        const bool is_change = own.txoutIsChange(out);
        (is_change ? change : paid) += out.nValue;
        // The change has its own line below the total.
        if (is_change) continue;
        tx_description.append(tr(" * Sends %1 to %2")
                                  .arg(ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, out.nValue),
                                       QString::fromStdString(EncodeDestination(address))));
        // Change has been skipped by now, so this marks a payment to one of the wallet's own
        // receiving addresses, which is already counted in paid.
        if (own.txoutIsMine(out) != wallet::ISMINE_NO) {
            tx_description.append(" " + tr("(to this wallet)"));
        }
        tx_description.append("<br>");
    }

    const PSBTAnalysis analysis = AnalyzePSBT(psbtx);
    tx_description.append(" * ");
    // The fee is optional. Without it there is no total, as the total includes the fee, and the
    // change line is dropped too; the outputs listed above remain.
    if (analysis.fee) {
        tx_description.append(tr("Pays transaction fee: "));
        tx_description.append(ZelnoUnits::formatWithUnit(ZelnoUnits::ZLN, *analysis.fee));
        tx_description.append("<hr />");

        int display_unit = ZelnoUnits::ZLN;
        // The client model's unit takes precedence over the wallet model's. It applies to the
        // total and the change, while the output and fee lines above are in ZLN.
        if (m_client_model->getOptionsModel()) {
            display_unit = m_client_model->getOptionsModel()->getDisplayUnit();
        } else if (m_wallet_model->getOptionsModel()) {
            display_unit = m_wallet_model->getOptionsModel()->getDisplayUnit();
        }
        const CAmount total = paid + *analysis.fee;
        tx_description.append(ZelnoUnits::formatHtmlInEveryUnit(display_unit, total, tr("Total Amount"), tr("or")));
        if (change > 0) {
            tx_description.append(QString("<br />%1: %2")
                                      .arg(tr("Change to this wallet"),
                                           ZelnoUnits::formatHtmlWithUnit(display_unit, change)));
        }
    } else {
        tx_description.append(tr("Unable to calculate transaction fee or total transaction amount."));
    }

    const size_t num_unsigned_inputs = CountPSBTUnsignedInputs(psbtx);
    if (num_unsigned_inputs > 0) {
        tx_description.append("<br><br>");
        tx_description.append(tr("Transaction has %1 unsigned inputs.").arg(QString::number(num_unsigned_inputs)));
    }

    return tx_description.toStdString();
}

// There is a single status line: each call replaces the text and colour of the one before.
void PSBTOperationsDialog::showStatus(const QString& msg, StatusLevel level)
{
    m_ui->statusBar->setText(msg);
    // A txid in the text stays whole and can be copied.
    GUIUtil::WrapLabel(m_ui->statusBar);
    switch (level) {
    case StatusLevel::Info:
        m_ui->statusBar->setStyleSheet("QLabel { background-color : lightgreen }");
        break;
    case StatusLevel::Warning:
        m_ui->statusBar->setStyleSheet("QLabel { background-color : orange }");
        break;
    case StatusLevel::Error:
        m_ui->statusBar->setStyleSheet("QLabel { background-color : red }");
        break;
    }
    m_ui->statusBar->show();
    // A longer line (a txid) widens the shown dialog, within its screen, rather than scrolling it.
    GUIUtil::RefitDialog(this);
}

size_t PSBTOperationsDialog::couldSignInputs(const PartiallySignedTransaction& psbtx)
{
    size_t n_signed = 0;
    bool complete = false;
    // The fill works on the held PSBT, as every fill of the dialog does.
    const TransactionError err = m_wallet_model->wallet().fillPSBT(SIGHASH_ALL, /*sign=*/false,
                                                                   /*zlp32derivs=*/false, &n_signed,
                                                                   m_transaction_data, complete);
    // complete is ignored, because the caller takes the transaction's stage from AnalyzePSBT() and
    // needs only the count.
    return err == TransactionError::NONE ? n_signed : 0;
}

void PSBTOperationsDialog::updateTransactionDisplay()
{
    m_ui->transactionDescription->setText(QString::fromStdString(renderTransaction(m_transaction_data)));
    showTransactionStatus(m_transaction_data);
}

void PSBTOperationsDialog::showTransactionStatus(const PartiallySignedTransaction& psbtx)
{
    if (!psbtx.tx) return;
    // The analysis is taken before couldSignInputs(), whose fill works on the same held PSBT that
    // psbtx refers to here.
    const PSBTAnalysis analysis = AnalyzePSBT(psbtx);
    const size_t n_could_sign = couldSignInputs(psbtx);

    switch (analysis.next) {
    case PSBTRole::UPDATER:
        showStatus(tr("Transaction is missing some information about inputs.") + postQuantumNote(), StatusLevel::Warning);
        break;
    case PSBTRole::SIGNER: {
        QString need_sig_text = tr("Transaction still needs signature(s).");
        StatusLevel level = StatusLevel::Info;
        // Disabled private keys are reported ahead of unsuitable ones, so at most one of these two
        // remarks appears. The post-quantum note is added independently: with no signable input
        // and one post-quantum coin, the line carries both the keys remark and the note.
        if (m_wallet_model->wallet().privateKeysDisabled()) {
            need_sig_text += " " + tr("(But this wallet cannot sign transactions.)");
            level = StatusLevel::Warning;
        } else if (n_could_sign < 1) {
            need_sig_text += " " + tr("(But this wallet does not have the right keys.)");
            level = StatusLevel::Warning;
        }
        if (const QString note = postQuantumNote(); !note.isEmpty()) {
            need_sig_text += note;
            level = StatusLevel::Warning;
        }
        showStatus(need_sig_text, level);
        break;
    }
    // broadcastTransaction() finalises and extracts in one go, so for the user these two stages
    // are the same.
    case PSBTRole::FINALIZER:
    case PSBTRole::EXTRACTOR:
        showStatus(tr("Transaction is fully signed and ready for broadcast."), StatusLevel::Info);
        break;
    default:
        showStatus(tr("Transaction status is unknown."), StatusLevel::Error);
        break;
    }
}
