#ifndef ZELNO_SERIALIZE_H
#define ZELNO_SERIALIZE_H

#include <crypto/common.h>
#include <prevector.h>
#include <span.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The one binary encoding of the node. Every encoder and decoder is generic over
// the stream; a stream offers
//     void write(const char* pch, size_t n);  // append n bytes
//     void read(char* pch, size_t n);         // fill exactly n bytes, or throw
//     int GetType() const; int GetVersion() const;
// and most reading streams also ignore(n). Decoding failures throw
// std::ios_base::failure with a fixed message; the object being read is then
// partly filled and the stream positioned inside the record, and callers discard
// both. Lengths read from a stream are bounded before memory is committed.

/** Largest CompactSize accepted when the range check is on (the default). */
static constexpr uint64_t MAX_SIZE = 0x02000000;

/** Bytes of memory a vector reader commits before it has read the data filling them. */
static constexpr unsigned int MAX_VECTOR_BATCH = 5000000;

/** Type flags of a stream (a bit set). */
enum {
    SER_NETWORK = (1 << 0),
    SER_STORAGE = (1 << 1),
    SER_GETHASH = (1 << 2),
};

/** Tag selecting a type's constructor that builds the object from a stream. */
struct deserialize_type {};
constexpr deserialize_type deserialize{};

class CSizeComputer;

/** Fixed-width little-endian integers, written and read with one stream call. */
template <std::unsigned_integral U, typename Stream>
inline void ser_write_le(Stream& s, U value)
{
    unsigned char buf[sizeof(U)];
    for (size_t i = 0; i < sizeof(U); ++i) buf[i] = static_cast<unsigned char>(value >> (8 * i));
    s.write(reinterpret_cast<const char*>(buf), sizeof(U));
}
template <std::unsigned_integral U, typename Stream>
inline U ser_read_le(Stream& s)
{
    unsigned char buf[sizeof(U)];
    s.read(reinterpret_cast<char*>(buf), sizeof(U));
    U value = 0;
    for (size_t i = 0; i < sizeof(U); ++i) value |= static_cast<U>(static_cast<U>(buf[i]) << (8 * i));
    return value;
}
template <typename Stream> inline void ser_writedata8(Stream& s, uint8_t v) { ser_write_le(s, v); }
template <typename Stream> inline void ser_writedata16(Stream& s, uint16_t v) { ser_write_le(s, v); }
template <typename Stream> inline void ser_writedata32(Stream& s, uint32_t v) { ser_write_le(s, v); }
template <typename Stream> inline void ser_writedata64(Stream& s, uint64_t v) { ser_write_le(s, v); }
template <typename Stream> inline uint8_t ser_readdata8(Stream& s) { return ser_read_le<uint8_t>(s); }
template <typename Stream> inline uint16_t ser_readdata16(Stream& s) { return ser_read_le<uint16_t>(s); }
template <typename Stream> inline uint32_t ser_readdata32(Stream& s) { return ser_read_le<uint32_t>(s); }
template <typename Stream> inline uint64_t ser_readdata64(Stream& s) { return ser_read_le<uint64_t>(s); }

/** The IEEE-754 binary64 bit pattern of f, computed arithmetically so that it does
 *  not depend on the machine's representation. Every NaN gives 0x7FF8000000000000. */
uint64_t EncodeDouble(double f) noexcept;
/** The inverse of EncodeDouble; every NaN pattern gives the positive quiet NaN. */
double DecodeDouble(uint64_t v) noexcept;

// CompactSize: the length and count prefix.
//   below 253      1 byte
//   up to 0xFFFF   0xFD + 2 bytes
//   up to 2^32-1   0xFE + 4 bytes
//   otherwise      0xFF + 8 bytes

/** Encoded length of n as a CompactSize: 1, 3, 5 or 9. */
constexpr unsigned int CompactSizeLength(uint64_t n)
{
    if (n < 253) return 1;
    if (n <= 0xFFFF) return 3;
    if (n <= 0xFFFFFFFF) return 5;
    return 9;
}

