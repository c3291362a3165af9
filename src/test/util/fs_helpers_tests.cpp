#include <util/fs_helpers.h>
#include <util/fs_helpers/disk_space.h>

#include <test/lib/paths.h>
#include <test/util/args_helpers.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <sys/stat.h>

namespace {

fs::path FsPath(const std::filesystem::path& p) { return fs::path(p.string()); }

//! Whether another process (flock(1)) can take the lock on path right now.
bool OtherProcessCanLock(const std::filesystem::path& path)
{
    int status = -1;
    test::RunCommand("flock -n '" + path.string() + "' true", &status);
    return status == 0;
}

std::string StatField(const std::filesystem::path& path, const char* format)
{
    return test::RunCommand(std::string("stat -c ") + format + " '" + path.string() + "'");
}

} // namespace

TEST(DirectoryLockTest, LockTableSemantics)
{
    test::TempDir dir;
    const fs::path d = FsPath(dir.path());
    const std::filesystem::path lockfile = dir.path() / ".lock";
    test::WriteTextFile(lockfile, "left by an earlier run");

    ASSERT_TRUE(LockDirectory(d, ".lock"));
    EXPECT_EQ(test::ReadFileToString(lockfile), "left by an earlier run"); // reused, not truncated
    EXPECT_FALSE(OtherProcessCanLock(lockfile));
    EXPECT_TRUE(LockDirectory(d, ".lock"));                     // the same spelling: already ours
    EXPECT_TRUE(LockDirectory(d, ".lock", /*probe_only=*/true)); // so is a probe

    // Another spelling is another handle, which conflicts with ours.
    {
        test::LogInstanceCapture capture;
        EXPECT_FALSE(LockDirectory(d / ".", ".lock"));
        EXPECT_NE(capture.Written().find("ERROR: Error while attempting to lock directory " + (d / ".").string() + ": "), std::string::npos);
    }

    UnlockDirectory(d, ".lock");
    EXPECT_TRUE(OtherProcessCanLock(lockfile));
    UnlockDirectory(d, ".lock"); // nothing held: no error

    // A probe creates the lock file and holds nothing afterwards.
    test::TempDir other;
    EXPECT_TRUE(LockDirectory(FsPath(other.path()), ".lock", /*probe_only=*/true));
    EXPECT_EQ(std::filesystem::file_size(other.path() / ".lock"), 0u);
    EXPECT_TRUE(OtherProcessCanLock(other.path() / ".lock"));

    // ReleaseDirectoryLocks lets every lock go.
    ASSERT_TRUE(LockDirectory(d, ".lock"));
    ASSERT_TRUE(LockDirectory(FsPath(other.path()), ".lock"));
    ReleaseDirectoryLocks();
    EXPECT_TRUE(OtherProcessCanLock(lockfile));
    EXPECT_TRUE(OtherProcessCanLock(other.path() / ".lock"));
    EXPECT_TRUE(LockDirectory(d / ".", ".lock")); // the other spelling works now
    ReleaseDirectoryLocks();

    EXPECT_FALSE(LockDirectory(d / "missing", ".lock"));
}

TEST(FileHelpersTest, SizingFiles)
{
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "blk00000.dat";

    FILE* file = fsbridge::fopen(FsPath(path), "wb+");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(std::string(1000, 'a').data(), 1, 1000, file), 1000u);
    ASSERT_TRUE(FileCommit(file));
    EXPECT_TRUE(TruncateFile(file, 10));
    EXPECT_EQ(StatField(path, "%s"), "10\n");

    // The size ends exactly at offset + length, cutting a longer file, and the
    // sum does not wrap at 4 GiB (the file stays sparse where it was not reserved).
    AllocateFileRange(file, 0, 100);
    EXPECT_EQ(StatField(path, "%s"), "100\n");
    AllocateFileRange(file, 4000000000u, 4096);
    EXPECT_EQ(StatField(path, "%s"), "4000004096\n");
    AllocateFileRange(file, 50, 10);
    EXPECT_EQ(StatField(path, "%s"), "60\n");
    std::fclose(file);
    EXPECT_EQ(test::ReadFileToString(path), std::string(10, 'a') + std::string(50, '\0'));

    EXPECT_EQ(GetFileSize(path.c_str(), 59), 59);
    EXPECT_EQ(GetFileSize(path.c_str()), 60);
    EXPECT_EQ(GetFileSize((dir.path() / "missing").c_str()), 0);
}

