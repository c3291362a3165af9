/*
 * Runs a named job in a fresh process of the same binary and brings its figures back as raw
 * doubles. The parent re-executes itself with the job's name in the first argument; the child
 * looks that name up in the registry, runs the job and writes to the result descriptor. Both ends
 * being one binary, the byte layout of a double agrees.
 */
#include "child_job.h"
#include "run_program.h"

#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include <unistd.h>

namespace bench {
namespace {

constexpr const char* JOB_FLAG = "--child-job=";
// The child writes its figures to this descriptor, so that whatever the node
// prints on standard output cannot be taken for one.
constexpr int RESULT_FD = 3;

// Built on first use, since registrations run from other files' initialisers, whose order is
// unspecified.
std::map<std::string, ChildJob>& Jobs()
{
    static std::map<std::string, ChildJob> jobs;
    return jobs;
}

} // namespace

bool RegisterChildJob(const char* name, ChildJob job)
{
    // A second job under a taken name is not stored, and the result is false.
    return Jobs().emplace(name, job).second;
}

std::vector<double> RunChildJob(const std::string& name, const std::vector<std::string>& args)
{
    std::vector<std::string> words{"zelno-bench", JOB_FLAG + name};
    words.insert(words.end(), args.begin(), args.end());
    const std::optional<std::string> written = RunProgram("/proc/self/exe", std::move(words), RESULT_FD);
    // A partial figure voids the whole result: 16 bytes are two doubles, 20 bytes give an empty
    // list.
    if (!written || written->empty() || written->size() % sizeof(double) != 0) return {};
    std::vector<double> figures(written->size() / sizeof(double));
    std::memcpy(figures.data(), written->data(), written->size());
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
        // After one short or failed write the && skips the rest, and the exit code becomes 1.
        written = written && ::write(RESULT_FD, &figure, sizeof(figure)) == sizeof(figure);
    }
    exit_code = written ? 0 : 1;
    return true;
}

} // namespace bench
