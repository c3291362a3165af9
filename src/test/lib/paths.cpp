/*
 * Supplies tests with repository paths, scratch directories and shell command output. A missing
 * vectors directory, an unreadable file or a run of taken directory names is reported with
 * ADD_FAILURE, which fails the test but lets it continue, so callers still get a value, possibly
 * empty. ChildTempDir points TMPDIR at a TempDir it owns.
 */
#include <test/lib/paths.h>

#include <test/lib/tied_children.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>

namespace test {

std::filesystem::path SourceDir() { return ZELNO_SOURCE_DIR; }

std::filesystem::path VectorsDir()
{
    const auto dir = SourceDir() / "src" / "test" / "data" / "vectors";
    if (!std::filesystem::is_directory(dir)) ADD_FAILURE() << "the test vectors are missing: expected them in " << dir;
    return dir;
}

std::string Python3() { return ZELNO_PYTHON3; }

std::string ReadFileToString(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TempDir::TempDir()
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() /
                               ("zelno_test_" + std::to_string(rd()) + "_" + std::to_string(rd()));
        // False means the name already exists, so another is drawn; other errors throw.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            RemoveWhenProcessEnds(m_path);
            return;
        }
    }
    ADD_FAILURE() << "cannot create a temporary directory";
}

TempDir::~TempDir()
{
    if (m_path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
    // Comes after the removal, so a process that dies midway still has the directory registered.
    ForgetDirectory(m_path);
}

ChildTempDir::ChildTempDir()
{
    // Copied into a string, since the setenv below may invalidate getenv's pointer.
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    if (!m_dir.path().empty()) setenv("TMPDIR", m_dir.path().c_str(), 1);
}

ChildTempDir::~ChildTempDir()
{
    // This body runs before m_dir is destroyed, so TMPDIR stops naming the directory before it
    // goes.
    if (m_old) {
        setenv("TMPDIR", m_old->c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

std::string RunCommand(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    const int rc = pclose(pipe);
    // pclose gives a wait status: a shell that exits with 3 yields 3, one killed by a signal -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

} // namespace test
