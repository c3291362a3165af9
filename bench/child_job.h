#ifndef ZELNO_BENCH_CHILD_JOB_H
#define ZELNO_BENCH_CHILD_JOB_H

#include <string>
#include <vector>

// Benchmarks whose work needs a process of its own (the node's whole start-up,
// which ends the RPC warm-up once per process; storage that is process-wide)
// run it in a new process of this binary, started by exec rather than fork: a
// forked child would inherit state whose threads stayed in the parent, such as
// LevelDB's background compaction thread, and wait on them for ever.

namespace bench {

/** A job run in a child process: takes its arguments, returns the figures it
 *  measured (seconds) or an empty list on failure. */
using ChildJob = std::vector<double> (*)(const std::vector<std::string>& args);

/** Registers job under name; call from a namespace-scope initialiser. */
bool RegisterChildJob(const char* name, ChildJob job);

/** Runs the named job in a new process of this program and returns its figures;
 *  empty when the job failed, crashed or could not be started. */
std::vector<double> RunChildJob(const std::string& name, const std::vector<std::string>& args);

/** The first figure of RunChildJob, or -1 when there is none. */
double SecondsInChild(const std::string& name, const std::vector<std::string>& args);

/** In main, before anything else: when this process was started for a child
 *  job, runs it, sets exit_code and returns true. */
bool RunChildJobIfAsked(int argc, char** argv, int& exit_code);

} // namespace bench

#endif // ZELNO_BENCH_CHILD_JOB_H
