/*
 * Spawns a child with one descriptor led into a pipe, drains the pipe to its end and only then
 * reaps the child. Waiting first could hang, as a child that fills the pipe blocks until someone
 * reads.
 */
#include "run_program.h"

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

std::optional<std::string> RunProgram(const char* path, std::vector<std::string> words, int fd)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> argv;
    // These pointers refer into words, which is this function's own copy and outlives the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy; the pipe's own ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], fd);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, path, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }

    std::string written;
    char buffer[4096];
    // End of file comes only when no write end is open, which is why the parent closed its own
    // above.
    for (;;) {
        const ssize_t got = ::read(out[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        written.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {}
    // A child whose end was not seen did not succeed.
    if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return written;
}

} // namespace bench
