// A second floor of the wallet load benchmarks: reading every row of a wallet
// file with Debian's Python and its standard sqlite3 module, in a child process.

#ifndef ZELNO_BENCH_PYTHON_ROW_WALK_H
#define ZELNO_BENCH_PYTHON_ROW_WALK_H

#include <string>

namespace bench {

/** The interpreter the floor runs; it is not needed to build or run the benchmarks. */
inline constexpr const char* PYTHON3_PATH{"/usr/bin/python3"};

/** Whether PYTHON3_PATH can be run. */
bool HavePython3();

/** Seconds Python takes, timing itself (time.perf_counter()), to connect to file
 *  read-only, select the key and value of every row of table, fetch them all
 *  and close: the best of reps such reads in one process. Negative when Python
 *  cannot be run or did not read a row. */
double PythonSecondsToReadEveryRow(const std::string& file, const std::string& table, int reps);

} // namespace bench

#endif // ZELNO_BENCH_PYTHON_ROW_WALK_H
