#ifndef ZELNO_STREAMS_H
#define ZELNO_STREAMS_H

#include <serialize.h>
#include <span.h>
#include <support/allocators/zeroafterfree.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ios>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

// The concrete streams of the binary encoding. Each carries its type flags and
// version, and its << and >> run Serialize and Unserialize over itself. None of
// them locks: a stream belongs to one thread at a time. Every failure throws
// std::ios_base::failure with the message given at the operation (the standard
// library appends ": iostream error" to what()).

/** Lends an inner stream other type flags and version; reads, writes and skips go
 *  to the inner stream, which must outlive this one. */
template <typename Stream>
class OverrideStream
{
    Stream* stream;
    const int nType;
    const int nVersion;

public:
    OverrideStream(Stream* stream_, int nType_, int nVersion_) : stream(stream_), nType(nType_), nVersion(nVersion_) {}

    template <typename T>
    OverrideStream<Stream>& operator<<(const T& obj)
    {
        Serialize(*this, obj);
        return *this;
    }
    template <typename T>
    OverrideStream<Stream>& operator>>(T&& obj)
    {
        Unserialize(*this, obj);
        return *this;
    }

    void write(const char* pch, size_t nSize) { stream->write(pch, nSize); }
    void read(char* pch, size_t nSize) { stream->read(pch, nSize); }
    void ignore(size_t size) { stream->ignore(size); }

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }
};

/** Writes into a caller's byte vector from a start position: bytes up to the
 *  vector's end are overwritten, the rest appended. The vector must outlive the
 *  writer. */
class CVectorWriter
{
    const int nType;
    const int nVersion;
    std::vector<unsigned char>& vchData;
    size_t nPos;

public:
    /** nPos must not lie beyond the vector's end. */
    CVectorWriter(int nTypeIn, int nVersionIn, std::vector<unsigned char>& vchDataIn, size_t nPosIn)
        : nType(nTypeIn), nVersion(nVersionIn), vchData(vchDataIn), nPos(nPosIn)
    {
        assert(nPos <= vchData.size());
    }
    /** Also serializes args at once. */
    template <typename... Args>
    CVectorWriter(int nTypeIn, int nVersionIn, std::vector<unsigned char>& vchDataIn, size_t nPosIn, const Args&... args)
        : CVectorWriter(nTypeIn, nVersionIn, vchDataIn, nPosIn)
    {
        SerializeMany(*this, args...);
    }

    void write(const char* pch, size_t nSize)
    {
        assert(nPos <= vchData.size());
        const size_t nOverwrite = std::min(nSize, vchData.size() - nPos);
        if (nOverwrite) std::memcpy(vchData.data() + nPos, pch, nOverwrite);
        if (nOverwrite < nSize) vchData.insert(vchData.end(), pch + nOverwrite, pch + nSize);
        nPos += nSize;
    }

    template <typename T>
    CVectorWriter& operator<<(const T& obj)
    {
        Serialize(*this, obj);
        return *this;
    }

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }
};

/** Reads from a caller's constant byte vector from a start position; a read past
 *  the end throws "VectorReader::read(): end of data". The vector must outlive the
 *  reader. */
class VectorReader
{
    const int m_type;
    const int m_version;
    const std::vector<unsigned char>& m_data;
    size_t m_pos = 0;

public:
    VectorReader(int type, int version, const std::vector<unsigned char>& data, size_t pos)
        : m_type(type), m_version(version), m_data(data), m_pos(pos) {}

    template <typename T>
    VectorReader& operator>>(T&& obj)
    {
        Unserialize(*this, obj);
        return *this;
    }

    int GetType() const { return m_type; }
    int GetVersion() const { return m_version; }

    /** Bytes left to read. */
    size_t size() const { return m_pos < m_data.size() ? m_data.size() - m_pos : 0; }
    bool empty() const { return size() == 0; }