template <typename Stream>
void WriteCompactSize(Stream& os, uint64_t n)
{
    if constexpr (std::is_same_v<Stream, CSizeComputer>) {
        os.seek(CompactSizeLength(n));
    } else {
        unsigned char buf[9];
        size_t len;
        if (n < 253) {
            buf[0] = static_cast<unsigned char>(n);
            len = 1;
        } else if (n <= 0xFFFF) {
            buf[0] = 0xFD;
            WriteLE16(buf + 1, static_cast<uint16_t>(n));
            len = 3;
        } else if (n <= 0xFFFFFFFF) {
            buf[0] = 0xFE;
            WriteLE32(buf + 1, static_cast<uint32_t>(n));
            len = 5;
        } else {
            buf[0] = 0xFF;
            WriteLE64(buf + 1, n);
            len = 9;
        }
        os.write(reinterpret_cast<const char*>(buf), len);
    }
}

/** Reads a CompactSize. A longer form than the value needs fails with
 *  "non-canonical ReadCompactSize()"; with range_check, a value above MAX_SIZE
 *  fails with "ReadCompactSize(): size too large" (the canonical check comes first). */
template <typename Stream>
uint64_t ReadCompactSize(Stream& is, bool range_check = true)
{
    const uint8_t first = ser_readdata8(is);
    uint64_t n;
    if (first < 253) {
        n = first;
    } else if (first == 253) {
        n = ser_readdata16(is);
        if (n < 253) throw std::ios_base::failure("non-canonical ReadCompactSize()");
    } else if (first == 254) {
        n = ser_readdata32(is);
        if (n < 0x10000u) throw std::ios_base::failure("non-canonical ReadCompactSize()");
    } else {
        n = ser_readdata64(is);
        if (n < 0x100000000ULL) throw std::ios_base::failure("non-canonical ReadCompactSize()");
    }
    if (range_check && n > MAX_SIZE) throw std::ios_base::failure("ReadCompactSize(): size too large");
    return n;
}

// VarInt: the compact integers of storage records. Base 128, most significant
// group first, every byte but the last with the top bit set, and every group
// before the last standing for one more than its digits, so that each value has
// exactly one encoding (0 = 00, 127 = 7F, 128 = 80 00, 16512 = 80 80 00).

enum class VarIntMode {
    UNSIGNED,      //!< unsigned integer types
    SIGNED_NONNEG, //!< signed types whose value the caller guarantees is not negative
};

template <VarIntMode Mode, typename I>
constexpr void CheckVarIntMode()
{
    static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
    static_assert(Mode != VarIntMode::UNSIGNED || std::is_unsigned_v<I>, "VarIntMode::UNSIGNED needs an unsigned type");
    static_assert(Mode != VarIntMode::SIGNED_NONNEG || std::is_signed_v<I>, "VarIntMode::SIGNED_NONNEG needs a signed type");
}

/** Number of bytes WriteVarInt emits for n. */
constexpr unsigned int VarIntLength(uint64_t n)
{
    unsigned int len = 1;
    while (n > 0x7F) {
        n = (n >> 7) - 1;
        ++len;
    }
    return len;
}

template <VarIntMode Mode = VarIntMode::UNSIGNED, typename Stream, typename I>
void WriteVarInt(Stream& os, I n)
{
    CheckVarIntMode<Mode, I>();
    if constexpr (Mode == VarIntMode::SIGNED_NONNEG) assert(n >= 0);
    if constexpr (std::is_same_v<Stream, CSizeComputer>) {
        os.seek(VarIntLength(static_cast<uint64_t>(n)));
    } else {
        // Groups are built from the low end and emitted from the high end.
        unsigned char buf[(sizeof(I) * 8 + 6) / 7];
        size_t pos = sizeof(buf);
        buf[--pos] = static_cast<unsigned char>(n & 0x7F);
        while (n > 0x7F) {
            n = (n >> 7) - 1;
            buf[--pos] = static_cast<unsigned char>((n & 0x7F) | 0x80);
        }
        os.write(reinterpret_cast<const char*>(buf + pos), sizeof(buf) - pos);
    }
}

