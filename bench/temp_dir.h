#ifndef ZELNO_BENCH_TEMP_DIR_H
#define ZELNO_BENCH_TEMP_DIR_H

#include <fs.h>

#include <cstdlib>
#include <string>

namespace bench {

/** A new directory "<prefix>XXXXXX" in the temporary folder the environment names
 *  (TMPDIR, else /tmp); empty when it cannot be made. The caller removes it. */
inline std::string MakeTempDir(const std::string& prefix)
{
    std::string dir = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    return mkdtemp(dir.data()) ? dir : std::string{};
}

} // namespace bench

#endif // ZELNO_BENCH_TEMP_DIR_H
