/*
 * Checks the byte streams that serialisation runs on: the in-memory stream, the vector writer and
 * reader, the bit-level wrappers and the two file classes. A test feeds in known bytes, moves the
 * position by reading, skipping or rewinding, and compares what is left. FailureOf turns a thrown
 * stream failure into its message, so both the text and the state afterwards can be checked. The
 * random tests use fixed seeds, and a simple model, such as a bit string or the file's own
 * content, gives the expected result.
 */
#include <streams.h>
#include <version.h>

#include <test/lib/paths.h>
#include <test/lib/stream_failure.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using test::FailureOf;

namespace {
// Copies from the read position to the end without consuming anything, so it can be called between
// reads.
std::vector<unsigned char> Unread(const CDataStream& ss) { return {ss.begin(), ss.end()}; }
} // namespace

TEST(DataStream, ReadsMoveThePositionAndEmptyAtTheEnd)
{
    const auto ten = ParseHex("00010203040506070809");
    CDataStream ss(ten, SER_NETWORK, PROTOCOL_VERSION);
    char buf[10];
    ss.read(buf, 4);
    EXPECT_EQ(ss.size(), 6u);
    // Indexes count from the read position: after four bytes are read, index 0 is the byte 04.
    EXPECT_EQ(ss[0], 4);
    EXPECT_EQ(Unread(ss), ParseHex("040506070809"));
    // Writes append after the unread bytes.
    ss << uint8_t{0xaa};
    EXPECT_EQ(Unread(ss), ParseHex("040506070809aa"));
    // Seven are the six original bytes still unread plus the one appended.
    ss.read(buf, 7);
    EXPECT_TRUE(ss.empty());
    EXPECT_TRUE(ss.eof());
    // Once everything has been read, new writes are the only unread content.
    ss << uint8_t{1} << uint8_t{2} << uint8_t{3};
    EXPECT_EQ(Unread(ss), ParseHex("010203"));

    CDataStream short_read(ten, SER_NETWORK, PROTOCOL_VERSION);
    char eleven[11];
    EXPECT_EQ(FailureOf([&] { short_read.read(eleven, 11); }), "CDataStream::read(): end of data");
    EXPECT_EQ(Unread(short_read), ten); // a failed read leaves the stream as it was
    // A read of no bytes is accepted with a null destination and leaves the position alone.
    short_read.read(nullptr, 0);
    EXPECT_EQ(short_read.size(), 10u);
}

TEST(DataStream, IgnoreResizeClearAndStr)
{
    const auto ten = ParseHex("00010203040506070809");
    CDataStream ss(ten, SER_NETWORK, PROTOCOL_VERSION);
    // Both refusals, a negative count and 11 of 10 bytes, leave all ten bytes unread.
    EXPECT_EQ(FailureOf([&] { ss.ignore(-1); }), "CDataStream::ignore(): nSize negative");
    EXPECT_EQ(FailureOf([&] { ss.ignore(11); }), "CDataStream::ignore(): end of data");
    EXPECT_EQ(ss.size(), 10u);
    ss.ignore(4);
    EXPECT_EQ(ss.str(), std::string("\x04\x05\x06\x07\x08\x09", 6));
    // The buffer becomes read position + n bytes.
    ss.resize(3);
    EXPECT_EQ(Unread(ss), ParseHex("040506"));
    // Growing fills up with zeros; the 07 and 08 cut off by the smaller size do not come back.
    ss.resize(5);
    EXPECT_EQ(Unread(ss), ParseHex("0405060000"));
    ss.ignore(5);
    EXPECT_TRUE(ss.empty());
    ss << uint16_t{0x0102};
    ss.clear();
    EXPECT_TRUE(ss.empty());

    CDataStream typed(SER_STORAGE, CLIENT_VERSION);
    EXPECT_EQ(typed.GetType(), SER_STORAGE);
    EXPECT_EQ(typed.GetVersion(), CLIENT_VERSION);
    typed.SetVersion(209);
    EXPECT_EQ(typed.GetVersion(), 209);
}

