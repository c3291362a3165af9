/*
 * Pins the serialized form of integers, containers, records and doubles by writing values to a
 * CDataStream, comparing the bytes with hex literals and reading them back. The literals do not
 * come from the encoder, so a mistake made alike in writing and reading still shows. Tables of
 * cases cover the boundaries of the variable-length integers, and failures are compared by the
 * text that FailureOf returns. The last tests count allocations to bound what a reader commits for
 * a declared length before the data has arrived.
 */
#include <serialize.h>
#include <streams.h>
#include <support/allocators/secure.h>
#include <version.h>

#include <test/lib/stream_failure.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using test::FailureOf;

namespace {

// Returns the raw bytes without any framing. The network stream type matters for a type that
// branches on it, as Record does below.
template <typename T>
std::vector<unsigned char> Encode(const T& obj)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << obj;
    return {ss.begin(), ss.end()};
}

/** Decodes bytes into a T and checks that the whole input was used. */
template <typename T>
T Decode(const std::vector<unsigned char>& bytes)
{
    CDataStream ss(bytes, SER_NETWORK, PROTOCOL_VERSION);
    T obj{};
    // Short or malformed input throws here and skips the check below, which is how FailureOf gets
    // to see the message.
    ss >> obj;
    // A non-fatal check, because the ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(ss.empty()) << ss.size() << " bytes left";
    return obj;
}

// Three results must agree: the bytes written, the value read back, and the size computed by
// SerializedSize. Some literals contain spaces to set fields apart.
template <typename T>
void ExpectEncoding(const T& value, const std::string& hex)
{
    const auto bytes = ParseHex(hex);
    EXPECT_EQ(Encode(value), bytes) << hex;
    EXPECT_EQ(Decode<T>(bytes), value) << hex;
    EXPECT_EQ(SerializedSize(value, PROTOCOL_VERSION), bytes.size()) << hex;
}

} // namespace

TEST(SerializeIntegers, FixedWidthLittleEndian)
{
    // The type is spelled out because it decides the width: a plain -1 would be an int and take
    // four bytes. The least significant byte comes first, so 0x1234 becomes 34 12.
    ExpectEncoding<int8_t>(-1, "ff");
    ExpectEncoding<uint8_t>(0x80, "80");
    ExpectEncoding<char>('a', "61");
    ExpectEncoding<signed char>(-128, "80");
    ExpectEncoding<int16_t>(-2, "feff");
    ExpectEncoding<uint16_t>(0x1234, "3412");
    ExpectEncoding<int32_t>(std::numeric_limits<int32_t>::min(), "00000080");
    ExpectEncoding<uint32_t>(0xdeadbeef, "efbeadde");
    ExpectEncoding<int64_t>(-1, "ffffffffffffffff");
    ExpectEncoding<uint64_t>(0x0102030405060708, "0807060504030201");
    ExpectEncoding(true, "01");
    ExpectEncoding(false, "00");

    // Any nonzero byte is true.
    EXPECT_TRUE(Decode<bool>(ParseHex("02")));
    EXPECT_TRUE(Decode<bool>(ParseHex("ff")));
    // Three bytes for a four-byte integer: the read throws instead of returning a partial value.
    EXPECT_EQ(FailureOf([] { Decode<uint32_t>(ParseHex("010203")); }), "CDataStream::read(): end of data");
}

TEST(SerializeCompactSize, BoundariesAndLength)
{
    struct Case {
        uint64_t value;
        const char* hex;
    };
    // Values up to 252 take one byte. Above that a marker comes first: fd with two bytes, fe with
    // four, ff with eight, least significant first. So 253 is fd then fd00, and 65536 (0x10000) is
    // fe then 00000100. The cases sit on both sides of each change of length.
    const Case cases[] = {
        {0, "00"},
        {252, "fc"},
        {253, "fdfd00"},
        {65535, "fdffff"},
        {65536, "fe00000100"},
        {0xffffffff, "feffffffff"},
        {0x100000000, "ff0000000001000000"},
        {std::numeric_limits<uint64_t>::max(), "ffffffffffffffffff"},
    };
    for (const auto& c : cases) {
        const auto bytes = ParseHex(c.hex);
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, c.value);
        EXPECT_EQ(std::vector<unsigned char>(ss.begin(), ss.end()), bytes) << c.hex;
        // The range check is off because the larger cases exceed MAX_SIZE and would be refused.
        EXPECT_EQ(ReadCompactSize(ss, false), c.value) << c.hex;
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(CompactSizeLength(c.value), bytes.size()) << c.hex;
        // The length is found in three ways that must agree: the bytes written, CompactSizeLength,
        // and the same writer run against a stream that counts.
        CSizeComputer counter(0);
        WriteCompactSize(counter, c.value);
        EXPECT_EQ(counter.size(), bytes.size()) << c.hex;
    }
}

