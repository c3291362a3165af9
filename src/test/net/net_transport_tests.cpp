#include <net/transport.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <hash.h>
#include <version.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class TransportTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { SelectParams(CBaseChainParams::REGTEST); }

    // A framed message built independently of the serializer under test.
    static Bytes Frame(const std::string& type_field, const Bytes& payload, bool good_checksum = true)
    {
        Bytes out(Params().MessageStart().begin(), Params().MessageStart().end());
        Bytes type(12, 0);
        std::memcpy(type.data(), type_field.data(), std::min<size_t>(12, type_field.size()));
        out.insert(out.end(), type.begin(), type.end());
        const uint32_t len = static_cast<uint32_t>(payload.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
        const uint256 hash = Hash(payload);
        out.insert(out.end(), hash.begin(), hash.begin() + 4);
        if (!good_checksum) out.back() ^= 1;
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }

    struct Result {
        std::vector<CNetMessage> messages;
        uint32_t dropped{0};
        bool fatal{false};
    };

    // Feeds bytes in chunks of at most chunk bytes, collecting what completes.
    Result Feed(V1TransportDeserializer& d, const Bytes& bytes, size_t chunk)
    {
        Result r;
        for (size_t off = 0; off < bytes.size() && !r.fatal; off += chunk) {
            Span<const uint8_t> s(bytes.data() + off, std::min(chunk, bytes.size() - off));
            while (!s.empty()) {
                const size_t before = s.size();
                const int n = d.Read(s);
                if (n < 0) {
                    r.fatal = true;
                    break;
                }
                EXPECT_EQ(before - s.size(), static_cast<size_t>(n));
                if (d.Complete()) {
                    uint32_t dropped = 0;
                    auto msg = d.GetMessage(std::chrono::microseconds{42}, dropped);
                    if (msg) r.messages.push_back(std::move(*msg));
                    r.dropped += dropped;
                }
            }
        }
        return r;
    }

    V1TransportDeserializer MakeDeserializer() { return V1TransportDeserializer(Params(), 7, SER_NETWORK, INIT_PROTO_VERSION); }
};

TEST_F(TransportTest, StreamsAreCutIntoMessagesWhateverTheChunks)
{
    const Bytes ping{1, 2, 3, 4, 5, 6, 7, 8};
    Bytes stream = Frame("ping", ping);
    const Bytes verack = Frame("verack", {});
    stream.insert(stream.end(), verack.begin(), verack.end());
    const Bytes custom = Frame("zzcustom", Bytes(1000, 0xab));
    stream.insert(stream.end(), custom.begin(), custom.end());

    for (size_t chunk : {size_t{1}, size_t{5}, size_t{23}, size_t{24}, size_t{25}, size_t{100}, stream.size()}) {
        SCOPED_TRACE(chunk);
        auto d = MakeDeserializer();
        const Result r = Feed(d, stream, chunk);
        ASSERT_FALSE(r.fatal);
        ASSERT_EQ(r.messages.size(), 3u);
        EXPECT_EQ(r.dropped, 0u);
        EXPECT_EQ(r.messages[0].m_type, "ping");
        EXPECT_EQ(r.messages[0].m_payload_size, 8u);
        EXPECT_EQ(r.messages[0].m_wire_size, 32u);
        EXPECT_EQ(r.messages[0].m_receive_time.count(), 42);
        EXPECT_EQ(Bytes(r.messages[0].m_payload.begin(), r.messages[0].m_payload.end()), ping);
        EXPECT_EQ(r.messages[1].m_type, "verack");
        EXPECT_EQ(r.messages[1].m_payload_size, 0u);
        EXPECT_EQ(r.messages[2].m_type, "zzcustom");
        EXPECT_EQ(r.messages[2].m_payload.size(), 1000u);
        EXPECT_FALSE(d.Complete());
    }
}

TEST_F(TransportTest, OneChunkWithTwoMessagesAndAPartialHeaderStopsInsideTheThird)
{
    Bytes stream = Frame("ping", {9});
    const Bytes second = Frame("pong", {8});
    const Bytes third = Frame("inv", {});
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), third.begin(), third.begin() + 10);
    auto d = MakeDeserializer();
    Result r = Feed(d, stream, stream.size());
    ASSERT_FALSE(r.fatal);
    EXPECT_EQ(r.messages.size(), 2u);
    // The rest of the third header completes a message with an empty payload at once.
    r = Feed(d, Bytes(third.begin() + 10, third.end()), 100);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].m_type, "inv");
}

TEST_F(TransportTest, LargestPayloadIsAcceptedAndOneMoreIsFatal)
{
    const Bytes payload(MAX_MESSAGE_PAYLOAD_SIZE, 0x5a);
    auto d = MakeDeserializer();
    Result r = Feed(d, Frame("block", payload), 65536);
    ASSERT_FALSE(r.fatal);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].m_payload_size, 4'000'000u);

    Bytes header = Frame("block", {});
    const uint32_t too_big = MAX_MESSAGE_PAYLOAD_SIZE + 1;
    std::memcpy(header.data() + 16, &too_big, 4);
    auto d2 = MakeDeserializer();
    r = Feed(d2, header, 1);
    EXPECT_TRUE(r.fatal);
    // The check waits for the whole header: 23 bytes are no verdict yet.
    auto d3 = MakeDeserializer();
    r = Feed(d3, Bytes(header.begin(), header.begin() + 23), 1);
    EXPECT_FALSE(r.fatal);
}

