/*
 * Exercises the fsbridge layer on real files in temporary directories and checks what it did from
 * outside: through file contents read back, through directory listings and locks taken by a
 * separate Python process, or against the operating system's error texts. The tests share no
 * state, since those that touch the disk make their own directory. RunPython is the bridge to the
 * other process, which matters most for locks, where a check within this process alone would not
 * show that others are kept out.
 */
#include <fs.h>
#include <util/strprintf.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Both script and arg are placed between single quotes in a shell command, so neither may contain
// a single quote. The status starts at -1 so that a run which reports nothing cannot pass for
// success.
int RunPython(const std::string& script, const std::string& arg, std::string* out = nullptr)
{
    int status = -1;
    const std::string text = test::RunCommand(test::Python3() + " -c '" + script + "' '" + arg + "'", &status);
    if (out) *out = text;
    return status;
}

} // namespace

TEST(FsBridgeTest, OpensFilesByUtf8Paths)
{
    test::TempDir dir;
    // Covers UTF-8 sequences of two, three and four bytes, plus spaces, which the quoting in
    // RunPython keeps as part of one argument.
    const std::string name = "d\xc3\xa1t\xc3\xa1 \xe2\x82\xac \xf0\x9f\x98\x80.log"; // "dátá € 😀.log"
    const fs::path path = fs::path(dir.path().string()) / name;

    FILE* file = fsbridge::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("content", file);
    std::fclose(file);

    // The name on disk is exactly the UTF-8 text, as Python lists the directory's raw bytes.
    std::string listed;
    // fsencode turns the argument into bytes, which makes listdir return undecoded names. Index 0
    // is enough because the directory holds just the file created above.
    ASSERT_EQ(RunPython("import os, sys; print(os.listdir(os.fsencode(sys.argv[1]))[0].hex())", dir.path().string(), &listed), 0);
    std::string hex;
    // The loop variable is unsigned so that a byte such as 0xc3 prints as c3 and is not
    // sign-extended first.
    for (unsigned char c : name) hex += strprintf("%02x", c);
    EXPECT_EQ(listed, hex + "\n");

    fsbridge::ifstream in(path);
    ASSERT_TRUE(in.is_open());
    std::string word;
    in >> word;
    EXPECT_EQ(word, "content");

    EXPECT_EQ(fsbridge::fopen(fs::path(dir.path().string()) / "missing", "rb"), nullptr);
}

TEST(FsBridgeTest, OpenModeTable)
{
    using std::ios_base;
    const ios_base::openmode app = ios_base::app, bin = ios_base::binary, in = ios_base::in, out = ios_base::out,
                             trunc = ios_base::trunc, ate = ios_base::ate;
    // Each row pairs a flag set with the stdio mode it must give. ate never changes the mode, app
    // implies writing even without out, and trunc needs out and excludes app. Sets that fit no
    // mode, such as binary alone, give an empty string.
    const struct {
        ios_base::openmode flags;
        const char* mode;
    } cases[] = {
        {app, "a"}, {out | app, "a"}, {app | bin, "ab"}, {out | app | bin, "ab"}, {in, "r"}, {in | app, "a+"},
        {in | out | app, "a+"}, {in | bin, "rb"}, {in | app | bin, "a+b"}, {in | out | app | bin, "a+b"}, {out, "w"},
        {out | trunc, "w"}, {out | bin, "wb"}, {out | trunc | bin, "wb"}, {in | out, "r+"}, {in | out | bin, "r+b"},
        {in | out | trunc, "w+"}, {in | out | trunc | bin, "w+b"},
        {out | ate, "w"}, {in | bin | ate, "rb"},
        {in | trunc, ""}, {trunc, ""}, {out | app | trunc, ""}, {ios_base::openmode{}, ""}, {bin, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fsbridge::openmodeToStr(c.flags), c.mode) << static_cast<int>(c.flags);
    }
}

