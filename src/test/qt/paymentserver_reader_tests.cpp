// The hand-off reader on the byte level: Qt's own stream writer makes the
// well-formed inputs; each input is fed whole and byte by byte, which must end
// the same way.

#include <test/qt/paymentserver_fixture.h>

#include <qt/paymentserver/connectionreader.h>

#include <QDataStream>

#include <gtest/gtest.h>

namespace qt_tests {
namespace {

using State = PaymentConnectionReader::State;

// Gives the wire form of one string: a big-endian 32-bit count of bytes, then the UTF-16 units,
// high byte first. "ab" becomes 00 00 00 04 00 61 00 62. The version is pinned, so a newer Qt
// default cannot change the bytes.
QByteArray Written(const QString& s)
{
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << s;
    return block;
}

// The length word alone, for announcing sizes that Written would not produce: Length(3) is 00 00
// 00 03.
QByteArray Length(uint32_t n)
{
    const char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return QByteArray(b, 4);
}

/** Feeds as much of bytes as the reader takes, in pieces of step; what it left over. */
int Feed(PaymentConnectionReader& reader, const QByteArray& bytes, int step)
{
    int pos = 0;
    // wanted() falling to 0 ends the loop early, and that is how the left-over counts below come
    // about. For Length(3) plus three bytes, the four length bytes are taken, the reader refuses,
    // and 3 is returned.
    while (pos < bytes.size() && reader.wanted() > 0) {
        // No piece exceeds what the reader asks for, even when step is larger.
        const int n = int(std::min<int64_t>({int64_t{step}, reader.wanted(), int64_t{bytes.size() - pos}}));
        reader.feed(bytes.constData() + pos, n);
        pos += n;
    }
    return bytes.size() - pos;
}

TEST_F(PaymentServer, ReaderTakesOneStringWithinItsLimit)
{
    // Each 'z' takes two bytes in UTF-16, so half the byte limit in characters fills it exactly.
    const QString longest(int(PaymentConnectionReader::MAX_URI_BYTES / 2), QChar('z'));
    struct Case {
        const char* name;
        QByteArray bytes;
        State state;
        QString text;
        int left_over; // bytes the reader did not take
    };
    // The over-long length is two above the limit, not one, so it stays even and cannot be refused
    // merely for being odd. The text cut short keeps the 4 length bytes and 5 of the 18 announced.
    const std::vector<Case> cases{
        {"a URI", Written("zelno:ZLNRT1Zabc?amount=1.5"), State::Done, "zelno:ZLNRT1Zabc?amount=1.5", 0},
        {"beyond the basic plane", Written(QString::fromUtf8("zelno:x?label=\xf0\x9d\x84\x9e\xc3\xa4")), State::Done,
         QString::fromUtf8("zelno:x?label=\xf0\x9d\x84\x9e\xc3\xa4"), 0},
        {"one string per connection", Written("first") + Written("second"), State::Done, "first",
         int(Written("second").size())},
        {"the empty string", Written(""), State::Done, "", 0},
        {"the null string", Length(0xFFFFFFFF) + "xx", State::Done, QString(), 2},
        {"the longest", Written(longest), State::Done, longest, 0},
        {"two bytes beyond the longest", Length(PaymentConnectionReader::MAX_URI_BYTES + 2) + "ab", State::Refused,
         "", 2},
        {"announces nearly 4 GiB", Length(0xFFFFFFF0) + QByteArray(64, 'z'), State::Refused, "", 64},
        {"odd length", Length(3) + QByteArray(3, 'z'), State::Refused, "", 3},
        {"half a length word", QByteArray(2, '\0'), State::NeedMore, "", 0},
        {"text cut short", Written("zelno:abc").left(9), State::NeedMore, "", 0},
        {"nothing", QByteArray(), State::NeedMore, "", 0},
    };
    for (const Case& c : cases) {
        // Pieces of 3 straddle both the 4-byte length word and the 2-byte characters.
        for (const int step : {1, 3, 1 << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
            PaymentConnectionReader reader;
            EXPECT_EQ(Feed(reader, c.bytes, step), c.left_over);
            EXPECT_EQ(reader.state(), c.state);
            if (c.state == State::Done) {
                EXPECT_EQ(reader.text(), c.text);
                // QString compares null and empty as equal, so the null string needs its own
                // check.
                if (c.text.isNull()) {
                    EXPECT_TRUE(reader.text().isNull());
                }
            }
            if (c.state != State::NeedMore) {
                EXPECT_EQ(reader.wanted(), 0);
            }
        }
    }
}

} // namespace
} // namespace qt_tests
