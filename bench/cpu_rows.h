#ifndef ZELNO_BENCH_CPU_ROWS_H
#define ZELNO_BENCH_CPU_ROWS_H

#include <benchmark/benchmark.h>

#include <string>

// Benchmark rows that need instructions this process may not run. Such a row is
// not registered where it cannot run: it is named as skipped, with the reason, in
// the run's context (the console's header and the JSON's "context"), so that the
// machine never shows as an error row. The installed Google Benchmark has no skip
// with a message, and any error a row reports stays a fault of the code.
namespace bench {

/** Records row (its full name, "Name/arg") as skipped because of why. */
void SkipRow(const std::string& row, const std::string& why);

/** Adds the argument int(path) to b, which was registered as name, for each ML-DSA
 *  path this process runs, and records the others as skipped rows. */
void ArgPerPath(benchmark::internal::Benchmark* b, const std::string& name);

/** Puts the rows skipped so far in the run's context, "skipped <row>": why; main
 *  calls it once, after the registrations and before the run. */
void ReportSkippedRows();

} // namespace bench

#endif // ZELNO_BENCH_CPU_ROWS_H
