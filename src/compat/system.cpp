/*
 * Settles the process-wide locale and path conversion, finds the program's own file, and puts a
 * thread in the batch scheduling class.
 */
#include <compat/system.h>

#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace compat {

void SetupLocale()
{
    try {
        // Built only as a probe: the constructor throws when the environment names a locale that
        // is missing.
        std::locale("");
    } catch (const std::runtime_error&) {
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    // Building the old path locale needs the environment's locale, hence the
    // fallback above first.
    boost::filesystem::path::imbue(std::locale(std::locale::classic(), new boost::filesystem::detail::utf8_codecvt_facet));
}

std::string ExecutablePath()
{
    std::vector<char> buf(4096);
    while (true) {
        const ssize_t len = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (len < 0) return {};
        // readlink truncates silently, so a full buffer may hold a partial path: 4096 bytes read
        // into 4096 means another try with 8192.
        if (static_cast<size_t>(len) < buf.size()) return std::string(buf.data(), static_cast<size_t>(len));
        buf.resize(buf.size() * 2);
    }
}

int SetBatchScheduling()
{
    const sched_param param{0};
    return pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

} // namespace compat