TEST_F(TransportTest, AnnouncedLengthAloneDoesNotAllocateThePayload)
{
    Bytes header = Frame("block", Bytes(MAX_MESSAGE_PAYLOAD_SIZE, 0));
    header.resize(24 + 10);
    auto d = MakeDeserializer();
    Span<const uint8_t> s(header);
    while (!s.empty()) ASSERT_GE(d.Read(s), 0);
    EXPECT_FALSE(d.Complete());
}

TEST_F(TransportTest, BadMessagesAreDroppedAndCountedWhileFramingErrorsAreFatal)
{
    struct Case {
        const char* name;
        Bytes message;
        bool fatal;
        uint32_t dropped;
    };
    Bytes wrong_magic = Frame("ping", {1});
    wrong_magic[0] ^= 0xff;
    Bytes nul_inside = Frame("ping", {1});
    const char type_bytes[12] = {'v', 'e', 'r', 0, 's', 'i', 'o', 'n', 0, 0, 0, 0};
    std::memcpy(nul_inside.data() + 4, type_bytes, 12);
    const std::vector<Case> cases{
        {"bad checksum", Frame("ping", {1, 2, 3}, false), false, 27},
        {"NUL inside type", nul_inside, false, 25},
        {"control byte in type", Frame(std::string("pi\x01g"), {}), false, 24},
        {"wrong magic", wrong_magic, true, 0},
    };
    const Bytes next = Frame("pong", {4});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = c.message;
        stream.insert(stream.end(), next.begin(), next.end());
        auto d = MakeDeserializer();
        const Result r = Feed(d, stream, 3);
        EXPECT_EQ(r.fatal, c.fatal);
        EXPECT_EQ(r.dropped, c.dropped);
        if (!c.fatal) {
            ASSERT_EQ(r.messages.size(), 1u);
            EXPECT_EQ(r.messages[0].m_type, "pong");
        }
    }
}

TEST_F(TransportTest, HeaderErrorsAreLoggedWithTheirDetails)
{
    test::LogInstanceCapture capture;
    LogInstance().EnableCategory(BCLog::NET);
    Bytes stream = Frame("ping", {}, false);
    const char nul_type[12] = {'v', 'e', 'r', 0, 's', 0, 0, 0, 0, 0, 0, 0};
    Bytes bad_type = Frame("x", {});
    std::memcpy(bad_type.data() + 4, nul_type, 12);
    stream.insert(stream.end(), bad_type.begin(), bad_type.end());
    Bytes too_big = Frame("block", {});
    const uint32_t size = MAX_MESSAGE_PAYLOAD_SIZE + 1;
    std::memcpy(too_big.data() + 16, &size, 4);
    stream.insert(stream.end(), too_big.begin(), too_big.end());
    auto d = MakeDeserializer();
    EXPECT_TRUE(Feed(d, stream, stream.size()).fatal);
    auto d2 = MakeDeserializer();
    EXPECT_TRUE(Feed(d2, Bytes(24, 0xee), 24).fatal);
    LogInstance().DisableCategory(BCLog::NET);

    const std::string log = capture.Written();
    EXPECT_NE(log.find("Header error: Wrong checksum (ping, 0 bytes), expected 5df6e0e2 was 5df6e0e3, peer=7\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Header error: Invalid message type (ver, 0 bytes), peer=7\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Header error: Size too large (block, 4000001 bytes), peer=7\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Header error: Wrong MessageStart eeeeeeee received, peer=7\n"), std::string::npos) << log;
}

TEST_F(TransportTest, SerializerHeaderIsReadBackByTheDeserializer)
{
    for (const Bytes& payload : {Bytes{}, Bytes{1, 2, 3}, Bytes(5000, 7)}) {
        CSerializedNetMsg msg;
        msg.m_type = "headers";
        msg.m_payload = payload;
        std::vector<unsigned char> header;
        V1TransportSerializer().prepareForTransport(msg, header);
        const Bytes expected = Frame("headers", payload);
        EXPECT_EQ(header, Bytes(expected.begin(), expected.begin() + 24));
        Bytes stream(header);
        stream.insert(stream.end(), payload.begin(), payload.end());
        auto d = MakeDeserializer();
        const Result r = Feed(d, stream, stream.size());
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(Bytes(r.messages[0].m_payload.begin(), r.messages[0].m_payload.end()), payload);
    }
    // The empty payload's checksum is that of the double SHA-256 of nothing.
    CSerializedNetMsg empty;
    empty.m_type = "verack";
    std::vector<unsigned char> header;
    V1TransportSerializer().prepareForTransport(empty, header);
    EXPECT_EQ(Bytes(header.begin() + 20, header.end()), (Bytes{0x5d, 0xf6, 0xe0, 0xe2}));
}

TEST_F(TransportTest, MessageHashNeedsACompleteMessage)
{
    auto d = MakeDeserializer();
    EXPECT_THROW(d.GetMessageHash(), std::logic_error);
    const Bytes m = Frame("ping", {1, 2});
    Span<const uint8_t> s(m);
    while (!s.empty()) d.Read(s);
    ASSERT_TRUE(d.Complete());
    EXPECT_EQ(d.GetMessageHash(), Hash(Bytes{1, 2}));
}

} // namespace