TEST(SerializeCompactSize, CanonicalAndRangeChecks)
{
    struct Case {
        const char* hex;
        bool range_check;
        const char* failure; // nullptr: reads value
        uint64_t value;
    };
    // An encoding is non-canonical when a shorter form would hold the value: fdfc00 is 252, which
    // fits in one byte, and feffff0000 is 65535, which fits behind fd. The size limit is
    // inclusive: fe00000002 is MAX_SIZE itself and passes, while one more fails unless the check
    // is off.
    const Case cases[] = {
        {"fdfc00", true, "non-canonical ReadCompactSize()", 0},
        {"fefeff0000", true, "non-canonical ReadCompactSize()", 0},
        {"feffff0000", true, "non-canonical ReadCompactSize()", 0},
        {"ffffffffff00000000", true, "non-canonical ReadCompactSize()", 0},
        // The canonical check comes before the range check.
        {"ffffffffff00000000", false, "non-canonical ReadCompactSize()", 0},
        {"fdfd00", true, nullptr, 253},
        {"fe00000100", true, nullptr, 0x10000},
        {"fe00000002", true, nullptr, MAX_SIZE},
        {"fe01000002", true, "ReadCompactSize(): size too large", 0},
        {"fe01000002", false, nullptr, MAX_SIZE + 1},
        {"ff0000000001000000", true, "ReadCompactSize(): size too large", 0},
        {"ffffffffffffffffff", false, nullptr, std::numeric_limits<uint64_t>::max()},
        {"fd00", true, "CDataStream::read(): end of data", 0},
        {"", true, "CDataStream::read(): end of data", 0},
    };
    for (const auto& c : cases) {
        CDataStream ss(ParseHex(c.hex), SER_NETWORK, PROTOCOL_VERSION);
        if (c.failure) {
            EXPECT_EQ(FailureOf([&] { ReadCompactSize(ss, c.range_check); }), c.failure) << c.hex;
        } else {
            EXPECT_EQ(ReadCompactSize(ss, c.range_check), c.value) << c.hex;
        }
    }
}

TEST(SerializeVarInt, EncodingsAndLength)
{
    struct Case {
        uint64_t value;
        const char* hex;
    };
    // Seven bits go in each byte, highest group first, with the top bit set on all but the last.
    // One is subtracted for each further group, so no value has two encodings. For 2000 the last
    // byte is 2000 mod 128 = 80 (0x50), and the one before is 15 - 1 = 14 with the top bit, 0x8e.
    // Two bytes therefore reach up to 16511.
    const Case cases[] = {
        {0, "00"},
        {127, "7f"},
        {128, "8000"},
        {255, "807f"},
        {2000, "8e50"},
        {16383, "fe7f"},
        {16384, "ff00"},
        {16511, "ff7f"},
        {16512, "808000"},
        {65535, "82fe7f"},
        {0x7fffffff, "86fefefe7f"},
        {0xffffffff, "8efefefe7f"},
        {std::numeric_limits<uint64_t>::max(), "80fefefefefefefefe7f"},
    };
    for (const auto& c : cases) {
        const auto bytes = ParseHex(c.hex);
        CDataStream ss(SER_STORAGE, CLIENT_VERSION);
        WriteVarInt<VarIntMode::UNSIGNED>(ss, c.value);
        EXPECT_EQ(std::vector<unsigned char>(ss.begin(), ss.end()), bytes) << c.hex;
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((ReadVarInt<VarIntMode::UNSIGNED, uint64_t>(ss)), c.value) << c.hex;
        EXPECT_EQ(VarIntLength(c.value), bytes.size()) << c.hex;
        CSizeComputer counter(0);
        WriteVarInt<VarIntMode::UNSIGNED>(counter, c.value);
        EXPECT_EQ(counter.size(), bytes.size()) << c.hex;
        // The integer type sets a limit but not the format, so the narrower type must give the
        // same bytes. The guard keeps the cast from cutting the value.
        if (c.value <= 0xffffffff) {
            CDataStream s32(SER_STORAGE, CLIENT_VERSION);
            WriteVarInt<VarIntMode::UNSIGNED>(s32, static_cast<uint32_t>(c.value));
            EXPECT_EQ(std::vector<unsigned char>(s32.begin(), s32.end()), bytes) << c.hex;
            EXPECT_EQ((ReadVarInt<VarIntMode::UNSIGNED, uint32_t>(s32)), c.value) << c.hex;
        }
        // This is the largest int32_t; beyond it the cast would turn negative, which the
        // non-negative mode does not cover.
        if (c.value <= 0x7fffffff) {
            // The non-negative signed mode writes the same bytes.
            CDataStream ssi(SER_STORAGE, CLIENT_VERSION);
            WriteVarInt<VarIntMode::SIGNED_NONNEG>(ssi, static_cast<int32_t>(c.value));
            EXPECT_EQ(std::vector<unsigned char>(ssi.begin(), ssi.end()), bytes) << c.hex;
            EXPECT_EQ((ReadVarInt<VarIntMode::SIGNED_NONNEG, int32_t>(ssi)), static_cast<int32_t>(c.value)) << c.hex;
        }
    }
}

