#ifndef ZELNO_TEST_LIB_PATHS_H
#define ZELNO_TEST_LIB_PATHS_H

#include <filesystem>
#include <optional>
#include <string>

namespace test {

/** The repository root the test binary was built from (fixed at build time, so
 *  the binary runs the same inside and outside CTest). */
std::filesystem::path SourceDir();

/** The known-answer vectors kept in the repository: <root>/src/test/data/vectors.
 *  Fails the current test clearly when the directory is missing. */
std::filesystem::path VectorsDir();

/** Debian's python3 as found at configure time, for tests that use Python's
 *  standard library as an independent oracle. */
std::string Python3();

/** Reads a whole file; fails the current test when it cannot be read. */
std::string ReadFileToString(const std::filesystem::path& path);

/** A fresh directory under the system's temp directory, removed with its contents
 *  when the object is destroyed, or when the process ends first, however it
 *  ends (tied_children.h). */
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/** A TempDir that, for its life, is the process's temporary directory (TMPDIR
 *  points at it), so child processes started meanwhile make theirs inside it. A
 *  child killed before it cleans up (a death test, a node killed on purpose)
 *  leaves its directories there, and they go with this one. Not for use while
 *  other threads read the environment. */
class ChildTempDir
{
public:
    ChildTempDir();
    ~ChildTempDir();
    ChildTempDir(const ChildTempDir&) = delete;
    ChildTempDir& operator=(const ChildTempDir&) = delete;
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
    std::optional<std::string> m_old;
};

/** Runs a shell command and returns its standard output; the exit status goes to *status. */
std::string RunCommand(const std::string& command, int* status = nullptr);

} // namespace test

#endif // ZELNO_TEST_LIB_PATHS_H
