#ifndef ZELNO_TEST_LIB_PATHS_H
#define ZELNO_TEST_LIB_PATHS_H

#include <filesystem>
#include <string>

namespace test {

/** The repository root, from ZELNO_SOURCE_DIR (set by CTest). Fails the current
 *  test with a clear message and returns an empty path when it is not set. */
std::filesystem::path SourceDir();

/** The shared known-answer vectors beside the repository: <root>/../shared/vectors.
 *  Fails the current test clearly when the directory is missing. */
std::filesystem::path VectorsDir();

/** Debian's python3 (ZELNO_PYTHON3, set by CTest), for tests that use Python's
 *  standard library as an independent oracle. */
std::string Python3();

/** Reads a whole file; fails the current test when it cannot be read. */
std::string ReadFileToString(const std::filesystem::path& path);

/** A fresh directory under the system's temp directory, removed with its contents
 *  when the object is destroyed. */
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

/** Runs a shell command and returns its standard output; the exit status goes to *status. */
std::string RunCommand(const std::string& command, int* status = nullptr);

} // namespace test

#endif // ZELNO_TEST_LIB_PATHS_H