/** Reads a VarInt into I; a value that does not fit I fails with
 *  "ReadVarInt(): size too large". */
template <VarIntMode Mode, typename I, typename Stream>
I ReadVarInt(Stream& is)
{
    CheckVarIntMode<Mode, I>();
    constexpr I max = std::numeric_limits<I>::max();
    I n = 0;
    while (true) {
        const uint8_t b = ser_readdata8(is);
        if (n > (max >> 7)) throw std::ios_base::failure("ReadVarInt(): size too large");
        n = static_cast<I>((n << 7) | (b & 0x7F));
        if ((b & 0x80) == 0) return n;
        if (n == max) throw std::ios_base::failure("ReadVarInt(): size too large");
        ++n;
    }
}

// Formatters: a field can be encoded by a formatter instead of its own rule.
// A formatter offers Ser(stream, value) and Unser(stream, value&); Using<F>(obj)
// binds one to a field.

/** Serializes a reference to a value through Formatter. */
template <typename Formatter, typename T>
class Wrapper
{
    static_assert(std::is_lvalue_reference_v<T>, "Wrapper holds a reference");
    T m_object;

public:
    explicit Wrapper(T obj) : m_object(obj) {}
    template <typename Stream>
    void Serialize(Stream& s) const { Formatter().Ser(s, m_object); }
    template <typename Stream>
    void Unserialize(Stream& s) { Formatter().Unser(s, m_object); }
};

template <typename Formatter, typename T>
static inline Wrapper<Formatter, T&> Using(T&& t) { return Wrapper<Formatter, T&>(t); }

/** A base-class view of obj, to serialize the base part of a derived type. */
template <typename Out, typename In>
Out& AsBase(In& x)
{
    static_assert(std::is_base_of_v<Out, In>);
    return x;
}
template <typename Out, typename In>
const Out& AsBase(const In& x)
{
    static_assert(std::is_base_of_v<Out, In>);
    return x;
}

/** One-byte element types that containers and spans encode as raw byte runs. */
template <typename B>
concept ByteType = std::same_as<std::remove_cv_t<B>, unsigned char> || std::same_as<std::remove_cv_t<B>, char> ||
                   std::same_as<std::remove_cv_t<B>, signed char> || std::same_as<std::remove_cv_t<B>, std::byte>;

/** Integers of the fixed-width rule (bool has its own). */
template <typename I>
concept SerInteger = std::integral<I> && !std::same_as<I, bool>;

// Integers: fixed width, little-endian, two's complement.
template <typename Stream, SerInteger I>
void Serialize(Stream& s, I a) { ser_write_le(s, static_cast<std::make_unsigned_t<I>>(a)); }
template <typename Stream, SerInteger I>
void Unserialize(Stream& s, I& a) { a = static_cast<I>(ser_read_le<std::make_unsigned_t<I>>(s)); }

// bool: one byte 0 or 1; any nonzero byte reads as true.
template <typename Stream, std::same_as<bool> B>
void Serialize(Stream& s, B a) { ser_writedata8(s, a ? 1 : 0); }
template <typename Stream, std::same_as<bool> B>
void Unserialize(Stream& s, B& a) { a = ser_readdata8(s) != 0; }

