/*
 * Collects payment URIs in one process-wide list and sends each down one of two paths: over the
 * local socket to a running instance, or through handleURIOrFile in this one. The order of calls
 * matters: ipcParseCommandLine fills the list and may select the network, which decides the data
 * directory and so the socket name that ipcSendCommandLine and the constructor use. What was not
 * handed over waits in the list until uiReady, together with what arrives in the meantime by
 * socket or file-open event.
 */
#include <qt/paymentserver.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <key_io.h>
#include <interfaces/node.h> // the message styles
#include <qt/guiutil/paths.h>
#include <qt/guiutil/uri.h>
#include <qt/packagename.h>
#include <qt/paymentserver/incomingconnection.h>
#include <qt/paymentserver/socketplace.h>
#include <script/standard.h>
#include <util/args.h>

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QFileOpenEvent>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <string>

const QString ZELNO_IPC_PREFIX = QStringLiteral("zelno:");

namespace {

// Also bounds the constructor's probe, so a peer that does not answer holds up the start for a
// second at most.
constexpr int IPC_CONNECT_TIMEOUT_MS = 1000;
constexpr int IPC_WRITE_TIMEOUT_MS = 1000;

/** The URIs saved until the window is ready: in arrival order, each once. */
QStringList& SavedPaymentRequests()
{
    // Static because the command line is parsed and sent without a PaymentServer object; an object
    // made later finds the same list.
    static QStringList saved;
    return saved;
}

void SavePaymentRequest(const QString& uri)
{
    if (!SavedPaymentRequests().contains(uri)) SavedPaymentRequests().append(uri);
}

/** Whether the user chose the network: then a URI must not change it, or the
 *  chain would no longer match the data directory the options chose. */
bool NetworkChosen()
{
    for (const char* option : {"-regtest", "-testnet", "-signet", "-chain"}) {
        if (gArgs.IsArgSet(option)) return true;
    }
    return false;
}

bool IsAddressOf(const std::string& address, const std::string& chain)
{
    // Tests against the parameters of the named chain without selecting it.
    return IsValidDestinationString(address, *CreateChainParams(gArgs, chain));
}

/** Whether a peer, rather than a stale socket file, answers at path. */
bool SomeoneListens(const QString& path)
{
    // Connects and drops the connection without sending a byte. The instance at the other end sees
    // a connection that closes before its string is complete and passes nothing on.
    QLocalSocket probe;
    probe.connectToServer(path, QIODevice::WriteOnly);
    const bool answered = probe.waitForConnected(IPC_CONNECT_TIMEOUT_MS);
    probe.abort();
    return answered;
}

QString PaymentRequestText()
{
    return PaymentServer::tr(
        "Cannot process payment request because ZLP70 is not supported.\n"
        "Due to widespread security flaws in ZLP70 it's strongly recommended that any merchant instructions to "
        "switch wallets be ignored.\n"
        "If you are receiving this error you should request the merchant provide a ZLP21 compatible URI.");
}

} // namespace

void PaymentServer::ipcParseCommandLine(int argc, char* argv[])
{
    const bool network_chosen = NetworkChosen();
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromUtf8(argv[i]);
        if (arg.startsWith(QLatin1Char('-'))) continue;
        if (!arg.startsWith(ZELNO_IPC_PREFIX, Qt::CaseInsensitive)) continue;
        // A repeated URI is skipped before the network choice too: with a main-network URI, then a
        // test-network one, then the first again, the test network stays selected.
        if (SavedPaymentRequests().contains(arg)) continue;
        SavedPaymentRequests().append(arg);

        SendCoinsRecipient r;
        // The URI is saved already at this point, so one that cannot be parsed still reaches
        // handleURIOrFile, which tells the user.
        if (!GUIUtil::parseZelnoURI(arg, &r) || r.address.isEmpty()) continue;
        if (network_chosen) continue;
        const std::string address = r.address.toStdString();
        std::string chain;
        // The main network is asked first, so an address valid on both counts as a main-network
        // one.
        if (IsAddressOf(address, CBaseChainParams::MAIN)) {
            chain = CBaseChainParams::MAIN;
        } else if (IsAddressOf(address, CBaseChainParams::TESTNET)) {
            chain = CBaseChainParams::TESTNET;
        } else {
            continue;
        }
        SelectParams(chain);
        // The network's data directory changes with it.
        gArgs.ClearPathCache();
    }
}

QString PaymentServer::ipcServerName()
{
    const QString datadir = GUIUtil::boostPathToQString(gArgs.GetDataDir(true));
    // The fixed seed 0 makes both processes compute the same name from the same directory; a seed
    // that differs by process would keep them from meeting.
    return QStringLiteral("ZelnoQt") + QString::number(qHash(datadir, 0));
}

QString PaymentServer::ipcServerPath(bool create_directory)
{
    const QString dir = PaymentSocketPlace::Directory(create_directory);
    if (dir.isEmpty()) return {};
    return dir + QLatin1Char('/') + ipcServerName();
}