TEST(DataStream, ApplyXorKeyRepeatsTheKeyOverTheUnreadBytes)
{
    CDataStream ss(ParseHex("000000"), SER_STORAGE, CLIENT_VERSION);
    // The two-byte key wraps on the third byte: 01 02 01.
    ss.ApplyXorKey(ParseHex("0102"));
    EXPECT_EQ(Unread(ss), ParseHex("010201"));
    ss.ApplyXorKey({});
    EXPECT_EQ(Unread(ss), ParseHex("010201"));
    // Applying the same key a second time undoes the first, since x ^ k ^ k is x.
    ss.ApplyXorKey(ParseHex("0102"));
    EXPECT_EQ(Unread(ss), ParseHex("000000"));

    CDataStream partly(ParseHex("ff 00000000"), SER_STORAGE, CLIENT_VERSION);
    partly.ignore(1);
    // The key starts at the first unread byte, not at the start of the buffer. After one byte is
    // skipped, a1 meets the second byte and is used again on the fifth.
    partly.ApplyXorKey(ParseHex("a1b2c3"));
    EXPECT_EQ(Unread(partly), ParseHex("a1b2c3a1"));
}

TEST(VectorStreams, WriterOverwritesThenAppends)
{
    std::vector<unsigned char> v = ParseHex("0011223344");
    // Starts at index 2 of five bytes, so three of the six written bytes replace old ones and the
    // other three make the vector grow to eight.
    CVectorWriter w(SER_NETWORK, PROTOCOL_VERSION, v, 2);
    const auto six = ParseHex("aabbccddeeff");
    w.write(reinterpret_cast<const char*>(six.data()), six.size());
    EXPECT_EQ(v, ParseHex("0011aabbccddeeff"));
    // Integers are written with the low byte first, so 0x0102 becomes 02 01.
    w << uint16_t{0x0102};
    EXPECT_EQ(v, ParseHex("0011aabbccddeeff0201"));

    std::vector<unsigned char> fresh;
    // Extra constructor arguments are serialised in turn: the byte 07, then the string as its
    // length 02 followed by 61 62.
    CVectorWriter(SER_NETWORK, PROTOCOL_VERSION, fresh, 0, uint8_t{7}, std::string("ab"));
    EXPECT_EQ(fresh, ParseHex("07026162"));
}

TEST(VectorStreamsDeathTest, WriterPositionBeyondTheEnd)
{
    std::vector<unsigned char> v(3);
    // A position equal to the size, here 3, would append; 4 is the first one refused.
    EXPECT_DEATH(CVectorWriter(SER_NETWORK, PROTOCOL_VERSION, v, 4), "nPos <= vchData.size()");
}

TEST(VectorStreams, ReaderEndOfDataAndOverride)
{
    const std::vector<unsigned char> v = ParseHex("0102030405");
    // Reading begins at index 1, so the first two bytes are 02 03, which make 0x0302 with the low
    // byte first.
    VectorReader r(SER_NETWORK, PROTOCOL_VERSION, v, 1);
    uint16_t x;
    r >> x;
    EXPECT_EQ(x, 0x0302);
    EXPECT_EQ(r.size(), 2u);
    uint32_t y;
    // Four bytes are wanted and two are left. The failed read does not move the position.
    EXPECT_EQ(FailureOf([&] { r >> y; }), "VectorReader::read(): end of data");
    EXPECT_EQ(r.size(), 2u);
    // A start beyond the end is not an error in itself; the reader simply has nothing left.
    VectorReader past(SER_NETWORK, PROTOCOL_VERSION, v, 9);
    EXPECT_TRUE(past.empty());

    // OverrideStream reports its own type and version and passes the bytes through,
    // also when nested.
    CDataStream ss(v, SER_NETWORK, PROTOCOL_VERSION);
    // The wrappers are given the address of the stream below, so all three share one position and
    // ss has to outlive both.
    OverrideStream<CDataStream> over(&ss, SER_GETHASH, PROTOCOL_VERSION | 0x40000000);
    OverrideStream<OverrideStream<CDataStream>> twice(&over, SER_STORAGE, 7);
    EXPECT_EQ(over.GetType(), SER_GETHASH);
    EXPECT_EQ(over.GetVersion(), PROTOCOL_VERSION | 0x40000000);
    EXPECT_EQ(twice.GetVersion(), 7);
    uint8_t b;
    twice >> b;
    EXPECT_EQ(b, 1);
    twice.ignore(2);
    twice << uint8_t{9};
    // One byte was read and two skipped, which leaves 04 05, and the 09 was appended through both
    // wrappers. Skipping four then asks for one byte too many.
    EXPECT_EQ(Unread(ss), ParseHex("040509"));
    EXPECT_EQ(FailureOf([&] { twice.ignore(4); }), "CDataStream::ignore(): end of data");
}

