#include <qt/paymentserver/incomingconnection.h>

#include <QLocalSocket>

#include <algorithm>

IncomingPaymentConnection::IncomingPaymentConnection(QLocalSocket* socket, QObject* parent)
    : QObject(parent), m_socket(socket)
{
    m_socket->setParent(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &IncomingPaymentConnection::readAvailable);
    // What arrived with the close still counts.
    connect(m_socket, &QLocalSocket::disconnected, this, [this] {
        readAvailable();
        finish();
    });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // A busy GUI thread may see the deadline before the data it was sent in time.
        readAvailable();
        finish();
    });
    m_deadline.start(DEADLINE_MS);
    readAvailable();
}

void IncomingPaymentConnection::readAvailable()
{
    if (m_finished) return;
    char chunk[4096];
    while (m_reader.state() == PaymentConnectionReader::State::NeedMore) {
        const int64_t want = std::min<int64_t>(m_reader.wanted(), sizeof(chunk));
        const int64_t got = m_socket->read(chunk, want);
        if (got <= 0) break;
        m_reader.feed(chunk, got);
    }
    if (m_reader.state() == PaymentConnectionReader::State::NeedMore) return;
    if (m_reader.state() == PaymentConnectionReader::State::Done && !m_reader.text().isNull()) {
        // Ended first: whatever the receiver does, this connection is over.
        const QString text = m_reader.text();
        finish();
        Q_EMIT received(text);
        return;
    }
    finish();
}

void IncomingPaymentConnection::finish()
{
    if (m_finished) return;
    m_finished = true;
    m_deadline.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    deleteLater();
}
