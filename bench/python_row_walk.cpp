#include "python_row_walk.h"
#include "run_program.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

namespace bench {
namespace {

// Arguments: file, table, reps. Prints the best time in seconds. The URI opens
// the file read-only, as the C++ floor does; the fetched rows are dropped
// outside the timing.
constexpr const char* READ_EVERY_ROW{R"(
import pathlib, sqlite3, sys, time
uri = pathlib.Path(sys.argv[1]).absolute().as_uri() + "?mode=ro"
query = "SELECT key, value FROM " + sys.argv[2]
best = None
for _ in range(int(sys.argv[3])):
    start = time.perf_counter()
    con = sqlite3.connect(uri, uri=True)
    rows = con.execute(query).fetchall()
    con.close()
    taken = time.perf_counter() - start
    if not rows:
        sys.exit(1)
    del rows
    best = taken if best is None else min(best, taken)
print(repr(best))
)"};

} // namespace

bool HavePython3()
{
    return ::access(PYTHON3_PATH, X_OK) == 0;
}

double PythonSecondsToReadEveryRow(const std::string& file, const std::string& table, int reps)
{
    if (reps < 1 || !HavePython3()) return -1;
    // Isolated (no user site or environment variables) and writing no bytecode.
    const std::optional<std::string> printed = RunProgram(
        PYTHON3_PATH, {PYTHON3_PATH, "-I", "-B", "-c", READ_EVERY_ROW, file, table, std::to_string(reps)}, STDOUT_FILENO);
    if (!printed) return -1;
    char* end = nullptr;
    const double seconds = std::strtod(printed->c_str(), &end);
    return end != printed->c_str() && seconds > 0 ? seconds : -1;
}

} // namespace bench
