#ifndef ZELNO_QT_PAYMENTSERVER_INCOMINGCONNECTION_H
#define ZELNO_QT_PAYMENTSERVER_INCOMINGCONNECTION_H

// One accepted hand-off connection, read without waiting: bytes are taken as
// they arrive, and the connection ends at the first of the string complete
// (received is emitted once), the peer closing, a refused length, or the
// deadline. It then closes the socket and deletes itself with it.

#include <qt/paymentserver/connectionreader.h>

#include <QObject>
#include <QString>
#include <QTimer>

class QLocalSocket;

class IncomingPaymentConnection : public QObject
{
    Q_OBJECT

public:
    /** How long a peer has to deliver its string. */
    static constexpr int DEADLINE_MS = 1000;

    /** Takes the socket over (it becomes this object's child). */
    IncomingPaymentConnection(QLocalSocket* socket, QObject* parent);

Q_SIGNALS:
    /** The peer's string; a null string is not passed on. */
    void received(const QString& text);

private:
    /** Takes what the socket holds; ends the connection when that settles it. */
    void readAvailable();
    void finish();

    QLocalSocket* m_socket;
    QTimer m_deadline;
    PaymentConnectionReader m_reader;
    bool m_finished{false};
};

#endif // ZELNO_QT_PAYMENTSERVER_INCOMINGCONNECTION_H
