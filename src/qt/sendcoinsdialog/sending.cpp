// The send page's send operation: check the rows, prepare the transaction, ask
// for confirmation, then commit and broadcast it (a wallet with private keys),
// draft it as a PSBT for the clipboard and a file (a watch-only wallet), or let
// the external signer sign it and broadcast it when that completes it.

#include <qt/sendcoinsdialog.h>

#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <psbt.h>
#include <qt/guiutil.h>
#include <qt/guiutil/dialogs.h>
#include <qt/guiutil/views.h>
#include <qt/optionsmodel.h>
#include <qt/sendcoinsdialog/form.h>
#include <qt/sendcoinsentry.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/walletmodeltransaction.h>
#include <qt/zelnounits.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>
#include <wallet/coincontrol.h>

#include <QByteArray>
#include <QFile>
#include <QMessageBox>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <cassert>
#include <iostream>
#include <stdexcept>

namespace {
/** A label as part of a file name: no folder separator, no NUL. */
QString FileNamePart(QString text)
{
    // Labels are free text. Without this, a slash in one would make the suggested name point into
    // a folder. The argument is a copy, so the recipient's own label is untouched.
    text.replace('/', '_');
    text.replace(QChar('\0'), '_');
    return text;
}
} // namespace

// Returns true once every row is valid, the wallet is unlocked and the transaction is prepared in
// m_current_transaction. On true, fNewRecipientAllowed is still false and the caller has to set it
// back; on false this method has already done so, or never cleared it. The informative and
// detailed texts are filled for two or more recipients, otherwise they stay as passed in.
bool SendCoinsDialog::PrepareSendText(QString& question_string, QString& informative_text, QString& detailed_text)
{
    QList<SendCoinsRecipient> recipients;
    bool valid = true;

    // Hidden rows too; every row marks its own faulty fields.
    for (int i = 0; i < ui->entries->count(); ++i) {
        // A layout item without a widget, such as a spacer, yields null, and the cast passes null
        // through, so such items are skipped.
        auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget());
        if (!entry) continue;
        // There is no early exit on a faulty row: the user sees the faults of all rows at once,
        // not one per attempt.
        if (entry->validate(model->node())) {
            recipients.append(entry->getValue());
        } else if (valid) {
            // Reached for the first faulty row alone, because valid is false from then on. With
            // faults in rows 2 and 5 the view scrolls to row 2 and stays there.
            ui->scrollArea->ensureWidgetVisible(entry, 50, 50);
            valid = false;
        }
    }
    // An empty list means there was no recipient row at all, which passes the validity test but
    // leaves nothing to send.
    if (!valid || recipients.isEmpty()) return false;

    // From here on each way out has to set this back to true: the two failures below do it, then a
    // declined confirmation or finishSend.
    fNewRecipientAllowed = false;
    // The wallet is locked again when this returns: creating and signing happen inside.
    WalletModel::UnlockContext ctx(model->requestUnlock());
    // The context is invalid when the unlock did not succeed. Nothing has been created yet, so
    // restoring the flag is all the cleanup needed.
    if (!ctx.isValid()) {
        fNewRecipientAllowed = true;
        return false;
    }

    // Assigning also frees a transaction left from an earlier attempt that was declined or failed
    // to prepare.
    m_current_transaction = std::make_unique<WalletModelTransaction>(recipients);
    // Has to come before prepareTransaction, which is given m_coin_control.
    updateCoinControlState();

    const WalletModel::SendCoinsReturn prepareStatus =
        model->prepareTransaction(*m_current_transaction, *m_coin_control);
    const int unit = model->getOptionsModel()->getDisplayUnit();
    // Called for success too, where it shows nothing. The fee text is used by a single message,
    // the one for a total that exceeds the balance once the fee is included.
    processSendCoinsReturn(prepareStatus,
                           ZelnoUnits::formatWithUnit(unit, m_current_transaction->getTransactionFee()));
    if (prepareStatus.status != WalletModel::OK) {
        fNewRecipientAllowed = true;
        return false;
    }

    const CAmount txFee = m_current_transaction->getTransactionFee();
    QStringList formatted;
    // The lines are built from the recipients held by the prepared transaction, not from the local
    // list gathered from the rows.
    for (const SendCoinsRecipient& rcp : m_current_transaction->getRecipients()) {
        QString amount = ZelnoUnits::formatWithUnit(unit, rcp.amount);
        if (model->isMultiwallet()) {
            // Wallet names and labels are free text that ends up inside HTML. Escaped, a wallet
            // called "<b>x</b>" appears as typed and cannot change the layout of the question.
            amount.append(tr(" from wallet '%1'").arg(GUIUtil::HtmlEscape(model->getWalletName())));
        }
        QString recipientElement;
        if (!rcp.label.isEmpty()) {
            // Passing both strings to one arg call replaces both markers in a single pass. With
            // chained calls, a "%2" inside the wallet name would be taken for the label's marker.
            recipientElement.append(tr("%1 to '%2'").arg(amount, GUIUtil::HtmlEscape(rcp.label)));
            recipientElement.append(QString(" (%1)").arg(rcp.address));
        } else {
            recipientElement.append(tr("%1 to %2").arg(amount, rcp.address));
        }
        formatted.append(recipientElement);
    }

    const bool unsigned_mode = unsignedMode();
    question_string = unsigned_mode ? tr("Do you want to draft this transaction?")
                                    : tr("Are you sure you want to send?");
    question_string.append("<br /><span style='font-size:10pt;'>");
    if (unsigned_mode) {
        question_string.append(tr("Please, review your transaction proposal. This will produce a Partially Signed "
                                  "Zelno Transaction (PSBT) which you can save or copy and then sign with e.g. an "
                                  "offline %1 wallet, or a PSBT-compatible hardware wallet.")
                                   .arg("Zelno Core"));
    } else {
        question_string.append(tr("Please, review your transaction."));
    }
    // This marker stays open until the recipients are filled in at the end. Text appended in
    // between must not contain a numbered marker of its own, or the final arg call would fill that
    // as well or instead.
    question_string.append("</span>%1");

    // A transaction without a fee gets no fee section, and the total below then equals the amount
    // sent.
    if (txFee > 0) {
        question_string.append("<hr /><b>");
        question_string.append(tr("Transaction fee"));
        question_string.append("</b>");
        // The size is divided by 1000, not 1024, and shown with up to six significant digits: 1234
        // bytes read as "1.234 kB", 250 bytes as "0.25 kB".
        question_string.append(
            " (" + QString::number((double)m_current_transaction->getTransactionSize() / 1000, 'g', 6) + " kB): ");
        question_string.append("<span style='color:#aa0000; font-weight:bold;'>");
        question_string.append(ZelnoUnits::formatHtmlWithUnit(unit, txFee));
        question_string.append("</span><br />");
    }

    question_string.append("<hr />");
    const CAmount totalAmount = m_current_transaction->getTotalTransactionAmount() + txFee;
    question_string.append(ZelnoUnits::formatHtmlInEveryUnit(unit, totalAmount, tr("Total Amount"), tr("or")));

    // Several recipients would make the question too long, so the marker is emptied and the list
    // moves to the details, one blank line between entries. A single recipient is put straight
    // into the question.
    if (formatted.size() > 1) {
        question_string = question_string.arg("");
        informative_text = tr("To review recipient list click \"Show Details…\"");
        detailed_text = formatted.join("\n\n");
    } else if (formatted.size() == 1) {
        question_string = question_string.arg("<br /><br />" + formatted.at(0));
    }
    return true;
}

