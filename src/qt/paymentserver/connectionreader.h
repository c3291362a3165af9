#ifndef ZELNO_QT_PAYMENTSERVER_CONNECTIONREADER_H
#define ZELNO_QT_PAYMENTSERVER_CONNECTIONREADER_H

// The running instance's reader of one hand-off connection. A second instance
// writes exactly one string as QDataStream version 7 writes it: a big-endian
// 32-bit byte length (0xFFFFFFFF for a null string), then that many bytes of
// big-endian UTF-16. The reader is fed the bytes as they arrive and never asks
// for more than the one string, so a peer cannot make it buffer more than
// MAX_URI_BYTES plus the length word, whatever it sends.

#include <QByteArray>
#include <QString>

#include <cstdint>

class PaymentConnectionReader
{
public:
    /** The longest string accepted, in bytes of UTF-16. */
    static constexpr uint32_t MAX_URI_BYTES = 65536;

    enum class State {
        NeedMore, //!< the string is not complete yet
        Done,     //!< text() holds the string (null for the null-string length)
        Refused,  //!< the length is above the limit or odd: drop the connection
    };

    /** How many more bytes the reader can take; feeding more is an error of the caller. */
    int64_t wanted() const;
    /** Appends bytes (at most wanted() of them) and returns the new state. */
    State feed(const char* data, int64_t size);
    State state() const { return m_state; }
    /** The string once Done. */
    const QString& text() const { return m_text; }

private:
    State m_state{State::NeedMore};
    QByteArray m_buffer;
    QString m_text;
};

#endif // ZELNO_QT_PAYMENTSERVER_CONNECTIONREADER_H