// Fixed-size byte arrays and spans of bytes: the raw bytes, no length.
template <typename Stream, ByteType B, size_t N>
void Serialize(Stream& s, const B (&a)[N]) { s.write(reinterpret_cast<const char*>(a), N); }
template <typename Stream, ByteType B, size_t N>
void Unserialize(Stream& s, B (&a)[N]) { s.read(reinterpret_cast<char*>(a), N); }
template <typename Stream, ByteType B, size_t N>
void Serialize(Stream& s, const std::array<B, N>& a) { s.write(reinterpret_cast<const char*>(a.data()), N); }
template <typename Stream, ByteType B, size_t N>
void Unserialize(Stream& s, std::array<B, N>& a) { s.read(reinterpret_cast<char*>(a.data()), N); }
template <typename Stream, ByteType B>
void Serialize(Stream& s, Span<B> span) { s.write(reinterpret_cast<const char*>(span.data()), span.size()); }
template <typename Stream, ByteType B>
    requires(!std::is_const_v<B>)
void Unserialize(Stream& s, Span<B> span) { s.read(reinterpret_cast<char*>(span.data()), span.size()); }

// Containers (defined below; declared first so that nested containers resolve).
template <typename Stream, ByteType C, typename Tr, typename A>
void Serialize(Stream& os, const std::basic_string<C, Tr, A>& str);
template <typename Stream, ByteType C, typename Tr, typename A>
void Unserialize(Stream& is, std::basic_string<C, Tr, A>& str);
template <typename Stream, unsigned int N, typename T, typename S, typename D>
void Serialize(Stream& os, const prevector<N, T, S, D>& v);
template <typename Stream, unsigned int N, typename T, typename S, typename D>
void Unserialize(Stream& is, prevector<N, T, S, D>& v);
template <typename Stream, typename T, typename A>
void Serialize(Stream& os, const std::vector<T, A>& v);
template <typename Stream, typename T, typename A>
void Unserialize(Stream& is, std::vector<T, A>& v);
template <typename Stream, typename A>
void Serialize(Stream& os, const std::vector<bool, A>& v);
/** Vectors of bools are only ever written (hashed), never read. */
template <typename Stream, typename A>
void Unserialize(Stream& is, std::vector<bool, A>& v) = delete;
template <typename Stream, typename K, typename V>
void Serialize(Stream& os, const std::pair<K, V>& item);
template <typename Stream, typename K, typename V>
void Unserialize(Stream& is, std::pair<K, V>& item);
template <typename Stream, typename K, typename V, typename P, typename A>
void Serialize(Stream& os, const std::map<K, V, P, A>& m);
template <typename Stream, typename K, typename V, typename P, typename A>
void Unserialize(Stream& is, std::map<K, V, P, A>& m);
template <typename Stream, typename K, typename P, typename A>
void Serialize(Stream& os, const std::set<K, P, A>& m);
template <typename Stream, typename K, typename P, typename A>
void Unserialize(Stream& is, std::set<K, P, A>& m);
template <typename Stream, typename T>
void Serialize(Stream& os, const std::shared_ptr<const T>& p);
template <typename Stream, typename T>
void Unserialize(Stream& is, std::shared_ptr<const T>& p);

// Types with their own Serialize/Unserialize members (SERIALIZE_METHODS below,
// the 160- and 256-bit values, Wrapper).
template <typename Stream, typename T>
    requires requires(const T& t, Stream& s) { t.Serialize(s); }
void Serialize(Stream& os, const T& a) { a.Serialize(os); }
template <typename Stream, typename T>
    requires requires(T& t, Stream& s) { t.Unserialize(s); }
void Unserialize(Stream& is, T& a) { a.Unserialize(is); }

/** The value's own rule. */
struct DefaultFormatter {
    template <typename Stream, typename T>
    static void Ser(Stream& s, const T& t) { Serialize(s, t); }
    template <typename Stream, typename T>
    static void Unser(Stream& s, T& t) { Unserialize(s, t); }
};

/** A CompactSize count, then each element through the element formatter. Reading
 *  reserves storage in batches worth MAX_VECTOR_BATCH bytes of elements and fills
 *  each batch from the stream before the next is reserved. */