// Runs one send from start to end: prepare, confirm, then broadcast or draft, then finishSend. The
// unlock taken for preparing ends inside PrepareSendText, so it does not extend over the time the
// confirmation is open.
void SendCoinsDialog::sendButtonClicked([[maybe_unused]] bool checked)
{
    if (!model || !model->getOptionsModel()) return;

    QString question_string, informative_text, detailed_text;
    if (!PrepareSendText(question_string, informative_text, detailed_text)) return;
    // The steps below dereference the transaction without testing it; a true result from
    // PrepareSendText is what guarantees it exists.
    assert(m_current_transaction);

    const bool unsigned_mode = unsignedMode();
    const QString confirmation = unsigned_mode ? tr("Confirm transaction proposal") : tr("Confirm send coins");
    const QString confirmButtonText = unsigned_mode ? tr("Create Unsigned") : tr("Sign and send");
    SendConfirmationDialog confirmationDialog(confirmation, question_string, informative_text, detailed_text,
                                              /*sec_delay=*/3, confirmButtonText, this);
    confirmationDialog.exec();
    const auto retval = static_cast<QMessageBox::StandardButton>(confirmationDialog.result());
    // Anything but Yes counts as a refusal, including closing the dialog. The rows keep their
    // contents, so the user can correct them and try again.
    if (retval != QMessageBox::Yes) {
        fNewRecipientAllowed = true;
        return;
    }

    // Both branches return whether the page may be reset, which is broader than whether something
    // was broadcast: a finished draft counts as success too.
    const bool success = model->wallet().privateKeysDisabled() ? draftOrSign() : broadcastPrepared();
    finishSend(success);
}

