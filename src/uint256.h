#ifndef ZELNO_UINT256_H
#define ZELNO_UINT256_H

#include <cassert>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** An opaque fixed-size byte string of BITS / 8 bytes: hashes, transaction and block
 *  ids, key ids, chain codes. No arithmetic (see arith_uint256 for that).
 *
 *  Byte 0 is the least significant byte of the value as its hex text shows it: the
 *  text lists the bytes from the last to the first. A blob holding a hash holds the
 *  digest bytes in the order the hash function produced them.
 *
 *  Ordering compares the stored bytes as unsigned values from byte 0 upward (a plain
 *  memory comparison), which is NOT the numeric order of the hex texts.
 *
 *  Serialized as the raw bytes in stored order, with no length prefix. */
template <unsigned int BITS>
class base_blob
{
    static_assert(BITS % 8 == 0, "a blob holds whole bytes");

protected:
    static constexpr int WIDTH = BITS / 8;
    uint8_t m_data[WIDTH];

    /** The blob whose byte 0 is v and whose other bytes are zero. */
    constexpr explicit base_blob(uint8_t v) : m_data{v} {}

public:
    /** All bytes zero. */
    constexpr base_blob() : m_data{} {}

    /** Copies exactly WIDTH bytes; any other size is a programming error. */
    explicit base_blob(const std::vector<unsigned char>& vch)
    {
        assert(vch.size() == sizeof(m_data));
        std::memcpy(m_data, vch.data(), sizeof(m_data));
    }

    constexpr bool IsNull() const
    {
        for (uint8_t b : m_data) {
            if (b != 0) return false;
        }
        return true;
    }
    constexpr void SetNull()
    {
        for (uint8_t& b : m_data) b = 0;
    }

    /** Three-way memory comparison of the stored bytes. */
    int Compare(const base_blob& other) const { return std::memcmp(m_data, other.m_data, sizeof(m_data)); }

    friend bool operator==(const base_blob& a, const base_blob& b) { return a.Compare(b) == 0; }
    friend std::strong_ordering operator<=>(const base_blob& a, const base_blob& b) { return a.Compare(b) <=> 0; }

    /** 2 x WIDTH lower-case hex digits, last byte first. */
    std::string GetHex() const;
    std::string ToString() const;

    /** Reads hex text, most significant digit first, into the blob. Leading blanks and
     *  a "0x" or "0X" are skipped; the run of hex digits that follows is used and the
     *  rest ignored; a run longer than 2 x WIDTH digits loses its leading digits. Text
     *  without hex digits gives zero. Never fails. */
    void SetHex(const char* psz);
    void SetHex(const std::string& str) { SetHex(str.c_str()); }

    constexpr unsigned char* data() { return m_data; }
    constexpr const unsigned char* data() const { return m_data; }
    constexpr unsigned char* begin() { return m_data; }
    constexpr const unsigned char* begin() const { return m_data; }
    constexpr unsigned char* end() { return m_data + WIDTH; }
    constexpr const unsigned char* end() const { return m_data + WIDTH; }
    static constexpr unsigned int size() { return WIDTH; }

    template <typename Stream>
    void Serialize(Stream& s) const
    {
        s.write(reinterpret_cast<const char*>(m_data), sizeof(m_data));
    }
    template <typename Stream>
    void Unserialize(Stream& s)
    {
        s.read(reinterpret_cast<char*>(m_data), sizeof(m_data));
    }
};

/** 160-bit opaque blob: key and script ids. */
class uint160 : public base_blob<160>
{
public:
    constexpr uint160() = default;
    explicit uint160(const std::vector<unsigned char>& vch) : base_blob<160>(vch) {}
};

/** 256-bit opaque blob: hashes, transaction and block ids, chain codes. */
class uint256 : public base_blob<256>
{
public:
    constexpr uint256() = default;
    explicit uint256(const std::vector<unsigned char>& vch) : base_blob<256>(vch) {}

    static const uint256 ZERO;
    static const uint256 ONE; // byte 0 is 1, the other bytes zero

private:
    constexpr explicit uint256(uint8_t v) : base_blob<256>(v) {}
};

/** A uint256 read from hex text by SetHex's rules. Meant for constants written in
 *  the source; it reports nothing about malformed text. */
uint256 uint256S(const char* str);
uint256 uint256S(const std::string& str);

#endif // ZELNO_UINT256_H