TEST(SerializeVarInt, OverflowOfTheTargetType)
{
    const std::string too_large = "ReadVarInt(): size too large";
    struct Case {
        const char* hex;
        int type; // 0: uint32, 1: int32, 2: uint64
        std::string failure; // empty: reads value
        uint64_t value;
        // Bytes taken from the stream up to the return or the throw. The first case has a sixth
        // byte that must remain unread.
        size_t consumed;
    };
    // The same bytes can fit one type and overflow another. In 8780808000 each continuation byte
    // adds one, so the running value goes 8, 1025, 131201, 16793729, and the last step gives
    // 16793729 * 128 = 2149597312. That fits uint32_t but exceeds the int32_t maximum of
    // 2147483647.
    const Case cases[] = {
        // The value reaches the maximum with a continuation bit: fails at the fifth byte.
        {"8efefefeff00", 0, too_large, 0, 5},
        // Too many groups for 32 bits: fails at the fifth byte.
        {"8f80808000", 0, too_large, 0, 5},
        {"8780808000", 1, too_large, 0, 5},
        {"8780808000", 0, "", 2149597312, 5},
        {"86fefefe7f", 1, "", 0x7fffffff, 5},
        {"80fefefefefefefefe7f", 2, "", std::numeric_limits<uint64_t>::max(), 10},
        {"80fefefefefefefefeff00", 2, too_large, 0, 10},
        {"81fefefefefefefefe7f", 2, too_large, 0, 10},
        {"80", 0, "CDataStream::read(): end of data", 0, 1},
    };
    for (const auto& c : cases) {
        const auto bytes = ParseHex(c.hex);
        CDataStream ss(bytes, SER_STORAGE, CLIENT_VERSION);
        uint64_t got = 0;
        const std::string failure = FailureOf([&] {
            if (c.type == 0) got = ReadVarInt<VarIntMode::UNSIGNED, uint32_t>(ss);
            if (c.type == 1) got = ReadVarInt<VarIntMode::SIGNED_NONNEG, int32_t>(ss);
            if (c.type == 2) got = ReadVarInt<VarIntMode::UNSIGNED, uint64_t>(ss);
        });
        EXPECT_EQ(failure, c.failure.empty() ? "(no failure)" : c.failure) << c.hex;
        if (c.failure.empty()) {
            EXPECT_EQ(got, c.value) << c.hex;
        }
        // The stream's size counts unread bytes, so the difference is what the reader consumed, on
        // failure too.
        EXPECT_EQ(bytes.size() - ss.size(), c.consumed) << c.hex;
    }
}