// Sends whatever m_current_transaction holds at this moment. It serves the ordinary wallet
// directly and draftOrSign after the external signer has completed the transaction.
bool SendCoinsDialog::broadcastPrepared()
{
    const WalletModel::SendCoinsReturn sendStatus = model->sendCoins(*m_current_transaction);
    // Reports a refusal to the user and is silent on success, so the status still has to be tested
    // before coinsSent is emitted.
    processSendCoinsReturn(sendStatus);
    if (sendStatus.status != WalletModel::OK) return false;
    Q_EMIT coinsSent(m_current_transaction->getWtx()->GetHash());
    return true;
}

// Turns the prepared transaction into a PSBT and ends in one of two ways: broadcast when it is
// complete, or offered to the user when it is not. Failures, including a runtime_error from the
// signer, are reported here and returned as false, so that finishSend still runs and lets the page
// be used again.
bool SendCoinsDialog::draftOrSign()
{
    // A mutable copy, because the PSBT is built from it and the signed result is later extracted
    // into the same variable.
    CMutableTransaction mtx{*m_current_transaction->getWtx()};
    PartiallySignedTransaction psbtx(mtx);
    bool complete = false;
    // The wallet's own data first (previous outputs, scripts, key origins); this
    // fill never calls an external signer. A PSBT the wallet cannot fill is not offered.
    TransactionError err = model->wallet().fillPSBT(/*sighash_type=*/1, /*sign=*/false, /*zlp32derivs=*/true,
                                                    /*n_signed=*/nullptr, psbtx, complete);
    if (err != TransactionError::NONE) {
        processSendCoinsReturn(WalletModel::TransactionCreationFailed);
        return false;
    }

    if (model->wallet().hasExternalSigner()) {
        try {
            err = model->wallet().fillPSBT(/*sighash_type=*/1, /*sign=*/true, /*zlp32derivs=*/true,
                                           /*n_signed=*/nullptr, psbtx, complete);
        } catch (const std::runtime_error& e) {
            QMessageBox::critical(nullptr, tr("Sign failed"), e.what());
            return false;
        }
        // The two signer errors get their own boxes because the user can act on them; any other
        // error goes to stderr and is shown as a general creation failure.
        if (err == TransactionError::SIGNER_NOT_FOUND) {
            QMessageBox::critical(nullptr, tr("External signer not found"), "External signer not found");
            return false;
        }
        if (err == TransactionError::SIGNER_FAILED) {
            QMessageBox::critical(nullptr, tr("External signer failure"), "External signer failure");
            return false;
        }
        if (err != TransactionError::NONE) {
            std::cerr << "Failed to sign PSBT" << std::endl;
            processSendCoinsReturn(WalletModel::TransactionCreationFailed);
            return false;
        }
        // A signer may leave it incomplete (more signatures needed): then it is a draft.
        complete = FinalizeAndExtractPSBT(psbtx, mtx);
    }

    if (complete) {
        // The signed version has to be stored first: broadcastPrepared sends m_current_transaction
        // and reads the hash for coinsSent from it.
        m_current_transaction->setWtx(MakeTransactionRef(mtx));
        return broadcastPrepared();
    }

    CDataStream ssTx(SER_NETWORK, PROTOCOL_VERSION);
    ssTx << psbtx;
    // The size is passed explicitly because serialized data may contain zero bytes, at which a
    // plain C string would end. QByteArray copies the data, so it does not depend on the stream.
    return offerPsbt(QByteArray(reinterpret_cast<const char*>(ssTx.data()), ssTx.size()));
}

// Returns true when the file was saved or the user chose Discard, since the clipboard already
// holds the draft. Returns false when the file dialog was cancelled or writing failed; finishSend
// then leaves the rows in place.
bool SendCoinsDialog::offerPsbt(const QByteArray& psbt_bytes)
{
    // The clipboard gets Base64 text, while the file below gets the raw bytes.
    GUIUtil::setClipboard(QString::fromStdString(EncodeBase64(std::string(psbt_bytes.constData(), psbt_bytes.size()))));
    QMessageBox msgBox;
    msgBox.setText("Unsigned Transaction");
    msgBox.setInformativeText("The PSBT has been copied to the clipboard. You can also save it.");
    msgBox.setStandardButtons(QMessageBox::Save | QMessageBox::Discard);
    msgBox.setDefaultButton(QMessageBox::Discard);
    // No escape button: the box closes only through Save or Discard.
    if (msgBox.exec() != QMessageBox::Save) return true;

    // The suggested name: each recipient's label (or address) and amount.
    QString selectedFilter;
    QString fileNameSuggestion;
    bool first = true;
    const int unit = model->getOptionsModel()->getDisplayUnit();
    for (const SendCoinsRecipient& rcp : m_current_transaction->getRecipients()) {
        if (!first) fileNameSuggestion.append(" - ");
        const QString labelOrAddress = rcp.label.isEmpty() ? rcp.address : rcp.label;
        // A recipient labelled "rent/May" contributes "rent_May-" and the amount with its unit; a
        // second one follows after " - ".
        fileNameSuggestion.append(FileNamePart(labelOrAddress) + "-" + ZelnoUnits::formatWithUnit(unit, rcp.amount));
        first = false;
    }
    fileNameSuggestion.append(".psbt");
    const QString filename = GUIUtil::getSaveFileName(
        this, tr("Save Transaction Data"), fileNameSuggestion,
        tr("Partially Signed Transaction (Binary)") + QLatin1String(" (*.psbt)"), &selectedFilter);
    if (filename.isEmpty()) return false;

    QFile file(filename);
    // The tests run in order and stop at the first failure. Comparing the count catches a partial
    // write, and flush pushes buffered data out while an error can still be noticed.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(psbt_bytes) == psbt_bytes.size() && file.flush();
    file.close();
    // Closing can fail as well, so the error is read after it. The earlier result is kept in
    // written because a successful close may reset the file's error.
    if (!written || file.error() != QFileDevice::NoError) {
        Q_EMIT message(tr("Send Coins"), tr("Failed to save the PSBT to %1.").arg(filename),
                       CClientUIInterface::STYLE_ERROR);
        return false;
    }
    Q_EMIT message(tr("PSBT saved"), "PSBT saved to disk", CClientUIInterface::STYLE_INFORMATION);
    return true;
}

