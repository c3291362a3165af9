#ifndef ZELNO_COMPAT_PROCESS_H
#define ZELNO_COMPAT_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

namespace compat {

/** What RunProcess saw of a child. */
struct ChildResult {
    /** The child was still running at the deadline and has been killed. */
    bool timed_out{false};
    /** The child's exit status; 128 + the signal number when a signal ended it.
     *  Meaningless when timed_out. */
    int exit_code{0};
    /** The first line of standard output and of standard error, without the line
     *  feed (all of the stream when it has none). */
    std::string out_line;
    std::string err_line;
};

/** Runs argv[0] (looked up in PATH when it holds no slash) with the arguments argv,
 *  no shell involved, and its standard input, output and error on pipes. Writes
 *  input to its standard input and then closes it, while reading standard output
 *  and standard error at the same time, so a child that writes much to one stream,
 *  or reads its input late, cannot block either side. Only the first line of each
 *  stream is kept; the rest is read and dropped. Returns once the child has ended
 *  and been reaped (a descendant still holding its streams is not waited for), or,
 *  when it has not ended within timeout of the start, after it has been killed
 *  (SIGKILL) and reaped; a timeout past the clock's range means no limit.
 *  The child inherits no descriptor of this process other than the three pipes,
 *  and the default action of the termination, hang-up and broken-pipe signals. A
 *  child that ends before reading its input never raises SIGPIPE here.
 *  Throws std::system_error when the child cannot be started (std::errc::
 *  invalid_argument for an empty argv or an argument holding a NUL byte). */
ChildResult RunProcess(const std::vector<std::string>& argv, const std::string& input, std::chrono::milliseconds timeout);

/** Runs command through "/bin/sh -c" and waits for it, with this process's
 *  standard streams. Returns the exit status (128 + the signal number when a
 *  signal ended it), or -1 when it could not be started or command holds a NUL
 *  byte. Unlike system(), it changes no signal disposition of this process, so
 *  any number of threads may run commands at once. */
int RunShellCommand(const std::string& command);

} // namespace compat

#endif // ZELNO_COMPAT_PROCESS_H
