#ifndef ZELNO_QT_PAYMENTSERVER_H
#define ZELNO_QT_PAYMENTSERVER_H

// Payment URIs ("zelno:") from every place they come from: this process's
// command line, a second instance of the program, the operating system's
// file-open events and the open-URI dialog. Each becomes a payment request for
// the send page (receivedPaymentRequest) or a message for the user.
//
// One instance per data directory and network handles payments. A second
// instance started with URIs hands them over a local socket to the running one
// and exits: one connection per URI, carrying one string as QDataStream version
// 7 writes it, nothing answered. The socket sits in a directory only this user
// can reach (see paymentserver/socketplace.h) and is named "ZelnoQt" followed by
// the decimal Qt string hash of the network's data directory.
//
// Until uiReady every URI is only saved; afterwards each is handled as it
// arrives. Everything runs on the GUI thread, and the running instance never
// waits for a connection: each is read as its bytes come, given one second and
// at most 65,536 bytes of text.

#include <qt/sendcoinsrecipient.h>

#include <QObject>
#include <QString>

class OptionsModel;
class QEvent;
class QLocalServer;

/** The prefix that makes an argument or a text a payment URI (any letter case). */
extern const QString ZELNO_IPC_PREFIX;

class PaymentServer : public QObject
{
    Q_OBJECT

public:
    /** Saves the "zelno:" arguments (options, those starting with "-", and
     *  others are skipped; a URI given twice is saved once). When no network was
     *  chosen with -regtest, -testnet, -signet or -chain, a URI whose address
     *  belongs to the main or the test network selects that network; the last
     *  such URI wins. Start-up only, after the chain was first selected. */
    static void ipcParseCommandLine(int argc, char* argv[]);
    /** Hands every saved URI to an instance running on this data directory and
     *  network. True when all were taken; each one taken is forgotten here, the
     *  rest stay saved for this instance. Blocks up to a second per step. */
    static bool ipcSendCommandLine();
    /** "ZelnoQt" and the hash of the selected network's data directory. */
    static QString ipcServerName();
    /** The socket's full path; empty when there is no private place for it. */
    static QString ipcServerPath(bool create_directory);

    /** With a parent, watches its file-open events. With startLocalServer,
     *  takes the socket unless another instance answers on it (then nothing is
     *  taken or removed, and uiReady tells the user once that links will not
     *  reach this window, should the data-directory lock not end this one); a
     *  socket left by an ended instance is replaced. When it cannot listen, the
     *  box "Cannot start zelno: click-to-pay handler" is shown and the instance
     *  runs without hand-offs. */
    explicit PaymentServer(QObject* parent, bool startLocalServer = true);
    ~PaymentServer() override;

    /** Not owned; kept for the payment features that need the settings. */
    void setOptionsModel(OptionsModel* optionsModel);
    /** The local server, null when none was started or none listens. */
    QLocalServer* localServer() const { return m_server; }

Q_SIGNALS:
    void receivedPaymentRequest(SendCoinsRecipient recipient);
    void message(const QString& title, const QString& message, unsigned int style);

public Q_SLOTS:
    /** Handles, in arrival order, what was saved before the window was ready;
     *  first the warning of a handler held by another instance. */
    void uiReady();
    /** A URI or a file path: a payment request, a message, or nothing. */
    void handleURIOrFile(const QString& s);

private Q_SLOTS:
    void handleURIConnection();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    bool m_save_uris{true};
    /** Another instance answered on the socket: this one gets no links. */
    bool m_handler_elsewhere{false};
    QLocalServer* m_server{nullptr};
    OptionsModel* m_options_model{nullptr};
};

#endif // ZELNO_QT_PAYMENTSERVER_H
