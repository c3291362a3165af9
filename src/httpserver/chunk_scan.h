#ifndef ZELNO_HTTPSERVER_CHUNK_SCAN_H
#define ZELNO_HTTPSERVER_CHUNK_SCAN_H

// Follows a chunked request body as the library reads it, ahead of the library,
// and holds it to HTTP/1.1's grammar: each chunk a size of hexadecimal digits,
// perhaps extensions, a line end, the data and a line end; after the last chunk
// a trailer of header field lines. The library reads a size with a sign, a
// "0x" or blanks before it, takes whatever follows the data up to the line end
// as the next size, and answers an extension as it answers a body too large
// (413): the server answers each fault 400 first, and blanks the byte after an
// extension's size for the library, which then ignores the extension.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace http {

/** The answers to chunked bodies the server does not take, with 400. */
inline constexpr std::string_view BAD_CHUNK_SIZE = "Chunk size is not a hexadecimal number";
inline constexpr std::string_view BAD_CHUNK_EXTENSION = "Chunk extension is malformed";
inline constexpr std::string_view BAD_CHUNK_END = "Chunk data is not followed by a line end";
inline constexpr std::string_view BAD_TRAILER_FIELD = "Trailer field is not a name, a colon and a value";

class ChunkScan
{
public:
    /** For a body the library lets grow to max_body bytes. */
    explicit ChunkScan(uint64_t max_body) : m_max_body(max_body) {}

    /** The next bytes of the body, in order. */
    void Feed(std::string_view bytes);
    /** A line the grammar refuses has come. */
    bool Bad() const { return m_state == State::BAD; }
    /** What it broke, once Bad. */
    std::string_view Fault() const { return m_fault; }
    /** Nothing more is looked at: the trailer ended, sizes the library
     *  refuses as too large came, or it went bad. */
    bool Done() const { return m_state == State::DONE || m_state == State::BAD; }
    /** The bytes fed so far. */
    uint64_t Fed() const { return m_fed; }
    /** Where, counted from the body's first byte, a byte must read as a blank
     *  for the library to take the size before an extension; each once. */
    std::vector<uint64_t> TakeBlanks() { return std::move(m_blanks); }

private:
    enum class State { SIZE, DATA, DATA_END, TRAILER, DONE, BAD };
    /** Takes a whole line, without its line end. */
    void Line(std::string_view line);
    void SizeLine(std::string_view line);
    void Fail(std::string_view fault);

    const uint64_t m_max_body;
    uint64_t m_body{0}; //!< the sizes so far
    State m_state{State::SIZE};
    std::string m_line;        //!< the start of a line
    uint64_t m_line_start{0};  //!< where it starts, counted from the body's first byte
    uint64_t m_left{0};        //!< of the current chunk's data
    uint64_t m_fed{0};
    std::string_view m_fault;
    std::vector<uint64_t> m_blanks;
};

} // namespace http

#endif // ZELNO_HTTPSERVER_CHUNK_SCAN_H