    void read(char* dst, size_t n)
    {
        if (n == 0) return;
        if (n > size()) throw std::ios_base::failure("VectorReader::read(): end of data");
        std::memcpy(dst, m_data.data() + m_pos, n);
        m_pos += n;
    }
};

/** The memory stream: a byte buffer with a read position. Writes append at the
 *  end; reads consume from the read position. size(), empty(), operator[],
 *  data(), begin() and end() all refer to the unread part (index 0 is the next
 *  byte to read). Bytes are never moved towards the front: once the stream is
 *  read to its end it empties itself in one step (keeping its memory block).
 *  Every block the buffer gives back is wiped first. The stream holds less than
 *  4 GiB (its read position is 32-bit). */
class CDataStream
{
public:
    using vector_type = std::vector<char, zero_after_free_allocator<char>>;
    using allocator_type = vector_type::allocator_type;
    using size_type = vector_type::size_type;
    using difference_type = vector_type::difference_type;
    using reference = vector_type::reference;
    using const_reference = vector_type::const_reference;
    using value_type = vector_type::value_type;
    using iterator = vector_type::iterator;
    using const_iterator = vector_type::const_iterator;

private:
    vector_type vch;
    uint32_t nReadPos{0};
    int nType;
    int nVersion;

    /** Consumes n unread bytes (n at most size()). */
    void Consume(size_t n)
    {
        if (n == size()) {
            vch.clear();
            nReadPos = 0;
        } else {
            nReadPos += static_cast<uint32_t>(n);
        }
    }

public:
    CDataStream(int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn) {}
    CDataStream(Span<const unsigned char> sp, int nTypeIn, int nVersionIn)
        : vch(sp.begin(), sp.end()), nType(nTypeIn), nVersion(nVersionIn) {}
    CDataStream(Span<const char> sp, int nTypeIn, int nVersionIn)
        : vch(sp.begin(), sp.end()), nType(nTypeIn), nVersion(nVersionIn) {}

    /** The unread bytes as a string. */
    std::string str() const { return std::string(begin(), end()); }

    const_iterator begin() const { return vch.begin() + nReadPos; }
    iterator begin() { return vch.begin() + nReadPos; }
    const_iterator end() const { return vch.end(); }
    iterator end() { return vch.end(); }
    size_type size() const { return vch.size() - nReadPos; }
    bool empty() const { return vch.size() == nReadPos; }
    /** The buffer becomes read position + n bytes; new bytes are value. */
    void resize(size_type n, value_type value = 0) { vch.resize(n + nReadPos, value); }
    /** Room for n unread bytes without another allocation. */
    void reserve(size_type n) { vch.reserve(n + nReadPos); }
    reference operator[](size_type pos) { return vch[pos + nReadPos]; }
    const_reference operator[](size_type pos) const { return vch[pos + nReadPos]; }
    value_type* data() { return vch.data() + nReadPos; }
    const value_type* data() const { return vch.data() + nReadPos; }
    void clear()
    {
        vch.clear();
        nReadPos = 0;
    }

