/*
 * Decodes one length-prefixed string from pieces of any size. The caller asks wanted(), reads at
 * most that many bytes and passes them to feed, until the state leaves NeedMore; from then on
 * wanted() is 0.
 */
#include <qt/paymentserver/connectionreader.h>

#include <QDataStream>

#include <cassert>

namespace {

constexpr int LENGTH_BYTES = 4;
constexpr uint32_t NULL_STRING = 0xFFFFFFFFU;

// Needs at least four bytes; both callers check the size first.
uint32_t BigEndian32(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

} // namespace

int64_t PaymentConnectionReader::wanted() const
{
    if (m_state != State::NeedMore) return 0;
    // For a 12-byte string this asks for 4 bytes, then 12; if 5 of those arrive, 7 remain.
    if (m_buffer.size() < LENGTH_BYTES) return LENGTH_BYTES - m_buffer.size();
    // A length word that passed the checks below: the rest of the string.
    return LENGTH_BYTES + int64_t{BigEndian32(m_buffer)} - m_buffer.size();
}

PaymentConnectionReader::State PaymentConnectionReader::feed(const char* data, int64_t size)
{
    assert(size >= 0 && size <= wanted());
    if (size == 0) return m_state;
    m_buffer.append(data, int(size));
    if (m_buffer.size() < LENGTH_BYTES) return m_state;

    const uint32_t length = BigEndian32(m_buffer);
    if (length == NULL_STRING) {
        m_text = QString();
        return m_state = State::Done;
    }
    // UTF-16 comes in whole code units.
    if (length > MAX_URI_BYTES || length % 2 != 0) {
        m_buffer.clear();
        return m_state = State::Refused;
    }
    // A length of 0 passes at once and gives an empty string, which is not null.
    if (m_buffer.size() < LENGTH_BYTES + int64_t{length}) return m_state;

    QDataStream in(m_buffer);
    in.setVersion(QDataStream::Qt_4_0);
    in >> m_text;
    assert(in.status() == QDataStream::Ok);
    m_buffer.clear();
    return m_state = State::Done;
}
