// The main window's messages: node message boxes and questions from any thread,
// the message slot every relay ends in, transaction notifications and the node's
// progress dialog.

#include <qt/zelnogui.h>

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <qt/guiutil/windows.h>
#include <qt/notificator.h>
#include <qt/packagename.h>
#include <qt/zelnounits.h>
#include <util/translation.h>

#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <QTimer>

#include <cassert>

// Picks the connection by style. A modal message waits for the slot to finish, so ret holds the
// answer when it is read. A non-modal one is only queued, so this returns false before anything
// has been shown.
bool ThreadSafeMessageBox(ZelnoGUI* gui, const bilingual_str& message, const std::string& caption,
                          unsigned int style)
{
    // Read once up front, because the same answer decides the connection type and whether the slot
    // gets a pointer for its result.
    const bool modal = style & CClientUIInterface::STYLE_MODAL;
    // The window never logs; the flag has no meaning past this point.
    style &= ~CClientUIInterface::STYLE_NO_LOG;

    QString detailed_message;
    // The untranslated text becomes the box's detail text only when it differs, so an untranslated
    // interface does not show the same sentence twice.
    if (message.original != message.translated) {
        detailed_message = ZelnoGUI::tr("Original message:") + "\n" + QString::fromStdString(message.original);
    }

    // Only a modal message can answer; the caller of a non-modal one goes on at once.
    bool ret = false;
    // The slot is looked up by name at run time, so the argument types here must match its
    // declaration exactly. A queued call gets a null result pointer because ret is a local that is
    // gone by the time the slot runs.
    const bool invoked = QMetaObject::invokeMethod(
        gui, "message", modal ? GUIUtil::blockingGUIThreadConnection() : Qt::QueuedConnection,
        Q_ARG(QString, QString::fromStdString(caption)), Q_ARG(QString, QString::fromStdString(message.translated)),
        Q_ARG(unsigned int, style), Q_ARG(bool*, modal ? &ret : nullptr), Q_ARG(QString, detailed_message));
    // Fails when no slot matches the name and argument types, which would otherwise lose the
    // message without a trace.
    assert(invoked);
    return ret;
}

// Keeps both handlers as members so that unsubscribeFromCoreSignals can end the subscriptions. The
// callbacks capture this, so they must be disconnected before the window goes away.
void ZelnoGUI::subscribeToCoreSignals()
{
    m_message_box_handler = m_node.handleMessageBox(
        [this](const bilingual_str& message, const std::string& caption, unsigned int style) {
            return ThreadSafeMessageBox(this, message, caption, style);
        });
    // The unnamed second string, which the node passes along with a question, is dropped here.
    // Questions then take the same path as message boxes.
    m_question_handler = m_node.handleQuestion([this](const bilingual_str& message, const std::string&,
                                                      const std::string& caption, unsigned int style) {
        return ThreadSafeMessageBox(this, message, caption, style);
    });
}

// Either handler may still be null when nothing was subscribed, hence the checks.
void ZelnoGUI::unsubscribeFromCoreSignals()
{
    if (m_message_box_handler) m_message_box_handler->disconnect();
    if (m_question_handler) m_question_handler->disconnect();
}