    /** True when every byte written has been read. */
    bool eof() const { return size() == 0; }

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }
    void SetVersion(int n) { nVersion = n; }

    /** Fills n bytes or throws "CDataStream::read(): end of data", leaving the
     *  stream as it was. */
    void read(char* pch, size_t nSize)
    {
        if (nSize == 0) return;
        if (nSize > size()) throw std::ios_base::failure("CDataStream::read(): end of data");
        std::memcpy(pch, vch.data() + nReadPos, nSize);
        Consume(nSize);
    }

    /** Skips nSize bytes; a negative count throws "CDataStream::ignore(): nSize
     *  negative", one beyond the unread part "CDataStream::ignore(): end of data". */
    void ignore(int nSize)
    {
        if (nSize < 0) throw std::ios_base::failure("CDataStream::ignore(): nSize negative");
        if (static_cast<size_t>(nSize) > size()) throw std::ios_base::failure("CDataStream::ignore(): end of data");
        Consume(static_cast<size_t>(nSize));
    }

    /** Appends at the end of the buffer, never at the read position. */
    void write(const char* pch, size_t nSize)
    {
        assert(nSize <= std::numeric_limits<uint32_t>::max() - vch.size());
        vch.insert(vch.end(), pch, pch + nSize);
    }

    template <typename T>
    CDataStream& operator<<(const T& obj)
    {
        Serialize(*this, obj);
        return *this;
    }
    template <typename T>
    CDataStream& operator>>(T&& obj)
    {
        Unserialize(*this, obj);
        return *this;
    }

    /** XORs unread byte i with key[i % key.size()]; an empty key changes nothing. */
    void ApplyXorKey(Span<const unsigned char> key)
    {
        if (key.empty()) return;
        const size_t n = size();
        char* p = data();
        for (size_t i = 0, k = 0; i < n; ++i) {
            p[i] ^= static_cast<char>(key[k]);
            if (++k == key.size()) k = 0;
        }
    }
};

/** Reads and writes single bits over a byte stream, most significant bit of each
 *  byte first. */
template <typename IStream>
class BitStreamReader
{
    IStream& m_istream;
    uint8_t m_buffer{0};
    int m_offset{8}; //!< bits of m_buffer already consumed; 8 when none is buffered

public:
    explicit BitStreamReader(IStream& istream) : m_istream(istream) {}

    /** The next nbits bits (0 to 64, else std::out_of_range), most significant
     *  first; pulls a byte from the stream whenever the buffered one is used up. */
    uint64_t Read(int nbits)
    {
        if (nbits < 0 || nbits > 64) throw std::out_of_range("nbits must be between 0 and 64");
        uint64_t data = 0;
        while (nbits > 0) {
            if (m_offset == 8) {
                m_istream >> m_buffer;
                m_offset = 0;
            }
            const int bits = std::min(8 - m_offset, nbits);
            data <<= bits;
            data |= static_cast<uint8_t>(m_buffer << m_offset) >> (8 - bits);
            m_offset += bits;
            nbits -= bits;
        }
        return data;
    }
};

template <typename OStream>
class BitStreamWriter
{
    OStream& m_ostream;
    uint8_t m_buffer{0};
    int m_offset{0}; //!< bits already in m_buffer (0 to 7)

public:
    explicit BitStreamWriter(OStream& ostream) : m_ostream(ostream) {}

    /** Appends the low nbits bits (0 to 64, else std::out_of_range) of data, most
     *  significant first, emitting each byte as soon as it is full. Bits still
     *  buffered when the writer is destroyed are dropped: call Flush. */
    void Write(uint64_t data, int nbits)
    {
        if (nbits < 0 || nbits > 64) throw std::out_of_range("nbits must be between 0 and 64");
        while (nbits > 0) {
            const int bits = std::min(8 - m_offset, nbits);
            // The top `bits` of the remaining nbits, placed after the bits already buffered.
            m_buffer |= static_cast<uint8_t>((data << (64 - nbits)) >> (64 - 8 + m_offset));
            m_offset += bits;
            nbits -= bits;
            if (m_offset == 8) Flush();
        }
    }

    /** Emits a partly filled byte with its remaining low bits zero. */
    void Flush()
    {
        if (m_offset == 0) return;
        m_ostream << m_buffer;
        m_buffer = 0;
        m_offset = 0;
    }
};

/** Owns a stdio file handle, possibly null (opening failed, or closed), and closes
 *  it when destroyed. The handle stays reachable through Handle() for operations
 *  outside this interface, such as flushing to disk or positioning. */
class CAutoFile
{
    const int nType;
    const int nVersion;
    std::FILE* file;

public:
    CAutoFile(std::FILE* filenew, int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn), file(filenew) {}
    ~CAutoFile() { Close(); }
    CAutoFile(const CAutoFile&) = delete;
    CAutoFile& operator=(const CAutoFile&) = delete;

