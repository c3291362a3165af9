#ifndef ZELNO_HTTPSERVER_CHUNK_SCAN_H
#define ZELNO_HTTPSERVER_CHUNK_SCAN_H

// Follows a chunked request body as the library reads it, ahead of the library:
// the library answers a chunk size that is no number as it answers a body too
// large (413), so the server finds such a size first and answers it 400.

#include <cstdint>
#include <string>
#include <string_view>

namespace http {

class ChunkScan
{
public:
    /** For a body the library lets grow to max_body bytes. */
    explicit ChunkScan(uint64_t max_body) : m_max_body(max_body) {}

    /** The next bytes of the body, in order. */
    void Feed(std::string_view bytes);
    /** A chunk-size line the library would refuse as no number has come. */
    bool Bad() const { return m_state == State::BAD; }
    /** Nothing more is looked at: the last chunk came, sizes the library
     *  refuses as too large came, or it went bad. */
    bool Done() const { return m_state == State::DONE || m_state == State::BAD; }

private:
    enum class State { SIZE, DATA, DONE, BAD };
    /** Takes a whole chunk-size line, without its line end. */
    void SizeLine(std::string_view line);

    const uint64_t m_max_body;
    uint64_t m_body{0}; //!< the sizes so far
    State m_state{State::SIZE};
    std::string m_line;  //!< the start of a chunk-size line
    uint64_t m_left{0}; //!< of the current chunk's data
};

} // namespace http

#endif // ZELNO_HTTPSERVER_CHUNK_SCAN_H