TEST(FileHelpersTest, CommitReportsFailures)
{
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::fputs("buffered", full);
    test::LogInstanceCapture capture;
    EXPECT_FALSE(FileCommit(full));
    EXPECT_NE(capture.Written().find("FileCommit: fflush failed: 28\n"), std::string::npos); // ENOSPC
    std::fclose(full);

    // The stream classes report a failed close through their state.
    fsbridge::ofstream out(fs::path("/dev/full"));
    ASSERT_TRUE(out.is_open());
    out << "buffered";
    EXPECT_TRUE(out.good());
    out.close();
    EXPECT_TRUE(out.fail());

    test::TempDir dir;
    fsbridge::ofstream fine(FsPath(dir.path() / "fine"));
    fine << "data";
    fine.close();
    EXPECT_FALSE(fine.fail());
}

TEST(FileHelpersTest, WholeFiles)
{
    test::TempDir dir;
    const std::filesystem::path file200 = dir.path() / "200";
    const std::filesystem::path file32 = dir.path() / "32";
    test::WriteTextFile(file200, std::string(200, 'x'));
    test::WriteTextFile(file32, std::string(32, 'y'));

    EXPECT_EQ(ReadBinaryFile(FsPath(file200), 32), std::make_pair(true, std::string(128, 'x')));
    EXPECT_EQ(ReadBinaryFile(FsPath(file32), 32), std::make_pair(true, std::string(32, 'y')));
    EXPECT_EQ(ReadBinaryFile(FsPath(file200)), std::make_pair(true, std::string(200, 'x')));
    EXPECT_EQ(ReadBinaryFile(FsPath(dir.path() / "missing")), std::make_pair(false, std::string()));
}

// Key files: private from the first byte, never half written.
TEST(FileHelpersTest, WriteBinaryFileIsPrivateAndAtomic)
{
    test::TempDir dir;
    const std::filesystem::path key = dir.path() / "onion_v3_private_key";
    const std::string secret("ED25519-V3:\0\x01\xff", 14);

    test::WriteTextFile(key, "old key");
    std::filesystem::permissions(key, std::filesystem::perms(0644));
    // A link planted under the temporary name is not written through.
    const std::filesystem::path victim = dir.path() / "victim";
    test::WriteTextFile(victim, "victim");
    std::filesystem::create_symlink(victim, key.string() + ".tmp");

    ASSERT_TRUE(WriteBinaryFile(FsPath(key), secret));
    EXPECT_EQ(test::ReadFileToString(key), secret);
    EXPECT_EQ(StatField(key, "%a"), "600\n");
    EXPECT_EQ(test::ReadFileToString(victim), "victim");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(key.string() + ".tmp")));

    // A failure leaves the old file and no temporary behind.
    const std::filesystem::path blocked = dir.path() / "blocked";
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_FALSE(WriteBinaryFile(FsPath(blocked), secret));
    EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
    EXPECT_FALSE(std::filesystem::exists(blocked.string() + ".tmp"));
    EXPECT_FALSE(WriteBinaryFile(FsPath(dir.path() / "missing" / "key"), secret));
}

