/*
 * Times the same LogPrint call in two states of the shared logger: with every category off, and
 * with one category on and output going to a file in a temporary directory. Both change global
 * logger state, so each sets the categories it needs before its loop.
 */
#include <logging.h>

#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// A log line whose category is off: one atomic load, arguments never evaluated.
static void LogDisabledCategory(benchmark::State& state)
{
    LogInstance().DisableCategory(BCLog::ALL);
    int i = 0;
    for (auto _ : state) {
        LogPrint(BCLog::NET, "peer=%d sent %s (%u bytes)\n", ++i, std::string("headers"), 162u);
    }
}
BENCHMARK(LogDisabledCategory);

// A formatted, timestamped line written to the (unbuffered) log file.
static void LogEnabledToFile(benchmark::State& state)
{
    const std::string dir = bench::MakeTempDir("zelno_bench_");
    if (dir.empty()) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    const std::string path = dir + "/debug.log";
    BCLog::Logger& logger = LogInstance();
    // The destination is set before StartLogging, which opens the file; console output is off so
    // that terminal speed does not count.
    logger.m_to_file = true;
    logger.m_to_console = false;
    logger.m_file_path = path;
    if (!logger.StartLogging()) {
        state.SkipWithError("cannot open the log file");
        return;
    }
    logger.EnableCategory(BCLog::NET);
    int i = 0;
    for (auto _ : state) {
        LogPrint(BCLog::NET, "peer=%d sent %s (%u bytes)\n", ++i, std::string("headers"), 162u);
    }
    logger.DisableCategory(BCLog::ALL);
    logger.DisconnectTestLogger();
    // The file goes first, because rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(LogEnabledToFile);