template <typename Formatter>
struct VectorFormatter {
    template <typename Stream, typename V>
    void Ser(Stream& s, const V& v)
    {
        Formatter formatter;
        WriteCompactSize(s, v.size());
        for (const auto& elem : v) formatter.Ser(s, elem);
    }

    template <typename Stream, typename V>
    void Unser(Stream& s, V& v)
    {
        using T = typename V::value_type;
        static_assert(sizeof(T) <= MAX_VECTOR_BATCH, "element type too large for batched reading");
        Formatter formatter;
        v.clear();
        const uint64_t count = ReadCompactSize(s);
        uint64_t target = 0;
        while (target < count) {
            target = std::min<uint64_t>(count, target + MAX_VECTOR_BATCH / sizeof(T));
            v.reserve(target);
            while (v.size() < target) {
                v.emplace_back();
                formatter.Unser(s, v.back());
            }
        }
    }
};

/** The low Bytes bytes of an integer, little-endian unless BigEndian. Writing a
 *  value that does not fit fails with "CustomUintFormatter value out of range". */
template <int Bytes, bool BigEndian = false>
struct CustomUintFormatter {
    static_assert(Bytes > 0 && Bytes <= 8);
    static constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max() >> (8 * (8 - Bytes));

    template <typename Stream, typename I>
    void Ser(Stream& s, I v)
    {
        static_assert(std::is_integral_v<I>);
        if constexpr (std::is_signed_v<I>) {
            if (v < 0) throw std::ios_base::failure("CustomUintFormatter value out of range");
        }
        if (static_cast<uint64_t>(v) > MAX) throw std::ios_base::failure("CustomUintFormatter value out of range");
        unsigned char buf[8];
        if constexpr (BigEndian) {
            WriteBE64(buf, static_cast<uint64_t>(v));
            s.write(reinterpret_cast<const char*>(buf) + 8 - Bytes, Bytes);
        } else {
            WriteLE64(buf, static_cast<uint64_t>(v));
            s.write(reinterpret_cast<const char*>(buf), Bytes);
        }
    }

    template <typename Stream, typename I>
    void Unser(Stream& s, I& v)
    {
        static_assert(std::is_integral_v<I>);
        static_assert(MAX <= static_cast<std::make_unsigned_t<I>>(std::numeric_limits<I>::max()), "field type too small");
        unsigned char buf[8] = {};
        if constexpr (BigEndian) {
            s.read(reinterpret_cast<char*>(buf) + 8 - Bytes, Bytes);
            v = static_cast<I>(ReadBE64(buf));
        } else {
            s.read(reinterpret_cast<char*>(buf), Bytes);
            v = static_cast<I>(ReadLE64(buf));
        }
    }
};

/** An unsigned integer field as a CompactSize; reading a value above the field
 *  type fails with "CompactSize exceeds limit of type". */
template <bool RangeCheck>
struct CompactSizeIntFormatter {
    template <typename Stream, typename I>
    void Ser(Stream& s, I v)
    {
        static_assert(std::is_unsigned_v<I>);
        WriteCompactSize(s, v);
    }

    template <typename Stream, typename I>
    void Unser(Stream& s, I& v)
    {
        static_assert(std::is_unsigned_v<I>);
        const uint64_t n = ReadCompactSize(s, RangeCheck);
        if (n > std::numeric_limits<I>::max()) throw std::ios_base::failure("CompactSize exceeds limit of type");
        v = static_cast<I>(n);
    }
};

/** An integer field as a VarInt of the field's own type. */
template <VarIntMode Mode>
struct VarIntFieldFormatter {
    template <typename Stream, typename I>
    void Ser(Stream& s, I v) { WriteVarInt<Mode>(s, v); }
    template <typename Stream, typename I>
    void Unser(Stream& s, I& v) { v = ReadVarInt<Mode, I>(s); }
};

