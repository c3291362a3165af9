#include <fs.h>

#include <cassert>

namespace fsbridge {

FILE* fopen(const fs::path& p, const char* mode)
{
    return compat::OpenFile(p.c_str(), mode);
}

fs::path AbsPathJoin(const fs::path& base, const fs::path& path)
{
    assert(base.is_absolute());
    return fs::absolute(path, base);
}

FileLock::FileLock(const fs::path& file)
{
    fd = compat::OpenExistingFile(file.c_str());
    if (fd == compat::INVALID_FILE_HANDLE) reason = compat::LastErrorText();
}

FileLock::~FileLock()
{
    if (fd != compat::INVALID_FILE_HANDLE) compat::CloseFile(fd);
}

bool FileLock::TryLock()
{
    if (fd == compat::INVALID_FILE_HANDLE) return false;
    if (!compat::TryLockFile(fd)) {
        reason = compat::LastErrorText();
        return false;
    }
    return true;
}

std::string get_filesystem_error_message(const fs::filesystem_error& e)
{
    // The system's messages are UTF-8 already on this platform.
    return e.what();
}

std::string openmodeToStr(std::ios_base::openmode mode)
{
    using std::ios_base;
    static constexpr ios_base::openmode app = ios_base::app, bin = ios_base::binary, in = ios_base::in,
                                        out = ios_base::out, trunc = ios_base::trunc;
    // The stdio mode that the standard file streams use for each combination.
    static const struct {
        ios_base::openmode flags;
        const char* mode;
    } table[] = {
        {app, "a"}, {out | app, "a"},
        {app | bin, "ab"}, {out | app | bin, "ab"},
        {in, "r"},
        {in | app, "a+"}, {in | out | app, "a+"},
        {in | bin, "rb"},
        {in | app | bin, "a+b"}, {in | out | app | bin, "a+b"},
        {out, "w"}, {out | trunc, "w"},
        {out | bin, "wb"}, {out | trunc | bin, "wb"},
        {in | out, "r+"},
        {in | out | bin, "r+b"},
        {in | out | trunc, "w+"},
        {in | out | trunc | bin, "w+b"},
    };
    mode &= ~ios_base::ate;
    for (const auto& entry : table) {
        if (entry.flags == mode) return entry.mode;
    }
    return std::string();
}

// Size of the stream's own buffer in front of the stdio stream.
static constexpr size_t STREAM_BUFFER_SIZE = 512;

namespace detail {

template <typename Stream, std::ios_base::openmode Direction>
void StdioFileStream<Stream, Direction>::open(const fs::path& p, std::ios_base::openmode mode)
{
    close();
    mode |= Direction;
    m_file = fsbridge::fopen(p, openmodeToStr(mode).c_str());
    if (m_file == nullptr) return;
    m_filebuf = __gnu_cxx::stdio_filebuf<char>(m_file, mode, STREAM_BUFFER_SIZE);
    this->rdbuf(&m_filebuf); // also clears the stream state
    if (mode & std::ios_base::ate) m_filebuf.pubseekoff(0, std::ios_base::end, Direction);
}

template <typename Stream, std::ios_base::openmode Direction>
void StdioFileStream<Stream, Direction>::close()
{
    if (m_file != nullptr) {
        // Writing out the buffers can fail (a full disk shows up here): writers
        // learn of it through the stream's state.
        const bool flushed = m_filebuf.close() != nullptr;
        const bool closed = ::fclose(m_file) == 0;
        m_file = nullptr;
        if (!flushed || !closed) this->setstate(std::ios_base::failbit);
    }
}

template class StdioFileStream<std::istream, std::ios_base::in>;
template class StdioFileStream<std::ostream, std::ios_base::out>;

} // namespace detail

} // namespace fsbridge