TEST(BitStreams, MostSignificantBitFirst)
{
    std::vector<unsigned char> out;
    CVectorWriter w(SER_NETWORK, PROTOCOL_VERSION, out, 0);
    BitStreamWriter<CVectorWriter> bits(w);
    // Three bits do not fill a byte. Flush pads 101 with five zeros to 1010 0000, which is a0.
    bits.Write(0b101, 3);
    bits.Flush();
    EXPECT_EQ(out, ParseHex("a0"));
    bits.Flush(); // nothing buffered: emits nothing
    EXPECT_EQ(out.size(), 1u);
    EXPECT_THROW(bits.Write(0, 65), std::out_of_range);
    // Written out as try and catch because the message is checked as well as the type.
    try {
        bits.Write(0, -1);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "nbits must be between 0 and 64");
    }

    VectorReader r(SER_NETWORK, PROTOCOL_VERSION, out, 0);
    BitStreamReader<VectorReader> in(r);
    // Three and five bits use up the single byte. Reading zero bits needs no data, while one more
    // bit has to fetch a byte and fails.
    EXPECT_EQ(in.Read(3), 5u);
    EXPECT_EQ(in.Read(5), 0u);
    EXPECT_EQ(in.Read(0), 0u);
    EXPECT_THROW(in.Read(65), std::out_of_range);
    EXPECT_EQ(FailureOf([&] { in.Read(1); }), "VectorReader::read(): end of data");
}

TEST(BitStreams, RandomFieldsMatchABitStringOracle)
{
    std::mt19937_64 rng(124);
    std::vector<std::pair<uint64_t, int>> fields;
    std::vector<bool> bitstring;
    for (int i = 0; i < 2000; ++i) {
        const int nbits = static_cast<int>(rng() % 65);
        // 64 is handled apart because shifting a 64-bit value by 64 is undefined. For 3 bits the
        // mask is 0b111.
        const uint64_t value = nbits == 64 ? rng() : rng() & ((uint64_t{1} << nbits) - 1);
        fields.emplace_back(value, nbits);
        for (int b = nbits - 1; b >= 0; --b) bitstring.push_back((value >> b) & 1);
    }
    // Rounded up to whole bytes, so 9 bits take two. The unused low bits stay zero, as Flush
    // leaves them.
    std::vector<unsigned char> expected((bitstring.size() + 7) / 8);
    for (size_t i = 0; i < bitstring.size(); ++i) {
        // The first bit of a byte is its highest: bit 9 of the string lands in byte 1 as 0x40.
        if (bitstring[i]) expected[i / 8] |= 0x80 >> (i % 8);
    }

    std::vector<unsigned char> out;
    CVectorWriter w(SER_NETWORK, PROTOCOL_VERSION, out, 0);
    BitStreamWriter<CVectorWriter> writer(w);
    // Sets every bit above the field to one, so the test fails unless Write ignores them. A field
    // of width 0 is then all ones and must still write nothing.
    for (const auto& [value, nbits] : fields) writer.Write(value | (nbits < 64 ? ~uint64_t{0} << nbits : 0), nbits);
    writer.Flush();
    ASSERT_EQ(out, expected);

    VectorReader r(SER_NETWORK, PROTOCOL_VERSION, out, 0);
    BitStreamReader<VectorReader> reader(r);
    for (const auto& [value, nbits] : fields) ASSERT_EQ(reader.Read(nbits), value);
}

