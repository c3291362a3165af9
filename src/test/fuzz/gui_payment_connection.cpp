#include <qt/paymentserver/connectionreader.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <QByteArray>
#include <QDataStream>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

namespace {
/** What the connection does with what has arrived: reads in chunks of at most
 *  4096 bytes and never more than the reader wants; the rest stays unread. */
void ReadArrived(PaymentConnectionReader& reader, const QByteArray& arrived, int64_t& read_pos)
{
    while (reader.state() == PaymentConnectionReader::State::NeedMore) {
        const int64_t want = std::min<int64_t>({reader.wanted(), 4096, int64_t(arrived.size()) - read_pos});
        if (want <= 0) break;
        reader.feed(arrived.constData() + read_pos, want);
        read_pos += want;
    }
}
} // namespace

// What a peer of the hand-off socket may send, in pieces of any size and more
// than the string it announced: the reader takes exactly one length word and
// the string (at most the limit), ends at most once, reads the same whatever the
// pieces were, and a string it reads is exactly the prefix Qt's writer makes of it.
FUZZ_TARGET(gui_payment_connection)
{
    FuzzedDataProvider provider(buffer);
    PaymentConnectionReader reader;
    QByteArray arrived;
    int64_t read_pos = 0;
    while (provider.remaining_bytes() > 0) {
        const int64_t wanted = reader.wanted();
        assert(wanted <= int64_t{4} + PaymentConnectionReader::MAX_URI_BYTES - read_pos);
        const size_t piece = provider.ConsumeIntegralInRange<size_t>(1, 70'000);
        const std::vector<uint8_t> bytes = provider.ConsumeBytes(piece);
        if (bytes.empty()) break;
        arrived.append(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
        ReadArrived(reader, arrived, read_pos);
    }
    assert(read_pos <= 4 + int64_t{PaymentConnectionReader::MAX_URI_BYTES});
    if (reader.state() != PaymentConnectionReader::State::NeedMore) assert(reader.wanted() == 0);
    // Whatever was left unread was not wanted.
    if (read_pos < arrived.size()) assert(reader.state() != PaymentConnectionReader::State::NeedMore);

    // All of it in one arrival reads the same.
    PaymentConnectionReader whole;
    int64_t whole_pos = 0;
    ReadArrived(whole, arrived, whole_pos);
    assert(whole.state() == reader.state() && whole_pos == read_pos);
    if (reader.state() != PaymentConnectionReader::State::Done) return;
    assert(whole.text() == reader.text() && whole.text().isNull() == reader.text().isNull());

    QByteArray again;
    QDataStream out(&again, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << reader.text();
    assert(again == arrived.left(int(read_pos)));
}
