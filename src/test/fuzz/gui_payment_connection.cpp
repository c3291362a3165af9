#include <qt/paymentserver/connectionreader.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <QByteArray>
#include <QDataStream>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

// What a peer of the hand-off socket may send, in pieces of any size: the reader
// never takes more than one length word and the longest string, ends at most
// once, and a string it reads is exactly the prefix Qt's writer makes of it.
FUZZ_TARGET(gui_payment_connection)
{
    FuzzedDataProvider provider(buffer);
    PaymentConnectionReader reader;
    QByteArray taken;
    while (provider.remaining_bytes() > 0 && reader.wanted() > 0) {
        const int64_t wanted = reader.wanted();
        assert(wanted <= int64_t{4} + PaymentConnectionReader::MAX_URI_BYTES - taken.size());
        const size_t piece = provider.ConsumeIntegralInRange<size_t>(1, 70'000);
        std::vector<uint8_t> bytes = provider.ConsumeBytes(std::min<size_t>(piece, size_t(wanted)));
        if (bytes.empty()) break;
        reader.feed(reinterpret_cast<const char*>(bytes.data()), int64_t(bytes.size()));
        taken.append(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    }
    assert(taken.size() <= 4 + int64_t{PaymentConnectionReader::MAX_URI_BYTES});
    if (reader.state() != PaymentConnectionReader::State::NeedMore) assert(reader.wanted() == 0);
    if (reader.state() != PaymentConnectionReader::State::Done) return;

    QByteArray again;
    QDataStream out(&again, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << reader.text();
    assert(again == taken);
}