namespace {
/** A temp file holding bytes, opened with mode. */
std::FILE* OpenWith(const test::TempDir& dir, const std::vector<unsigned char>& bytes, const char* mode)
{
    // The name is fixed, so a second call in the same directory replaces the first file. Closing
    // before reopening makes sure the bytes have left the stdio buffer.
    const auto path = dir.path() / "data";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return std::fopen(path.c_str(), mode);
}
} // namespace

TEST(AutoFile, NullHandleMessages)
{
    CAutoFile null(nullptr, SER_STORAGE, CLIENT_VERSION);
    EXPECT_TRUE(null.IsNull());
    char c;
    EXPECT_EQ(FailureOf([&] { null.read(&c, 1); }), "CAutoFile::read: file handle is nullptr");
    EXPECT_EQ(FailureOf([&] { null.ignore(1); }), "CAutoFile::ignore: file handle is nullptr");
    EXPECT_EQ(FailureOf([&] { null.write(&c, 1); }), "CAutoFile::write: file handle is nullptr");
    // The stream operators test the handle themselves, so the message names the operator and not
    // the read or write beneath it.
    EXPECT_EQ(FailureOf([&] { null << uint8_t{1}; }), "CAutoFile::operator<<: file handle is nullptr");
    EXPECT_EQ(FailureOf([&] { null >> c; }), "CAutoFile::operator>>: file handle is nullptr");
    EXPECT_EQ(null.Close(), 0);
}

TEST(AutoFile, WritesReadsSkipsAndFailures)
{
    test::TempDir dir;
    const auto path = dir.path() / "file";
    {
        // The block ends this object's life, so the data has been written out before the size is
        // checked.
        CAutoFile out(std::fopen(path.c_str(), "wb"), SER_STORAGE, CLIENT_VERSION);
        ASSERT_FALSE(out.IsNull());
        out << std::string("zelno") << uint32_t{301};
        out << std::vector<unsigned char>(5000, 0x5a);
    }
    // The parts are a length byte with five letters, a four-byte integer, a three-byte length
    // prefix (5000 does not fit the one-byte form) and the data.
    EXPECT_EQ(test::ReadFileToString(path).size(), 6u + 4u + 3u + 5000u);

    CAutoFile in(std::fopen(path.c_str(), "rb"), SER_STORAGE, CLIENT_VERSION);
    std::string name;
    uint32_t version;
    in >> name >> version;
    EXPECT_EQ(name, "zelno");
    EXPECT_EQ(version, 301u);
    // Skips the length prefix and all data bytes but one, so the next read takes the very last
    // byte and the one after it meets the end.
    in.ignore(3 + 4999);
    unsigned char last;
    in >> last;
    EXPECT_EQ(last, 0x5a);
    EXPECT_EQ(FailureOf([&] { in >> last; }), "CAutoFile::read: end of file");
    ASSERT_NE(in.Handle(), nullptr);
    std::rewind(in.Handle());
    // 13 is the size of everything before the data, 6 + 4 + 3. That leaves 5000 bytes, fewer than
    // the 10000 skipped next.
    in.ignore(5013 - 5000);
    EXPECT_EQ(FailureOf([&] { in.ignore(10000); }), "CAutoFile::ignore: end of file");
    in.Close();
    EXPECT_TRUE(in.IsNull());

    // A handle opened the wrong way round: the stdio call fails without reaching the end.
    CAutoFile write_only(std::fopen(path.c_str(), "ab"), SER_STORAGE, CLIENT_VERSION);
    char buf[4];
    EXPECT_EQ(FailureOf([&] { write_only.read(buf, 4); }), "CAutoFile::read: fread failed");
    // A failed skip is reported under the name of read, and callers see exactly this text.
    EXPECT_EQ(FailureOf([&] { write_only.ignore(4); }), "CAutoFile::read: fread failed");
    CAutoFile read_only(std::fopen(path.c_str(), "rb"), SER_STORAGE, CLIENT_VERSION);
    EXPECT_EQ(FailureOf([&] { read_only << uint32_t{1}; }), "CAutoFile::write: write failed");
}

