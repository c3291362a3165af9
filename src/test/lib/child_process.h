#ifndef ZELNO_TEST_LIB_CHILD_PROCESS_H
#define ZELNO_TEST_LIB_CHILD_PROCESS_H

#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace test {

/** Runs fn in a forked child, for steps that change the process for good, and
 *  returns the text fn returned there (" (child failed)" appended when the child
 *  did not end normally). */
template <typename Fn>
std::string InChild(Fn fn)
{
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return "fork failed";
    }
    if (child == 0) {
        ::close(out[0]);
        const std::string text = fn();
        const ssize_t written = ::write(out[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof(buf))) > 0;) text.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (child failed)";
    return text;
}

} // namespace test

#endif // ZELNO_TEST_LIB_CHILD_PROCESS_H