// Each confirmed attempt ends here, whichever way it went. After a failure the rows and the chosen
// coins stay as they were for another try.
void SendCoinsDialog::finishSend(bool success)
{
    if (success) {
        accept();
        // The selection is emptied before the labels are refreshed, so that the figures are worked
        // out without the coins just used.
        m_coin_control->UnselectAllInputs();
        coinControlUpdateLabels();
    }
    fNewRecipientAllowed = true;
    // Released last, after both outcomes, so the next attempt starts from a transaction of its
    // own.
    m_current_transaction.reset();
}

// Translates a status into one message signal and never changes the send itself; callers decide
// from the status whether to go on. Messages are warnings unless a case raises them to errors.
void SendCoinsDialog::processSendCoinsReturn(const WalletModel::SendCoinsReturn& sendCoinsReturn,
                                             const QString& msgArg)
{
    QPair<QString, CClientUIInterface::MessageBoxFlags> msgParams;
    msgParams.second = CClientUIInterface::STYLE_WARNING;

    switch (sendCoinsReturn.status) {
    case WalletModel::InvalidAddress:
        msgParams.first = tr("The recipient address is not valid. Please recheck.");
        break;
    case WalletModel::InvalidAmount:
        msgParams.first = tr("The amount to pay must be larger than 0.");
        break;
    case WalletModel::AmountExceedsBalance:
        msgParams.first = tr("The amount exceeds your balance.");
        break;
    case WalletModel::AmountWithFeeExceedsBalance:
        msgParams.first = tr("The total exceeds your balance when the %1 transaction fee is included.").arg(msgArg);
        break;
    case WalletModel::DuplicateAddress:
        msgParams.first = tr("Duplicate address found: addresses should only be used once each.");
        break;
    case WalletModel::TransactionCreationFailed:
        msgParams.first = tr("Transaction creation failed!");
        msgParams.second = CClientUIInterface::STYLE_ERROR;
        break;
    case WalletModel::AbsurdFee:
        // Shows the wallet's limit, not the fee that exceeded it.
        msgParams.first = tr("A fee higher than %1 is considered an absurdly high fee.")
                              .arg(ZelnoUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(),
                                                              model->wallet().getDefaultMaxTxFee()));
        break;
    case WalletModel::PaymentRequestExpired:
        msgParams.first = tr("Payment request expired.");
        msgParams.second = CClientUIInterface::STYLE_ERROR;
        break;
    case WalletModel::TransactionCommitFailed:
        msgParams.first = tr("The node refused the transaction, so it was not sent: %1")
                              .arg(sendCoinsReturn.reasonCommitFailed);
        msgParams.second = CClientUIInterface::STYLE_ERROR;
        break;
    case WalletModel::TransactionRefusedKept:
        // Here the reason is the whole message, whereas a failed commit puts it behind an
        // introductory sentence.
        msgParams.first = sendCoinsReturn.reasonCommitFailed;
        msgParams.second = CClientUIInterface::STYLE_ERROR;
        break;
    case WalletModel::TransactionNotStored:
        msgParams.first = tr("The transaction could not be stored in the wallet file, so it was not sent.");
        msgParams.second = CClientUIInterface::STYLE_ERROR;
        break;
    case WalletModel::OK:
    // A status without a case of its own also ends here and gives the user no message, so a new
    // status needs its own case above.
    default:
        return;
    }
    Q_EMIT message(tr("Send Coins"), msgParams.first, msgParams.second);
}
