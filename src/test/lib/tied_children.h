#ifndef ZELNO_TEST_LIB_TIED_CHILDREN_H
#define ZELNO_TEST_LIB_TIED_CHILDREN_H

// A test process's child programs and temporary directories, tied to its life.
// A sanitizer that reports an error ends the process at once, without running a
// destructor: the programs it started (nodes, a copy of itself running one
// test) would run on and its directories stay. Children started here get
// SIGKILL when the thread that started them ends, however it ends; and when a
// sanitizer ends the process, its live children are killed and reaped first,
// then its live temporary directories (test::TempDir) are removed. Those
// directories are removed too when the process ends in any other way without
// removing them (an abort, such as a failed lock assertion's, a signal, the
// alarm that halts a GUI case), by a small process of its own left outside
// this process's tree.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace test {

/** How a child's standard output and error are set up. */
struct ChildSetup {
    /** Standard output goes to this descriptor when it is not -1, else to the
     *  file at out_path (created owner-only, truncated) when that is not empty,
     *  else it is this process's. */
    int out_fd{-1};
    std::string out_path;
    /** Standard error goes where standard output goes; else it is this process's. */
    bool err_to_out{false};
};

/** Starts argv[0] (a path) with argv and this process's environment; the child
 *  inherits no descriptor but its standard ones, and gets SIGKILL when the
 *  calling thread ends. The pid, or -1 when it could not start (a program that
 *  cannot be run exits 127). The caller reaps it as any child. */
pid_t SpawnTiedChild(const std::vector<std::string>& argv, const ChildSetup& setup = {});

/** For children started otherwise (fork): killed and reaped first when a
 *  sanitizer ends the process, while they are still its children. */
void KillWhenSanitizerEnds(pid_t pid);
void ForgetChild(pid_t pid);

/** Removed, with what is in it, when a sanitizer ends the process (not by
 *  ThreadSanitizer, whose end may come where no memory can be freed), and in
 *  any case once the process and its forks have ended, however they ended
 *  (TempDir registers itself for its life; a directory already gone is left
 *  alone). ForgetDirectory takes it off the first list only. */
void RemoveWhenProcessEnds(const std::filesystem::path& dir);
void ForgetDirectory(const std::filesystem::path& dir);

} // namespace test

#endif // ZELNO_TEST_LIB_TIED_CHILDREN_H
