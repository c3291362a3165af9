#ifndef ZELNO_FS_H
#define ZELNO_FS_H

#include <compat/files.h>

#include <boost/filesystem.hpp>
#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <fstream>
#include <ios>
#include <string>

/** Paths everywhere in the system are Boost.Filesystem paths; their text form is UTF-8. */
namespace fs = boost::filesystem;

/** The one place where files are opened below the level of paths. Nothing here
 *  logs or keeps state beyond the objects the caller holds. */
namespace fsbridge {

/** Opens the file at p with a stdio mode ("rb", "a", ...); null on failure. */
FILE* fopen(const fs::path& p, const char* mode);

/** p resolved against base: an absolute p comes back unchanged. base must be
 *  absolute (assertion). */
fs::path AbsPathJoin(const fs::path& base, const fs::path& path);

/** An exclusive lock on an existing file, held from a successful TryLock until the
 *  object is destroyed. Another FileLock on the same file, in this process or any
 *  other, cannot take it meanwhile. */
class FileLock
{
public:
    /** Opens the file (never creates it); a failure shows in TryLock and GetReason. */
    explicit FileLock(const fs::path& file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&&) = delete;
    FileLock& operator=(FileLock&&) = delete;

    /** Takes the lock without waiting; false (with a reason) when the file could not
     *  be opened or another handle holds the lock. */
    bool TryLock();
    /** The system's text for the last failure; empty when nothing failed. */
    std::string GetReason() const { return reason; }

private:
    std::string reason;
    compat::FileHandle fd{compat::INVALID_FILE_HANDLE};
};

/** The text of a file-system error, UTF-8. */
std::string get_filesystem_error_message(const fs::filesystem_error& e);

namespace detail {

/** A standard stream (std::istream or std::ostream, reading or writing as Direction
 *  says) over a file opened through fopen. */
template <typename Stream, std::ios_base::openmode Direction>
class StdioFileStream : public Stream
{
public:
    StdioFileStream() : Stream(nullptr) {}
    explicit StdioFileStream(const fs::path& p, std::ios_base::openmode mode = Direction) : Stream(nullptr) { open(p, mode); }
    ~StdioFileStream()
    {
        // A failed close may raise when the caller enabled exceptions; a destructor
        // cannot pass that on. Call close() first to learn of the failure.
        try {
            close();
        } catch (const std::ios_base::failure&) {
        }
    }
    StdioFileStream(const StdioFileStream&) = delete;
    StdioFileStream& operator=(const StdioFileStream&) = delete;

    /** Closes any open file first, adds Direction to mode and opens the file; with
     *  ate, the position starts at the end. */
    void open(const fs::path& p, std::ios_base::openmode mode = Direction);
    bool is_open() const { return m_file != nullptr; }
    /** Writes out what is buffered and closes the file; sets failbit when either
     *  fails, so a writer can tell that its data may not have reached the file. */
    void close();

private:
    __gnu_cxx::stdio_filebuf<char> m_filebuf;
    FILE* m_file{nullptr};
};

} // namespace detail

/** Standard file streams by path. Open flags map to stdio modes as the standard file
 *  streams do (an output stream without app or in truncates); a combination without
 *  a stdio mode (say, in with trunc) fails to open. A stream that failed to open
 *  reports a bad state. */
using ifstream = detail::StdioFileStream<std::istream, std::ios_base::in>;
using ofstream = detail::StdioFileStream<std::ostream, std::ios_base::out>;

/** The stdio mode for standard open flags (ate ignored); empty when there is none. */
std::string openmodeToStr(std::ios_base::openmode mode);

} // namespace fsbridge

#endif // ZELNO_FS_H
