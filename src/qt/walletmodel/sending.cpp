// The sending half of the wallet model: checking recipients and building their
// transaction, committing it with the address book kept up to date, and raising
// the fee of an unconfirmed transaction (or drafting that raise as a PSBT).

#include <qt/walletmodel.h>

#include <interfaces/wallet.h>
#include <key_io.h>
#include <interfaces/node.h> // the message styles
#include <psbt.h>
#include <qt/guiutil/views.h>
#include <qt/optionsmodel.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/walletmodeltransaction.h>
#include <qt/zelnounits.h>
#include <streams.h>
#include <util/strencodings.h>
#include <util/translation.h>
#include <version.h>
#include <wallet/coincontrol.h>
#include <wallet/wallet.h>

#include <QMessageBox>
#include <QSet>

#include <vector>

namespace {
/** The first of the wallet's errors, translated; empty when it gave none. */
QString FirstError(const std::vector<bilingual_str>& errors)
{
    return errors.empty() ? QString() : QString::fromStdString(errors.front().translated);
}

void ShowFeeBumpError(const QString& text)
{
    QMessageBox::critical(nullptr, WalletModel::tr("Fee bump error"), text);
}
} // namespace

WalletModel::SendCoinsReturn WalletModel::prepareTransaction(WalletModelTransaction& transaction,
                                                             const wallet::CCoinControl& coinControl)
{
    CAmount total = 0;
    bool fSubtractFeeFromAmount = false;
    const QList<SendCoinsRecipient> recipients = transaction.getRecipients();
    std::vector<wallet::CRecipient> vecSend;

    if (recipients.empty()) {
        return OK;
    }

    QSet<QString> setAddress; // the address texts as typed: a second spelling is not caught here
    int nAddresses = 0;

    // Each recipient's address is examined before its amount, in list order.
    for (const SendCoinsRecipient& rcp : recipients) {
        if (rcp.subtractFeeFromAmount) fSubtractFeeFromAmount = true;
        if (!validateAddress(rcp.address)) {
            return InvalidAddress;
        }
        if (rcp.amount <= 0) {
            return InvalidAmount;
        }
        setAddress.insert(rcp.address);
        ++nAddresses;

        const CScript scriptPubKey = GetScriptForDestination(DecodeDestination(rcp.address.toStdString()));
        vecSend.push_back(wallet::CRecipient{scriptPubKey, rcp.amount, rcp.subtractFeeFromAmount});
        total += rcp.amount;
    }
    if (setAddress.size() != nAddresses) {
        return DuplicateAddress;
    }

    const CAmount nBalance = m_wallet->getAvailableBalance(coinControl);
    if (total > nBalance) {
        return AmountExceedsBalance;
    }

    {
        CAmount nFeeRequired = 0;
        int nChangePosRet = -1;
        bilingual_str error;

        auto& newTx = transaction.getWtx();
        newTx = m_wallet->createTransaction(vecSend, coinControl, !m_wallet->privateKeysDisabled(), nChangePosRet,
                                            nFeeRequired, error);
        transaction.setTransactionFee(nFeeRequired);
        if (fSubtractFeeFromAmount && newTx) {
            transaction.reassignAmounts(nChangePosRet);
        }

        if (!newTx) {
            if (!fSubtractFeeFromAmount && (total + nFeeRequired) > nBalance) {
                return SendCoinsReturn(AmountWithFeeExceedsBalance);
            }
            Q_EMIT message(tr("Send Coins"), QString::fromStdString(error.translated),
                           CClientUIInterface::STYLE_ERROR);
            return TransactionCreationFailed;
        }

        // The wallet refuses such a fee itself; this stays as a second guard.
        if (nFeeRequired > m_wallet->getDefaultMaxTxFee()) {
            return AbsurdFee;
        }
    }

    return SendCoinsReturn(OK);
}