namespace serialize_detail {
/** Sizes a byte container to n for reading into it; the new bytes are overwritten
 *  at once. A vector or string gets exactly n bytes of capacity where the library
 *  allows, a prevector exactly n. */
template <typename V>
void GrowForRead(V& v, size_t n)
{
    if constexpr (requires { v.resize_uninitialized(n); }) {
        v.resize_uninitialized(n);
    } else {
        v.reserve(n);
        v.resize(n);
    }
}

/** Reads count bytes into a cleared byte container in steps of at most
 *  MAX_VECTOR_BATCH bytes, so a corrupt count commits at most one step of memory
 *  beyond the bytes the stream really delivered. */
template <typename Stream, typename V>
void ReadByteRun(Stream& is, V& v, uint64_t count)
{
    v.clear();
    uint64_t done = 0;
    while (done < count) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, MAX_VECTOR_BATCH));
        GrowForRead(v, static_cast<size_t>(done) + step);
        is.read(reinterpret_cast<char*>(v.data()) + done, step);
        done += step;
    }
}

template <typename Stream, typename V>
void WriteByteRun(Stream& os, const V& v)
{
    WriteCompactSize(os, v.size());
    if (!v.empty()) os.write(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(v[0]));
}
} // namespace serialize_detail

/** A string whose length is checked before any byte is read: above Limit fails
 *  with "String length limit exceeded". Written like any string. */
template <size_t Limit>
struct BoundedStringFormatter {
    template <typename Stream>
    void Ser(Stream& s, const std::string& v) { Serialize(s, v); }
    template <typename Stream>
    void Unser(Stream& s, std::string& v)
    {
        const uint64_t size = ReadCompactSize(s);
        if (size > Limit) throw std::ios_base::failure("String length limit exceeded");
        serialize_detail::ReadByteRun(s, v, size);
    }
};

/** A double through EncodeDouble, as a 64-bit unsigned integer. */
struct EncodedDoubleFormatter {
    template <typename Stream>
    void Ser(Stream& s, double v) { ser_writedata64(s, EncodeDouble(v)); }
    template <typename Stream>
    void Unser(Stream& s, double& v) { v = DecodeDouble(ser_readdata64(s)); }
};

// Field formatters in the spelling of field lists.
#define VARINT_MODE(obj, mode) Using<VarIntFieldFormatter<mode>>(obj)
#define VARINT(obj) Using<VarIntFieldFormatter<VarIntMode::UNSIGNED>>(obj)
#define COMPACTSIZE(obj) Using<CompactSizeIntFormatter<true>>(obj)
#define LIMITED_STRING(obj, n) Using<BoundedStringFormatter<n>>(obj)

// Strings: CompactSize length, then the bytes; no terminator.
template <typename Stream, ByteType C, typename Tr, typename A>
void Serialize(Stream& os, const std::basic_string<C, Tr, A>& str) { serialize_detail::WriteByteRun(os, str); }
template <typename Stream, ByteType C, typename Tr, typename A>
void Unserialize(Stream& is, std::basic_string<C, Tr, A>& str) { serialize_detail::ReadByteRun(is, str, ReadCompactSize(is)); }

// prevector: CompactSize count, then the elements.
template <typename Stream, unsigned int N, typename T, typename S, typename D>
void Serialize(Stream& os, const prevector<N, T, S, D>& v)
{
    if constexpr (ByteType<T>) {
        serialize_detail::WriteByteRun(os, v);
    } else {
        VectorFormatter<DefaultFormatter>().Ser(os, v);
    }
}
template <typename Stream, unsigned int N, typename T, typename S, typename D>
void Unserialize(Stream& is, prevector<N, T, S, D>& v)
{
    if constexpr (ByteType<T>) {
        serialize_detail::ReadByteRun(is, v, ReadCompactSize(is));
    } else {
        VectorFormatter<DefaultFormatter>().Unser(is, v);
    }
}

