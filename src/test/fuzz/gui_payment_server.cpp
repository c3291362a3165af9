#include <chainparams.h>
#include <key_io.h>
#include <node/ui_interface.h>
#include <qt/guiutil/uri.h>
#include <qt/paymentserver.h>
#include <qt/sendcoinsrecipient.h>
#include <script/standard.h>

#include <test/fuzz/fuzz.h>

#include <QFile>
#include <QList>
#include <QtGlobal>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <cassert>
#include <string>

namespace {
void SetUp()
{
    SelectParams("regtest");
    // A text with a NUL in it asked for as a file makes Qt warn on every input.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

/** What one handed-over text made the payment server do. */
struct Outcome {
    QList<SendCoinsRecipient> requests;
    QList<unsigned int> message_styles;
};

void Watch(PaymentServer& server, Outcome& outcome)
{
    QObject::connect(&server, &PaymentServer::receivedPaymentRequest,
                     [&outcome](const SendCoinsRecipient& r) { outcome.requests.append(r); });
    QObject::connect(&server, &PaymentServer::message,
                     [&outcome](const QString&, const QString&, unsigned int style) { outcome.message_styles.append(style); });
}

bool SameRecipient(const SendCoinsRecipient& a, const SendCoinsRecipient& b)
{
    return a.address == b.address && a.label == b.label && a.amount == b.amount && a.message == b.message;
}
} // namespace

// A text handed to the running instance (by a second instance, a file-open event
// or the open-URI dialog) becomes at most one payment request, for a URI the URI
// parser reads with a valid address of this network and only then; a "zelno://"
// text, an unreadable URI and an address of no use each give one message, a
// payment-request link one more, and any other text at most the one message of
// an existing file. A text that arrives before the window is ready is kept and
// then handled the same way.
FUZZ_TARGET_INIT(gui_payment_routing, SetUp)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));

    PaymentServer server(nullptr, false);
    Outcome now;
    Watch(server, now);
    server.uiReady();
    server.handleURIOrFile(text);

    SendCoinsRecipient parsed;
    if (text.startsWith("zelno://", Qt::CaseInsensitive)) {
        assert(now.requests.isEmpty() && now.message_styles == QList<unsigned int>{CClientUIInterface::STYLE_ERROR});
    } else if (text.startsWith(ZELNO_IPC_PREFIX, Qt::CaseInsensitive)) {
        if (!GUIUtil::parseZelnoURI(text, &parsed)) {
            assert(now.requests.isEmpty());
            assert(now.message_styles == QList<unsigned int>{CClientUIInterface::STYLE_ICON_WARNING});
        } else if (IsValidDestination(DecodeDestination(parsed.address.toStdString()))) {
            assert(now.message_styles.isEmpty() && now.requests.size() == 1);
            assert(SameRecipient(now.requests.front(), parsed));
        } else {
            assert(now.requests.isEmpty());
            const bool payment_request = QUrlQuery(QUrl(text, QUrl::TolerantMode)).hasQueryItem("r");
            assert(now.message_styles.size() == (payment_request ? 2 : 1));
            assert(now.message_styles.back() == CClientUIInterface::STYLE_ERROR);
        }
    } else {
        assert(now.requests.isEmpty());
        assert(now.message_styles.size() == (QFile::exists(text) ? 1 : 0));
    }

    // Before the window is ready nothing is handled; afterwards the same happens.
    PaymentServer early(nullptr, false);
    Outcome saved;
    Watch(early, saved);
    early.handleURIOrFile(text);
    assert(saved.requests.isEmpty() && saved.message_styles.isEmpty());
    early.uiReady();
    assert(saved.message_styles == now.message_styles && saved.requests.size() == now.requests.size());
    if (!saved.requests.isEmpty()) assert(SameRecipient(saved.requests.front(), now.requests.front()));
}