TEST(BufferedFile, RewindWindowAndReadLimit)
{
    test::TempDir dir;
    std::vector<unsigned char> content(40);
    // Each byte equals its own offset, so a value read back tells where it came from.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i);

    // An 8-byte buffer with a rewind reserve of 2: reading 9 bytes fetches 14.
    CBufferedFile bf(OpenWith(dir, content, "rb"), 8, 2, SER_STORAGE, CLIENT_VERSION);
    char buf[16];
    // The first fetch fills all 8 bytes. The second may take only 6, since 2 are held back for
    // rewinding, which makes 14.
    bf.read(buf, 9);
    EXPECT_EQ(bf.GetReadPos(), 9u);
    // The buffer holds the last 8 of the 14 bytes fetched, offsets 6 to 13. Offset 0 is gone, so
    // the call returns false and moves to the nearest one available, 6.
    EXPECT_FALSE(bf.SetReadPos(0));
    EXPECT_EQ(bf.GetReadPos(), 6u);
    // Beyond the fetched data the position stops at 14; the call does not read ahead.
    EXPECT_FALSE(bf.SetReadPos(20));
    EXPECT_EQ(bf.GetReadPos(), 14u);
    EXPECT_TRUE(bf.SetReadPos(7));
    uint8_t b;
    bf >> b;
    EXPECT_EQ(b, 7);

    EXPECT_TRUE(bf.SetReadPos(6));
    // From offset 6 a limit of 10 allows four bytes. The read of five is refused before it takes
    // any, so the position is still 6.
    EXPECT_TRUE(bf.SetReadLimit(10));
    EXPECT_EQ(FailureOf([&] { bf.read(buf, 5); }), "Read attempted past buffer limit");
    EXPECT_EQ(bf.GetReadPos(), 6u);
    bf.read(buf, 4);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4), ParseHex("06070809"));
    // A limit behind the current position 10 is refused, and even one byte cannot be read until
    // the limit is lifted by the call without an argument.
    EXPECT_FALSE(bf.SetReadLimit(5));
    EXPECT_EQ(FailureOf([&] { bf.read(buf, 1); }), "Read attempted past buffer limit");
    EXPECT_TRUE(bf.SetReadLimit());

    // Skipping ignores the limit and stops on the byte without consuming it.
    bf.SkipToByte(33);
    EXPECT_EQ(bf.GetReadPos(), 33u);
    bf >> b;
    EXPECT_EQ(b, 33);
    bf.read(buf, 6);
    // These are offsets 34 to 39, the last six bytes of the file.
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 6), ParseHex("222324252627"));
    EXPECT_FALSE(bf.ReachedEnd()); // the file has not reported its end yet
    EXPECT_EQ(FailureOf([&] { bf >> b; }), "CBufferedFile::Fill: end of file");
    EXPECT_TRUE(bf.ReachedEnd());
    // Looking for a byte that does not come again runs into the end of the file and fails there.
    EXPECT_EQ(FailureOf([&] { bf.SkipToByte(0); }), "CBufferedFile::Fill: end of file");

    CBufferedFile write_only(OpenWith(dir, content, "ab"), 8, 2, SER_STORAGE, CLIENT_VERSION);
    EXPECT_EQ(FailureOf([&] { write_only.read(buf, 1); }), "CBufferedFile::Fill: fread failed");
}