TEST(SerializeContainers, StringsVectorsAndRawBytes)
{
    ExpectEncoding(std::string(), "00");
    ExpectEncoding(std::string("abc"), "03616263");
    // 253 is the shortest length that needs the three-byte prefix; 78 is the letter x.
    std::string hex_253_x = "fdfd00";
    for (int i = 0; i < 253; ++i) hex_253_x += "78";
    ExpectEncoding(std::string(253, 'x'), hex_253_x);
    ExpectEncoding(std::vector<unsigned char>{1, 2, 3}, "03010203");
    ExpectEncoding(std::vector<char>{'a'}, "0161");
    // The prefix counts elements, not bytes: 02, then 01000000 and 04030201.
    ExpectEncoding(std::vector<uint32_t>{1, 0x01020304}, "020100000004030201");
    ExpectEncoding(std::vector<std::vector<unsigned char>>{{}, {0xaa, 0xbb}}, "020002aabb");
    ExpectEncoding(std::vector<std::string>{"a", ""}, "02016100");
    ExpectEncoding(std::pair<uint8_t, std::string>{7, "z"}, "07017a");
    ExpectEncoding(prevector<28, unsigned char>{}, "00");
    const std::vector<unsigned char> forty(40, 0x11);
    // Forty elements are more than the 28 named in the type, so this covers the large case and the
    // empty one above the small. The prefix 28 is hex for 40, and the 80 digits are forty bytes of
    // 11.
    ExpectEncoding(prevector<28, unsigned char>(forty.begin(), forty.end()), "28" + std::string(80, '1'));
    ExpectEncoding(prevector<4, uint16_t>(3, 0x0102), "03020102010201");

    // Containers in secure memory encode like any other.
    ExpectEncoding(SecureBytes{0xde, 0xad}, "02dead");
    ExpectEncoding(SecureString("key"), "036b6579");

    // Vectors of bools are written as one byte per element.
    EXPECT_EQ(Encode(std::vector<bool>{true, false, true}), ParseHex("03010001"));

    // Raw byte runs carry no length.
    const unsigned char arr[3] = {9, 8, 7};
    EXPECT_EQ(Encode(arr), ParseHex("090807"));
    EXPECT_EQ(Encode(std::array<unsigned char, 2>{5, 6}), ParseHex("0506"));
    EXPECT_EQ(Encode(Span<const unsigned char>(arr)), ParseHex("090807"));
    std::array<unsigned char, 3> back{};
    CDataStream ss(ParseHex("010203"), SER_NETWORK, PROTOCOL_VERSION);
    // The length is not in the stream, so the span's own size of three decides how many bytes are
    // taken.
    ss >> Span<unsigned char>(back);
    EXPECT_EQ(back, (std::array<unsigned char, 3>{1, 2, 3}));

    // A shared pointer serializes the object and reads a fresh one.
    auto p = std::make_shared<const std::string>("hi");
    EXPECT_EQ(Encode(p), ParseHex("026869"));
    EXPECT_EQ(*Decode<std::shared_ptr<const std::string>>(ParseHex("026869")), "hi");

    // Reading clears what the container held.
    CDataStream again(ParseHex("0105"), SER_NETWORK, PROTOCOL_VERSION);
    std::vector<unsigned char> v{1, 2, 3};
    again >> v;
    EXPECT_EQ(v, std::vector<unsigned char>{5});
}

TEST(SerializeContainers, MapsAndSetsInKeyOrder)
{
    // The entries are given as 2, 1 but written as 1, 2, because the map iterates in key order.
    // The prefix counts pairs.
    ExpectEncoding(std::map<uint8_t, std::string>{{2, "b"}, {1, "a"}}, "020101610201 62");
    ExpectEncoding(std::set<uint16_t>{0x0300, 0x0001}, "0201000003");

    // A repeated key keeps the first entry; unordered input is accepted.
    const auto m = Decode<std::map<uint8_t, uint8_t>>(ParseHex("03 05aa 01bb 05cc"));
    // Three declared entries yield a map of two, which would encode to different bytes; hence a
    // plain Decode and not ExpectEncoding.
    EXPECT_EQ(m, (std::map<uint8_t, uint8_t>{{1, 0xbb}, {5, 0xaa}}));
    const auto s = Decode<std::set<uint8_t>>(ParseHex("03 07 03 07"));
    EXPECT_EQ(s, (std::set<uint8_t>{3, 7}));
}