QString WalletModel::RefusedKeptText(const std::string& error, bool abandoned)
{
    // The wallet words it "The node refused the transaction (REASON), and ..."
    // with the operator's steps; the window says what it offers instead.
    static const std::string opening = "The node refused the transaction (";
    static const std::string closing = "), and it could not be removed";
    QString reason = QString::fromStdString(error);
    const size_t end = error.find(closing);
    if (error.rfind(opening, 0) == 0 && end != std::string::npos) {
        reason = QString::fromStdString(error.substr(opening.size(), end - opening.size()));
    }
    // Not refused: its commit reported a failure, yet the file holds it.
    if (error.rfind("The wallet file reported a failure while storing the transaction", 0) == 0) {
        if (abandoned) {
            return tr("The wallet file reported a failure while storing the payment, so it was not sent, but the "
                      "file holds it: it stays in the history marked abandoned, it will not be sent, and its coins "
                      "can be spent again.");
        }
        return tr("The wallet file reported a failure while storing the payment, so it was not sent, but the file "
                  "holds it: it stays in the history unsent and holds its coins, and each start of the wallet offers "
                  "it to the node again. To release its coins, right-click it in the Transactions tab and choose "
                  "Abandon transaction.");
    }
    if (abandoned) {
        return tr("The node refused the payment (%1), so it was not sent. The wallet could not take it out of its "
                  "file: it stays in the history marked abandoned, it will not be sent, and its coins can be "
                  "spent again.")
            .arg(reason);
    }
    return tr("The node refused the payment (%1), so it was not sent. The wallet could not take it out of its "
              "file: it stays in the history unsent and holds its coins, and each start of the wallet offers it "
              "to the node again. To release its coins, right-click it in the Transactions tab and choose "
              "Abandon transaction.")
        .arg(reason);
}

WalletModel::SendCoinsReturn WalletModel::sendCoins(WalletModelTransaction& transaction)
{
    QByteArray transaction_array; // the network form, with witness data

    {
        interfaces::WalletOrderForm vOrderForm;
        for (const SendCoinsRecipient& rcp : transaction.getRecipients()) {
            if (!rcp.message.isEmpty()) {
                vOrderForm.emplace_back("Message", rcp.message.toStdString());
            }
        }

        const CTransactionRef& newTx = transaction.getWtx();
        std::string error;
        switch (m_wallet->commitAndBroadcast(newTx, /*value_map=*/{}, std::move(vOrderForm), error)) {
        case wallet::CommitResult::NOT_STORED:
            return SendCoinsReturn(TransactionNotStored);
        case wallet::CommitResult::REFUSED:
            // Nothing of it is kept: the balance shown is the one from before.
            checkBalanceChanged(m_wallet->getBalances());
            return SendCoinsReturn(TransactionCommitFailed, QString::fromStdString(error));
        case wallet::CommitResult::REFUSED_KEPT:
            // Kept in the file, abandoned or holding its coins: the balance says which.
            checkBalanceChanged(m_wallet->getBalances());
            return SendCoinsReturn(TransactionRefusedKept,
                                   RefusedKeptText(error, !m_wallet->transactionCanBeAbandoned(newTx->GetHash())));
        case wallet::CommitResult::SENT:
            break;
        }

        CDataStream ssTx(SER_NETWORK, PROTOCOL_VERSION);
        ssTx << *newTx;
        transaction_array.append((const char*)ssTx.data(), ssTx.size());
    }

    // New addresses go into the address book as sending addresses, changed labels
    // are stored; each recipient is announced.
    for (const SendCoinsRecipient& rcp : transaction.getRecipients()) {
        const std::string strAddress = rcp.address.toStdString();
        const CTxDestination dest = DecodeDestination(strAddress);
        const std::string strLabel = rcp.label.toStdString();
        {
            std::string name;
            if (!m_wallet->getAddress(dest, &name, /*is_mine=*/nullptr, /*purpose=*/nullptr)) {
                m_wallet->setAddressBook(dest, strLabel, "send");
            } else if (name != strLabel) {
                m_wallet->setAddressBook(dest, strLabel, ""); // "" keeps the current purpose
            }
        }
        Q_EMIT coinsSent(this, rcp, transaction_array);
    }

    // Update the balance at once, so that the user sees the spent coins gone.
    checkBalanceChanged(m_wallet->getBalances());

    return SendCoinsReturn(OK);
}