    /** Closes the handle now (the stream is then null); returns fclose's result, or
     *  0 when there was no handle. */
    int Close();
    /** The same as Close. */
    int fclose() { return Close(); }

    bool IsNull() const { return file == nullptr; }
    std::FILE* Handle() const { return file; }

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }

    /** Fills n bytes: "CAutoFile::read: file handle is nullptr", "CAutoFile::read:
     *  end of file" or "CAutoFile::read: fread failed". */
    void read(char* pch, size_t nSize);
    /** Skips n bytes through a 4096-byte scratch buffer: "CAutoFile::ignore: file
     *  handle is nullptr", "CAutoFile::ignore: end of file" or "CAutoFile::read:
     *  fread failed". */
    void ignore(size_t nSize);
    /** "CAutoFile::write: file handle is nullptr" or "CAutoFile::write: write failed". */
    void write(const char* pch, size_t nSize);

    template <typename T>
    CAutoFile& operator<<(const T& obj)
    {
        if (!file) throw std::ios_base::failure("CAutoFile::operator<<: file handle is nullptr");
        Serialize(*this, obj);
        return *this;
    }
    template <typename T>
    CAutoFile& operator>>(T&& obj)
    {
        if (!file) throw std::ios_base::failure("CAutoFile::operator>>: file handle is nullptr");
        Unserialize(*this, obj);
        return *this;
    }
};

/** Reads a stdio file through a ring buffer, so the reader can step back up to the
 *  rewind reserve without touching the disk, and bound reads by a limit. Positions
 *  are file offsets counted from where reading began; every offset from
 *  (bytes fetched - buffer size) up to the bytes fetched is available. */
class CBufferedFile
{
    const int nType;
    const int nVersion;
    std::FILE* src;            //!< owned
    uint64_t nSrcPos{0};       //!< bytes fetched from the file so far
    uint64_t m_read_pos{0};    //!< bytes consumed by the reader
    uint64_t nReadLimit;       //!< reads may not go past this offset
    uint64_t nRewind;          //!< bytes behind the read position a refill keeps
    std::vector<char> vchBuf;  //!< offset x lives at index x % size

    /** Fetches more bytes after everything fetched has been consumed. */
    void Fill();

public:
    /** Takes ownership of fileIn (not null). The rewind reserve must be smaller
     *  than the buffer, which must be smaller than 4 GiB. */
    CBufferedFile(std::FILE* fileIn, uint64_t nBufSize, uint64_t nRewindIn, int nTypeIn, int nVersionIn);
    ~CBufferedFile();
    CBufferedFile(const CBufferedFile&) = delete;
    CBufferedFile& operator=(const CBufferedFile&) = delete;

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }

    /** True when everything fetched has been read and the file is at its end. */
    bool ReachedEnd() const { return m_read_pos == nSrcPos && std::feof(src); }

    /** Fills n bytes: "Read attempted past buffer limit" (before reading anything)
     *  when it would cross the read limit; "CBufferedFile::Fill: end of file" or
     *  "CBufferedFile::Fill: fread failed" when the file gives no more bytes. */
    void read(char* pch, size_t nSize);

    uint64_t GetReadPos() const { return m_read_pos; }
    /** Moves the read position to nPos when it is still buffered and returns true;
     *  otherwise moves it to the nearest available offset and returns false. */
    bool SetReadPos(uint64_t nPos);
    /** Limits reads to end at nPos (default: no limit); false, leaving the limit,
     *  when nPos lies before the read position. */
    bool SetReadLimit(uint64_t nPos = std::numeric_limits<uint64_t>::max());
    /** Advances until the byte at the read position equals ch (not consumed);
     *  ignores the read limit. */
    void SkipToByte(uint8_t ch);

    template <typename T>
    CBufferedFile& operator>>(T&& obj)
    {
        Unserialize(*this, obj);
        return *this;
    }
};

#endif // ZELNO_STREAMS_H
