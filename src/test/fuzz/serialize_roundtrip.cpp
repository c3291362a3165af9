// Decodes arbitrary bytes as one of the encodings, re-encodes what decoded and
// decodes that again: the value must survive, and canonical encodings must give
// back exactly the bytes that were consumed.
#include <test/fuzz/fuzz.h>

#include <serialize.h>
#include <streams.h>
#include <version.h>

#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct CompactSizeField {
    uint64_t n{0};
    SERIALIZE_METHODS(CompactSizeField, obj) { READWRITE(Using<CompactSizeIntFormatter<false>>(obj.n)); }
    bool operator==(const CompactSizeField&) const = default;
};

struct VarInts {
    uint32_t a{0};
    uint64_t b{0};
    int32_t c{0};
    SERIALIZE_METHODS(VarInts, obj) { READWRITE(VARINT(obj.a), VARINT(obj.b), VARINT_MODE(obj.c, VarIntMode::SIGNED_NONNEG)); }
    bool operator==(const VarInts&) const = default;
};

struct Formatted {
    uint64_t shortid{0};
    uint16_t index{0};
    std::string agent;
    std::vector<uint32_t> list;
    SERIALIZE_METHODS(Formatted, obj)
    {
        READWRITE(Using<CustomUintFormatter<6>>(obj.shortid), COMPACTSIZE(obj.index), LIMITED_STRING(obj.agent, 16),
                  Using<VectorFormatter<CustomUintFormatter<3>>>(obj.list));
    }
    bool operator==(const Formatted&) const = default;
};

/** A double compared by its encoding, so that NaN equals NaN. */
struct Double {
    double d{0};
    SERIALIZE_METHODS(Double, obj) { READWRITE(Using<EncodedDoubleFormatter>(obj.d)); }
    bool operator==(const Double& o) const { return EncodeDouble(d) == EncodeDouble(o.d); }
};

struct SharedString {
    std::shared_ptr<const std::string> p;
    SERIALIZE_METHODS(SharedString, obj) { READWRITE(obj.p); }
    bool operator==(const SharedString& o) const { return *p == *o.p; }
};

template <typename T>
void RoundTrip(FuzzBufferType bytes, bool canonical)
{
    CDataStream in(Span<const unsigned char>(bytes.data(), bytes.size()), SER_NETWORK, PROTOCOL_VERSION);
    T obj{};
    try {
        in >> obj;
    } catch (const std::ios_base::failure&) {
        return;
    }
    const size_t consumed = bytes.size() - in.size();

    CDataStream out(SER_NETWORK, PROTOCOL_VERSION);
    out << obj;
    assert(SerializedSize(obj, PROTOCOL_VERSION) == out.size());
    if (canonical) {
        assert(out.size() == consumed);
        assert(std::memcmp(out.data(), bytes.data(), consumed) == 0);
    } else {
        assert(out.size() <= consumed);
    }
    T again{};
    out >> again;
    assert(out.empty());
    assert(again == obj);
}

} // namespace

FUZZ_TARGET(serialize_roundtrip)
{
    if (buffer.empty()) return;
    const uint8_t kind = buffer[0];
    const FuzzBufferType data = buffer.subspan(1);
    switch (kind % 18) {
    case 0: RoundTrip<CompactSizeField>(data, true); break;
    case 1: RoundTrip<VarInts>(data, true); break;
    case 2: RoundTrip<std::string>(data, true); break;
    case 3: RoundTrip<std::vector<unsigned char>>(data, true); break;
    case 4: RoundTrip<std::vector<uint32_t>>(data, true); break;
    case 5: RoundTrip<std::vector<std::vector<unsigned char>>>(data, true); break;
    case 6: RoundTrip<prevector<28, unsigned char>>(data, true); break;
    case 7: RoundTrip<prevector<4, uint16_t>>(data, true); break;
    case 8: RoundTrip<std::pair<int64_t, std::string>>(data, true); break;
    case 9: RoundTrip<Formatted>(data, true); break;
    case 10: RoundTrip<SharedString>(data, true); break;
    // Not canonical: any nonzero byte is true; map and set entries may come
    // unordered or repeated; every NaN reads as the one quiet NaN.
    case 11: RoundTrip<bool>(data, false); break;
    case 12: RoundTrip<std::map<uint8_t, std::string>>(data, false); break;
    case 13: RoundTrip<std::set<uint16_t>>(data, false); break;
    case 14: RoundTrip<std::vector<std::pair<bool, std::set<uint8_t>>>>(data, false); break;
    case 15: RoundTrip<Double>(data, false); break;
    case 16: {
        // Doubles against the host's own binary64 representation.
        if (data.size() < 8) return;
        uint64_t bits;
        std::memcpy(&bits, data.data(), 8);
        const double d = std::bit_cast<double>(bits);
        if (std::isnan(d)) {
            assert(EncodeDouble(d) == 0x7FF8000000000000ULL);
            assert(std::bit_cast<uint64_t>(DecodeDouble(bits)) == 0x7FF8000000000000ULL);
        } else {
            assert(EncodeDouble(d) == bits);
            assert(std::bit_cast<uint64_t>(DecodeDouble(bits)) == bits);
        }
        break;
    }
    case 17: {
        // Raw CompactSize with the range check: passes exactly when it is canonical and at most MAX_SIZE.
        CDataStream in(Span<const unsigned char>(data.data(), data.size()), SER_NETWORK, PROTOCOL_VERSION);
        try {
            const uint64_t n = ReadCompactSize(in);
            assert(n <= MAX_SIZE);
            assert(data.size() - in.size() == CompactSizeLength(n));
        } catch (const std::ios_base::failure&) {
        }
        break;
    }
    }
}