bool WalletModel::bumpFee(uint256 hash, uint256& new_hash)
{
    // A wallet without private keys drafts the replacement as a PSBT, which cannot carry a post-quantum input.
    const bool create_psbt = m_wallet->privateKeysDisabled();
    wallet::CCoinControl coin_control;
    coin_control.m_replaceable = true;
    coin_control.m_for_psbt = create_psbt;
    std::vector<bilingual_str> errors;
    CAmount old_fee;
    CAmount new_fee;
    CMutableTransaction mtx;
    if (!m_wallet->createBumpTransaction(hash, coin_control, errors, old_fee, new_fee, mtx)) {
        ShowFeeBumpError(tr("Increasing transaction fee failed") + "<br />(" + FirstError(errors) + ")");
        return false;
    }

    const int unit = getOptionsModel()->getDisplayUnit();
    const auto amount = [unit](CAmount value) {
        return ZelnoUnits::formatHtmlWithUnit(unit, value, false, ZelnoUnits::SeparatorStyle::STANDARD);
    };
    QString questionString = create_psbt ? tr("Do you want to draft a transaction with fee increase?")
                                         : tr("Do you want to increase the fee?");
    questionString.append("<br />");
    questionString.append("<table style=\"text-align: left;\">");
    questionString.append("<tr><td>");
    questionString.append(tr("Current fee:"));
    questionString.append("</td><td>");
    questionString.append(amount(old_fee));
    questionString.append("</td></tr><tr><td>");
    questionString.append(tr("Increase:"));
    questionString.append("</td><td>");
    questionString.append(amount(new_fee - old_fee));
    questionString.append("</td></tr><tr><td>");
    questionString.append(tr("New fee:"));
    questionString.append("</td><td>");
    questionString.append(amount(new_fee));
    questionString.append("</td></tr></table>");

    // Coin control lets the bump reach further than the original's inputs and change.
    if (getOptionsModel()->getCoinControlFeatures()) {
        questionString.append("<br><br>");
        questionString.append(tr("Warning: This may pay the additional fee by reducing change outputs or adding "
                                 "inputs, when necessary. It may add a new change output if one does not already "
                                 "exist. These changes may potentially leak privacy."));
    }

    SendConfirmationDialog confirmationDialog(tr("Confirm fee bump"), questionString, "", "", /*sec_delay=*/3,
                                              /*confirm_text=*/"", nullptr);
    confirmationDialog.exec();
    const auto retval = static_cast<QMessageBox::StandardButton>(confirmationDialog.result());

    if (retval != QMessageBox::Yes) {
        return false;
    }

    WalletModel::UnlockContext ctx(requestUnlock());
    if (!ctx.isValid()) {
        return false;
    }

    // A wallet without private keys drafts the replacement for another signer.
    if (create_psbt) {
        PartiallySignedTransaction psbtx(mtx);
        bool complete = false;
        const TransactionError err = m_wallet->fillPSBT(/*sighash_type=*/1, /*sign=*/false, /*zlp32derivs=*/true,
                                                        /*n_signed=*/nullptr, psbtx, complete);
        if (err != TransactionError::NONE || complete) {
            ShowFeeBumpError(tr("Can't draft transaction."));
            return false;
        }
        CDataStream ssTx(SER_NETWORK, PROTOCOL_VERSION);
        ssTx << psbtx;
        GUIUtil::setClipboard(QString::fromStdString(EncodeBase64(ssTx.str())));
        Q_EMIT message(tr("PSBT copied"), "Copied to clipboard", CClientUIInterface::STYLE_INFORMATION);
        return true;
    }

    if (!m_wallet->signBumpTransaction(mtx)) {
        ShowFeeBumpError(tr("Can't sign transaction."));
        return false;
    }
    if (!m_wallet->commitBumpTransaction(hash, std::move(mtx), errors, new_hash)) {
        ShowFeeBumpError(tr("Could not commit transaction") + "<br />(" + FirstError(errors) + ")");
        return false;
    }
    return true;
}