namespace {
// A record with one field list for both directions, a branch on the stream type
// and fields through formatters.
struct Record {
    uint32_t version{0};
    uint64_t height{0};
    int32_t file{0};
    uint16_t index{0};
    std::string agent;
    double fee{0};
    uint64_t shortid{0};
    bool odd{false}; // derived when read

    // The order of the fields in this list is their order in the stream, so moving one changes the
    // format for writer and reader together.
    SERIALIZE_METHODS(Record, obj)
    {
        // A stream of the hashing type leaves the version out, so two records that differ in
        // nothing else give the same bytes there.
        if (!(s.GetType() & SER_GETHASH)) READWRITE(obj.version);
        READWRITE(VARINT(obj.height), VARINT_MODE(obj.file, VarIntMode::SIGNED_NONNEG), COMPACTSIZE(obj.index),
                  LIMITED_STRING(obj.agent, 4), Using<EncodedDoubleFormatter>(obj.fee), Using<CustomUintFormatter<6>>(obj.shortid));
        // Runs on reading only, and has to follow the line that reads height. Writing neither
        // stores nor corrects odd.
        SER_READ(obj, obj.odd = obj.height % 2);
    }

    // The comparison includes odd, so a record survives a round trip as equal only if its odd
    // agrees with its height.
    bool operator==(const Record& o) const = default;
};
} // namespace

TEST(SerializeRecords, FieldListsAndFormatters)
{
    const Record r{7, 128, 2000, 253, "ab", 1.0, 0xffffffffffff, false};
    // Field by field: version 7 in four bytes, 128 and 2000 as VarInts, 253 as a CompactSize, the
    // length 2 and "ab", the pattern of 1.0 with its lowest byte first, and the six bytes of
    // shortid.
    const auto bytes = ParseHex("07000000 8000 8e50 fdfd00 026162 000000000000f03f ffffffffffff");
    EXPECT_EQ(Encode(r), bytes);
    EXPECT_EQ(SerializedSize(r, PROTOCOL_VERSION), bytes.size());
    EXPECT_EQ(Decode<Record>(bytes), r);

    CDataStream hashing(SER_GETHASH, 0);
    hashing << r;
    // Skips the four version bytes, the one difference between the two stream types.
    EXPECT_EQ(std::vector<unsigned char>(hashing.begin(), hashing.end()), std::vector<unsigned char>(bytes.begin() + 4, bytes.end()));

    // Written with odd false although the height is 3, so the true that comes back must have been
    // derived by the reader.
    const Record odd_height{0, 3, 0, 0, "", 0, 0, false};
    EXPECT_TRUE(Decode<Record>(Encode(odd_height)).odd);

    // Formatter failures.
    Record big = r;
    // The first value that needs a seventh byte; the 0xffffffffffff in r is the largest that fits
    // in six.
    big.shortid = uint64_t{1} << 48;
    EXPECT_EQ(FailureOf([&] { Encode(big); }), "CustomUintFormatter value out of range");
    // 65536 is a valid CompactSize but one more than the uint16_t index can hold.
    EXPECT_EQ(FailureOf([] { Decode<Record>(ParseHex("07000000 00 00 fe00000100")); }), "CompactSize exceeds limit of type");
    // The declared length of 5 breaks the limit of 4 and is refused on its own: no characters
    // follow, yet the error is not the end of data. In the next case a length of 4 passes, but
    // three characters are there.
    EXPECT_EQ(FailureOf([] { Decode<Record>(ParseHex("07000000 00 00 00 05")); }), "String length limit exceeded");
    EXPECT_EQ(FailureOf([] { Decode<Record>(ParseHex("07000000 00 00 00 04616263")); }), "CDataStream::read(): end of data");
}

