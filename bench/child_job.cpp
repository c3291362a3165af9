#include "child_job.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {
namespace {

constexpr const char* JOB_FLAG = "--child-job=";
// The child writes its figures to this descriptor, so that whatever the node
// prints on standard output cannot be taken for one.
constexpr int RESULT_FD = 3;

std::map<std::string, ChildJob>& Jobs()
{
    static std::map<std::string, ChildJob> jobs;
    return jobs;
}

} // namespace

bool RegisterChildJob(const char* name, ChildJob job)
{
    return Jobs().emplace(name, job).second;
}

std::vector<double> RunChildJob(const std::string& name, const std::vector<std::string>& args)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    std::vector<std::string> words{"zelno-bench", JOB_FLAG + name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy; the pipe's own ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], RESULT_FD);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }

    std::vector<double> figures;
    double figure;
    std::size_t have = 0;
    unsigned char buffer[sizeof(double)];
    for (;;) {
        const ssize_t got = ::read(out[0], buffer + have, sizeof(buffer) - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
        if (have == sizeof(buffer)) {
            std::memcpy(&figure, buffer, sizeof(figure));
            figures.push_back(figure);
            have = 0;
        }
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || have != 0) return {};
    return figures;
}

double SecondsInChild(const std::string& name, const std::vector<std::string>& args)
{
    const std::vector<double> figures = RunChildJob(name, args);
    return figures.empty() ? -1 : figures.front();
}

bool RunChildJobIfAsked(int argc, char** argv, int& exit_code)
{
    if (argc < 2 || std::strncmp(argv[1], JOB_FLAG, std::strlen(JOB_FLAG)) != 0) return false;
    const auto job = Jobs().find(argv[1] + std::strlen(JOB_FLAG));
    if (job == Jobs().end()) {
        exit_code = 2;
        return true;
    }
    const std::vector<double> figures = job->second(std::vector<std::string>(argv + 2, argv + argc));
    bool written = !figures.empty();
    for (const double figure : figures) {
        written = written && ::write(RESULT_FD, &figure, sizeof(figure)) == sizeof(figure);
    }
    exit_code = written ? 0 : 1;
    return true;
}

} // namespace bench
