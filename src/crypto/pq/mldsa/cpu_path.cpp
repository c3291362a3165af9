/*
 * Turns the text of ZELNO_CPU and the processor's abilities into one path, once per process.
 * StartPath feeds the variable and WidestPath into ChoosePath and keeps both results, the path and
 * the message. A refused value still yields a usable path: the widest one, with a message saying
 * why.
 */
#include <crypto/pq/mldsa/cpu_path.h>

#include <crypto/pq/mldsa/poly.h>

#include <cstdlib>
#include <cstring>

namespace pq::mldsa {
namespace {
constexpr CpuPath PATHS[] = {CpuPath::PORTABLE, CpuPath::AVX2, CpuPath::AVX512};

std::string PathsUpTo(CpuPath widest)
{
    std::string names;
    for (CpuPath path : PATHS) {
        // Relies on PATHS running from narrowest to widest: for AVX2 the result is "portable,
        // avx2".
        if (path > widest) break;
        if (!names.empty()) names += ", ";
        names += PathName(path);
    }
    return names;
}
} // namespace

const char* PathName(CpuPath path)
{
    switch (path) {
    case CpuPath::PORTABLE: return "portable";
    case CpuPath::AVX2: return "avx2";
    case CpuPath::AVX512: return "avx512";
    }
    return "unknown";
}

CpuPath WidestPath()
{
    if (HasAvx512()) return CpuPath::AVX512;
    return HasAvx2() ? CpuPath::AVX2 : CpuPath::PORTABLE;
}

CpuPath ChoosePath(const char* value, CpuPath widest, std::string& error)
{
    error.clear();
    if (value == nullptr || *value == '\0') return widest;
    for (CpuPath path : PATHS) {
        if (std::strcmp(value, PathName(path)) != 0) continue;
        if (path <= widest) return path;
        // The value equals one of the path names here, so it goes into the message as it stands.
        error = std::string("ZELNO_CPU=") + value + " asks for instructions this processor lacks; it runs " +
                PathsUpTo(widest);
        return widest;
    }
    // A value is shown only when it is a short word: it comes from outside and ends
    // up in logs and on the terminal.
    std::string shown(value);
    if (shown.size() > 16 ||
        shown.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos) {
        shown = "(a value)";
    }
    error = "ZELNO_CPU=" + shown + " names no path; it takes " + PathsUpTo(CpuPath::AVX512) +
            " (this processor runs " + PathsUpTo(widest) + ")";
    return widest;
}

CpuPath StartPath(std::string& error)
{
    static std::string start_error;
    // start_error is declared first because this initializer writes into it; later calls copy the
    // stored text.
    static const CpuPath start = ChoosePath(std::getenv("ZELNO_CPU"), WidestPath(), start_error);
    error = start_error;
    return start;
}

} // namespace pq::mldsa