// Vectors: CompactSize count, then the elements (bytes as one run).
template <typename Stream, typename T, typename A>
void Serialize(Stream& os, const std::vector<T, A>& v)
{
    if constexpr (ByteType<T>) {
        serialize_detail::WriteByteRun(os, v);
    } else {
        VectorFormatter<DefaultFormatter>().Ser(os, v);
    }
}
template <typename Stream, typename T, typename A>
void Unserialize(Stream& is, std::vector<T, A>& v)
{
    if constexpr (ByteType<T>) {
        serialize_detail::ReadByteRun(is, v, ReadCompactSize(is));
    } else {
        VectorFormatter<DefaultFormatter>().Unser(is, v);
    }
}
template <typename Stream, typename A>
void Serialize(Stream& os, const std::vector<bool, A>& v)
{
    WriteCompactSize(os, v.size());
    for (const bool b : v) ser_writedata8(os, b ? 1 : 0);
}

// Pairs: first, then second.
template <typename Stream, typename K, typename V>
void Serialize(Stream& os, const std::pair<K, V>& item)
{
    Serialize(os, item.first);
    Serialize(os, item.second);
}
template <typename Stream, typename K, typename V>
void Unserialize(Stream& is, std::pair<K, V>& item)
{
    Unserialize(is, item.first);
    Unserialize(is, item.second);
}

// Ordered maps and sets: CompactSize count, then the entries in key order. Reading
// inserts entry by entry; a repeated key keeps the first entry.
template <typename Stream, typename K, typename V, typename P, typename A>
void Serialize(Stream& os, const std::map<K, V, P, A>& m)
{
    WriteCompactSize(os, m.size());
    for (const auto& entry : m) Serialize(os, entry);
}
template <typename Stream, typename K, typename V, typename P, typename A>
void Unserialize(Stream& is, std::map<K, V, P, A>& m)
{
    m.clear();
    const uint64_t count = ReadCompactSize(is);
    for (uint64_t i = 0; i < count; ++i) {
        std::pair<K, V> entry;
        Unserialize(is, entry);
        m.insert(m.end(), std::move(entry));
    }
}
template <typename Stream, typename K, typename P, typename A>
void Serialize(Stream& os, const std::set<K, P, A>& m)
{
    WriteCompactSize(os, m.size());
    for (const K& key : m) Serialize(os, key);
}
template <typename Stream, typename K, typename P, typename A>
void Unserialize(Stream& is, std::set<K, P, A>& m)
{
    m.clear();
    const uint64_t count = ReadCompactSize(is);
    for (uint64_t i = 0; i < count; ++i) {
        K key;
        Unserialize(is, key);
        m.insert(m.end(), std::move(key));
    }
}

// Shared pointers to constant objects: the object itself, no null marker.
template <typename Stream, typename T>
void Serialize(Stream& os, const std::shared_ptr<const T>& p)
{
    assert(p != nullptr);
    Serialize(os, *p);
}
template <typename Stream, typename T>
void Unserialize(Stream& is, std::shared_ptr<const T>& p)
{
    if constexpr (std::is_constructible_v<T, deserialize_type, Stream&>) {
        p = std::make_shared<const T>(deserialize, is);
    } else {
        auto obj = std::make_shared<T>();
        Unserialize(is, *obj);
        p = std::move(obj);
    }
}

template <typename Stream, typename... Args>
void SerializeMany(Stream& s, const Args&... args) { (Serialize(s, args), ...); }
template <typename Stream, typename... Args>
void UnserializeMany(Stream& s, Args&&... args) { (Unserialize(s, args), ...); }

// Composite records. A type lists its fields once:
//
//     SERIALIZE_METHODS(CThing, obj) { READWRITE(obj.a, VARINT(obj.b), obj.c); }
//
// which defines Serialize/Unserialize members over one SerializationOps template,
// instantiated with CSerActionSerialize to write and CSerActionUnserialize to read.
// Inside it `s` is the stream (for s.GetType() and s.GetVersion()), and
// SER_READ(obj, code) / SER_WRITE(obj, code) run code only when reading / writing.