TEST(FsBridgeTest, Streams)
{
    test::TempDir dir;
    const fs::path path = fs::path(dir.path().string()) / "stream.txt";

    {
        fsbridge::ofstream out(path);
        ASSERT_TRUE(out.is_open());
        out << "first\n";
        out.close(); // writes out the buffer
        EXPECT_EQ(test::ReadFileToString(path.string()), "first\n");
        // Without app this second open would truncate the file and lose the first line. The end of
        // the block then destroys the stream, which flushes the second line before the file is
        // read again.
        out.open(path, std::ios_base::app);
        out << "second\n";
    }
    EXPECT_EQ(test::ReadFileToString(path.string()), "first\nsecond\n");

    {
        fsbridge::ifstream in(path, std::ios_base::ate);
        ASSERT_TRUE(in.is_open());
        // ate starts at the end: 6 bytes of "first\n" plus 7 of "second\n" make 13. Reading needs
        // the seek back to 0.
        EXPECT_EQ(in.tellg(), 13);
        in.seekg(0);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "first");
        // Opening again closes first.
        in.open(path, std::ios_base::binary);
        // One line was already consumed, so a stream that had kept its old position would return
        // "second" here.
        std::getline(in, line);
        EXPECT_EQ(line, "first");
    }

    {
        // Output with ate still truncates: mode "w", then the end is position 0.
        fsbridge::ofstream out(path, std::ios_base::ate);
        ASSERT_TRUE(out.is_open());
        EXPECT_EQ(out.tellp(), 0);
    }
    EXPECT_EQ(fs::file_size(path), 0u);

    // A combination without a stdio mode does not open, and the stream reports it.
    fsbridge::ifstream bad(path, std::ios_base::trunc);
    EXPECT_FALSE(bad.is_open());
    EXPECT_TRUE(bad.bad());
    fsbridge::ifstream missing(fs::path(dir.path().string()) / "missing");
    EXPECT_FALSE(missing.is_open());
    std::string word;
    EXPECT_FALSE(missing >> word);
}

TEST(FsBridgeTest, AbsPathJoin)
{
    // An absolute second path replaces the base, a relative one is appended to it, and a trailing
    // slash on the base makes no difference.
    EXPECT_EQ(fsbridge::AbsPathJoin("/data/zelno", "/etc/zelno.conf"), fs::path("/etc/zelno.conf"));
    EXPECT_EQ(fsbridge::AbsPathJoin("/data/zelno", "zelno.conf"), fs::path("/data/zelno/zelno.conf"));
    EXPECT_EQ(fsbridge::AbsPathJoin("/data/zelno/", "testnet4/debug.log"), fs::path("/data/zelno/testnet4/debug.log"));
    // The relative base trips an assertion, which ends the process, so the call runs in a child
    // whose error output must match the escaped pattern.
    EXPECT_DEATH(fsbridge::AbsPathJoin("relative", "zelno.conf"), "base.is_absolute\\(\\)");
}

TEST(FsBridgeTest, FileLockIsExclusivePerHandle)
{
    test::TempDir dir;
    const fs::path path = fs::path(dir.path().string()) / ".lock";
    // The file must exist beforehand, because both FileLock and Python's "r+" mode open it without
    // creating it.
    std::ofstream(path.string()).close();
    // Double quotes are used inside because RunPython wraps the script in single ones. LOCK_NB
    // makes a held lock raise an exception, hence a nonzero exit status, where the script would
    // otherwise wait forever.
    const char* python_lock = "import fcntl, sys; fcntl.flock(open(sys.argv[1], \"r+\"), fcntl.LOCK_EX | fcntl.LOCK_NB)";

    auto first = std::make_unique<fsbridge::FileLock>(path);
    EXPECT_TRUE(first->TryLock());
    EXPECT_EQ(first->GetReason(), "");
    {
        // Another handle in this process and another process both fail at once.
        fsbridge::FileLock second(path);
        EXPECT_FALSE(second.TryLock());
        EXPECT_EQ(second.GetReason(), std::generic_category().message(EWOULDBLOCK));
        EXPECT_NE(RunPython(python_lock, path.string()), 0);
    }
    // Destroying the object releases its lock, which is why a new handle can take it next and why
    // Python succeeds once that one is gone too.
    first.reset();
    auto third = std::make_unique<fsbridge::FileLock>(path);
    EXPECT_TRUE(third->TryLock());
    EXPECT_NE(RunPython(python_lock, path.string()), 0);
    third.reset();
    EXPECT_EQ(RunPython(python_lock, path.string()), 0);

    // The lock never creates its file.
    fsbridge::FileLock missing(fs::path(dir.path().string()) / "missing");
    EXPECT_FALSE(missing.TryLock());
    EXPECT_EQ(missing.GetReason(), std::generic_category().message(ENOENT));
    EXPECT_FALSE(fs::exists(fs::path(dir.path().string()) / "missing"));
}

TEST(FsBridgeTest, FilesystemErrorMessage)
{
    try {
        fs::file_size("/nonexistent/zelno/file");
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(fsbridge::get_filesystem_error_message(e), e.what());
        EXPECT_NE(fsbridge::get_filesystem_error_message(e).find("/nonexistent/zelno/file"), std::string::npos);
    }
}