// Works out title, text and icon first, then either runs a box and waits, or hands the text to the
// notificator and returns. In the second case ret is not written, so a caller must initialise it.
void ZelnoGUI::message(const QString& title, QString message, unsigned int style, bool* ret,
                       const QString& detailed_message)
{
    QString strTitle = PACKAGE_NAME;
    QString msgType;
    if (!title.isEmpty()) {
        msgType = title;
    } else {
        // Compares the whole style value, so a style with any further flag set matches no case. It
        // then gets no type and no prefix, and the title is the package name alone.
        switch (style) {
        case CClientUIInterface::STYLE_ERROR:
            msgType = tr("Error");
            message = tr("Error: %1").arg(message);
            break;
        case CClientUIInterface::STYLE_WARNING:
            msgType = tr("Warning");
            message = tr("Warning: %1").arg(message);
            break;
        case CClientUIInterface::STYLE_INFORMATION:
            msgType = tr("Information");
            break;
        default:
            break;
        }
    }
    if (!msgType.isEmpty()) strTitle += " - " + msgType;

    QMessageBox::Icon nMBoxIcon = QMessageBox::Information;
    Notificator::Class nNotifyIcon = Notificator::Information;
    // Unlike the switch above, this tests single bits, so the icon is right for combined styles
    // too. Error is tested before warning and wins when both are set.
    if (style & CClientUIInterface::STYLE_ICON_ERROR) {
        nMBoxIcon = QMessageBox::Critical;
        nNotifyIcon = Notificator::Critical;
    } else if (style & CClientUIInterface::STYLE_ICON_WARNING) {
        nMBoxIcon = QMessageBox::Warning;
        nNotifyIcon = Notificator::Warning;
    }

    if (style & CClientUIInterface::STYLE_MODAL) {
        // Only the button bits are kept. A style that names no button would leave the user nothing
        // to press, so it gets Ok.
        QMessageBox::StandardButtons buttons(style & CClientUIInterface::STYLE_BUTTON_MASK);
        if (!buttons) buttons = QMessageBox::Ok;
        showNormalIfMinimized();
        QMessageBox mBox(nMBoxIcon, strTitle, message, buttons, this);
        // Node text may hold characters such as < or &. As plain text they are shown as they are
        // and not read as markup.
        mBox.setTextFormat(Qt::PlainText);
        mBox.setDetailedText(detailed_message);
        // A termination request (SIGTERM, the session's end) closes the box
        // unanswered. Start-up boxes run before the application polls for one,
        // and the node's thread that asked waits for the answer meanwhile.
        QTimer shutdown_poll;
        connect(&shutdown_poll, &QTimer::timeout, &mBox, [this, &mBox] {
            if (m_node.shutdownRequested()) mBox.reject();
        });
        shutdown_poll.start(SHUTDOWN_POLL_MS);
        // Runs a nested event loop, which is what lets the poll timer fire. Both the box and the
        // timer live on this stack frame, and the timer, declared later, is destroyed first.
        const int r = mBox.exec();
        // Another button, a dismissed box and the poll's reject() all count as false.
        if (ret != nullptr) *ret = r == QMessageBox::Ok;
    } else {
        m_notificator->notify(nNotifyIcon, strTitle, message);
    }
}

// Date, amount and type are always present. The label replaces the address when both are given,
// and with neither that line is left out. The wallet line needs both a name and more than one
// wallet.
QString IncomingTransactionText(const QString& date, int unit, const CAmount& amount, const QString& type,
                                const QString& address, const QString& label, const QString& walletName,
                                bool several_wallets)
{
    QString msg = ZelnoGUI::tr("Date: %1\n").arg(date) +
                  ZelnoGUI::tr("Amount: %1\n").arg(ZelnoUnits::formatWithUnit(unit, amount, true));
    if (several_wallets && !walletName.isEmpty()) msg += ZelnoGUI::tr("Wallet: %1\n").arg(walletName);
    msg += ZelnoGUI::tr("Type: %1\n").arg(type);
    if (!label.isEmpty()) {
        msg += ZelnoGUI::tr("Label: %1\n").arg(label);
    } else if (!address.isEmpty()) {
        msg += ZelnoGUI::tr("Address: %1\n").arg(address);
    }
    return msg;
}

void ZelnoGUI::incomingTransaction(const QString& date, int unit, const CAmount& amount, const QString& type,
                                   const QString& address, const QString& label, const QString& walletName)
{
    const QString msg =
        IncomingTransactionText(date, unit, amount, type, address, label, walletName, loadedWalletCount() > 1);
    // The sign of the amount picks the title: -5 is a sent transaction, while 0 and 5 are
    // incoming. As the title is not empty, message() adds no prefix to the text.
    message(amount < 0 ? tr("Sent transaction") : tr("Incoming transaction"), msg,
            CClientUIInterface::STYLE_INFORMATION);
}

size_t ZelnoGUI::loadedWalletCount() const
{
    // The wallet client exists only once the node has initialised with wallets,
    // which is when the controller arrives; before that no wallet is loaded.
    if (!m_wallet_controller) return 0;
    return m_node.walletClient().getWallets().size();
}

// Expects 0 first, then values up to 100. Values that arrive while no dialog is open are ignored.
void ZelnoGUI::showProgress(const QString& title, int nProgress)
{
    if (nProgress == 0) {
        // The null cancel text leaves the dialog without a cancel button. It has no parent, so the
        // branch for 100 is what frees it.
        m_progress_dialog = new QProgressDialog(title, QString(), 0, 100);
        GUIUtil::PolishProgressDialog(m_progress_dialog);
        m_progress_dialog->setWindowModality(Qt::ApplicationModal);
        // Closing is left to the branch for 100, which also clears the pointer.
        m_progress_dialog->setAutoClose(false);
        m_progress_dialog->setValue(0);
    } else if (nProgress == 100) {
        if (m_progress_dialog) {
            m_progress_dialog->close();
            // Deleted from the event loop, so the dialog is not destroyed while one of its own
            // events may still be in progress.
            m_progress_dialog->deleteLater();
            m_progress_dialog = nullptr;
        }
    } else if (m_progress_dialog) {
        m_progress_dialog->setValue(nProgress);
    }
}