TEST(SerializeFormatters, CompactSizeWithoutRangeCheckAndBigEndianUint)
{
    uint64_t services = 0;
    // Eight bytes with the lowest first, so the final 80 is the top bit, 2^63. Such a value can be
    // read only with the range check off, as it is far above MAX_SIZE.
    CDataStream ss(ParseHex("ff0000000000000080"), SER_NETWORK, PROTOCOL_VERSION);
    ss >> Using<CompactSizeIntFormatter<false>>(services);
    EXPECT_EQ(services, uint64_t{1} << 63);
    CDataStream checked(ParseHex("ff0000000000000080"), SER_NETWORK, PROTOCOL_VERSION);
    EXPECT_EQ(FailureOf([&] { checked >> Using<CompactSizeIntFormatter<true>>(services); }), "ReadCompactSize(): size too large");

    uint32_t port = 0x1234;
    CDataStream be(SER_NETWORK, PROTOCOL_VERSION);
    // Writes the low two bytes of a four-byte variable, highest first: 12 34.
    be << Using<CustomUintFormatter<2, true>>(port);
    EXPECT_EQ(be.str(), std::string("\x12\x34"));
    // Cleared so that the comparison below depends on the read.
    port = 0;
    be >> Using<CustomUintFormatter<2, true>>(port);
    EXPECT_EQ(port, 0x1234u);
}

TEST(SerializeDouble, EncodeDecodeMatchesTheIeeePattern)
{
    struct Case {
        double value;
        uint64_t bits;
    };
    // The cases include both zeros, the smallest subnormal (pattern 1), the smallest normal and
    // the largest finite value, and both infinities. For 1.0 the exponent field holds 1023, which
    // is 0x3FF, above an all-zero fraction.
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0x8000000000000000},
        {1.0, 0x3FF0000000000000},
        {0.1, 0x3FB999999999999A},
        {4.9e-324, 1},
        {std::numeric_limits<double>::min(), 0x0010000000000000},
        {std::numeric_limits<double>::max(), 0x7FEFFFFFFFFFFFFF},
        {-INFINITY, 0xFFF0000000000000},
        {INFINITY, 0x7FF0000000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDouble(c.value), c.bits) << c.value;
        const double back = DecodeDouble(c.bits);
        // Compares bit patterns because 0.0 == -0.0 would hide a lost sign.
        EXPECT_EQ(std::bit_cast<uint64_t>(back), c.bits) << c.value;
    }
    // NaNs collapse into one pattern in both directions: sign and payload are dropped.
    EXPECT_EQ(EncodeDouble(std::nan("")), 0x7FF8000000000000u);
    EXPECT_EQ(EncodeDouble(-std::nan("7")), 0x7FF8000000000000u);
    EXPECT_EQ(std::bit_cast<uint64_t>(DecodeDouble(0xFFF0000000000001)), 0x7FF8000000000000u);

    // The host's own binary64 representation is an independent oracle.
    std::mt19937_64 rng(101);
    // The generator has a fixed seed, so a failure can be repeated.
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = rng();
        const double d = std::bit_cast<double>(bits);
        // NaNs are left out because their bits are normalized and would not come back unchanged.
        if (std::isnan(d)) continue;
        ASSERT_EQ(EncodeDouble(d), bits);
        ASSERT_EQ(std::bit_cast<uint64_t>(DecodeDouble(bits)), bits);
    }
}

namespace {
// Records the largest single allocation, to show what a reader commits.
inline size_t g_largest_allocation = 0;
// The record is a global shared by all instances and element types, so each measured block resets
// it first.
template <typename T>
struct CountingAllocator {
    using value_type = T;
    CountingAllocator() = default;
    // Containers may convert the allocator to another element type for their internal storage.
    template <typename U>
    CountingAllocator(const CountingAllocator<U>&) {}
    T* allocate(size_t n)
    {
        // Measures bytes, not elements, and the largest single request, not the total held.
        g_largest_allocation = std::max(g_largest_allocation, n * sizeof(T));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    // The allocator has no state, so memory obtained through one instance can be released through
    // another.
    bool operator==(const CountingAllocator&) const { return true; }
};

/** A stream declaring count elements (CompactSize) followed by only ten bytes. */
CDataStream HostileStream(uint64_t count)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    WriteCompactSize(ss, count);
    // A raw array adds no length of its own, so exactly ten zero bytes follow the count.
    ss << std::array<unsigned char, 10>{};
    return ss;
}
} // namespace