struct CSerActionSerialize {
    static constexpr bool ForRead() { return false; }
    template <typename Stream, typename... Args>
    static void SerReadWriteMany(Stream& s, const Args&... args) { SerializeMany(s, args...); }
    template <typename Stream, typename Type, typename Fn>
    static void SerRead(Stream&, Type&&, Fn&&) {}
    template <typename Stream, typename Type, typename Fn>
    static void SerWrite(Stream& s, Type&& obj, Fn&& fn) { fn(s, std::forward<Type>(obj)); }
};

struct CSerActionUnserialize {
    static constexpr bool ForRead() { return true; }
    template <typename Stream, typename... Args>
    static void SerReadWriteMany(Stream& s, Args&&... args) { UnserializeMany(s, args...); }
    template <typename Stream, typename Type, typename Fn>
    static void SerRead(Stream& s, Type&& obj, Fn&& fn) { fn(s, std::forward<Type>(obj)); }
    template <typename Stream, typename Type, typename Fn>
    static void SerWrite(Stream&, Type&&, Fn&&) {}
};

#define READWRITE(...) (ser_action.SerReadWriteMany(s, __VA_ARGS__))
#define SER_READ(obj, code) ser_action.SerRead(s, obj, [&](Stream& s, std::remove_const_t<Type>& obj) { code; })
#define SER_WRITE(obj, code) ser_action.SerWrite(s, obj, [&](Stream& s, const Type& obj) { code; })

/** Makes a class a formatter of cls (static Ser/Unser) from one field list. */
#define FORMATTER_METHODS(cls, obj)                                                                              \
    template <typename Stream>                                                                                   \
    static void Ser(Stream& s, const cls& obj) { SerializationOps(obj, s, CSerActionSerialize()); }              \
    template <typename Stream>                                                                                   \
    static void Unser(Stream& s, cls& obj) { SerializationOps(obj, s, CSerActionUnserialize()); }                \
    template <typename Stream, typename Type, typename Operation>                                                \
    static void SerializationOps(Type& obj, Stream& s, Operation ser_action)

/** Gives cls Serialize/Unserialize members from one field list (see above). */
#define SERIALIZE_METHODS(cls, obj)                                                                              \
    template <typename Stream>                                                                                   \
    void Serialize(Stream& s) const                                                                              \
    {                                                                                                            \
        static_assert(std::is_same_v<const cls&, decltype(*this)>, "Serialize type mismatch");                   \
        Ser(s, *this);                                                                                           \
    }                                                                                                            \
    template <typename Stream>                                                                                   \
    void Unserialize(Stream& s)                                                                                  \
    {                                                                                                            \
        static_assert(std::is_same_v<cls&, decltype(*this)>, "Unserialize type mismatch");                       \
        Unser(s, *this);                                                                                         \
    }                                                                                                            \
    FORMATTER_METHODS(cls, obj)

/** A stream that stores nothing and counts the bytes written to it; CompactSize
 *  and VarInt writers add their encoded lengths directly. Its type flags are 0. */
class CSizeComputer
{
    uint64_t nSize{0};
    const int nVersion;

public:
    explicit CSizeComputer(int version) : nVersion(version) {}

    void write(const char*, size_t n) { nSize += n; }
    /** Counts n bytes without producing them. */
    void seek(size_t n) { nSize += n; }

    template <typename T>
    CSizeComputer& operator<<(const T& obj)
    {
        Serialize(*this, obj);
        return *this;
    }

    uint64_t size() const { return nSize; }
    int GetType() const { return 0; }
    int GetVersion() const { return nVersion; }
};

/** Bytes that obj's serialization at the given stream version takes. */
template <typename T>
uint64_t SerializedSize(const T& obj, int version)
{
    return (CSizeComputer(version) << obj).size();
}

#endif // ZELNO_SERIALIZE_H