TEST(FileHelpersTest, DirectoriesAndRenames)
{
    test::TempDir dir;
    const std::filesystem::path nested = dir.path() / "a" / "b";
    // Owner-only whatever the umask, every directory made on the way too.
    const mode_t old_umask = ::umask(022);
    EXPECT_TRUE(TryCreateDirectories(FsPath(nested)));
    EXPECT_TRUE(TryCreateDirectories(FsPath(dir.path() / "c" / "d" / "")));
    ::umask(old_umask);
    for (const auto& made : {dir.path() / "a", nested, dir.path() / "c", dir.path() / "c" / "d"}) {
        EXPECT_EQ(StatField(made, "%a"), "700\n") << made;
    }
    EXPECT_FALSE(TryCreateDirectories(FsPath(nested)));
    EXPECT_FALSE(TryCreateDirectories(FsPath(dir.path() / "c" / "d" / "")));
    std::filesystem::remove_all(dir.path() / "c");
    test::WriteTextFile(dir.path() / "file", "f");
    EXPECT_THROW(TryCreateDirectories(FsPath(dir.path() / "file")), fs::filesystem_error);

    test::WriteTextFile(dir.path() / "new", "new");
    EXPECT_TRUE(RenameOver(FsPath(dir.path() / "new"), FsPath(dir.path() / "file")));
    EXPECT_EQ(test::ReadFileToString(dir.path() / "file"), "new");
    EXPECT_FALSE(RenameOver(FsPath(dir.path() / "new"), FsPath(dir.path() / "file")));
    DirectoryCommit(FsPath(dir.path()));

    EXPECT_TRUE(DirIsWritable(FsPath(dir.path())));
    EXPECT_FALSE(DirIsWritable(FsPath(dir.path() / "missing")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2); // "a" and "file"

    const fs::path unique = GetUniquePath(FsPath(dir.path()));
    EXPECT_EQ(unique.parent_path(), FsPath(dir.path()));
    EXPECT_EQ(unique.filename().string().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(unique.filename().string().size(), 16u);
    EXPECT_NE(GetUniquePath(FsPath(dir.path())), unique);
}

// The answer to a full disk names the directory, the room it wants and the room
// its volume has: the free space read here, within what others wrote meanwhile.
TEST(FileHelpersTest, DiskSpaceTooLowSaysWhereAndHowMuch)
{
    test::TempDir dir;
    const fs::path path = FsPath(dir.path());
    constexpr uint64_t MIB = 1024 * 1024;
    struct Case {
        uint64_t bytes;
        std::string room;
    };
    const Case cases[] = {
        {0, "50 MiB free (0 MiB to write and a reserve of 50 MiB)"},
        {1, "51 MiB free (1 MiB to write and a reserve of 50 MiB)"},
        {16 * MIB, "66 MiB free (16 MiB to write and a reserve of 50 MiB)"},
        {16 * MIB + 1, "67 MiB free (17 MiB to write and a reserve of 50 MiB)"},
    };
    for (const Case& c : cases) {
        const uint64_t before = std::filesystem::space(dir.path()).available / MIB;
        const bilingual_str message = DiskSpaceTooLow(path, c.bytes);
        const uint64_t after = std::filesystem::space(dir.path()).available / MIB;
        const std::string head = "Disk space is too low! " + path.string() + " needs " + c.room + "; its volume has ";
        ASSERT_EQ(message.original.substr(0, head.size()), head) << message.original;
        std::smatch m;
        const std::string rest = message.original.substr(head.size());
        ASSERT_TRUE(std::regex_match(rest, m, std::regex("([0-9]+) MiB\\."))) << rest;
        const uint64_t has = std::stoull(m[1]);
        EXPECT_LE(std::min(before, after), has);
        EXPECT_LE(has, std::max(before, after));
        EXPECT_EQ(message.translated, message.original);
    }
    EXPECT_EQ(DiskSpaceTooLow(path / "missing", 2 * MIB).original,
              "Disk space is too low! " + (path / "missing").string() +
                  " needs 52 MiB free (2 MiB to write and a reserve of 50 MiB); the free space of its volume cannot be read.");
}

TEST(FileHelpersTest, DiskSpaceAndDescriptors)
{
    test::TempDir dir;
    const uint64_t available = std::filesystem::space(dir.path()).available;
    ASSERT_GT(available, MIN_DISK_SPACE + 1000000);
    EXPECT_TRUE(CheckDiskSpace(FsPath(dir.path())));
    EXPECT_FALSE(CheckDiskSpace(FsPath(dir.path()), available * 2));
    // A request so large that adding the reserve would wrap is refused, not granted.
    EXPECT_FALSE(CheckDiskSpace(FsPath(dir.path()), UINT64_MAX - MIN_DISK_SPACE / 2));
    EXPECT_THROW(CheckDiskSpace(FsPath(dir.path() / "missing")), fs::filesystem_error);

    // The limit now in force is what a child process inherits.
    const int limit = RaiseFileDescriptorLimit(64);
    EXPECT_GE(limit, 64);
    EXPECT_EQ(test::RunCommand("sh -c 'ulimit -n'"), std::to_string(limit) + "\n");
}