TEST(BufferedFile, RandomReadsAndRewindsMatchTheFile)
{
    test::TempDir dir;
    std::mt19937 rng(1124);
    std::vector<unsigned char> content(3000);
    for (auto& c : content) c = static_cast<unsigned char>(rng() % 16 * 17); // few values: SkipToByte finds them
    for (int round = 0; round < 20; ++round) {
        const uint32_t bufsize = 1 + rng() % 300;
        // The remainder keeps the reserve below the buffer size, which the constructor demands.
        // With a buffer of one byte the reserve is 0.
        const uint32_t rewind = rng() % bufsize;
        CBufferedFile bf(OpenWith(dir, content, "rb"), bufsize, rewind, SER_STORAGE, CLIENT_VERSION);
        uint64_t furthest = 0; // the furthest offset read so far
        while (true) {
            const uint64_t pos = bf.GetReadPos();
            ASSERT_LE(pos, content.size());
            const uint32_t op = rng() % 4;
            if (op == 0) {
                // Goes up to twice the buffer size, so some reads need several fetches.
                const size_t n = rng() % (2 * bufsize + 1);
                std::vector<unsigned char> got(n);
                char* dst = reinterpret_cast<char*>(got.data());
                // A read beyond the end must fail. The round stops there because the model does
                // not follow the position after a failed read.
                if (pos + n > content.size()) {
                    EXPECT_EQ(FailureOf([&] { bf.read(dst, n); }), "CBufferedFile::Fill: end of file");
                    break;
                }
                bf.read(dst, n);
                ASSERT_TRUE(std::equal(got.begin(), got.end(), content.begin() + pos)) << "round " << round;
                furthest = std::max(furthest, pos + n);
            } else if (op == 1) {
                // Everything within the rewind reserve of the furthest read stays available.
                const uint64_t back = std::min<uint64_t>(rng() % (rewind + 1), furthest);
                ASSERT_TRUE(bf.SetReadPos(furthest - back)) << "round " << round;
                ASSERT_EQ(bf.GetReadPos(), furthest - back);
            } else if (op == 2) {
                const unsigned char target = static_cast<unsigned char>(rng() % 16 * 17);
                const auto it = std::find(content.begin() + pos, content.end(), target);
                // Without the byte ahead, SkipToByte would fail at the end of the file, so the
                // round ends instead.
                if (it == content.end()) break;
                bf.SkipToByte(target);
                ASSERT_EQ(bf.GetReadPos(), static_cast<uint64_t>(it - content.begin()));
                // After a rewind the byte found may lie before the furthest offset, which must not
                // shrink.
                furthest = std::max(furthest, bf.GetReadPos());
            } else {
                const uint64_t limit = pos + rng() % 50;
                ASSERT_TRUE(bf.SetReadLimit(limit));
                // One byte more than the limit allows: at offset 100 with limit 120 it asks for
                // 21. The limit is reported even where the file would end first, and the position
                // does not move.
                std::vector<char> got(limit - pos + 1);
                EXPECT_EQ(FailureOf([&] { bf.read(got.data(), got.size()); }), "Read attempted past buffer limit");
                ASSERT_EQ(bf.GetReadPos(), pos);
                bf.SetReadLimit();
            }
        }
    }
}

TEST(BufferedFileDeathTest, RewindReserveMustBeSmallerThanTheBuffer)
{
    test::TempDir dir;
    // A reserve as large as the buffer would leave no room for new bytes; 7 is the largest that an
    // 8-byte buffer accepts.
    EXPECT_DEATH(CBufferedFile(OpenWith(dir, {1, 2, 3}, "rb"), 8, 8, SER_STORAGE, CLIENT_VERSION), "nRewind < nBufSize");
}