bool PaymentServer::ipcSendCommandLine()
{
    QStringList& saved = SavedPaymentRequests();
    // False also means that there was nothing to send, not only that sending failed.
    if (saved.isEmpty()) return false;
    const QString path = ipcServerPath(false);
    if (path.isEmpty()) return false;

    while (!saved.isEmpty()) {
        const QString uri = saved.first();
        QLocalSocket socket;
        socket.connectToServer(path, QIODevice::WriteOnly);
        if (!socket.waitForConnected(IPC_CONNECT_TIMEOUT_MS)) return false;

        QByteArray block;
        QDataStream out(&block, QIODevice::WriteOnly);
        // Both ends must use the same stream version. The text "zelno:" has 6 characters, so it
        // travels as a length word of 12 and 12 bytes of UTF-16, 16 bytes in all.
        out.setVersion(QDataStream::Qt_4_0);
        out << uri;
        socket.write(block);
        socket.flush();
        while (socket.bytesToWrite() > 0) {
            // The URI is removed only after its last byte is written, so on a timeout it is still
            // first in the list and stays with this instance.
            if (!socket.waitForBytesWritten(IPC_WRITE_TIMEOUT_MS)) return false;
        }
        socket.disconnectFromServer();
        // Taken: the running instance handles it, this one must not again.
        saved.removeFirst();
    }
    return true;
}

PaymentServer::PaymentServer(QObject* parent, bool startLocalServer) : QObject(parent)
{
    // Comes before the early returns, so file-open events are handled even when this instance has
    // no local server.
    if (parent) parent->installEventFilter(this);
    if (!startLocalServer) return;

    const QString path = ipcServerPath(true);
    if (!path.isEmpty() && SomeoneListens(path)) {
        m_handler_elsewhere = true;
        return;
    }

    auto* server = new QLocalServer(this);
    // Has to be set before listen, which creates the socket with these access rights.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only now is a socket file there known to be left over.
    if (!path.isEmpty()) QLocalServer::removeServer(path);
    if (path.isEmpty() || !server->listen(path)) {
        QMessageBox::critical(nullptr, tr("Payment request error"), tr("Cannot start zelno: click-to-pay handler"));
        delete server;
        return;
    }
    // Set only once listening has succeeded, so localServer() stays null after every failure
    // above.
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &PaymentServer::handleURIConnection);
}

PaymentServer::~PaymentServer() = default;

void PaymentServer::setOptionsModel(OptionsModel* optionsModel) { m_options_model = optionsModel; }

void PaymentServer::handleURIConnection()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    // Each connection object ends and deletes itself.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto* connection = new IncomingPaymentConnection(socket, this);
        connect(connection, &IncomingPaymentConnection::received, this, &PaymentServer::handleURIOrFile);
    }
}

void PaymentServer::uiReady()
{
    // Must be cleared before the loop below, or handleURIOrFile would put every URI back into the
    // list.
    m_save_uris = false;
    if (m_handler_elsewhere) {
        m_handler_elsewhere = false;
        Q_EMIT message(tr("URI handling"),
                       tr("Another %1 window handles the payment links of this data directory: zelno: links opened "
                          "from now on will not reach this window.")
                           .arg(PACKAGE_NAME),
                       CClientUIInterface::STYLE_WARNING);
    }
    // The list is copied and emptied first, so the loop does not depend on it while the receivers
    // of the signals run.
    const QStringList saved = SavedPaymentRequests();
    SavedPaymentRequests().clear();
    for (const QString& s : saved) handleURIOrFile(s);
}

void PaymentServer::handleURIOrFile(const QString& s)
{
    if (m_save_uris) {
        SavePaymentRequest(s);
        return;
    }

    if (s.startsWith(QStringLiteral("zelno://"), Qt::CaseInsensitive)) {
        Q_EMIT message(tr("URI handling"), tr("'zelno://' is not a valid URI. Use 'zelno:' instead."),
                       CClientUIInterface::STYLE_ERROR);
    } else if (s.startsWith(ZELNO_IPC_PREFIX, Qt::CaseInsensitive)) {
        const QUrlQuery query(QUrl(s, QUrl::TolerantMode));
        SendCoinsRecipient recipient;
        if (!GUIUtil::parseZelnoURI(s, &recipient)) {
            Q_EMIT message(tr("URI handling"),
                           tr("URI cannot be parsed! This can be caused by an invalid Zelno address or malformed URI "
                              "parameters."),
                           CClientUIInterface::STYLE_ICON_WARNING);
            return;
        }
        std::string error_msg;
        const CTxDestination dest = DecodeDestination(recipient.address.toStdString(), error_msg);
        if (IsValidDestination(dest)) {
            Q_EMIT receivedPaymentRequest(recipient);
            return;
        }
        // Reached only when the address is not valid: such a URI with an "r" item raises two
        // messages, this warning and then the address error. With a valid address the "r" item is
        // ignored.
        if (query.hasQueryItem(QStringLiteral("r"))) {
            Q_EMIT message(tr("URI handling"), PaymentRequestText(), CClientUIInterface::STYLE_ICON_WARNING);
        }
        Q_EMIT message(tr("URI handling"), QString::fromStdString(error_msg), CClientUIInterface::STYLE_ERROR);
        return;
    }

    // Text that is neither a payment URI nor the path of an existing file is dropped without a
    // message.
    if (QFile::exists(s)) {
        Q_EMIT message(tr("Payment request file handling"), PaymentRequestText(),
                       CClientUIInterface::STYLE_ICON_WARNING);
    }
}

bool PaymentServer::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        auto* file_event = static_cast<QFileOpenEvent*>(event);
        // A "zelno:" link has no local file, so it comes through the URL branch. The event is
        // consumed even when both are empty.
        if (!file_event->file().isEmpty()) {
            handleURIOrFile(file_event->file());
        } else if (!file_event->url().isEmpty()) {
            handleURIOrFile(file_event->url().toString());
        }
        return true;
    }
    return QObject::eventFilter(object, event);
}