TEST(SerializeMemoryBound, HugeDeclaredLengthsCommitOneBatchAtMost)
{
    const std::string end_of_data = "CDataStream::read(): end of data";
    {
        g_largest_allocation = 0;
        std::vector<unsigned char, CountingAllocator<unsigned char>> v;
        auto ss = HostileStream(MAX_SIZE);
        EXPECT_EQ(FailureOf([&] { ss >> v; }), end_of_data);
        // Storage must grow in step with the data that arrives: the declared count of MAX_SIZE may
        // cost one batch and no more.
        EXPECT_LE(g_largest_allocation, MAX_VECTOR_BATCH);
    }
    {
        // Bytes that did arrive are read in steps: the second step is bounded too.
        g_largest_allocation = 0;
        std::vector<unsigned char, CountingAllocator<unsigned char>> v;
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, MAX_SIZE);
        // Provides one full batch plus eight bytes, so the first step succeeds and the second runs
        // out of data after it has allocated.
        ss.resize(ss.size() + MAX_VECTOR_BATCH + 8);
        EXPECT_EQ(FailureOf([&] { ss >> v; }), end_of_data);
        EXPECT_LE(g_largest_allocation, 2 * MAX_VECTOR_BATCH);
    }
    {
        g_largest_allocation = 0;
        std::vector<uint64_t, CountingAllocator<uint64_t>> v;
        auto ss = HostileStream(MAX_SIZE);
        EXPECT_EQ(FailureOf([&] { ss >> v; }), end_of_data);
        // The batch is measured in bytes, so wider elements mean fewer per step. Reserving the
        // declared count at once would take MAX_SIZE * 8 bytes.
        EXPECT_LE(g_largest_allocation, MAX_VECTOR_BATCH);
        EXPECT_EQ(v.capacity(), MAX_VECTOR_BATCH / sizeof(uint64_t)); // 625,000 at a time
    }
    {
        g_largest_allocation = 0;
        std::basic_string<char, std::char_traits<char>, CountingAllocator<char>> str;
        auto ss = HostileStream(MAX_SIZE);
        EXPECT_EQ(FailureOf([&] { ss >> str; }), end_of_data);
        // One more byte than for vectors, for the string's terminating null.
        EXPECT_LE(g_largest_allocation, MAX_VECTOR_BATCH + 1);
    }
    {
        prevector<28, unsigned char> v;
        auto ss = HostileStream(MAX_SIZE);
        EXPECT_EQ(FailureOf([&] { ss >> v; }), end_of_data);
        // This container is not given the counting allocator, so its own figure for heap memory is
        // used.
        EXPECT_LE(v.allocated_memory(), MAX_VECTOR_BATCH);
    }
    {
        // Nested: the outer count and each inner count are bounded separately.
        g_largest_allocation = 0;
        using Inner = std::vector<unsigned char, CountingAllocator<unsigned char>>;
        std::vector<Inner, CountingAllocator<Inner>> v;
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, MAX_SIZE);
        // The first count belongs to the outer vector and the second to its first element; nothing
        // follows, so the inner read is the one that fails.
        WriteCompactSize(ss, MAX_SIZE);
        EXPECT_EQ(FailureOf([&] { ss >> v; }), end_of_data);
        EXPECT_LE(g_largest_allocation, MAX_VECTOR_BATCH);
    }
    {
        // Lengths above MAX_SIZE are refused before anything is read.
        std::vector<unsigned char> v;
        auto ss = HostileStream(MAX_SIZE + 1);
        EXPECT_EQ(FailureOf([&] { ss >> v; }), "ReadCompactSize(): size too large");
        // A capacity of zero shows that the refusal came before any allocation.
        EXPECT_EQ(v.capacity(), 0u);
    }
}

TEST(SerializeMemoryBound, LargeValidVectorsStillRoundTrip)
{
    // More than one batch of elements and of bytes.
    std::vector<uint64_t> words(MAX_VECTOR_BATCH / sizeof(uint64_t) + 3);
    // The contents depend on the index, so a batch that is skipped, repeated or misplaced shows up
    // in the comparison.
    for (size_t i = 0; i < words.size(); ++i) words[i] = i * 0x9E3779B97F4A7C15ULL;
    std::vector<unsigned char> bytes(MAX_VECTOR_BATCH + 7);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    // Both vectors share a stream, so the second is read correctly only if the first consumed
    // exactly its own bytes.
    ss << words << bytes;
    std::vector<uint64_t> words_back;
    std::vector<unsigned char> bytes_back;
    ss >> words_back >> bytes_back;
    EXPECT_EQ(words_back, words);
    EXPECT_EQ(bytes_back, bytes);
    EXPECT_TRUE(ss.empty());
}
